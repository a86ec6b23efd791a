#include "LibraryTestSupport.h"

#include "library/QVApplyLayout.h"
#include "model/QVLayoutKeys.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSharedPreferences.h"
#include "platform/Foundation/NSNumber.h"
#include "platform/Foundation/NSString.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIColor.h"
#include "platform/UIKit/UIInterfaceRotation.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace qv;
using qv::librarytest::LibraryScreen;

namespace {

class ApplyScreen : public ::testing::Test {
protected:
    LibraryScreen screen { "iphone-4", CGSizeMake(320, 568) };

    // Presents the apply screen for a layout from the tab in front; a user
    // layout's file is written first, as the tab lists only files.
    Ref<QVApplyLayout> present(const std::string& name, bool isDefault)
    {
        if (!isDefault && !std::filesystem::exists(screen.root.hostPath(std::string(QVUserLayoutsFolder) + "/" + name)))
            screen.writeUserLayout(name);
        auto apply = makeRef<QVApplyLayout>(name, isDefault);
        screen.tabs->presentViewController(apply, true);
        screen.advance(1);
        return apply;
    }

    static Ref<NSIndexPath> slot(NSInteger section) { return NSIndexPath::indexPathForRow(0, section); }
    static RefPtr<UIBarButtonItem> saveButton(QVApplyLayout& apply) { return apply.navBar()->topItem()->leftBarButtonItem(); }
    static void tapSlot(QVApplyLayout& apply, NSInteger section) { EXPECT_TRUE(apply.applyTable()->tapRowAtIndexPath(slot(section).ptr())); }
    static RefPtr<UITableViewCell> cell(QVApplyLayout& apply, NSInteger section)
    {
        apply.applyTable()->scrollToRowAtIndexPath(slot(section).ptr(), UITableViewScrollPositionTop, false);
        return apply.applyTable()->cellForRowAtIndexPath(slot(section).ptr());
    }
    // A slot's cell as "text|colour white|checkmark".
    static std::string shown(QVApplyLayout& apply, NSInteger section)
    {
        RefPtr<UITableViewCell> c = cell(apply, section);
        if (!c)
            return "<no cell>";
        CGFloat white = c->textLabel()->textColor()->isEqual(UIColor::lightGrayColor().ptr()) ? 2.0 / 3 : 0;
        return c->textLabel()->text() + (white > 0 ? "|gray" : "|black") + (c->accessoryType() == UITableViewCellAccessoryCheckmark ? "|check" : "");
    }
    std::vector<std::string> headers(QVApplyLayout& apply)
    {
        std::vector<std::string> titles;
        for (NSInteger s = 0; s < apply.numberOfSectionsInTableView(nullptr); ++s)
            titles.push_back(apply.tableViewTitleForHeaderInSection(nullptr, s).value_or("<none>"));
        return titles;
    }
};

} // namespace

// Opening with nothing stored shows the stock layout in every slot of
// either mode, and stores and announces nothing: SpringBoard answers an
// empty slot with the stock layout itself. Switching the mode there and
// back leaves Save off; Cancel writes nothing.
TEST_F(ApplyScreen, EmptySlotsShowTheStockLayoutAndStoreNothing)
{
    Ref<QVApplyLayout> apply = present("Mine.plist", false);
    EXPECT_EQ(apply->navBar()->topItem()->title(), "Apply Mine.plist");
    EXPECT_EQ(headers(*apply), std::vector<std::string> { "Homescreen" });
    EXPECT_EQ(shown(*apply, 0), "Default.plist|black");
    EXPECT_FALSE(saveButton(*apply)->enabled());

    EXPECT_TRUE(apply->pageOptionsControl()->tapSegment(1));
    std::vector<std::string> pages = headers(*apply);
    ASSERT_EQ(pages.size(), 11u);
    EXPECT_EQ(pages.front(), "Page 1");
    EXPECT_EQ(pages[9], "Page 10");
    EXPECT_EQ(pages.back(), "Page 11+");
    EXPECT_EQ(shown(*apply, 10), "Default.plist|black");
    EXPECT_TRUE(saveButton(*apply)->enabled());

    EXPECT_TRUE(apply->pageOptionsControl()->tapSegment(0));
    EXPECT_FALSE(saveButton(*apply)->enabled());

    EXPECT_TRUE(apply->navBar()->topItem()->rightBarButtonItem()->tap());
    screen.advance(1);
    EXPECT_FALSE(screen.tabs->presentedViewController());
    EXPECT_EQ(screen.takeSettingsNotifications(), 0);
    for (const std::string& key : { std::string(QVCurrentLayoutKey), std::string(QVEnablePerPageLayoutsKey), QVPageLayoutPreferenceKey(3) }) {
        EXPECT_EQ(screen.preference(key), "<none>") << key;
        EXPECT_EQ(screen.storedJSON(key), "null") << key;
    }
}

// What a slot shows: the file name part, "No Layout Set" for an empty one,
// a value without "//" whole, the checkmark only for the own reference; a
// value of another kind counts as missing.
TEST_F(ApplyScreen, SlotsShowTheirLayoutAndMarkTheOneBeingApplied)
{
    screen.setPreference(QVEnablePerPageLayoutsKey, NSNumber::numberWithBool(true));
    screen.setPreference("Page0Layout", NSString::create("Default.plist//DEFAULT"));
    screen.setPreference("Page1Layout", NSString::create("//USER"));
    screen.setPreference("Page2Layout", NSString::create("Bare.plist"));
    screen.setPreference("Page3Layout", NSString::create("Mine.plist//USER"));
    screen.setPreference("Page4Layout", NSNumber::numberWithInt(7));
    for (int page = 5; page < 11; ++page)
        screen.setPreference(QVPageLayoutPreferenceKey(page), NSString::create("Other.plist//USER"));

    Ref<QVApplyLayout> stock = present("Default.plist", true);
    EXPECT_EQ(stock->pageOptionsControl()->selectedSegmentIndex(), 1) << "a stored boolean picks the mode";
    EXPECT_EQ(screen.takeSettingsNotifications(), 0);
    EXPECT_EQ(screen.preference("Page4Layout"), "7") << "the slot of the wrong kind shows the stock layout, and keeps its value";
    EXPECT_EQ(shown(*stock, 0), "Default.plist|black|check");
    EXPECT_EQ(shown(*stock, 1), "No Layout Set|gray");
    EXPECT_EQ(shown(*stock, 2), "Bare.plist|black");
    EXPECT_EQ(shown(*stock, 3), "Mine.plist|black");
    EXPECT_EQ(shown(*stock, 4), "Default.plist|black|check");
    stock->cancelButtonClicked();
    screen.advance(1);

    Ref<QVApplyLayout> mine = present("Mine.plist", false);
    EXPECT_EQ(shown(*mine, 0), "Default.plist|black");
    EXPECT_EQ(shown(*mine, 3), "Mine.plist|black|check");
}

namespace {

// What the user does on the screen opened for Mine.plist: "tap N" taps the
// slot of section N in the mode shown, "mode" taps the other segment.
// Then Save, when the steps left a choice, or Cancel.
struct Choices {
    const char* name;
    std::vector<std::string> steps;
    bool chosen;
    bool save;
    // The keys Save writes, over what the domain holds then.
    std::map<std::string, std::string> written;
};

// The applied-layout keys and the switches in the domain's file as
// plistlib reads them, "key=value" sorted.
const char* const readAppliedKeys = R"PY(
import plistlib, sys
values = plistlib.load(open(sys.argv[1], "rb"))
print(" ".join("%s=%r" % (k, values[k]) for k in sorted(values) if k.startswith("Enable") or k.endswith("Layout")))
)PY";

} // namespace

// Nothing is written before Save, and Cancel leaves every value as it was,
// "Enable" included. Save writes the slots tapped (picks survive a mode
// switch), the mode only when it was changed, and switches Quiltvane on
// when it applies a layout, each over what the domain holds at that
// moment: what another program stored meanwhile under the other keys
// stays.
TEST_F(ApplyScreen, ChoicesAreWrittenOnlyBySaveAndOnlyTheirKeys)
{
    const std::string mine = "'Mine.plist//USER'";
    const Choices table[] = {
        { "tap then Cancel", { "tap 0" }, true, false, {} },
        { "tap then Save", { "tap 0" }, true, true, { { "CurrentLayout", mine }, { "Enable", "True" } } },
        { "mode then Cancel", { "mode" }, true, false, {} },
        { "mode then Save", { "mode" }, true, true, { { "EnablePerPageLayouts", "1" } } },
        { "mode, tap then Save", { "mode", "tap 2" }, true, true, { { "EnablePerPageLayouts", "1" }, { "Page2Layout", mine }, { "Enable", "True" } } },
        { "tap, mode there and back, then Save", { "tap 0", "mode", "mode" }, true, true, { { "CurrentLayout", mine }, { "Enable", "True" } } },
        { "mode there and back, then Cancel", { "mode", "mode" }, false, false, {} },
    };
    const std::string path = screen.root.hostPath(std::string("/var/mobile/Library/Preferences/") + QVPreferenceDomain + ".plist").string();
    auto stored = [&] {
        qv::testing::ProcessResult result = qv::testing::runPython(readAppliedKeys, { path });
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output.substr(0, result.output.find('\n'));
    };
    auto asText = [](const std::map<std::string, std::string>& values) {
        std::string text;
        for (const auto& [key, value] : values)
            text += (text.empty() ? "" : " ") + key + "=" + value;
        return text;
    };
    for (const bool enabled : { false, true }) {
        for (const Choices& choices : table) {
            SCOPED_TRACE(std::string(choices.name) + (enabled ? ", Quiltvane on" : ", Quiltvane off"));
            std::map<std::string, std::string> expected { { "Enable", enabled ? "True" : "False" }, { "CurrentLayout", "'Kept.plist//USER'" },
                { "Page1Layout", "'Kept.plist//USER'" }, { "Page2Layout", "'Kept.plist//USER'" } };
            std::string values;
            for (const auto& [key, value] : expected)
                values += "'" + key + "': " + value + ", ";
            ASSERT_NO_FATAL_FAILURE(screen.storeFromAnotherProcess("{" + values + "}"));
            Ref<QVApplyLayout> apply = present("Mine.plist", false);
            for (const std::string& step : choices.steps) {
                if (step == "mode")
                    ASSERT_TRUE(apply->pageOptionsControl()->tapSegment(1 - apply->pageOptionsControl()->selectedSegmentIndex()));
                else
                    tapSlot(*apply, std::stoi(step.substr(4)));
            }
            EXPECT_EQ(screen.takeSettingsNotifications(), 0);
            // Not even for this process alone, to be synchronised by the
            // next screen that writes a value.
            EXPECT_EQ(screen.preference(QVEnableKey), enabled ? "1" : "0");
            for (const char* key : { QVEnablePerPageLayoutsKey, "Page0Layout", "Page3Layout" })
                EXPECT_EQ(screen.preference(key), "<none>") << key;
            EXPECT_EQ(screen.preference(QVCurrentLayoutKey), "Kept.plist//USER");
            // Another program, meanwhile.
            ASSERT_NO_FATAL_FAILURE(screen.storeFromAnotherProcess("{'Page1Layout': 'Other.plist//USER', 'EnableFolderLayouts': True}"));
            expected["Page1Layout"] = "'Other.plist//USER'";
            expected["EnableFolderLayouts"] = "True";

            EXPECT_EQ(saveButton(*apply)->enabled(), choices.chosen);
            if (choices.save)
                ASSERT_TRUE(saveButton(*apply)->tap());
            else
                apply->cancelButtonClicked();
            screen.advance(1);
            EXPECT_FALSE(screen.tabs->presentedViewController());
            EXPECT_EQ(screen.takeSettingsNotifications(), choices.save ? 1 : 0);
            for (const auto& [key, value] : choices.written)
                expected[key] = value;
            EXPECT_EQ(stored(), asText(expected));
            // The next round starts afresh.
            std::filesystem::remove(path);
            QVSharedPreferences::synchronize();
        }
    }
}

// A layout whose file another application deleted or renamed while the
// screen was up is not applied, in either mode: nothing is stored, the
// extension is not told, and an alert says why. A save that puts it in no
// slot goes on.
TEST_F(ApplyScreen, ALayoutWhoseFileWentIsNotApplied)
{
    screen.setPreference(QVCurrentLayoutKey, NSString::create("Kept.plist//USER"));
    const std::filesystem::path file = screen.root.hostPath(std::string(QVUserLayoutsFolder) + "/Mine.plist");
    for (const bool perPage : { false, true }) {
        SCOPED_TRACE(perPage ? "per page" : "default");
        Ref<QVApplyLayout> apply = present("Mine.plist", false);
        if (perPage) {
            ASSERT_TRUE(apply->pageOptionsControl()->tapSegment(1));
        }
        tapSlot(*apply, perPage ? 3 : 0);
        screen.takeSettingsNotifications();
        std::filesystem::rename(file, file.parent_path() / "Renamed.plist");
        ASSERT_TRUE(saveButton(*apply)->tap());
        screen.advance(1);
        EXPECT_EQ(screen.takeSettingsNotifications(), 0);
        EXPECT_EQ(screen.preference(QVCurrentLayoutKey), "Kept.plist//USER");
        EXPECT_EQ(screen.preference("Page3Layout"), "<none>");
        EXPECT_EQ(screen.preference(QVEnablePerPageLayoutsKey), "<none>");
        RefPtr<UIAlertView> alert = dynamicRefCast<UIAlertView>(UIModalView::topmostModalView());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title() + " / " + alert->message(), "Error applying layout / \u201cMine.plist\u201d couldn\u2019t be applied: the layout file is no longer there.");
        alert->tapButtonAtIndex(0);
        EXPECT_FALSE(screen.tabs->presentedViewController());
        std::filesystem::remove(file.parent_path() / "Renamed.plist");
    }
    // Only the mode changed: the slots keep what they hold, the gone layout
    // in none of them.
    Ref<QVApplyLayout> apply = present("Gone.plist", false);
    std::filesystem::remove(file.parent_path() / "Gone.plist");
    ASSERT_TRUE(apply->pageOptionsControl()->tapSegment(1));
    ASSERT_TRUE(saveButton(*apply)->tap());
    screen.advance(1);
    EXPECT_EQ(screen.preference(QVEnablePerPageLayoutsKey), "1");
    EXPECT_FALSE(UIModalView::topmostModalView());
}

// Per-page picks survive a turn between portrait and landscape, which lays
// the bars and table out for the new shape, and Save writes what the cells
// show.
TEST_F(ApplyScreen, PicksSurviveARotationAndSaveWritesThem)
{
    screen.setPreference(QVCurrentLayoutKey, NSString::create("Kept.plist//USER"));
    Ref<QVApplyLayout> apply = present("Mine.plist", false);
    EXPECT_EQ(apply->viewFrame(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(apply->applyTable()->frame(), CGRectMake(0, 64, 320, 460));
    EXPECT_EQ(apply->toolBar()->frame(), CGRectMake(0, 524, 320, 44));
    ASSERT_TRUE(apply->pageOptionsControl()->tapSegment(1));
    tapSlot(*apply, 1);
    tapSlot(*apply, 10);

    ASSERT_TRUE(UIInterfaceRotation::rotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft));
    screen.advance(1);
    EXPECT_EQ(apply->viewFrame(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(apply->navBar()->frame(), CGRectMake(0, 20, 568, 44));
    EXPECT_EQ(apply->toolBar()->frame(), CGRectMake(0, 276, 568, 44));
    EXPECT_EQ(shown(*apply, 1), "Mine.plist|black|check");
    EXPECT_EQ(apply->appliedLayouts()[10], "Mine.plist//USER");

    ASSERT_TRUE(saveButton(*apply)->tap());
    EXPECT_EQ(screen.storedJSON(QVEnablePerPageLayoutsKey), "1");
    EXPECT_EQ(screen.storedJSON("Page0Layout"), "null") << "a slot not tapped is not written";
    EXPECT_EQ(screen.storedJSON("Page1Layout"), "\"Mine.plist//USER\"");
    EXPECT_EQ(screen.storedJSON("Page10Layout"), "\"Mine.plist//USER\"");
    EXPECT_EQ(screen.storedJSON(QVCurrentLayoutKey), "\"Kept.plist//USER\"");
    UIInterfaceRotation::rotateToInterfaceOrientation(UIInterfaceOrientationPortrait);
}

// On the iPad the screen is a form sheet laid out from its real frame once
// it has appeared.
TEST(ApplyScreenOnIPad, IsAFormSheetLaidOutFromItsFrame)
{
    LibraryScreen screen("ipad", CGSizeMake(768, 1024));
    auto apply = makeRef<QVApplyLayout>("Mine.plist", false);
    EXPECT_EQ(apply->modalPresentationStyle(), UIModalPresentationFormSheet);
    screen.tabs->presentViewController(apply, true);
    screen.advance(1);
    EXPECT_EQ(apply->viewFrame(), apply->view()->frame());
    EXPECT_EQ(apply->navBar()->frame(), CGRectMake(0, 0, 540, 44));
    EXPECT_EQ(apply->applyTable()->frame(), CGRectMake(0, 44, 540, 556));
}
