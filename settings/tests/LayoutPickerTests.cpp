#include "SettingsTestSupport.h"
#include "hosts/settings/tests/SettingsHostProcess.h"
#include "model/QVPreferenceNames.h"
#include "platform/CoreFoundation/tests/PeerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qv;
using namespace qv::settingstest;
using qv::testing::PeerProcess;
using qv::testing::TemporaryDeviceRoot;

namespace {

const std::string userFolder = "/var/mobile/Library/Quiltvane/Layouts/";
const std::string defaultFolder = "/Library/Application Support/Quiltvane/Layouts/";

std::string layoutFile(bool madeByApplication, bool forFolders)
{
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    if (madeByApplication)
        body += "<key>QV</key><true/>";
    if (forFolders)
        body += "<key>FolderLayout</key><true/>";
    return body + "</dict></plist>\n";
}

// The Settings host on the layout picker, user layouts of every kind in
// place, and another process of the device where the extension would be.
class LayoutPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(installDeviceRoot(root));
        root.writeFile(userFolder + "Blue.plist", layoutFile(true, false));
        root.writeFile(userFolder + "Folders.plist", layoutFile(true, true));
        root.writeFile(userFolder + "Found.plist", layoutFile(false, false));
        root.writeFile(userFolder + "Broken.plist", "not a layout");
        root.writeFile(userFolder + "notes.txt", "not listed");
        root.writeFile(userFolder + "Dotless-plist", layoutFile(true, false));
        extension = std::make_unique<PeerProcess>(QVPreferenceDomain);
        for (const char* name : { QVSettingsChangedNotification, QVGetAllFoldersNotification, "Marker" })
            extension->command(std::string("observe ") + name);
        host = std::make_unique<SettingsHost>(profile);
    }

    void openPicker()
    {
        host->expectOk("open Quiltvane");
        if (host->rows().size() == 1)
            host->expectOk("toggle Enable");
        host->expectOk("select Layouts");
        ASSERT_TRUE(pageBecomes("Layouts"));
        settingsChangedCount();
    }

    bool pageBecomes(const std::string& title) { return host->pageBecomes(title); }
    std::vector<std::string> table() { return host->table(); }

    // Opens the folder screen of a layout until its rows are the folders
    // expected: the reply arrives on the host's run loop in its own time.
    bool folderScreenShows(const std::string& layout, const std::vector<std::string>& folders)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            host->expectOk("rowtitle " + layout);
            host->expectOk("sheet Apply to Folders");
            if (!pageBecomes("Apply " + layout))
                return false;
            std::vector<std::string> lines = table();
            std::vector<std::string> shown;
            for (const std::string& line : lines) {
                if (line.rfind("title ", 0) != 0 && line.rfind("header ", 0) != 0 && line.rfind("items", 0) != 0)
                    shown.push_back(line);
            }
            host->expectOk("back");
            if (!pageBecomes("Layouts"))
                return false;
            if (shown == folders)
                return true;
            host->expectOk("wait 50");
        }
        ADD_FAILURE() << "the folders never showed";
        return false;
    }

    std::string topModal() { return host->topModal(); }

    // The taps made on the layout's home-screen apply screen, then back on
    // the picker.
    void onApplyScreen(const std::string& layout, const std::vector<std::string>& taps)
    {
        host->expectOk("rowtitle " + layout);
        host->expectOk("sheet Apply to Homescreen");
        ASSERT_TRUE(pageBecomes("Apply " + layout));
        for (const std::string& tap : taps)
            host->expectOk(tap);
        host->expectOk("back");
        ASSERT_TRUE(pageBecomes("Layouts"));
    }

    // The SETTINGS_CHANGED posts since the last call.
    size_t settingsChangedCount()
    {
        extension->command("post Marker");
        std::vector<std::string> heard = extension->notificationsUntil("Marker");
        allHeard.insert(allHeard.end(), heard.begin(), heard.end());
        return static_cast<size_t>(std::count(heard.begin(), heard.end(), std::string("notified ") + QVSettingsChangedNotification));
    }

    // A stored value as the extension's process reads it after a sync.
    std::string stored(const std::string& key)
    {
        extension->command("sync");
        return extension->ask("get " + key);
    }

    // The folder list as the extension answers it: written to the domain,
    // then ALL_FOLDERS.
    void answerFolders(const std::string& pythonList)
    {
        ASSERT_NO_FATAL_FAILURE(storeWithPython(root, QVFolderListKey, pythonList));
        extension->command(std::string("post ") + QVAllFoldersNotification);
    }

    // The device the Settings host runs as.
    std::string profile = "iphone-4";
    TemporaryDeviceRoot root;
    std::unique_ptr<PeerProcess> extension;
    std::unique_ptr<SettingsHost> host;
    // Every notification the extension's stand-in heard so far.
    std::vector<std::string> allHeard;
};

} // namespace

// The default layouts come first, then the user's, every name ending in
// "plist"; a layout the application did not make, or one that cannot be
// read, is gray. Save and Cancel start disabled. The picker asks for the
// folders when it is made.
TEST_F(LayoutPickerTest, ListsTheLayouts)
{
    ASSERT_NO_FATAL_FAILURE(openPicker());
    EXPECT_EQ(table(), (std::vector<std::string> { "title Layouts", "Default Folder.plist (gray)", "Default.plist (gray)", "Blue.plist",
                           "Broken.plist (gray)", "Dotless-plist", "Folders.plist", "Found.plist (gray)", "items Save:0 Cancel:0" }));
    EXPECT_NE(std::find(allHeard.begin(), allHeard.end(), std::string("notified ") + QVGetAllFoldersNotification), allHeard.end());
}

// The sheet of a row offers what suits the layout: no home screen for a
// folder layout, rename and delete only for the application's layouts.
TEST_F(LayoutPickerTest, TheSheetOfARowSuitsItsLayout)
{
    ASSERT_NO_FATAL_FAILURE(openPicker());
    const std::pair<const char*, const char*> cases[] = {
        { "Default.plist", "|Apply to Folders|Apply to Homescreen|Cancel" },
        { "Folders.plist", "|Delete|Apply to Folders|Rename|Cancel" },
        { "Blue.plist", "|Delete|Apply to Folders|Apply to Homescreen|Rename|Cancel" },
        { "Found.plist", "|Apply to Folders|Apply to Homescreen|Cancel" },
    };
    for (const auto& [row, sheet] : cases) {
        host->expectOk(std::string("rowtitle ") + row);
        EXPECT_EQ(topModal(), sheet) << row;
        host->expectOk("sheet Cancel");
    }
}

// A choice on the apply screen is pending: it shows with its checkmark,
// enables Save and Cancel, and reaches the domain only with Save, which
// tells the extension once. Cancel drops it and writes nothing.
TEST_F(LayoutPickerTest, ChoicesArePendingUntilSave)
{
    ASSERT_NO_FATAL_FAILURE(openPicker());
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_TRUE(pageBecomes("Apply Blue.plist"));
    EXPECT_EQ(table(), (std::vector<std::string> { "title Apply Blue.plist", "Homescreen Layout", "items :1" }));
    host->expectOk("rowtitle Homescreen Layout");
    EXPECT_EQ(table()[1], "Homescreen Layout = Blue.plist [check]");
    host->expectOk("segment Per-Page");
    std::vector<std::string> pages = table();
    ASSERT_EQ(pages.size(), 13u);
    EXPECT_EQ(pages[1], "Page 1");
    EXPECT_EQ(pages[11], "Page 11+");
    host->expectOk("rowtitle Page 3");
    host->expectOk("back");
    ASSERT_TRUE(pageBecomes("Layouts"));
    EXPECT_EQ(table().back(), "items Save:1 Cancel:1");
    EXPECT_EQ(stored(QVCurrentLayoutKey), "none");

    host->expectOk("baritem Cancel");
    EXPECT_EQ(table().back(), "items Save:0 Cancel:0");
    EXPECT_EQ(settingsChangedCount(), 0u);
    EXPECT_EQ(stored(QVCurrentLayoutKey), "none");

    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_TRUE(pageBecomes("Apply Blue.plist"));
    EXPECT_EQ(table()[1], "Homescreen Layout") << "the cancelled choice is gone";
    host->expectOk("segment Per-Page");
    host->expectOk("rowtitle Page 3");
    host->expectOk("back");
    ASSERT_TRUE(pageBecomes("Layouts"));
    host->expectOk("baritem Save");
    EXPECT_EQ(settingsChangedCount(), 1u);
    EXPECT_EQ(stored("Page2Layout"), "value Blue.plist//USER");
    EXPECT_EQ(stored(QVCurrentLayoutKey), "none");
    EXPECT_EQ(table().back(), "items Save:0 Cancel:0");
}

// The apply screen shows each key's layout, pending or stored, and a
// checkmark only where the key names this very layout; its segment shows
// the per-page switch as the extension reads it.
TEST_F(LayoutPickerTest, TheApplyScreenShowsWhatIsApplied)
{
    extension->command("set CurrentLayout Default.plist//DEFAULT");
    extension->command("set Page0Layout Blue.plist//USER");
    extension->command("set Page1Layout Blue.plist//DEFAULT");
    extension->command("set Page2Layout Default.plist");
    extension->command("sync");
    ASSERT_NO_FATAL_FAILURE(openPicker());
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_TRUE(pageBecomes("Apply Blue.plist"));
    EXPECT_EQ(table()[1], "Homescreen Layout = Default.plist");
    host->expectOk("segment Per-Page");
    std::vector<std::string> pages = table();
    EXPECT_EQ(pages[1], "Page 1 = Blue.plist [check]");
    EXPECT_EQ(pages[2], "Page 2 = Blue.plist") << "the same name in the other folder";
    EXPECT_EQ(pages[3], "Page 3") << "a bare name names no layout";
    host->expectOk("rowtitle Page 1");
    EXPECT_EQ(table().back(), "items :1");
    host->expectOk("back");
    ASSERT_TRUE(pageBecomes("Layouts"));

    // A stored 2 is per page to the extension, and so to the segment.
    host->expectOk("baritem Cancel");
    ASSERT_NO_FATAL_FAILURE(storeWithPython(root, QVEnablePerPageLayoutsKey, "2"));
    host->expectOk("back");
    host->expectOk("wait 400");
    host->expectOk("select Layouts");
    ASSERT_TRUE(pageBecomes("Layouts"));
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_TRUE(pageBecomes("Apply Blue.plist"));
    EXPECT_EQ(table().size(), 13u);
}

// The folder list arrives from the extension and is shown on the folder
// screen; without a reply the screen shows the header and no folders, and
// a reply that comes while it is shown fills its rows.
TEST_F(LayoutPickerTest, FoldersComeFromTheExtension)
{
    ASSERT_NO_FATAL_FAILURE(openPicker());
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Apply to Folders");
    ASSERT_TRUE(pageBecomes("Apply Blue.plist"));
    const std::vector<std::string> noFolders { "title Apply Blue.plist", "header WARNING: Layout is not optimized for folders||Folders:", "items " };
    EXPECT_EQ(table(), noFolders);

    ASSERT_NO_FATAL_FAILURE(answerFolders("['Social', 'Games']"));
    std::vector<std::string> shown = table();
    for (int attempt = 0; attempt < 100 && shown == noFolders; ++attempt) {
        host->expectOk("wait 50");
        shown = table();
    }
    EXPECT_EQ(shown, (std::vector<std::string> { "title Apply Blue.plist", "header WARNING: Layout is not optimized for folders||Folders:", "Social",
                         "Games", "items " }));
    host->expectOk("back");
    ASSERT_TRUE(pageBecomes("Layouts"));
    ASSERT_TRUE(folderScreenShows("Folders.plist", { "Social", "Games" }));
    host->expectOk("rowtitle Folders.plist");
    host->expectOk("sheet Apply to Folders");
    ASSERT_TRUE(pageBecomes("Apply Folders.plist"));
    EXPECT_EQ(table(), (std::vector<std::string> { "title Apply Folders.plist", "header Folders:", "Social", "Games", "items " }));
    host->expectOk("rowtitle Games");
    host->expectOk("back");
    ASSERT_TRUE(pageBecomes("Layouts"));
    host->expectOk("baritem Save");
    EXPECT_EQ(stored("Folder_Games_Layout"), "value Folders.plist//USER");
    EXPECT_EQ(stored("Folder_Social_Layout"), "none");
}

// Deleting an applied layout removes its file and row and points every key
// that named it at the bare default, telling the extension once; a key
// naming the same file name in the other folder stays.
TEST_F(LayoutPickerTest, DeleteFallsBackToTheDefault)
{
    extension->command("set CurrentLayout Blue.plist//USER");
    extension->command("set Page3Layout Blue.plist//USER");
    extension->command("set Page4Layout Blue.plist//DEFAULT");
    extension->command("sync");
    ASSERT_NO_FATAL_FAILURE(openPicker());
    ASSERT_NO_FATAL_FAILURE(answerFolders("['Social']"));
    ASSERT_TRUE(folderScreenShows("Blue.plist", { "Social" }));
    extension->command("set Folder_Social_Layout Blue.plist//USER");
    extension->command("sync");
    settingsChangedCount();

    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Delete");
    EXPECT_FALSE(std::filesystem::exists(root.hostPath(userFolder + "Blue.plist")));
    std::vector<std::string> rows = table();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Blue.plist"), 0);
    EXPECT_EQ(settingsChangedCount(), 1u);
    EXPECT_EQ(stored(QVCurrentLayoutKey), "value Default.plist");
    EXPECT_EQ(stored("Page3Layout"), "value Default.plist");
    EXPECT_EQ(stored("Page4Layout"), "value Blue.plist//DEFAULT");
    EXPECT_EQ(stored("Folder_Social_Layout"), "value Default Folder.plist");
}

// A delete whose file stays (here an immutable file, which not even the
// superuser removes) changes nothing: the row, the stored values and the
// extension are left as they were, and the user is told.
TEST_F(LayoutPickerTest, ADeleteThatFailsChangesNothing)
{
    extension->command("set CurrentLayout Blue.plist//USER");
    extension->command("sync");
    ASSERT_NO_FATAL_FAILURE(openPicker());
    const std::string file = root.hostPath(userFolder + "Blue.plist").string();
    if (qv::testing::runProcess({ "chattr", "+i", file }).exitCode != 0)
        GTEST_SKIP() << "this file system cannot make a file immutable";
    // Mutable again whatever happens, so that the device root can go.
    struct Release {
        std::string file;
        ~Release() { qv::testing::runProcess({ "chattr", "-i", file }); }
    } release { file };
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Delete");
    EXPECT_EQ(topModal(), "Error deleting layout|Ok");
    EXPECT_TRUE(std::filesystem::exists(file));
    std::vector<std::string> rows = table();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "Blue.plist"), 1);
    EXPECT_EQ(settingsChangedCount(), 0u);
    EXPECT_EQ(stored(QVCurrentLayoutKey), "value Blue.plist//USER");
}

// Renaming moves the file and keeps the layout applied under its new name;
// "/" is taken out of the typed name; an empty or unchanged name asks
// again; a name that exists is refused; a refused rename changes nothing.
TEST_F(LayoutPickerTest, RenameKeepsTheLayoutApplied)
{
    extension->command("set CurrentLayout Blue.plist//USER");
    extension->command("set Page0Layout Blue.plist//DEFAULT");
    extension->command("sync");
    ASSERT_NO_FATAL_FAILURE(openPicker());
    settingsChangedCount();

    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Rename");
    EXPECT_EQ(topModal(), "Rename Layout|Cancel|Rename");
    for (int i = 0; i < 4; ++i)
        host->expectOk("backspace");
    host->expectOk("alert Rename");
    EXPECT_EQ(topModal(), "Rename Layout|Cancel|Rename") << "an empty name asks again";
    for (int i = 0; i < 4; ++i)
        host->expectOk("backspace");
    host->expectOk("type Found");
    host->expectOk("alert Rename");
    EXPECT_EQ(topModal(), "Error renaming layout|Ok");
    host->expectOk("alert Ok");
    EXPECT_TRUE(std::filesystem::exists(root.hostPath(userFolder + "Blue.plist")));
    EXPECT_EQ(settingsChangedCount(), 0u);

    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Rename");
    host->expectOk("type /Sky/");
    host->expectOk("alert Rename");
    EXPECT_EQ(topModal(), "none");
    EXPECT_FALSE(std::filesystem::exists(root.hostPath(userFolder + "Blue.plist")));
    EXPECT_TRUE(std::filesystem::exists(root.hostPath(userFolder + "BlueSky.plist")));
    std::vector<std::string> rows = table();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "BlueSky.plist"), 1);
    EXPECT_EQ(settingsChangedCount(), 1u);
    EXPECT_EQ(stored(QVCurrentLayoutKey), "value BlueSky.plist//USER");
    EXPECT_EQ(stored("Page0Layout"), "value Blue.plist//DEFAULT");
}

// The keys of folders are found in the domain itself, also when no folder
// list came from SpringBoard: a rename carries a folder's key along and a
// delete sets it back, as it does for the home screen's keys.
TEST_F(LayoutPickerTest, FolderKeysAreFoundWithoutTheFolderList)
{
    extension->command("set Folder_Games_Layout Folders.plist//USER");
    extension->command("set Folder_Work_Layout Blue.plist//USER");
    extension->command("set Folder_Other_Layout Folders.plist//DEFAULT");
    extension->command("sync");
    ASSERT_NO_FATAL_FAILURE(openPicker());

    host->expectOk("rowtitle Folders.plist");
    host->expectOk("sheet Rename");
    host->expectOk("type Inside");
    host->expectOk("alert Rename");
    EXPECT_TRUE(std::filesystem::exists(root.hostPath(userFolder + "FoldersInside.plist")));
    EXPECT_EQ(stored("Folder_Games_Layout"), "value FoldersInside.plist//USER");
    EXPECT_EQ(stored("Folder_Other_Layout"), "value Folders.plist//DEFAULT");

    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Delete");
    EXPECT_FALSE(std::filesystem::exists(root.hostPath(userFolder + "Blue.plist")));
    EXPECT_EQ(stored("Folder_Work_Layout"), "value Default Folder.plist");
    EXPECT_EQ(stored(QVFolderListKey), "none");
}

// The sheet was opened for the application's Blue.plist; another program
// then put a hand-made layout (no "QV") at its name. Delete and Rename read
// the file again when tapped and only say why they cannot: the file, its
// applied key and the extension are left alone.
TEST_F(LayoutPickerTest, SheetActionsActOnlyOnTheFileChosen)
{
    extension->command("set CurrentLayout Blue.plist//USER");
    extension->command("sync");
    ASSERT_NO_FATAL_FAILURE(openPicker());
    const std::string handMade = layoutFile(false, false);
    for (const char* action : { "Delete", "Rename" }) {
        SCOPED_TRACE(action);
        root.writeFile(userFolder + "Blue.plist", layoutFile(true, false));
        host->expectOk("rowtitle Blue.plist");
        root.writeFile(userFolder + "Blue.plist", handMade);
        host->expectOk(std::string("sheet ") + action);
        EXPECT_EQ(topModal(), std::string("Error ") + (std::string(action) == "Delete" ? "deleting" : "renaming") + " layout|Ok");
        host->expectOk("alert Ok");
        EXPECT_EQ(root.readFile(userFolder + "Blue.plist"), handMade);
        EXPECT_EQ(stored(QVCurrentLayoutKey), "value Blue.plist//USER");
        EXPECT_EQ(settingsChangedCount(), 0u);
    }
    // The prompt opened for the application's file, the hand-made one
    // coming before "Rename" is tapped.
    root.writeFile(userFolder + "Blue.plist", layoutFile(true, false));
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Rename");
    EXPECT_EQ(topModal(), "Rename Layout|Cancel|Rename");
    root.writeFile(userFolder + "Blue.plist", handMade);
    host->expectOk("type Sky");
    host->expectOk("alert Rename");
    EXPECT_EQ(topModal(), "Error renaming layout|Ok");
    host->expectOk("alert Ok");
    EXPECT_FALSE(std::filesystem::exists(root.hostPath(userFolder + "BlueSky.plist")));
    EXPECT_EQ(root.readFile(userFolder + "Blue.plist"), handMade);
    EXPECT_EQ(stored(QVCurrentLayoutKey), "value Blue.plist//USER");
}

// A picker that has gone no longer observes: a late folder reply reaches
// nothing, and the next picker gets it.
TEST_F(LayoutPickerTest, ALeftPickerIsNotReachedByALateReply)
{
    ASSERT_NO_FATAL_FAILURE(openPicker());
    host->expectOk("back");
    host->expectOk("wait 500");
    ASSERT_NO_FATAL_FAILURE(answerFolders("['Late']"));
    host->expectOk("wait 300");
    host->expectOk("select Layouts");
    ASSERT_TRUE(pageBecomes("Layouts"));
    ASSERT_NO_FATAL_FAILURE(answerFolders("['Social']"));
    EXPECT_TRUE(folderScreenShows("Folders.plist", { "Social" }));
    EXPECT_EQ(host->quit(), 0);
}

namespace {

// Choices pending on the picker, then a rename or a delete of another
// layout or of a layout chosen, on a device.
struct PendingThenChange {
    const char* device;
    bool rename;
    bool ofChosen;
};

void PrintTo(const PendingThenChange& c, std::ostream* out)
{
    *out << (c.rename ? "a rename of " : "a delete of ") << (c.ofChosen ? "the layout chosen" : "another layout") << " on " << c.device;
}

class PendingChoicesTest : public LayoutPickerTest, public ::testing::WithParamInterface<PendingThenChange> {
protected:
    PendingChoicesTest() { profile = GetParam().device; }

};

} // namespace

// Per page, Blue.plist chosen for page 1 and Green.plist for page 2, not
// saved. A rename or delete of another layout leaves the choices pending;
// a rename of Blue.plist carries its choice to the new name; a delete of
// Blue.plist drops its choice and says so. Save and Cancel stay enabled
// while choices remain, and Save writes them.
TEST_P(PendingChoicesTest, ChoicesStayPendingThroughARenameOrDelete)
{
    const PendingThenChange& c = GetParam();
    // Only the layouts of the test, every row on the phone's screen.
    for (const char* name : { "Folders.plist", "Found.plist", "Broken.plist", "Dotless-plist" })
        std::filesystem::remove(root.hostPath(userFolder + name));
    root.writeFile(userFolder + "Green.plist", layoutFile(true, false));
    root.writeFile(userFolder + "Other.plist", layoutFile(true, false));
    ASSERT_NO_FATAL_FAILURE(openPicker());
    ASSERT_NO_FATAL_FAILURE(onApplyScreen("Blue.plist", { "segment Per-Page", "rowtitle Page 1" }));
    // The screen opens per page, as chosen.
    ASSERT_NO_FATAL_FAILURE(onApplyScreen("Green.plist", { "rowtitle Page 2" }));
    EXPECT_EQ(table().back(), "items Save:1 Cancel:1");

    const std::string target = c.ofChosen ? "Blue" : "Other";
    host->expectOk("rowtitle " + target + ".plist");
    if (c.rename) {
        host->expectOk("sheet Rename");
        host->expectOk("type Sky");
        host->expectOk("alert Rename");
        EXPECT_TRUE(std::filesystem::exists(root.hostPath(userFolder + target + "Sky.plist")));
        EXPECT_EQ(topModal(), "none");
    } else {
        host->expectOk("sheet Delete");
        EXPECT_FALSE(std::filesystem::exists(root.hostPath(userFolder + target + ".plist")));
        if (c.ofChosen) {
            EXPECT_EQ(topModal(), "Layout Deleted|Ok");
            EXPECT_EQ(host->topModalMessage(), "\u201cBlue.plist\u201d was chosen for Page 1 but not saved; it will not be applied.");
            host->expectOk("alert Ok");
        } else {
            EXPECT_EQ(topModal(), "none");
        }
    }
    EXPECT_EQ(settingsChangedCount(), 1u) << "the rename or delete itself";
    EXPECT_EQ(table().back(), "items Save:1 Cancel:1");

    // What the apply screen shows of the first two pages now.
    const std::string blue = c.ofChosen ? (c.rename ? "BlueSky.plist" : "") : "Blue.plist";
    host->expectOk("rowtitle Green.plist");
    host->expectOk("sheet Apply to Homescreen");
    ASSERT_TRUE(pageBecomes("Apply Green.plist"));
    const std::vector<std::string> pages = table();
    ASSERT_EQ(pages.size(), 13u);
    EXPECT_EQ(pages[1], blue.empty() ? "Page 1" : "Page 1 = " + blue);
    EXPECT_EQ(pages[2], "Page 2 = Green.plist [check]");
    host->expectOk("back");
    ASSERT_TRUE(pageBecomes("Layouts"));

    host->expectOk("baritem Save");
    EXPECT_EQ(topModal(), "none");
    EXPECT_EQ(settingsChangedCount(), 1u);
    EXPECT_EQ(table().back(), "items Save:0 Cancel:0");
    EXPECT_EQ(stored("Page0Layout"), blue.empty() ? "none" : "value " + blue + "//USER");
    EXPECT_EQ(stored("Page1Layout"), "value Green.plist//USER");
    EXPECT_EQ(storedSwitches(root), "Enable=True EnablePerPageLayouts=True");
}

INSTANTIATE_TEST_SUITE_P(RenameAndDelete, PendingChoicesTest,
    ::testing::Values(PendingThenChange { "iphone-4", true, false }, PendingThenChange { "iphone-4", true, true },
        PendingThenChange { "iphone-4", false, false }, PendingThenChange { "iphone-4", false, true }, PendingThenChange { "ipad", true, false },
        PendingThenChange { "ipad", true, true }, PendingThenChange { "ipad", false, false }, PendingThenChange { "ipad", false, true }),
    [](const ::testing::TestParamInfo<PendingThenChange>& info) {
        return std::string(info.param.rename ? "Rename" : "Delete") + (info.param.ofChosen ? "OfChosen_" : "OfAnother_")
            + (std::string(info.param.device) == "ipad" ? "iPad" : "iPhone4");
    });

// The only choice, Blue.plist for the home screen, goes with its layout's
// delete: nothing is left to save or cancel. The per-page switch set back
// to what is stored is no choice either.
TEST_F(LayoutPickerTest, NoChoiceLeftLeavesSaveAndCancelOff)
{
    ASSERT_NO_FATAL_FAILURE(openPicker());
    ASSERT_NO_FATAL_FAILURE(onApplyScreen("Blue.plist", { "segment Per-Page", "segment All" }));
    EXPECT_EQ(table().back(), "items Save:0 Cancel:0");

    ASSERT_NO_FATAL_FAILURE(onApplyScreen("Blue.plist", { "rowtitle Homescreen Layout" }));
    EXPECT_EQ(table().back(), "items Save:1 Cancel:1");
    host->expectOk("rowtitle Blue.plist");
    host->expectOk("sheet Delete");
    EXPECT_EQ(topModal(), "Layout Deleted|Ok");
    EXPECT_EQ(host->topModalMessage(), "\u201cBlue.plist\u201d was chosen for the Homescreen but not saved; it will not be applied.");
    host->expectOk("alert Ok");
    EXPECT_EQ(table().back(), "items Save:0 Cancel:0");
    EXPECT_EQ(stored(QVCurrentLayoutKey), "none");
    EXPECT_EQ(stored(QVEnablePerPageLayoutsKey), "none");
}
