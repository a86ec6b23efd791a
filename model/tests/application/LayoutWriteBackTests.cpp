#include "model/QVLayout.h"
#include "model/QVLayoutKeys.h"
#include "model/tests/support/ModelTestSupport.h"
#include "platform/Foundation/FileAccess.h"
#include "platform/Foundation/FoundationTesting.h"
#include "platform/Foundation/NSPropertyListSerialization.h"
#include "testing/PythonPlist.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace qv;
using qv::testing::iconEntry;
using qv::testing::LayoutRoot;
using qv::testing::ScopedDeviceProfile;

namespace {

class LayoutWriteBackTest : public ::testing::Test {
protected:
    qv::testing::LayoutRoot layouts;
    ScopedDeviceProfile device { "iphone-4.7" };
};

} // namespace

// Loading a layout in an older key form leaves the upgraded layout in its
// file, as plistlib reads it: the device's keys with the moved values and
// their types, the gaps filled from "Default.plist", the old keys gone.
TEST_F(LayoutWriteBackTest, OlderFileIsUpgradedOnDisk)
{
    layouts.writeDefaultLayout(NSDictionary::create({
        { "GridSize-4_7Inch", qv::testing::gridEntry(5, 7, 0, 20, 375, 600) },
        { "GridSize-4_7Inch-Landscape", qv::testing::gridEntry(7, 4, 0, 20, 667, 300) },
        { "Origins-4_7Inch-Landscape", NSArray::create({ iconEntry(9, 9) }) },
    }));
    const std::string path = LayoutRoot::userLayoutPath("Old.plist");
    layouts.root().writeFile(path, qv::testing::binaryPropertyListFromPython(
        "{'QV': True, 'Origins': [{'x': 10, 'y': 20.5, 'LockedIndex': -1}], 'Origins-Tall-Landscape': [], 'GridSize': {'Dimensions-Width': 4}}"));

    Ref<QVLayout> layout = QVLayout::create("Old.plist", false);

    EXPECT_EQ(layouts.plistlibJSON(path),
        "{\"GridSize-4_7Inch\": {\"Dimensions-Width\": 4}, "
        "\"GridSize-4_7Inch-Landscape\": {\"Dimensions-Height\": 4, \"Dimensions-Width\": 7, \"height\": 300.0, \"width\": 667.0, \"x\": 0.0, \"y\": 20.0}, "
        "\"Origins-4_7Inch\": [{\"LockedIndex\": -1, \"x\": 10, \"y\": 20.5}], "
        "\"Origins-4_7Inch-Landscape\": [], "
        "\"QV\": true}");
    EXPECT_TRUE(layout->QV());
    EXPECT_TRUE(NSDictionary::dictionaryWithContentsOfFile(path)->isEqual(layout->layoutData().get()));
    EXPECT_TRUE(layout->layoutPreview()->subviews().size() == 1u) << "one portrait icon, an empty landscape list";
}

namespace {

// What a look at a layout could change of the entry in the layouts folder
// and of the file it names (a link's target for a link).
struct FileState {
    bool isLink = false;
    std::string linkTarget;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;
    int64_t modifiedNanoseconds = 0;
    std::string bytes;

    static FileState of(const std::filesystem::path& entry)
    {
        FileState state;
        struct stat status {};
        EXPECT_EQ(::lstat(entry.c_str(), &status), 0) << entry;
        state.isLink = S_ISLNK(status.st_mode);
        if (state.isLink)
            state.linkTarget = std::filesystem::read_symlink(entry).string();
        EXPECT_EQ(::stat(entry.c_str(), &status), 0) << entry;
        state.inode = status.st_ino;
        state.links = status.st_nlink;
        state.mode = status.st_mode;
        state.modifiedNanoseconds = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        std::ifstream file(entry, std::ios::binary);
        state.bytes.assign(std::istreambuf_iterator<char>(file), {});
        return state;
    }
};

void expectUntouched(const FileState& before, const FileState& after)
{
    EXPECT_EQ(after.isLink, before.isLink);
    EXPECT_EQ(after.linkTarget, before.linkTarget);
    EXPECT_EQ(after.inode, before.inode) << "the file was replaced";
    EXPECT_EQ(after.links, before.links);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.modifiedNanoseconds, before.modifiedNanoseconds) << "the file was written";
    EXPECT_EQ(after.bytes, before.bytes);
}

// An application-made layout in the running device's form.
Ref<NSDictionary> currentLayout(const std::string& suffix)
{
    return NSDictionary::create({
        { "QV", true },
        { "FolderLayout", false },
        { "Origins" + suffix, NSArray::create({ iconEntry(10, 20), iconEntry(30, 40, 0) }) },
        { "Origins" + suffix + "-Landscape", NSArray::create() },
        { "GridSize" + suffix, qv::testing::gridEntry(4, 5, 0, 20, 300, 400) },
        { "GridSize" + suffix + "-Landscape", qv::testing::gridEntry(6, 3, 0.5f, 20, 500, 250) },
    });
}

std::string xmlOf(const NSDictionary& layout)
{
    return *NSPropertyListSerialization::XMLDataWithPropertyList(layout);
}

std::string binaryOf(const NSDictionary& layout)
{
    return *NSPropertyListSerialization::dataWithPropertyList(layout, NSPropertyListBinaryFormat_v1_0);
}

// A layout written by hand, without "QV": its own formatting, an integer
// with a leading zero and a real with a trailing one, none of which a
// rewrite would keep.
std::string handMadeXML(const std::string& suffix)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
           "  <key>Origins" + suffix + "</key> <array><dict><key>x</key><integer>010</integer><key>y</key><real>20.50</real></dict></array>\n"
           "  <key>Origins" + suffix + "-Landscape</key> <array/>\n"
           "  <key>GridSize" + suffix + "</key> <dict><key>Dimensions-Width</key><integer>4</integer></dict>\n"
           "  <key>GridSize" + suffix + "-Landscape</key> <dict/>\n"
           "</dict></plist>\n";
}

} // namespace

// A look at a layout (the lists make a layout object for every file at
// every look) writes the file only when the repair or the upgrade changed
// its content. A file that needs nothing is left as it was: its bytes and
// form, its inode and time, a link and what it names, a hard link's other
// name, a read-only file. One that needs the upgrade is written, as XML,
// with the running device's keys, once: the next look leaves it alone.
// On a phone and on the iPad, each with its own keys.
TEST_F(LayoutWriteBackTest, ALookWritesOnlyALayoutItsUpgradeChanged)
{
    enum class Place { Folder, LinkElsewhere, HardLink, ReadOnly };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& suffix)> bytes;
        Place place;
        bool written;
    };
    const Case cases[] = {
        { "application-made XML, current form", [](const std::string& s) { return xmlOf(currentLayout(s)); }, Place::Folder, false },
        { "hand-made XML without \"QV\", current form", handMadeXML, Place::Folder, false },
        { "binary, current form", [](const std::string& s) { return binaryOf(currentLayout(s)); }, Place::Folder, false },
        { "link to a file elsewhere in the device root", [](const std::string& s) { return binaryOf(currentLayout(s)); }, Place::LinkElsewhere, false },
        { "hard link", [](const std::string& s) { return xmlOf(currentLayout(s)); }, Place::HardLink, false },
        { "read-only file", [](const std::string& s) { return xmlOf(currentLayout(s)); }, Place::ReadOnly, false },
        { "older key forms, binary",
            [](const std::string&) {
                return qv::testing::binaryPropertyListFromPython("{'QV': True, 'Origins': [{'x': 1, 'y': 2}], 'Origins-Tall-Landscape': [],"
                                                                 " 'GridSize': {'x': 0.5}, 'GridSize-Landscape': {'x': 1.5}}");
            },
            Place::Folder, true },
        { "device keys missing", [](const std::string& s) { return xmlOf(NSDictionary::create({ { "Origins" + s, NSArray::create() } })); },
            Place::Folder, true },
        { "corrupt icon list",
            [](const std::string& s) {
                Ref<NSDictionary> layout = currentLayout(s);
                layout->setObject(NSDictionary::create(), "Origins" + s + "-Landscape");
                return xmlOf(layout);
            },
            Place::Folder, true },
        { "link to an older layout elsewhere", [](const std::string&) { return xmlOf(NSDictionary::create({ { "Origins", NSArray::create() } })); },
            Place::LinkElsewhere, true },
    };
    layouts.writeDefaultLayout(qv::testing::defaultLayoutFixture(1000));
    const std::string path = LayoutRoot::userLayoutPath("Looked.plist");
    const std::filesystem::path entry = layouts.root().hostPath(path);
    const std::filesystem::path elsewhere = layouts.root().hostPath("/var/mobile/Documents/Looked.plist");
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);

    for (const auto* profile : { "iphone-4.7", "ipad" }) {
        ScopedDeviceProfile device(profile);
        const std::string suffix = profile == std::string("ipad") ? "-iPad" : "-4_7Inch";
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << profile << ", " << c.name);
            std::filesystem::remove_all(elsewhere.parent_path());
            std::filesystem::remove(entry);
            const std::string bytes = c.bytes(suffix);
            const std::filesystem::path file = c.place == Place::LinkElsewhere || c.place == Place::HardLink ? elsewhere : entry;
            std::filesystem::create_directories(file.parent_path());
            ASSERT_TRUE(writeHostFile(file, bytes, false));
            if (c.place == Place::LinkElsewhere)
                std::filesystem::create_symlink(file, entry);
            if (c.place == Place::HardLink)
                std::filesystem::create_hard_link(file, entry);
            if (c.place == Place::ReadOnly)
                std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
            std::filesystem::last_write_time(file, anHourAgo);
            const FileState before = FileState::of(entry);

            Ref<QVLayout> layout = QVLayout::create("Looked.plist", false);

            ASSERT_TRUE(layout->layoutData());
            for (const std::string& key : { "Origins" + suffix, "Origins" + suffix + "-Landscape", "GridSize" + suffix, "GridSize" + suffix + "-Landscape" })
                EXPECT_TRUE(layout->layoutData()->objectForKey(key)) << key;
            const FileState after = FileState::of(entry);
            if (!c.written) {
                expectUntouched(before, after);
            } else {
                EXPECT_NE(after.inode, before.inode) << "written atomically, in a file of its own";
                EXPECT_EQ(after.bytes.rfind("<?xml", 0), 0u) << "written as XML";
                EXPECT_TRUE(NSDictionary::dictionaryWithData(after.bytes)->isEqual(layout->layoutData().get()));
                EXPECT_EQ(after.isLink, before.isLink) << "a link stays a link; the file it names is written";
                EXPECT_EQ(after.linkTarget, before.linkTarget);
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1) << "no temporary file is left";
            }
            std::filesystem::last_write_time(file, anHourAgo);
            const FileState upgraded = FileState::of(entry);
            QVLayout::create("Looked.plist", false);
            expectUntouched(upgraded, FileState::of(entry));
            std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        }
    }
}

// A layout the upgrade changed is written whole, so whatever else it holds
// must come back unchanged: dates beyond 32-bit seconds and with
// fractions, integers up to 2^64-1, XML integers with leading zeros.
TEST_F(LayoutWriteBackTest, EveryValueIsKeptWhenTheFileIsRewritten)
{
    const std::string path = LayoutRoot::userLayoutPath("Kept.plist");
    const std::string binary = qv::testing::binaryPropertyListFromPython(
        "{'QV': True, 'Origins-4_7Inch': [{'x': 10, 'y': 20, 'LockedIndex': -1}], 'Origins-4_7Inch-Landscape': [],"
        " 'GridSize': {}, 'GridSize-4_7Inch-Landscape': {},"
        " 'saved': datetime.datetime(2070, 1, 1), 'edited': datetime.datetime(2000, 12, 31, 23, 59, 57, 500000),"
        " 'serial': 2**64 - 1}");
    layouts.root().writeFile(path, binary);
    Ref<QVLayout> fromBinary = QVLayout::create("Kept.plist", false);
    EXPECT_EQ(layouts.root().readFile(path).rfind("<?xml", 0), 0u) << "written back as XML";
    auto rewritten = NSDictionary::dictionaryWithContentsOfFile(path);
    ASSERT_TRUE(rewritten);
    Ref<NSDictionary> upgraded = NSDictionary::dictionaryWithData(binary)->mutableCopy();
    upgraded->setObject(upgraded->objectForKey("GridSize").toRef(), "GridSize-4_7Inch");
    upgraded->removeObjectForKey("GridSize");
    EXPECT_TRUE(rewritten->isEqual(upgraded.ptr()));
    EXPECT_EQ(rewritten->dateForKey("saved")->timeIntervalSinceReferenceDate(), 2177452800.0);
    EXPECT_EQ(rewritten->dateForKey("edited")->timeIntervalSinceReferenceDate(), -2.5);
    EXPECT_EQ(rewritten->numberForKey("serial")->unsignedLongLongValue(), 18446744073709551615ULL);

    layouts.root().writeFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>QV</key><true/><key>Origins</key><array><dict><key>x</key><integer>010</integer>"
        "<key>y</key><integer>0080</integer><key>LockedIndex</key><integer>-01</integer></dict></array></dict></plist>");
    Ref<QVLayout> fromXML = QVLayout::create("Kept.plist", false);
    EXPECT_NE(layouts.plistlibJSON(path).find("\"Origins-4_7Inch\": [{\"LockedIndex\": -1, \"x\": 10, \"y\": 80}]"), std::string::npos)
        << layouts.plistlibJSON(path);
}

// A layout from the shared server whose objects share references (ten
// kilobytes that would expand to gigabytes) is refused at once and left on
// disk as it was: no object holds it, nothing is written.
TEST_F(LayoutWriteBackTest, LayoutThatWouldExpandBeyondTheLimitsIsLeftAlone)
{
    const std::string path = LayoutRoot::userLayoutPath("Shared.plist");
    const std::string bytes = qv::testing::binaryPropertyListFromPython(
        "(lambda name: {'QV': True, 'Origins-4_7Inch': [[[name] * 500] * 1000]})('a' * 4000)");
    ASSERT_LT(bytes.size(), 10240u);
    layouts.root().writeFile(path, bytes);
    Ref<QVLayout> layout = QVLayout::create("Shared.plist", false);
    EXPECT_FALSE(layout->layoutData());
    EXPECT_EQ(layouts.root().readFile(path), bytes);
}

// The write-back of a load goes only over the very file read: a layout
// another program removes, renames or saves anew while the application
// reads it is not made again nor overwritten (here the other program acts
// as the upgraded file is about to take the old one's place). The loaded
// layout is shown all the same, and no file of the write is left behind.
TEST_F(LayoutWriteBackTest, AFileChangedWhileItIsReadIsNotWrittenOver)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file)> meanwhile;
        const char* folder; // the user layouts folder afterwards
    };
    const Case cases[] = {
        { "removed", [](const std::filesystem::path& file) { std::filesystem::remove(file); }, "" },
        { "renamed", [](const std::filesystem::path& file) { std::filesystem::rename(file, file.parent_path() / "New.plist"); }, "New.plist\n" },
        { "saved anew", [](const std::filesystem::path& file) { ASSERT_TRUE(writeHostFile(file, "<plist><dict/></plist>", true)); }, "Old.plist\n" },
    };
    const std::string path = LayoutRoot::userLayoutPath("Old.plist");
    const std::filesystem::path file = layouts.root().hostPath(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layouts.root().writeFile(path, qv::testing::binaryPropertyListFromPython("{'QV': True, 'Origins': [{'x': 10, 'y': 20, 'LockedIndex': -1}]}"));
        const std::string savedAnew = "<plist><dict/></plist>";
        bool acted = false;
        {
            ScopedFileSwap swap([&](const std::string& first, const std::string& second) {
                if (!acted) {
                    acted = true;
                    c.meanwhile(file);
                }
                return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
            });
            Ref<QVLayout> layout = QVLayout::create("Old.plist", false);
            ASSERT_TRUE(layout->layoutData());
            EXPECT_TRUE(layout->layoutData()->objectForKey("Origins-4_7Inch"));
        }
        EXPECT_TRUE(acted) << "written back through the checked replacement";
        std::string names;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            names += entry.path().filename().string() + "\n";
        EXPECT_EQ(names, c.folder);
        if (std::string(c.name) == "saved anew") {
            EXPECT_EQ(layouts.root().readFile(path), savedAnew);
        }
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
    }
}
