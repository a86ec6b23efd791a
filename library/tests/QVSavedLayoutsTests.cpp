#include "LibraryTestSupport.h"

#include "library/QVApplyLayout.h"
#include "library/QVSavedLayouts.h"
#include "model/QVLayoutKeys.h"
#include "model/QVPreferenceNames.h"
#include "testing/Process.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIColor.h"
#include "platform/UIKit/UIInterfaceRotation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace qv;
using qv::librarytest::LibraryScreen;

namespace {

// The saved layouts tab on a device of its own, and what a finger does
// on it.
class SavedTabOnDevice {
public:
    SavedTabOnDevice(const std::string& profile, CGSize size) : screen(profile, size) {}

    LibraryScreen screen;
    Ref<QVSavedLayouts> saved = makeRef<QVSavedLayouts>();

    void show() { screen.showTab(saved); }
    std::filesystem::path userFile(const std::string& name) const { return screen.root.hostPath(std::string(QVUserLayoutsFolder) + "/" + name); }

    std::vector<std::string> rowNames() const
    {
        std::vector<std::string> names;
        for (const Ref<QVLayout>& layout : saved->layouts())
            names.push_back(layout->layoutName() + (layout->defaultLayout() ? "@default" : ""));
        return names;
    }
    static Ref<NSIndexPath> row(NSInteger r) { return NSIndexPath::indexPathForRow(r, 0); }
    NSInteger rowOf(const std::string& name) const
    {
        for (size_t i = 0; i < saved->layouts().size(); ++i) {
            if (saved->layouts()[i]->layoutName() == name)
                return static_cast<NSInteger>(i);
        }
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    // Taps the row and answers the options sheet's entries.
    std::vector<std::string> options(const std::string& name)
    {
        EXPECT_TRUE(saved->layoutTable()->tapRowAtIndexPath(row(rowOf(name)).ptr()));
        RefPtr<UIActionSheet> sheet = saved->layoutOptionsSheet();
        std::vector<std::string> titles;
        for (int64_t i = 0; sheet && i < sheet->numberOfButtons(); ++i)
            titles.push_back(sheet->buttonTitleAtIndex(i));
        return titles;
    }
    void choose(const std::string& name, const std::string& entry)
    {
        options(name);
        ASSERT_TRUE(saved->layoutOptionsSheet()->tapButtonWithTitle(entry)) << entry;
        screen.advance();
    }
    static RefPtr<UIAlertView> topAlert() { return dynamicRefCast<UIAlertView>(UIModalView::topmostModalView()); }
    // Types the name into the rename dialog and taps "Rename".
    void rename(const std::string& name, const std::string& typed)
    {
        choose(name, "Rename");
        RefPtr<UIAlertView> alert = topAlert();
        ASSERT_TRUE(alert && alert->title() == "Rename Layout");
        alert->textFieldAtIndex(0)->setText(typed);
        ASSERT_TRUE(alert->tapButtonWithTitle("Rename"));
        screen.advance();
    }
    // Answers the alert on top with "Ok"; its title and message.
    std::string dismissAlert()
    {
        RefPtr<UIAlertView> alert = topAlert();
        if (!alert)
            return "no alert";
        const std::string shown = alert->title() + ": " + alert->message();
        alert->tapButtonWithTitle("Ok");
        screen.advance();
        return shown;
    }
};

class SavedLayoutsTab : public ::testing::Test, public SavedTabOnDevice {
protected:
    SavedLayoutsTab() : SavedTabOnDevice("iphone-4", CGSizeMake(320, 568)) {}
};

} // namespace

// Default layouts first, then the user's, each folder in listing order;
// names ending in "plist" count (no dot needed, case-sensitive); every row
// shows its thumbnail and the application's own layouts in black.
TEST_F(SavedLayoutsTab, ListsDefaultThenUserLayoutsWithThumbnails)
{
    screen.writeUserLayout("Beta.plist");
    screen.writeUserLayout("Alpha.plist", true);
    screen.writeUserLayout("Oddplist");
    screen.writeUserLayout("Shouting.PLIST");
    std::filesystem::create_directories(userFile("Sub") / "Inner.plist");
    show();

    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Default Folder.plist@default", "Default.plist@default", "Alpha.plist", "Beta.plist", "Oddplist" }));
    EXPECT_FALSE(saved->layoutTable()->hidden());
    EXPECT_TRUE(saved->noLayoutsLbl()->hidden());
    EXPECT_TRUE(saved->editButton()->enabled());
    EXPECT_EQ(saved->layoutTable()->rowHeight(), 70);
    EXPECT_EQ(saved->view()->frame(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(saved->layoutTable()->frame(), CGRectMake(0, 64, 320, 455));

    for (NSInteger r = 0; r < 5; ++r) {
        RefPtr<UITableViewCell> cell = saved->layoutTable()->cellForRowAtIndexPath(row(r).ptr());
        ASSERT_TRUE(cell);
        const Ref<QVLayout>& layout = saved->layouts()[static_cast<size_t>(r)];
        EXPECT_EQ(cell->reuseIdentifier().value_or(""), "SavedLayoutCell" + std::to_string(r));
        EXPECT_EQ(cell->textLabel()->text(), layout->layoutName());
        EXPECT_EQ(cell->accessoryView(), layout->layoutPreview());
        EXPECT_EQ(cell->editingAccessoryView(), layout->layoutPreview());
        EXPECT_EQ(cell->accessoryView()->frame().size, CGSizeMake(170, 60));
        EXPECT_TRUE(cell->textLabel()->textColor()->isEqual((layout->QV() ? UIColor::blackColor() : UIColor::darkGrayColor()).ptr()))
            << layout->layoutName();
    }
}

// With both folders gone the table hides, the label shows and Edit is off.
TEST_F(SavedLayoutsTab, NoLayoutsShowsTheLabel)
{
    std::filesystem::remove_all(screen.root.hostPath(QVDefaultLayoutsFolder));
    std::filesystem::remove_all(screen.root.hostPath(QVUserLayoutsFolder));
    show();
    EXPECT_TRUE(saved->layouts().empty());
    EXPECT_TRUE(saved->layoutTable()->hidden());
    EXPECT_FALSE(saved->noLayoutsLbl()->hidden());
    EXPECT_EQ(saved->noLayoutsLbl()->text(), "No Layouts Saved");
    EXPECT_EQ(saved->noLayoutsLbl()->frame(), CGRectMake(0, 262, 320, 44));
    EXPECT_FALSE(saved->editButton()->enabled());
}

// The options follow the layout: stock layouts can only be viewed and
// applied, folder layouts cannot be applied.
TEST_F(SavedLayoutsTab, TheOptionsSheetOffersWhatTheLayoutAllows)
{
    screen.writeUserLayout("Mine.plist");
    screen.writeUserLayout("Folder.plist", true);
    show();
    using Titles = std::vector<std::string>;
    EXPECT_EQ(options("Default.plist"), (Titles { "View / Modify", "Apply Layout", "Cancel" }));
    saved->layoutOptionsSheet()->tapButtonWithTitle("Cancel");
    EXPECT_EQ(options("Default Folder.plist"), (Titles { "View / Modify", "Cancel" }));
    saved->layoutOptionsSheet()->tapButtonWithTitle("Cancel");
    EXPECT_EQ(options("Folder.plist"), (Titles { "Delete", "View / Modify", "Upload", "Rename", "Cancel" }));
    saved->layoutOptionsSheet()->tapButtonWithTitle("Cancel");
    EXPECT_EQ(options("Mine.plist"), (Titles { "Delete", "View / Modify", "Upload", "Rename", "Apply Layout", "Cancel" }));
    EXPECT_EQ(saved->layoutOptionsSheet()->presentationRect(),
        saved->layoutTable()->convertRectToView(saved->layoutTable()->rectForRowAtIndexPath(row(rowOf("Mine.plist")).ptr()), saved->view().ptr()));
    saved->layoutOptionsSheet()->tapButtonWithTitle("Cancel");
}

// Delete from the sheet or by swipe removes the file and the row; stock
// layouts cannot be swiped; Edit toggles edit mode, and appearing ends it.
TEST_F(SavedLayoutsTab, DeleteAndEditModeChangeTheFiles)
{
    screen.writeUserLayout("A.plist");
    screen.writeUserLayout("B.plist");
    show();
    choose("A.plist", "Delete");
    EXPECT_FALSE(std::filesystem::exists(userFile("A.plist")));
    EXPECT_EQ(rowNames().back(), "B.plist");
    EXPECT_EQ(saved->layoutTable()->numberOfRowsInSection(0), 3);

    EXPECT_FALSE(saved->layoutTable()->swipeToDeleteRowAtIndexPath(row(rowOf("Default.plist")).ptr()));
    ASSERT_TRUE(saved->editButton()->tap());
    EXPECT_EQ(saved->editButton()->title(), "Done");
    EXPECT_EQ(saved->editButton()->style(), UIBarButtonItemStyleDone);
    EXPECT_TRUE(saved->layoutTable()->editing());
    ASSERT_TRUE(saved->layoutTable()->tapEditingControlForRowAtIndexPath(row(rowOf("B.plist")).ptr()));
    ASSERT_TRUE(saved->layoutTable()->tapDeleteConfirmationButton());
    EXPECT_FALSE(std::filesystem::exists(userFile("B.plist")));
    EXPECT_EQ(saved->layoutTable()->numberOfRowsInSection(0), 2);

    saved->viewWillAppear(false);
    EXPECT_FALSE(saved->layoutTable()->editing());
    EXPECT_EQ(saved->editButton()->title(), "Edit");
    EXPECT_EQ(saved->editButton()->style(), UIBarButtonItemStylePlain);
}

// A row whose file was replaced by a folder, or is gone, stays when its
// removal cannot be done: nothing is removed that is not a layout file,
// and an alert says why, from the sheet as from edit mode.
TEST_F(SavedLayoutsTab, DeleteLeavesEverythingWhenTheFileCannotGo)
{
    screen.writeUserLayout("A.plist");
    screen.writeUserLayout("B.plist");
    show();
    std::filesystem::remove(userFile("A.plist"));
    std::filesystem::create_directories(userFile("A.plist") / "keep");
    std::filesystem::remove(userFile("B.plist"));
    auto expectRefusal = [&](const std::string& name, const std::string& message) {
        RefPtr<UIAlertView> alert = topAlert();
        ASSERT_TRUE(alert) << name;
        EXPECT_EQ(alert->title(), "Error deleting layout");
        EXPECT_EQ(alert->message(), message);
        EXPECT_EQ(alert->numberOfButtons(), 1);
        EXPECT_TRUE(alert->tapButtonWithTitle("Ok"));
        screen.advance();
        EXPECT_EQ(saved->layoutTable()->numberOfRowsInSection(0), 4) << name;
    };
    choose("A.plist", "Delete");
    expectRefusal("A.plist", "\u201cA.plist\u201d couldn\u2019t be removed: it is a folder, not a layout file.");
    EXPECT_TRUE(std::filesystem::exists(userFile("A.plist") / "keep"));

    ASSERT_TRUE(saved->editButton()->tap());
    ASSERT_TRUE(saved->layoutTable()->tapEditingControlForRowAtIndexPath(row(rowOf("B.plist")).ptr()));
    ASSERT_TRUE(saved->layoutTable()->tapDeleteConfirmationButton());
    expectRefusal("B.plist", "\u201cB.plist\u201d couldn\u2019t be removed: the layout file is no longer there.");
    EXPECT_EQ(rowNames(), (std::vector<std::string> { "Default Folder.plist@default", "Default.plist@default", "A.plist", "B.plist" }));
}

// Rename moves the file under the filtered name; an empty or unchanged
// name asks again; an existing name or a failed move is refused with its
// alert and changes nothing.
TEST_F(SavedLayoutsTab, RenameMovesTheFileOrChangesNothing)
{
    screen.writeUserLayout("Old.plist");
    screen.writeUserLayout("Taken.plist");
    show();
    choose("Old.plist", "Rename");
    RefPtr<UIAlertView> dialog = topAlert();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->message(), "What would you like to name this layout?");
    EXPECT_EQ(dialog->textFieldAtIndex(0)->text(), "Old");
    EXPECT_EQ(dialog->textFieldAtIndex(0)->placeholder(), "Layout Name");
    dialog->tapButtonWithTitle("Cancel");

    for (const char* askAgain : { "", "/", "Old", "O/l/d/" }) {
        SCOPED_TRACE(askAgain);
        rename("Old.plist", askAgain);
        RefPtr<UIAlertView> again = topAlert();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->title(), "Rename Layout");
        again->tapButtonWithTitle("Cancel");
    }

    struct Refusal {
        std::string typed;
        std::string message;
    } refusals[] = {
        { "Taken", "Layout already exists!" },
        { std::string(300, 'x'), "" },
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.typed.size());
        rename("Old.plist", refusal.typed);
        RefPtr<UIAlertView> alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error renaming layout");
        if (!refusal.message.empty())
            EXPECT_EQ(alert->message(), refusal.message);
        else
            EXPECT_FALSE(alert->message().empty());
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "Ok");
        alert->tapButtonWithTitle("Ok");
        EXPECT_TRUE(std::filesystem::exists(userFile("Old.plist")));
        EXPECT_TRUE(std::filesystem::exists(userFile("Taken.plist")));
    }

    const NSInteger oldRow = rowOf("Old.plist");
    rename("Old.plist", "../New/Name");
    EXPECT_FALSE(std::filesystem::exists(userFile("Old.plist")));
    EXPECT_TRUE(std::filesystem::exists(userFile("..NewName.plist")));
    EXPECT_EQ(saved->layouts()[static_cast<size_t>(oldRow)]->layoutName(), "..NewName.plist");
    EXPECT_EQ(saved->layoutTable()->cellForRowAtIndexPath(row(oldRow).ptr())->textLabel()->text(), "..NewName.plist");
}

// "View / Modify" hands the layout's own dictionary to the editor through
// the application delegate and shows the editor's tab.
TEST_F(SavedLayoutsTab, ViewModifyHandsTheLayoutToTheEditor)
{
    screen.writeUserLayout("Mine.plist");
    show();
    const int before = screen.editor->appearances;
    choose("Mine.plist", "View / Modify");
    EXPECT_TRUE(screen.appDelegate->viewLayout());
    EXPECT_EQ(screen.appDelegate->viewLayoutData(), saved->layouts()[static_cast<size_t>(rowOf("Mine.plist"))]->layoutData());
    EXPECT_EQ(screen.tabs->selectedIndex(), 0u);
    EXPECT_EQ(screen.editor->appearances, before + 1);
}

// "Apply Layout" presents the apply screen for the layout at once on a
// phone; a turn to landscape re-sizes the tab and shows a visible sheet
// again at its row after a moment.
TEST_F(SavedLayoutsTab, ApplyAndRotation)
{
    show();
    choose("Default.plist", "Apply Layout");
    RefPtr<QVApplyLayout> apply = dynamicRefCast<QVApplyLayout>(screen.tabs->presentedViewController());
    ASSERT_TRUE(apply);
    EXPECT_EQ(apply->ownReference(), "Default.plist//DEFAULT");
    apply->cancelButtonClicked();
    screen.advance(1);

    options("Default.plist");
    RefPtr<UIActionSheet> sheet = saved->layoutOptionsSheet();
    ASSERT_TRUE(UIInterfaceRotation::rotateToInterfaceOrientation(UIInterfaceOrientationLandscapeRight));
    EXPECT_EQ(saved->view()->frame(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(saved->layoutTable()->frame(), CGRectMake(0, 64, 568, 207));
    screen.advance(0.3);
    EXPECT_TRUE(sheet->visible());
    EXPECT_EQ(sheet->presentationRect(),
        saved->layoutTable()->convertRectToView(saved->layoutTable()->rectForRowAtIndexPath(row(rowOf("Default.plist")).ptr()), saved->view().ptr()));
    sheet->tapButtonWithTitle("Cancel");
    UIInterfaceRotation::rotateToInterfaceOrientation(UIInterfaceOrientationPortrait);
}

// The list read again while the sheet is up (the application back from
// the background) moves the chosen layout's row: the sheet is shown again
// at that row, not at the row number it was opened from.
TEST_F(SavedLayoutsTab, TheSheetFollowsItsLayoutsRow)
{
    screen.writeUserLayout("Mine.plist");
    show();
    options("Mine.plist");
    RefPtr<UIActionSheet> sheet = saved->layoutOptionsSheet();
    const std::optional<CGRect> before = sheet->presentationRect();
    std::filesystem::remove(screen.root.hostPath(std::string(QVDefaultLayoutsFolder) + "/Default.plist"));
    saved->viewWillAppear(true);
    screen.advance(0.3);
    EXPECT_TRUE(sheet->visible());
    EXPECT_EQ(saved->sheetLayout()->layoutName(), "Mine.plist");
    EXPECT_EQ(sheet->presentationRect(),
        saved->layoutTable()->convertRectToView(saved->layoutTable()->rectForRowAtIndexPath(row(rowOf("Mine.plist")).ptr()), saved->view().ptr()));
    EXPECT_NE(sheet->presentationRect(), before);
    sheet->tapButtonWithTitle("Cancel");
}

// On an iPad of system 8 the apply screen comes on a later pass of the
// main queue, after the sheet's handling; the rows are 80 points high.
TEST(SavedLayoutsTabOnIPad, AppliesOnALaterPass)
{
    LibraryScreen screen("ipad", CGSizeMake(768, 1024));
    auto saved = makeRef<QVSavedLayouts>();
    screen.showTab(saved);
    EXPECT_EQ(saved->layoutTable()->rowHeight(), 80);
    EXPECT_EQ(saved->layoutTable()->frame(), CGRectMake(0, 64, 768, 904));
    ASSERT_TRUE(saved->layoutTable()->tapRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0).ptr()));
    ASSERT_TRUE(saved->layoutOptionsSheet()->tapButtonWithTitle("Apply Layout"));
    EXPECT_FALSE(screen.tabs->presentedViewController());
    screen.advance(1);
    EXPECT_TRUE(dynamicRefCast<QVApplyLayout>(screen.tabs->presentedViewController()));
}

namespace {

struct DeviceOfTab {
    const char* profile;
    CGSize size;
};

class SavedLayoutsOnEveryDevice : public ::testing::TestWithParam<DeviceOfTab> {};

} // namespace

// Delete and Rename of an applied layout carry every place it is applied
// to along, as the Settings app's picker does: a rename moves the key to
// the new name (same folder word), a delete sets it back to the bare stock
// value, and SpringBoard is told once. The keys come from another process
// (unseen here before), and no "FolderList" was ever written: the folder's
// key is found all the same. A key naming the same file name in the
// default folder, and one naming another layout, stay.
TEST_P(SavedLayoutsOnEveryDevice, DeleteAndRenameCarryTheAppliedKeys)
{
    struct Place {
        const char* key; // none: applied nowhere
        const char* afterDelete;
    };
    const Place places[] = {
        { QVCurrentLayoutKey, "Default.plist" },
        { "Page1Layout", "Default.plist" },
        { "Folder_Games_Layout", "Default Folder.plist" },
        { nullptr, nullptr },
    };
    for (const bool renaming : { false, true }) {
        for (const Place& place : places) {
            SCOPED_TRACE(std::string(renaming ? "Rename, " : "Delete, ") + (place.key ? place.key : "applied nowhere"));
            SavedTabOnDevice tab(GetParam().profile, GetParam().size);
            tab.screen.writeUserLayout("Mine.plist", std::string(place.key ? place.key : "").starts_with("Folder_"));
            std::string stored = "{'Page4Layout': 'Mine.plist//DEFAULT', 'Folder_Social_Layout': 'Other.plist//USER'";
            if (place.key)
                stored += std::string(", '") + place.key + "': 'Mine.plist//USER'";
            ASSERT_NO_FATAL_FAILURE(tab.screen.storeFromAnotherProcess(stored + "}"));
            tab.show();
            tab.screen.takeSettingsNotifications();

            if (renaming)
                ASSERT_NO_FATAL_FAILURE(tab.rename("Mine.plist", "Yours"));
            else
                ASSERT_NO_FATAL_FAILURE(tab.choose("Mine.plist", "Delete"));
            EXPECT_FALSE(std::filesystem::exists(tab.userFile("Mine.plist")));
            EXPECT_EQ(std::filesystem::exists(tab.userFile("Yours.plist")), renaming);
            EXPECT_EQ(tab.screen.takeSettingsNotifications(), 1);
            if (place.key) {
                EXPECT_EQ(tab.screen.storedJSON(place.key), std::string("\"") + (renaming ? "Yours.plist//USER" : place.afterDelete) + "\"");
            }
            EXPECT_EQ(tab.screen.storedJSON("Page4Layout"), "\"Mine.plist//DEFAULT\"");
            EXPECT_EQ(tab.screen.storedJSON("Folder_Social_Layout"), "\"Other.plist//USER\"");
            EXPECT_EQ(tab.screen.storedJSON(QVFolderListKey), "null");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SavedLayoutsOnEveryDevice,
    ::testing::Values(DeviceOfTab { "iphone-4", CGSizeMake(320, 568) }, DeviceOfTab { "ipad", CGSizeMake(768, 1024) }),
    [](const auto& info) { return std::string(info.param.profile) == "ipad" ? "iPad" : "iPhone4"; });

// The sheet was opened for the application's B.plist; another program then
// put something else at the name. Delete, Rename and Upload read the file
// again when tapped and do nothing but say why, for every kind of
// replacement: the file, the row and the applied key stay as they are. A
// file rewritten with the same layout is still the one chosen.
TEST_F(SavedLayoutsTab, SheetActionsActOnlyOnTheFileChosen)
{
    struct Replacement {
        const char* what;
        std::function<void(const std::filesystem::path&)> put;
        const char* why; // empty: the action goes on
    };
    const std::string handMade = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Mine</key><true/></dict></plist>\n";
    const Replacement replacements[] = {
        { "a hand-made layout", [&](const std::filesystem::path& file) { std::ofstream(file) << handMade; },
            "the file there now was not made by Quilt Vane." },
        { "another layout of the application",
            [&](const std::filesystem::path&) { screen.writeUserLayout("B.plist", false, 5); }, "the file was changed since it was chosen." },
        { "a folder", [](const std::filesystem::path& file) { std::filesystem::create_directories(file / "inside"); },
            "it is a folder, not a layout file." },
        { "nothing", [](const std::filesystem::path&) {}, "the layout file is no longer there." },
    };
    const std::pair<const char*, const char*> actions[] = {
        { "Delete", "removed" }, { "Rename", "renamed" }, { "Upload", "uploaded" } };
    show();
    for (const Replacement& replacement : replacements) {
        for (const auto& [action, undone] : actions) {
            SCOPED_TRACE(std::string(action) + " after " + replacement.what);
            screen.writeUserLayout("B.plist");
            LibraryScreen::setPreference(QVCurrentLayoutKey, NSString::create("B.plist//USER"));
            saved->viewWillAppear(false);
            options("B.plist");
            std::filesystem::remove_all(userFile("B.plist"));
            replacement.put(userFile("B.plist"));
            const std::string before = std::filesystem::is_regular_file(userFile("B.plist")) ? screen.root.readFile(std::string(QVUserLayoutsFolder) + "/B.plist") : "";
            ASSERT_TRUE(saved->layoutOptionsSheet()->tapButtonWithTitle(action));
            screen.advance();
            if (std::string(action) == "Rename") {
                RefPtr<UIAlertView> dialog = topAlert();
                if (dialog && dialog->title() == "Rename Layout") {
                    dialog->textFieldAtIndex(0)->setText("C");
                    dialog->tapButtonWithTitle("Rename");
                    screen.advance();
                }
            }
            const std::string title = std::string(action) == "Delete" ? "Error deleting layout" : std::string(action) == "Rename" ? "Error renaming layout" : "Error";
            EXPECT_EQ(dismissAlert(), title + ": \u201cB.plist\u201d couldn\u2019t be " + undone + ": " + replacement.why);
            EXPECT_EQ(topAlert(), nullptr);
            EXPECT_FALSE(std::filesystem::exists(userFile("C.plist")));
            if (!before.empty()) {
                EXPECT_EQ(screen.root.readFile(std::string(QVUserLayoutsFolder) + "/B.plist"), before);
            }
            EXPECT_EQ(LibraryScreen::preference(QVCurrentLayoutKey), "B.plist//USER");
            std::filesystem::remove_all(userFile("B.plist"));
        }
    }
}
