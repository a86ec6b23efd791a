// Sheets, alerts and panels that stay up while the screen changes under
// them (a turn, a layout coming in) show what is on the screen now and do
// what their titles say; a panel closed by any road leaves nothing behind.
#include "EditorTestSupport.h"

#include "model/QVSettings.h"
#include "platform/UIKit/UIActionSheet.h"
#include "platform/UIKit/UIInterfaceRotation.h"
#include "platform/UIKit/UIModalView.h"
#include "platform/UIKit/UITextField.h"
#include "platform/UIKit/UITouchDriver.h"

using namespace qv;
using namespace qv::editortest;

namespace {

class StaleCommandsTest : public ::testing::TestWithParam<DeviceCase> {
protected:
    CGSize screen() const { return GetParam().screen; }
    bool pad() const { return std::string(GetParam().profile) == "ipad"; }
    CGSize icon() const { return pad() ? CGSizeMake(79, 80) : CGSizeMake(59, 60); }
    // The strip above the grid and the icons: only the canvas is there.
    CGPoint canvasPoint() const { return CGPointMake(screen().width / 2 + 40, 8); }

    void showGrid(ApplicationScreen& app)
    {
        ASSERT_TRUE(app.tapButton("Grid"));
        ASSERT_TRUE(app.tapSheetButton("Show Grid"));
        app.advance(1);
    }
    // A layout handed to the editor as "View / Modify" hands it over.
    static void openLayout(ApplicationScreen& app, RefPtr<NSDictionary> layout)
    {
        app.appDelegate->setViewLayout(true);
        app.appDelegate->setViewLayoutData(layout);
        app.editor->viewWillAppear(true);
    }
    static std::string labels(ApplicationScreen& app)
    {
        RefPtr<QVGridLineChangeView> panel = app.grid()->gridLineChangeView();
        if (!panel)
            return "no panel";
        return panel->vertStepperLabel()->text() + " " + panel->horStepperLabel()->text() + " steppers "
            + std::to_string(static_cast<int>(panel->vertStepper()->value())) + " x " + std::to_string(static_cast<int>(panel->horStepper()->value()));
    }
};

} // namespace

// The delete question up in portrait and the device turned: it is asked
// again at once for landscape, and each of its buttons does what it says,
// to the half on the screen or the one in the cache. A tap on the question
// as it was asked before the turn does what that title says, too.
TEST_P(StaleCommandsTest, DeleteQuestionAskedAgainAfterATurn)
{
    struct Case {
        const char* button;
        bool fromTheOldQuestion;
        size_t landscapeOnScreen;
        size_t portraitCached;
    };
    for (const Case& test : { Case { "Delete Landscape only", false, 1, 3 }, Case { "Delete Portrait & Landscape", false, 1, 0 },
             Case { "Delete Portrait only", true, 2, 0 }, Case { "Cancel", false, 2, 3 } }) {
        SCOPED_TRACE(std::string(test.button) + (test.fromTheOldQuestion ? ", on the question asked in portrait" : ""));
        ApplicationScreen app(GetParam());
        // Two icons in landscape, three in portrait.
        ASSERT_TRUE(app.rotate(UIInterfaceOrientationLandscapeLeft));
        app.icons()->addIcons(1);
        ASSERT_TRUE(app.rotate(UIInterfaceOrientationPortrait));
        app.icons()->addIcons(2);
        app.editor->touchHeld();
        ASSERT_TRUE(app.tapSheetButton("Delete All Icons"));
        RefPtr<UIAlertView> asked = app.editor->lastAlert();
        ASSERT_TRUE(asked && asked->visible());
        ASSERT_TRUE(app.rotate(UIInterfaceOrientationLandscapeLeft));
        EXPECT_FALSE(asked->visible()) << "the portrait question is gone";
        RefPtr<UIAlertView> again = app.editor->lastAlert();
        ASSERT_TRUE(again && again->visible());
        EXPECT_EQ(again->message(), "Would you like to also delete the Portrait layouts?");
        EXPECT_EQ(app.topModalButtons(), (std::vector<std::string> { "Cancel", "Delete Portrait & Landscape", "Delete Landscape only" }));
        if (test.fromTheOldQuestion) {
            app.editor->alertViewClickedButtonAtIndex(asked.get(), 2);
            again->dismissWithClickedButtonIndex(0, false);
        } else {
            ASSERT_TRUE(app.tapSheetButton(test.button));
        }
        EXPECT_EQ(app.icons()->icons().size(), test.landscapeOnScreen);
        EXPECT_EQ(app.icons()->portraitIconCache().size(), test.portraitCached);
        EXPECT_TRUE(UIModalView::visibleModalViews().empty());
    }
}

// The grid sheet up and the device turned: it comes again at the Grid
// button's new place, naming the landscape grid's size; its size entry
// opens the panel, which shows the landscape grid. The sheet as it was
// before it came again opens the panel too.
TEST_P(StaleCommandsTest, GridSheetShownAgainAfterATurnNamesTheGridOnTheScreen)
{
    for (const bool beforeItComesAgain : { false, true }) {
        SCOPED_TRACE(beforeItComesAgain ? "the old sheet, tapped at once" : "the sheet shown again");
        ApplicationScreen app(GetParam());
        QVSettings::currentSettings()->setGridSize(CGSizeMake(4, 5));
        app.icons()->setLandscapeGridSizeCache(CGSizeMake(6, 3));
        ASSERT_TRUE(app.tapButton("Grid"));
        ASSERT_TRUE(app.tapSheetButton("Show Grid"));
        app.advance(1);
        ASSERT_TRUE(app.tapButton("Grid"));
        RefPtr<UIActionSheet> portraitSheet = app.editor->gridButtonSheet();
        ASSERT_TRUE(portraitSheet && portraitSheet->buttonTitleAtIndex(2) == "Change Grid Size (4 x 5)");
        ASSERT_TRUE(UIInterfaceRotation::rotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft, 0.3));
        if (beforeItComesAgain) {
            ASSERT_TRUE(app.tapSheetButton("Change Grid Size (4 x 5)"));
        } else {
            app.advance(0.5);
            RefPtr<UIActionSheet> sheet = app.editor->gridButtonSheet();
            ASSERT_TRUE(sheet && sheet->visible());
            EXPECT_EQ(sheet->presentationRect(), app.editor->gridButton()->frame());
            EXPECT_EQ(app.topModalButtons(), (std::vector<std::string> { "Hide Grid", "Reset Grid Position", "Change Grid Size (6 x 3)", "Unlock All Icons",
                                                   "Fill Grid", "Ignore Icon Touches", "Cancel" }));
            ASSERT_TRUE(app.tapSheetButton("Change Grid Size (6 x 3)"));
        }
        app.advance(1);
        RefPtr<QVGridLineChangeView> panel = app.grid()->gridLineChangeView();
        ASSERT_TRUE(panel && panel->isShowing());
        EXPECT_EQ(panel->vertStepperLabel()->text(), "Columns (6)");
        EXPECT_EQ(panel->horStepperLabel()->text(), "Rows (3)");
        EXPECT_TRUE(UIModalView::visibleModalViews().empty());
    }
}

// The grid size panel open and a layout of another grid opened: the panel
// shows the grid that came in and steps from it.
TEST_P(StaleCommandsTest, GridSizePanelShowsTheLayoutOpened)
{
    ApplicationScreen app(GetParam());
    QVSettings::currentSettings()->setGridSize(CGSizeMake(4, 5));
    ASSERT_NO_FATAL_FAILURE(showGrid(app));
    app.grid()->showGridSizePopover();
    app.advance(1);
    ASSERT_EQ(labels(app), "Columns (4) Rows (5) steppers 4 x 5");
    const std::string portraitKey = std::string("Origins") + (pad() ? "-iPad" : "-4Inch");
    const std::string gridKey = std::string("GridSize") + (pad() ? "-iPad" : "-4Inch");
    openLayout(app, NSDictionary::create({
        { "QV", true },
        { portraitKey, NSArray::create({ NSDictionary::create({ { "x", 100 }, { "y", 100 }, { "LockedIndex", -1 } }) }) },
        { gridKey, NSDictionary::create({ { "Dimensions-Width", 8 }, { "Dimensions-Height", 9 }, { "x", 0.0 }, { "y", 0.0 }, { "width", 300.0 }, { "height", 400.0 } }) },
    }));
    ASSERT_TRUE(app.grid()->gridLineChangeView()->isShowing());
    EXPECT_EQ(labels(app), "Columns (8) Rows (9) steppers 8 x 9");
    ASSERT_TRUE(app.grid()->gridLineChangeView()->vertStepper()->pressPlus());
    EXPECT_EQ(QVSettings::currentSettings()->gridSize(), CGSizeMake(9, 9));
    EXPECT_EQ(labels(app), "Columns (9) Rows (9) steppers 9 x 9");
    EXPECT_EQ(app.grid()->gridIconPositions().size(), 81u);
}

// Hiding the grid takes its size panel with it: a hidden grid takes no
// touch that would close it.
TEST_P(StaleCommandsTest, HidingTheGridClosesItsSizePanel)
{
    ApplicationScreen app(GetParam());
    ASSERT_NO_FATAL_FAILURE(showGrid(app));
    app.grid()->showGridSizePopover();
    ASSERT_TRUE(app.tapButton("Grid"));
    ASSERT_TRUE(app.tapSheetButton("Hide Grid"));
    app.advance(1);
    EXPECT_FALSE(app.grid()->gridLineChangeView()->isShowing());
    EXPECT_FALSE(app.grid()->gridLineChangeView()->superview()) << "faded out and gone";
}

// The position panel closed by each road: what is left is nothing, and the
// next hold on the canvas opens the quick actions. While the panel is up,
// the first touch on the canvas only closes it.
TEST_P(StaleCommandsTest, PositionPanelClosedByAnyRoadLeavesNothingBehind)
{
    enum class Road { CanvasTouch, ReturnTwice, Turn, TapOnItsIcon, IconDeleted, LayoutOpened, AnotherIconsPanel };
    const std::pair<Road, const char*> roads[] = {
        { Road::CanvasTouch, "a touch on the canvas" }, { Road::ReturnTwice, "return, return" }, { Road::Turn, "a turn" },
        { Road::TapOnItsIcon, "a tap on its icon" }, { Road::IconDeleted, "its icon deleted" }, { Road::LayoutOpened, "a layout opened" },
        { Road::AnotherIconsPanel, "another icon's panel" },
    };
    for (const auto& [road, name] : roads) {
        SCOPED_TRACE(name);
        ApplicationScreen app(GetParam());
        app.icons()->deleteAllIcons(false);
        app.icons()->addIconWithFrame(CGRectMake(40, 100, icon().width, icon().height), -1);
        app.icons()->addIconWithFrame(CGRectMake(200, 300, icon().width, icon().height), -1);
        Ref<QVIcon> first = app.icons()->icons()[0];
        first->showIconPositionPopController();
        app.advance(1);
        ASSERT_TRUE(first->iconPositionController()->isShowing());
        switch (road) {
        case Road::CanvasTouch:
            ASSERT_TRUE(app.down(canvasPoint(), 7));
            app.advance(0.6);
            EXPECT_TRUE(UIModalView::visibleModalViews().empty()) << "the touch that closes the panel holds nothing";
            ASSERT_TRUE(app.up(7));
            break;
        case Road::ReturnTwice: {
            RefPtr<UITextField> field = dynamicRefCast<UITextField>(UIResponder::firstResponder());
            ASSERT_TRUE(field);
            field->pressReturnKey();
            field = dynamicRefCast<UITextField>(UIResponder::firstResponder());
            ASSERT_TRUE(field);
            field->pressReturnKey();
            break;
        }
        case Road::Turn:
            ASSERT_TRUE(app.rotate(UIInterfaceOrientationLandscapeLeft));
            ASSERT_TRUE(app.rotate(UIInterfaceOrientationPortrait));
            break;
        case Road::TapOnItsIcon:
            ASSERT_TRUE(app.tap(CGPointMake(60, 130)));
            break;
        case Road::IconDeleted:
            first->deleteIcon();
            app.advance(1);
            break;
        case Road::LayoutOpened:
            app.appDelegate->setViewLayout(true);
            app.appDelegate->setViewLayoutData(app.editor->generateLayout(true, true));
            app.editor->viewWillAppear(true);
            break;
        case Road::AnotherIconsPanel:
            app.icons()->icons()[1]->showIconPositionPopController();
            app.advance(1);
            EXPECT_FALSE(first->iconPositionController()->isShowing()) << "one panel at a time";
            app.icons()->icons()[1]->dismissPositionPopover();
            break;
        }
        app.advance(1);
        EXPECT_FALSE(first->iconPositionController()->isShowing());
        EXPECT_FALSE(UIResponder::firstResponder()) << "the keyboard went with the panel";
        EXPECT_EQ(app.buttonsAfterHold(canvasPoint()), quickActionButtons);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, StaleCommandsTest, ::testing::ValuesIn(deviceCases), deviceCaseName);
