#include "SettingsHostProcess.h"
#include "model/QVPreferenceNames.h"
#include "settings/tests/SettingsTestSupport.h"

#include <filesystem>
#include <map>
#include <set>

using namespace qv;
using namespace qv::settingstest;
using qv::testing::TemporaryDeviceRoot;

namespace {

const std::string userFolder = "/var/mobile/Library/Quiltvane/Layouts/";

// What the user had up when another program changed the layouts folder,
// and what the user then did with it. The sheet, the rename prompt and
// the apply screen are all opened for B.plist.
enum class Action {
    DeleteFromSheet,  // the sheet up; then "Delete"
    RenameFromSheet,  // the sheet up; then "Rename", "Sky" typed, "Rename"
    RenameFromPrompt, // the rename prompt up; then "Sky" typed, "Rename"
    ApplyFromSheet,   // the sheet up; then "Apply to Homescreen", the row, back, Save
    ApplyFromScreen,  // the apply screen up; then the row, back (the list is read again), Save
    DeleteBySwipe,    // the row swiped, its delete button up; then the button
};

// What another program did meanwhile.
enum class Change {
    None,
    ChosenDeleted,    // B.plist removed
    ChosenRenamed,    // B.plist renamed B2.plist
    ChosenMadeFolder, // B.plist removed and a folder of that name made, a file in it
    EarlierDeleted,   // A.plist, listed before B, removed
    EarlierRenamed,   // A.plist renamed Z.plist
    Added,            // a hand-made Sky.plist added: the name the rename asks for
};

struct Cell {
    Action action;
    Change change;
    std::string device;
};

const char* actionName(Action action)
{
    const char* const names[] = { "DeleteFromSheet", "RenameFromSheet", "RenameFromPrompt", "ApplyFromSheet", "ApplyFromScreen", "DeleteBySwipe" };
    return names[static_cast<size_t>(action)];
}

const char* changeName(Change change)
{
    const char* const names[] = { "None", "ChosenDeleted", "ChosenRenamed", "ChosenMadeFolder", "EarlierDeleted", "EarlierRenamed", "Added" };
    return names[static_cast<size_t>(change)];
}

void PrintTo(const Cell& cell, std::ostream* out)
{
    *out << actionName(cell.action) << " after " << changeName(cell.change) << " on " << cell.device;
}

bool chosenIsGone(Change change)
{
    return change == Change::ChosenDeleted || change == Change::ChosenRenamed || change == Change::ChosenMadeFolder;
}

bool isDelete(Action action)
{
    return action == Action::DeleteFromSheet || action == Action::DeleteBySwipe;
}

bool isRename(Action action)
{
    return action == Action::RenameFromSheet || action == Action::RenameFromPrompt;
}

bool isApply(Action action)
{
    return action == Action::ApplyFromSheet || action == Action::ApplyFromScreen;
}

// A layout of the application that says which one it is.
std::string layoutFile(const std::string& name, bool madeByApplication = true)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + std::string(madeByApplication ? "<key>QV</key><true/>" : "")
        + "<key>Name</key><string>" + name + "</string></dict></plist>\n";
}

// The user layouts folder as Python's plistlib reads it: a line for each
// entry, its name and then the layout's "Name", or "/" and what a folder
// holds.
const char* const readFolder = R"PY(
import os, plistlib, sys
folder = sys.argv[1]
for name in os.listdir(folder):
    path = os.path.join(folder, name)
    if os.path.isdir(path):
        print(name + "\t/" + " ".join(sorted(os.listdir(path))))
        continue
    try:
        print(name + "\t" + plistlib.load(open(path, "rb")).get("Name", "?"))
    except Exception:
        print(name + "\tunreadable")
)PY";

using Folder = std::map<std::string, std::string>;

// The applied-layout keys the table looks at, as plistlib reads them.
const char* const readApplied = R"PY(
import plistlib, sys
values = plistlib.load(open(sys.argv[1], "rb"))
print(" ".join("%s=%s" % (key, values.get(key, "-")) for key in ("CurrentLayout", "Page0Layout", "Page1Layout", "EnablePerPageLayouts")))
)PY";

const std::string appliedBefore = "CurrentLayout=C.plist//USER Page0Layout=B.plist//USER Page1Layout=A.plist//USER EnablePerPageLayouts=-";

// The Settings host on the layout picker, the user layouts A, B and C in
// place and applied, and the test as the other program of the device that
// changes the folder meanwhile.
class LayoutPickerFolderTest : public ::testing::Test {
protected:
    void openPicker(const std::string& device)
    {
        ASSERT_NO_FATAL_FAILURE(installDeviceRoot(root));
        for (const char* name : { "A", "B", "C" })
            root.writeFile(userFolder + name + ".plist", layoutFile(name));
        // Switched on, with B, A and C applied.
        qv::testing::ProcessResult stored = qv::testing::runPython(
            "import os, plistlib, sys\nos.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\n"
            "plistlib.dump({'Enable': True, 'CurrentLayout': 'C.plist//USER', 'Page0Layout': 'B.plist//USER', 'Page1Layout': 'A.plist//USER'},"
            " open(sys.argv[1], 'wb'))",
            { root.hostPath(domainFile).string() });
        ASSERT_EQ(stored.exitCode, 0) << stored.errors;
        host = std::make_unique<SettingsHost>(device);
        host->expectOk("open Quiltvane");
        host->expectOk("select Layouts");
        ASSERT_TRUE(host->pageBecomes("Layouts"));
    }

    std::filesystem::path user(const std::string& name) const { return root.hostPath(userFolder + name); }

    // Another program of the device changes the folder, behind the host's
    // back.
    void change(Change change) const
    {
        switch (change) {
        case Change::None:
            break;
        case Change::ChosenDeleted:
            std::filesystem::remove(user("B.plist"));
            break;
        case Change::ChosenRenamed:
            std::filesystem::rename(user("B.plist"), user("B2.plist"));
            break;
        case Change::ChosenMadeFolder:
            std::filesystem::remove(user("B.plist"));
            root.writeFile(userFolder + "B.plist/keep.plist", layoutFile("Kept"));
            break;
        case Change::EarlierDeleted:
            std::filesystem::remove(user("A.plist"));
            break;
        case Change::EarlierRenamed:
            std::filesystem::rename(user("A.plist"), user("Z.plist"));
            break;
        case Change::Added:
            root.writeFile(userFolder + "Sky.plist", layoutFile("Hand", false));
            break;
        }
    }

    Folder folder() const
    {
        qv::testing::ProcessResult result = qv::testing::runPython(readFolder, { user("").string() });
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        Folder entries;
        for (const std::string& line : qv::testing::outputLines(result.output))
            entries[line.substr(0, line.find('\t'))] = line.substr(line.find('\t') + 1);
        return entries;
    }

    std::string applied() const
    {
        qv::testing::ProcessResult result = qv::testing::runPython(readApplied, { root.hostPath(domainFile).string() });
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return qv::testing::outputLines(result.output).at(0);
    }

    // The user layouts the picker lists, sorted (the folder's own order is
    // the file system's).
    std::set<std::string> userRows()
    {
        std::set<std::string> rows;
        for (const std::string& line : host->table()) {
            const std::string text = line.substr(0, line.find(" ("));
            if (line.rfind("title ", 0) != 0 && line.rfind("items", 0) != 0 && text.rfind("Default", 0) != 0)
                rows.insert(text);
        }
        return rows;
    }

    // The row of the layout in the picker's table.
    size_t rowOf(const std::string& layout)
    {
        const std::vector<std::string> lines = host->table();
        for (size_t line = 1; line < lines.size(); ++line) {
            if (lines[line].substr(0, lines[line].find(" (")) == layout)
                return line - 1;
        }
        ADD_FAILURE() << layout << " is not listed";
        return 0;
    }

    // Types "Sky" over the prompt's "B" and confirms it.
    void renameToSky()
    {
        ASSERT_EQ(host->topModal(), "Rename Layout|Cancel|Rename");
        host->expectOk("backspace");
        host->expectOk("type Sky");
        host->expectOk("alert Rename");
    }

    // The row of the apply screen shown chosen, and back to the picker,
    // which reads the list again.
    void chooseAndGoBack(const std::string& layout, const std::string& row)
    {
        ASSERT_TRUE(host->pageBecomes("Apply " + layout));
        host->expectOk("rowtitle " + row);
        host->expectOk("back");
        ASSERT_TRUE(host->pageBecomes("Layouts"));
    }

    void applyAndSave()
    {
        ASSERT_NO_FATAL_FAILURE(chooseAndGoBack("B.plist", "Homescreen Layout"));
        host->expectOk("baritem Save");
    }

    TemporaryDeviceRoot root;
    std::unique_ptr<SettingsHost> host;
};

class LayoutPickerChangesTest : public LayoutPickerFolderTest, public ::testing::WithParamInterface<Cell> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(openPicker(GetParam().device)); }
};

} // namespace

// Whatever another program did to the folder while the sheet, the rename
// prompt or the apply screen was up, the action reaches B.plist, the
// layout it was opened for, found by its file; when that file is gone
// (deleted, renamed, or a folder in its place), nothing is done, an alert
// says so, and no other file or stored value changes.
TEST_P(LayoutPickerChangesTest, ActsOnTheLayoutItWasOpenedForOrSaysItIsGone)
{
    const auto [action, change, device] = GetParam();
    const bool gone = chosenIsGone(change);
    const bool taken = isRename(action) && change == Change::Added;

    if (action == Action::DeleteBySwipe)
        host->expectOk("swipedelete 0 " + std::to_string(rowOf("B.plist")));
    else
        host->expectOk("rowtitle B.plist");
    if (action == Action::RenameFromPrompt)
        host->expectOk("sheet Rename");
    if (action == Action::ApplyFromScreen) {
        host->expectOk("sheet Apply to Homescreen");
        ASSERT_TRUE(host->pageBecomes("Apply B.plist"));
    }
    const std::set<std::string> listedBefore = userRows();
    this->change(change);
    const Folder folderAfterChange = folder();

    switch (action) {
    case Action::DeleteFromSheet:
        host->expectOk("sheet Delete");
        break;
    case Action::RenameFromSheet:
        host->expectOk("sheet Rename");
        if (!gone) {
            ASSERT_NO_FATAL_FAILURE(renameToSky());
        }
        break;
    case Action::RenameFromPrompt:
        ASSERT_NO_FATAL_FAILURE(renameToSky());
        break;
    case Action::ApplyFromSheet:
        host->expectOk("sheet Apply to Homescreen");
        if (!gone) {
            ASSERT_NO_FATAL_FAILURE(applyAndSave());
        }
        break;
    case Action::ApplyFromScreen:
        ASSERT_NO_FATAL_FAILURE(applyAndSave());
        break;
    case Action::DeleteBySwipe:
        host->expectOk("confirmdelete");
        break;
    }

    // What the user is told.
    if (gone) {
        const char* titles[] = { "Error deleting layout", "Error renaming layout", "Error applying layout" };
        const char* title = isDelete(action) ? titles[0] : isRename(action) ? titles[1] : titles[2];
        const char* verb = isDelete(action) ? "removed" : isRename(action) ? "renamed" : "applied";
        EXPECT_EQ(host->topModal(), std::string(title) + "|Ok");
        EXPECT_EQ(host->topModalMessage().rfind(std::string("\u201cB.plist\u201d couldn\u2019t be ") + verb + ":", 0), 0u) << host->topModalMessage();
    } else if (taken) {
        EXPECT_EQ(host->topModal(), "Error renaming layout|Ok");
        EXPECT_EQ(host->topModalMessage(), "Layout already exists!");
    } else {
        EXPECT_EQ(host->topModal(), "none");
    }

    // What the picker lists: the list as last read (when an apply screen
    // went, the folder as the change left it), less or renamed B when the
    // action was done.
    const bool done = !gone && !taken;
    std::set<std::string> listed = listedBefore;
    const bool applyScreenWent = action == Action::ApplyFromScreen || (action == Action::ApplyFromSheet && !gone);
    if (applyScreenWent) {
        listed.clear();
        for (const auto& entry : std::filesystem::directory_iterator(user(""))) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with("plist"))
                listed.insert(name);
        }
    }
    if (done && isDelete(action))
        listed.erase("B.plist");
    if (done && isRename(action)) {
        listed.erase("B.plist");
        listed.insert("Sky.plist");
    }
    EXPECT_EQ(userRows(), listed);
    EXPECT_EQ(host->quit(), 0);

    // The folder and the applied layouts as other programs read them.
    Folder expectedFolder = folderAfterChange;
    std::string expectedApplied = appliedBefore;
    if (done && isDelete(action)) {
        expectedFolder.erase("B.plist");
        expectedApplied = "CurrentLayout=C.plist//USER Page0Layout=Default.plist Page1Layout=A.plist//USER EnablePerPageLayouts=-";
    } else if (done && isRename(action)) {
        expectedFolder.erase("B.plist");
        expectedFolder["Sky.plist"] = "B";
        expectedApplied = "CurrentLayout=C.plist//USER Page0Layout=Sky.plist//USER Page1Layout=A.plist//USER EnablePerPageLayouts=-";
    } else if (done && isApply(action)) {
        expectedApplied = "CurrentLayout=B.plist//USER Page0Layout=B.plist//USER Page1Layout=A.plist//USER EnablePerPageLayouts=-";
    }
    EXPECT_EQ(folder(), expectedFolder);
    EXPECT_EQ(applied(), expectedApplied);
}

namespace {

std::vector<Cell> cells()
{
    std::vector<Cell> all;
    const Action actions[] = { Action::DeleteFromSheet, Action::RenameFromSheet, Action::RenameFromPrompt, Action::ApplyFromSheet,
        Action::ApplyFromScreen, Action::DeleteBySwipe };
    const Change changes[] = { Change::None, Change::ChosenDeleted, Change::ChosenRenamed, Change::ChosenMadeFolder, Change::EarlierDeleted,
        Change::EarlierRenamed, Change::Added };
    for (Action action : actions) {
        for (Change change : changes)
            all.push_back({ action, change, "iphone-4" });
    }
    // On the iPad the sheet is a popover; the same roads, one gone and one
    // moved layout each.
    for (Action action : actions) {
        for (Change change : { Change::ChosenRenamed, Change::EarlierDeleted })
            all.push_back({ action, change, "ipad" });
    }
    return all;
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    std::string device = info.param.device;
    std::erase(device, '-');
    return std::string(actionName(info.param.action)) + "_" + changeName(info.param.change) + "_" + device;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(ActionsAndChanges, LayoutPickerChangesTest, ::testing::ValuesIn(cells()), cellName);

// Save writes the pending choices whose layouts are still there and leaves
// out those of a layout another program took away since it was chosen,
// saying so.
TEST_F(LayoutPickerFolderTest, SaveWritesTheChoicesWhoseLayoutsAreStillThere)
{
    ASSERT_NO_FATAL_FAILURE(openPicker("iphone-4"));
    host->expectOk("rowtitle B.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_NO_FATAL_FAILURE(chooseAndGoBack("B.plist", "Homescreen Layout"));
    host->expectOk("rowtitle C.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_TRUE(host->pageBecomes("Apply C.plist"));
    host->expectOk("segment Per-Page");
    ASSERT_NO_FATAL_FAILURE(chooseAndGoBack("C.plist", "Page 2"));
    std::filesystem::remove(user("B.plist"));

    host->expectOk("baritem Save");
    EXPECT_EQ(host->topModal(), "Error applying layout|Ok");
    EXPECT_EQ(host->topModalMessage(), "\u201cB.plist\u201d couldn\u2019t be applied: the layout file is no longer there.");
    EXPECT_EQ(host->table().back(), "items Save:0 Cancel:0");
    EXPECT_EQ(host->quit(), 0);
    EXPECT_EQ(applied(), "CurrentLayout=C.plist//USER Page0Layout=B.plist//USER Page1Layout=C.plist//USER EnablePerPageLayouts=True");
}

// The driver lets a row be tapped behind a sheet that is still up (on the
// device the sheet covers the screen, or closes as a popover): the sheet
// left under the newer one acts on no other layout than its own, and here
// on none, since the picker no longer stands behind it.
TEST_F(LayoutPickerFolderTest, ASheetLeftUnderANewerOneReachesNoOtherLayout)
{
    ASSERT_NO_FATAL_FAILURE(openPicker("iphone-4"));
    const Folder before = folder();
    host->expectOk("rowtitle B.plist");
    host->expectOk("rowtitle C.plist");
    host->expectOk("sheet Cancel");
    host->expectOk("sheet Delete");
    EXPECT_EQ(host->topModal(), "none");
    EXPECT_EQ(userRows(), (std::set<std::string> { "A.plist", "B.plist", "C.plist" }));
    EXPECT_EQ(host->quit(), 0);
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(applied(), appliedBefore);
}
