// scripts/layout-server-host refuses what the system's programs refuse and
// writes the preference file where they write it: a QV_ROOT that is
// relative, no folder or this machine's own "/" is refused, as is a HOST
// the application could not use, before anything is written; a preference
// file that is a symbolic link is written through, under the lock the
// system's writers take beside its target, unless the link leads out of the
// device root or to no file. The system's own device-root layer says where
// each file is, and its own writer which file it refuses.
#include "PreferenceFileFixtures.h"
#include "SystemTestSupport.h"

#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/CoreFoundation/PreferencesFileLock.h"
#include "platform/Foundation/DeviceRoot.h"
#include "platform/Foundation/FileAccess.h"
#include "platform/Foundation/NSString.h"
#include "platform/core/CoreTesting.h"
#include "testing/TemporaryDirectory.h"

#include <unistd.h>

using namespace qv;
using namespace qv::systemtest;

namespace {

const char* const profile = "iphone-4";

std::string script()
{
    return qv::testing::sourceDirectory() + "/scripts/layout-server-host";
}

// Runs the script with the HOST argument in the working folder, QV_ROOT
// being the test's.
qv::testing::ProcessResult runScript(const std::string& host, const std::filesystem::path& workingFolder = "/")
{
    return qv::testing::runProcess({ "/bin/bash", "-c", "cd \"$1\" && exec \"$2\" \"$3\"", "bash", workingFolder.string(), script(), host });
}

// Every folder and file under the folder, a file as "path bytes", links
// left as they are: what a refused command must leave as it was.
std::string everyFile(const std::filesystem::path& folder)
{
    return python(R"(
import os, sys
for top, folders, files in sorted(os.walk(sys.argv[1])):
    print(top + "/")
    for name in sorted(files):
        path = os.path.join(top, name)
        print(path, os.readlink(path) if os.path.islink(path) else open(path, "rb").read())
)",
        { folder.string() });
}

// A preference file of another program's values, as plistlib writes it.
void writePreferences(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    python("import plistlib, sys\nplistlib.dump({'Other': 'kept'}, open(sys.argv[1], 'wb'))", { path.string() });
}

} // namespace

// QV_ROOT naming this machine's own "/", however it is written: refused, and
// nothing of the machine's /var written. The command runs in a private
// mount namespace over a scratch /var, so that not even a command that
// wrote would reach the machine's own.
TEST(LayoutServerHostOnThisMachinesRoot, IsRefusedAndWritesNothing)
{
    std::vector<std::string> namespaceCommand { "unshare", "--mount", "--propagation", "private" };
    if (geteuid() != 0)
        namespaceCommand.push_back("--map-root-user");
    std::vector<std::string> probe = namespaceCommand;
    probe.insert(probe.end(), { "/bin/sh", "-c", "mount -t tmpfs qv-scratch /var" });
    qv::testing::ProcessResult probed = qv::testing::runProcess(probe);
    if (probed.exitCode != 0)
        GTEST_SKIP() << "no private mount namespace with a scratch /var here: " << probed.errors;

    qv::testing::TemporaryDirectory links;
    std::filesystem::create_directory_symlink("/", links.path() / "machine");
    // Each root's status, what the command said and every entry of /var
    // after it, one root a line; 77 when the scratch /var is not there.
    const char* const runEach = R"SH(
mount -t tmpfs qv-scratch /var || exit 77
[ -z "$(ls -A /var)" ] || exit 77
script=$1
shift
for root in "$@"; do
    said=$(QV_ROOT="$root" "$script" 127.0.0.1:8080 2>&1 >/dev/null)
    status=$?
    printf '%s|%s|%s|%s\n' "$root" "$status" "$said" "$(find /var -mindepth 1 | tr '\n' ' ')"
done
)SH";
    std::vector<std::string> argv = namespaceCommand;
    argv.insert(argv.end(), { "/bin/sh", "-c", runEach, "sh", script() });
    const std::vector<std::string> roots { "/", "//", "/.", "/tmp/..", (links.path() / "machine").string() };
    argv.insert(argv.end(), roots.begin(), roots.end());
    qv::testing::ProcessResult run = qv::testing::runProcess(argv);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const std::vector<std::string> lines = qv::testing::outputLines(run.output);
    ASSERT_EQ(lines.size(), roots.size()) << run.output;
    for (size_t index = 0; index < roots.size(); ++index) {
        const std::string& root = roots[index];
        EXPECT_EQ(lines[index], root + "|1|layout-server-host: QV_ROOT \"" + root + "\" is this machine's own root; nothing is written|");
    }
}

namespace {

struct RefusedRoot {
    const char* name;
    const char* root; // "@" stands for the working folder
    const char* reason;
};

void PrintTo(const RefusedRoot& root, std::ostream* out)
{
    *out << root.name;
}

class LayoutServerHostRefusedRoot : public ::testing::TestWithParam<RefusedRoot> { };

} // namespace

// A QV_ROOT the programs refuse is refused before anything is written: a
// relative one, which would be taken from wherever the command runs, and
// one that is no folder. The working folder holds a device root by the
// relative name.
TEST_P(LayoutServerHostRefusedRoot, NothingIsWritten)
{
    qv::testing::TemporaryDirectory working;
    writePreferences(working.path() / "device" / "var/mobile/Library/Preferences/com.corvellan.Quilt-Vane.plist");
    std::string root = GetParam().root;
    if (root.front() == '@')
        root = working.path().string() + root.substr(1);
    const std::string before = everyFile(working.path());
    qv::testing::ScopedEnvironment named("QV_ROOT", root);
    qv::testing::ProcessResult command = runScript("127.0.0.1:8080", working.path());
    ASSERT_FALSE(command.timedOut);
    EXPECT_EQ(command.exitCode, 1) << command.output << command.errors;
    EXPECT_EQ(command.errors, "layout-server-host: QV_ROOT \"" + root + "\" " + GetParam().reason + "; nothing is written\n");
    EXPECT_EQ(everyFile(working.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Roots, LayoutServerHostRefusedRoot,
    ::testing::Values(RefusedRoot { "Relative", "device", "is not an absolute path" },
        RefusedRoot { "RelativeFromHere", "./device", "is not an absolute path" },
        RefusedRoot { "Missing", "@/missing", "is not a folder" },
        RefusedRoot { "AFile", "@/device/var/mobile/Library/Preferences/com.corvellan.Quilt-Vane.plist", "is not a folder" }),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct PreferencesLink {
    const char* name;
    // Makes the link, given the device root's folder and a folder out of it.
    void (*make)(const std::filesystem::path& root, const std::filesystem::path& outside);
    const char* otherValue; // the other program's value the file must keep, as Python's repr
};

void PrintTo(const PreferencesLink& link, std::ostream* out)
{
    *out << link.name;
}

const std::filesystem::path preferencesFile = "var/mobile/Library/Preferences/com.corvellan.Quilt-Vane.plist";

void linkTo(const std::filesystem::path& root, const std::filesystem::path& target)
{
    std::filesystem::remove(root / preferencesFile);
    std::filesystem::create_symlink(target, root / preferencesFile);
}

void linkFolderTo(const std::filesystem::path& root, const std::filesystem::path& target)
{
    std::filesystem::remove_all(root / preferencesFile.parent_path());
    std::filesystem::create_directory_symlink(target, root / preferencesFile.parent_path());
}

// The name as long as the folder takes: the names beside it must be
// shortened as the system's writers shorten them.
std::string longestName(const std::filesystem::path& folder)
{
    return std::string(static_cast<size_t>(pathconf(folder.c_str(), _PC_NAME_MAX)) - 6, 'x') + ".plist";
}

const PreferencesLink preferencesLinks[] = {
    { "ToAFileElsewhereOnTheDevice",
        [](const std::filesystem::path& root, const std::filesystem::path&) {
            writePreferences(root / "var/mobile/Shared/QuiltVane.plist");
            linkTo(root, "../../Shared/QuiltVane.plist");
        },
        "'kept'" },
    { "ToAFileOfTheLongestName",
        [](const std::filesystem::path& root, const std::filesystem::path&) {
            const std::filesystem::path folder = root / "var/mobile/Shared";
            std::filesystem::create_directories(folder);
            writePreferences(folder / longestName(folder));
            linkTo(root, folder / longestName(folder));
        },
        "'kept'" },
    { "InAFolderThatIsALink",
        [](const std::filesystem::path& root, const std::filesystem::path&) {
            writePreferences(root / "var/mobile/Shared/Preferences/com.corvellan.Quilt-Vane.plist");
            linkFolderTo(root, "../Shared/Preferences");
        },
        "'kept'" },
    { "OutOfTheDeviceRoot",
        [](const std::filesystem::path& root, const std::filesystem::path& outside) {
            writePreferences(outside / "QuiltVane.plist");
            linkTo(root, outside / "QuiltVane.plist");
        },
        "" },
    { "InAFolderOutOfTheDeviceRoot",
        [](const std::filesystem::path& root, const std::filesystem::path& outside) {
            writePreferences(outside / "com.corvellan.Quilt-Vane.plist");
            linkFolderTo(root, outside);
        },
        "" },
    // No folder is made out there either.
    { "InAFolderOutOfTheDeviceRootWithoutPreferences",
        [](const std::filesystem::path& root, const std::filesystem::path& outside) {
            std::filesystem::remove_all(root / "var/mobile/Library");
            std::filesystem::create_directory_symlink(outside, root / "var/mobile/Library");
        },
        "" },
};

// The symbolic links under the folder, not followed.
std::set<std::string> linksUnder(const std::filesystem::path& folder)
{
    std::set<std::string> links;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_symlink())
            links.insert(entry.path().string());
    return links;
}

// What the writes of the preference file leave under the folder: lock files
// and hidden (temporary) files.
std::set<std::string> locksAndHiddenFilesUnder(const std::filesystem::path& folder)
{
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".lock") || name.front() == '.')
            found.insert(entry.path().string());
    }
    return found;
}

class LayoutServerHostThroughALink : public ::testing::TestWithParam<PreferencesLink> { };

} // namespace

// The file the system's device-root layer resolves the preference file to
// is the one written, whole and keeping its values, under the lock the
// system's writers take beside it; every other link stays. A link the
// layer refuses, out of the device root, is refused with the reason, and
// nothing out there is written.
TEST_P(LayoutServerHostThroughALink, IsWrittenWhereTheSystemWritesIt)
{
    SimulatedDevice device(profile);
    qv::testing::TemporaryDirectory outside;
    const std::filesystem::path root = std::filesystem::canonical(device.root.path());
    GetParam().make(root, outside.path());
    const std::optional<std::filesystem::path> systemFile = DeviceRoot::resolve(sharedPreferencesPath);
    const std::set<std::string> links = linksUnder(root / "var");
    const std::string outsideBefore = everyFile(outside.path());

    qv::testing::ProcessResult command = runScript("127.0.0.1:8080");
    ASSERT_FALSE(command.timedOut);
    if (!systemFile) {
        EXPECT_EQ(command.exitCode, 1) << command.output << command.errors;
        EXPECT_NE(command.errors.find(": a symbolic link leads outside the device root (to "), std::string::npos) << command.errors;
        EXPECT_NE(command.errors.find("; it is left as it was"), std::string::npos) << command.errors;
        EXPECT_EQ(everyFile(outside.path()), outsideBefore);
        EXPECT_EQ(linksUnder(root / "var"), links);
        return;
    }
    EXPECT_EQ(command.exitCode, 0) << command.output << command.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(*systemFile))) << *systemFile;
    EXPECT_EQ(python("import plistlib, sys\nvalues = plistlib.load(open(sys.argv[1], 'rb'))\nprint(values.get('LayoutServerHost'), repr(values.get('Other')))",
                  { systemFile->string() }),
        std::string("127.0.0.1:8080 ") + GetParam().otherValue);
    std::set<std::string> linksLeft = links;
    linksLeft.erase(systemFile->string());
    EXPECT_EQ(linksUnder(root / "var"), linksLeft);
    EXPECT_EQ(locksAndHiddenFilesUnder(root / "var"), std::set<std::string> { pathWithEnding(*systemFile, ".lock").string() });
    EXPECT_EQ(everyFile(outside.path()), outsideBefore);
}

INSTANTIATE_TEST_SUITE_P(Links, LayoutServerHostThroughALink, ::testing::ValuesIn(preferencesLinks),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct LinkToNothing {
    const char* name;
    // Where the preference file's link points, given a folder out of the
    // device root.
    std::string (*target)(const std::filesystem::path& outside);
    const char* systemsReason; // what the system's writer logs
};

void PrintTo(const LinkToNothing& link, std::ostream* out)
{
    *out << link.name;
}

class LayoutServerHostOnALinkToNothing : public ::testing::TestWithParam<LinkToNothing> { };

} // namespace

// A preference file that is a symbolic link to no file, wherever it points:
// the system's own writer, given the device root, does not synchronise the
// domain (it opens the file without following a last link), and the
// command refuses it too, with the reason and before anything is touched.
// Both leave the link as it was, leading nowhere, and nothing out of the
// device root is made.
TEST_P(LayoutServerHostOnALinkToNothing, IsRefusedAsTheSystemsWriterRefusesIt)
{
    SimulatedDevice device(profile);
    qv::testing::TemporaryDirectory outside;
    const std::filesystem::path root = std::filesystem::canonical(device.root.path());
    const std::string target = GetParam().target(outside.path());
    linkTo(root, target);
    const std::filesystem::path file = root / preferencesFile;
    auto expectTheLinkAsItWas = [&](const char* after) {
        ASSERT_TRUE(std::filesystem::is_symlink(file)) << after << ": the link is gone";
        EXPECT_EQ(std::filesystem::read_symlink(file).string(), target) << after;
        std::error_code noFile;
        EXPECT_FALSE(std::filesystem::exists(file, noFile)) << after << ": the link leads to a file now";
        EXPECT_EQ(everyFile(outside.path()), outside.path().string() + "/") << after;
    };

    {
        LogCapture log;
        CFPreferencesSetAppValue("LayoutServerHost", NSString::create("127.0.0.1:8080"), QVPreferenceDomain);
        EXPECT_FALSE(CFPreferencesAppSynchronize(QVPreferenceDomain));
        EXPECT_TRUE(log.contains(GetParam().systemsReason)) << ::testing::PrintToString(log.lines());
    }
    expectTheLinkAsItWas("the system's writer");

    const std::string before = everyFile(file.parent_path());
    qv::testing::ProcessResult command = runScript("127.0.0.1:8080");
    ASSERT_FALSE(command.timedOut);
    EXPECT_EQ(command.exitCode, 1) << command.output << command.errors;
    EXPECT_EQ(command.errors, "layout-server-host: " + (device.root.path() / preferencesFile).string() + " is a symbolic link to no file (to "
            + target + "), which the system's programs neither read nor write; nothing is written\n");
    expectTheLinkAsItWas("the command");
    // Not even a lock is taken.
    EXPECT_EQ(everyFile(file.parent_path()), before);
}

INSTANTIATE_TEST_SUITE_P(Links, LayoutServerHostOnALinkToNothing,
    ::testing::Values(
        LinkToNothing { "InTheDeviceRoot", [](const std::filesystem::path&) { return std::string("gone.plist"); },
            "Too many levels of symbolic links" },
        LinkToNothing { "OutOfTheDeviceRoot", [](const std::filesystem::path& outside) { return (outside / "gone.plist").string(); },
            "Too many levels of symbolic links" },
        // A link to itself, which no number of steps leads out of.
        LinkToNothing { "ToItself", [](const std::filesystem::path&) { return preferencesFile.filename().string(); },
            "the path cannot be resolved" }),
    [](const auto& info) { return std::string(info.param.name); });

// While a program of the device holds the domain's lock, as the system's
// writers take it beside a link's target, the command does not write the
// file: it waits, and gives up with the reason.
TEST(LayoutServerHostUnderTheDomainsLock, WaitsForTheSystemsWritersOfALinksTarget)
{
    SimulatedDevice device(profile);
    const std::filesystem::path root = std::filesystem::canonical(device.root.path());
    preferencesLinks[0].make(root, {});
    const std::optional<std::filesystem::path> systemFile = DeviceRoot::resolve(sharedPreferencesPath);
    ASSERT_TRUE(systemFile);
    PreferencesFileLock held(pathWithEnding(*systemFile, ".lock"), std::chrono::seconds(5));
    ASSERT_TRUE(held.isLocked());
    const std::string before = everyFile(root / "var/mobile/Shared");
    qv::testing::ProcessResult command = runScript("127.0.0.1:8080");
    ASSERT_FALSE(command.timedOut);
    EXPECT_EQ(command.exitCode, 1) << command.output << command.errors;
    EXPECT_NE(command.errors.find("another program has held its lock for 10 seconds"), std::string::npos) << command.errors;
    EXPECT_EQ(everyFile(root / "var/mobile/Shared"), before);
}

namespace {

struct HostArgument {
    const char* name;
    const char* argument;
    const char* shown; // the argument as the command shows it
    const char* reason;
};

void PrintTo(const HostArgument& host, std::ostream* out)
{
    *out << host.name;
}

class LayoutServerHostArgument : public ::testing::TestWithParam<HostArgument> { };

} // namespace

// A HOST the application could not use as the host and port of its layout
// server is refused as the argument it is, before the file is touched: not
// even its lock is taken.
TEST_P(LayoutServerHostArgument, IsRefusedBeforeTheFileIsTouched)
{
    SimulatedDevice device(profile);
    const std::filesystem::path folder = device.root.hostPath(sharedPreferencesPath).parent_path();
    const std::string before = everyFile(folder);
    qv::testing::ProcessResult command = runScript(GetParam().argument);
    ASSERT_FALSE(command.timedOut);
    EXPECT_EQ(command.exitCode, 2) << command.output << command.errors;
    EXPECT_EQ(command.errors, std::string("layout-server-host: the HOST argument ") + GetParam().shown
            + " is no host and port such as 127.0.0.1:8080: " + GetParam().reason + "; nothing is written\n");
    EXPECT_EQ(everyFile(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Hosts, LayoutServerHostArgument,
    ::testing::Values(HostArgument { "Empty", "", "\"\"", "it is empty" },
        HostArgument { "NoPort", "127.0.0.1", "\"127.0.0.1\"", "it has no port (\":8080\" after the host)" },
        HostArgument { "PortZero", "127.0.0.1:0", "\"127.0.0.1:0\"", "its port \"0\" is not a number from 1 to 65535" },
        HostArgument { "PortTooLarge", "127.0.0.1:65536", "\"127.0.0.1:65536\"", "its port \"65536\" is not a number from 1 to 65535" },
        HostArgument { "PortByName", "127.0.0.1:http", "\"127.0.0.1:http\"", "its port \"http\" is not a number from 1 to 65535" },
        HostArgument { "NoHost", ":8080", "\":8080\"", "it has no host before the port" },
        HostArgument { "Space", "two words:8080", "\"two words:8080\"", "it holds a space, or a character that is not printable ASCII" },
        HostArgument { "ControlCharacter", "a\x01z:8080", "\"a\\u0001z:8080\"", "it holds a space, or a character that is not printable ASCII" },
        HostArgument { "NotASCII", "caf\xC3\xA9:8080", "\"caf\\u00e9:8080\"", "it holds a space, or a character that is not printable ASCII" },
        HostArgument { "NotUTF8", "\xFF:8080", "\"\\udcff:8080\"", "it holds a space, or a character that is not printable ASCII" },
        HostArgument { "Path", "host/path:8080", "\"host/path:8080\"", "it holds \"/\", which the application passes over as though no host were set" },
        HostArgument { "UserAndPath", "user@host/:8080", "\"user@host/:8080\"", "it holds \"/@\", which the application passes over as though no host were set" },
        HostArgument { "IPv6WithoutBrackets", "::1:8080", "\"::1:8080\"",
            "its host \"::1\" is no host name or address (an IPv6 address goes in brackets: [::1]:8080)" },
        HostArgument { "NoIPv6InBrackets", "[::g]:8080", "\"[::g]:8080\"", "\"::g\" is no IPv6 address" }),
    [](const auto& info) { return std::string(info.param.name); });

// Host names and addresses with a port are set as they are.
TEST(LayoutServerHostArguments, AHostAndPortIsSet)
{
    SimulatedDevice device(profile);
    for (const char* host : { "127.0.0.1:8080", "layouts.example:9000", "my-server_1:1", "[::1]:65535" }) {
        qv::testing::ProcessResult command = runScript(host);
        ASSERT_FALSE(command.timedOut);
        EXPECT_EQ(command.exitCode, 0) << host << command.errors;
        EXPECT_EQ(device.sharedPreference("LayoutServerHost"), std::string("'") + host + "'");
    }
}
