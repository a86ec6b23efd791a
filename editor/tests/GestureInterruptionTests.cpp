// A gesture follows the finger that began it, on the screen it began on:
// each of the editor's drags (an icon, the selection, the grid, the grid's
// two-finger resize) meets each thing that can come in the middle of it
// (another finger, the touch cancelled, the application sent to the
// background, the device turned, a layout coming in), and ends where the
// same drag ends without it, or where its finger's lift at that moment
// would have ended it. What the finger does afterwards changes nothing,
// and the next gesture works.
#include "EditorTestSupport.h"

#include "platform/UIKit/UIApplication.h"
#include "platform/UIKit/UIModalView.h"
#include "platform/UIKit/UITouchDriver.h"

#include <sstream>

using namespace qv;
using namespace qv::editortest;

namespace {

enum class Gesture { IconDrag, SelectionDrag, GridDrag, GridResize };
// What comes in the middle of the gesture; the last two are the yardsticks:
// the finger lifted there, and that with the device turned there and back
// afterwards (the grid then centres the icons locked to its slots on them
// again).
enum class Interruption { None, SecondFinger, Cancel, Background, Turn, LayoutLoaded, Lift, LiftThenTurnThereAndBack };

const char* gestureName(Gesture gesture)
{
    switch (gesture) {
    case Gesture::IconDrag: return "an icon dragged";
    case Gesture::SelectionDrag: return "the selection dragged";
    case Gesture::GridDrag: return "the grid dragged";
    case Gesture::GridResize: return "the grid resized";
    }
    return "";
}

const char* interruptionName(Interruption interruption)
{
    switch (interruption) {
    case Interruption::None: return "nothing";
    case Interruption::SecondFinger: return "a second finger";
    case Interruption::Cancel: return "the touch cancelled";
    case Interruption::Background: return "background and foreground";
    case Interruption::Turn: return "a turn";
    case Interruption::LayoutLoaded: return "a layout coming in";
    case Interruption::Lift: return "the lift";
    case Interruption::LiftThenTurnThereAndBack: return "the lift and a turn there and back";
    }
    return "";
}

// What the screen shows: each icon's frame and slot, the selection and
// the grid rectangle.
std::string screenShows(ApplicationScreen& app)
{
    std::ostringstream text;
    for (const Ref<QVIcon>& icon : app.icons()->icons()) {
        const CGRect frame = icon->frame();
        text << icon->iconId() << "@(" << frame.origin.x << "," << frame.origin.y << ") slot " << icon->lockedIndex()
             << (icon->selected() ? " selected" : "") << "; ";
    }
    const CGRect grid = app.grid()->gridBG()->frame();
    text << "grid (" << grid.origin.x << "," << grid.origin.y << "," << grid.size.width << "," << grid.size.height << ")";
    return text.str();
}

class GestureInterruptionTest : public ::testing::TestWithParam<DeviceCase> {
protected:
    CGSize screen() const { return GetParam().screen; }
    bool pad() const { return std::string(GetParam().profile) == "ipad"; }
    CGSize icon() const { return pad() ? CGSizeMake(79, 80) : CGSizeMake(59, 60); }
    // The grid view lies 20 points down, below the status bar: a point of
    // the grid's rectangle on the window.
    static CGPoint onGrid(CGFloat x, CGFloat y) { return CGPointMake(x, y + 20); }
    // The strip above the grid, where only the canvas takes touches.
    CGPoint statusStrip() const { return CGPointMake(screen().width / 2 + 40, 8); }

    // Two icons and the shown grid, another grid in landscape; for the
    // grid's own gestures a grid rectangle smaller than its area, so that it
    // can move and grow.
    void prepare(ApplicationScreen& app, Gesture gesture)
    {
        UIApplication::sharedApplication()->becomeActive();
        app.icons()->deleteAllIcons(false);
        app.icons()->addIconWithFrame(CGRectMake(40, 100, icon().width, icon().height), -1);
        app.icons()->addIconWithFrame(CGRectMake(160, 260, icon().width, icon().height), -1);
        ASSERT_TRUE(app.tapButton("Grid"));
        ASSERT_TRUE(app.tapSheetButton("Show Grid"));
        app.advance(1);
        // The landscape screen has a grid of its own, with room to move.
        ASSERT_TRUE(app.rotate(UIInterfaceOrientationLandscapeLeft));
        app.grid()->gridBG()->setFrame(CGRectMake(20, 20, 300, 200));
        app.grid()->gridManager()->setNumberOfGridLines(CGSizeMake(6, 3));
        ASSERT_TRUE(app.rotate(UIInterfaceOrientationPortrait));
        if (gesture == Gesture::GridDrag || gesture == Gesture::GridResize) {
            app.grid()->gridBG()->setFrame(CGRectMake(30, 50, 200, 300));
            app.grid()->updateGridLines();
        }
        if (gesture == Gesture::SelectionDrag) {
            app.editor->startSelectingIcons();
            ASSERT_TRUE(app.tap(CGPointMake(60, 130)));
            ASSERT_TRUE(app.tap(CGPointMake(180, 290)));
            ASSERT_EQ(app.icons()->selectedIcons().size(), 2u);
        }
    }

    // The finger (or fingers) of the gesture down.
    void begin(ApplicationScreen& app, Gesture gesture)
    {
        switch (gesture) {
        case Gesture::IconDrag:
            ASSERT_TRUE(app.down(CGPointMake(70, 130), 1));
            break;
        case Gesture::SelectionDrag:
            ASSERT_TRUE(app.down(onGrid(150, 330), 1));
            break;
        case Gesture::GridDrag:
            ASSERT_TRUE(app.down(onGrid(200, 60), 1));
            break;
        case Gesture::GridResize:
            ASSERT_TRUE(app.down(onGrid(200, 60), 1));
            ASSERT_TRUE(app.down(onGrid(130, 200), 2));
            break;
        }
        m_step = 0;
    }
    // The gesture's next `steps` moves, 40 points each, right and down (a
    // resize also spreads its fingers).
    void moveOn(ApplicationScreen& app, Gesture gesture, int steps)
    {
        const CGPoint first[] = { CGPointMake(70, 130), onGrid(150, 330), onGrid(200, 60), onGrid(200, 60) };
        const CGPoint start = first[static_cast<int>(gesture)];
        for (int step = 0; step < steps; ++step) {
            ++m_step;
            const CGFloat by = 40 * m_step;
            ASSERT_TRUE(app.move(CGPointMake(start.x + by, start.y + by), 1));
            if (gesture == Gesture::GridResize) {
                ASSERT_TRUE(app.move(CGPointMake(130 - by, 220 + 2 * by), 2));
            }
            if (m_step == 3)
                m_atThirdMove = screenShows(app);
        }
    }
    void lift(ApplicationScreen& app, Gesture gesture)
    {
        ASSERT_TRUE(app.up(1));
        if (gesture == Gesture::GridResize) {
            ASSERT_TRUE(app.up(2));
        }
        app.advance(1);
    }

    // The gesture with `interruption` after two of its four moves; what the
    // portrait screen shows at the end. For a turn and a layout coming in,
    // also the screen right after it and once the finger is up (the
    // landscape screen after a turn).
    std::string run(Gesture gesture, Interruption interruption, std::string* rightAfter = nullptr, std::string* onceLifted = nullptr)
    {
        ApplicationScreen app(GetParam());
        std::string result;
        [&] {
            ASSERT_NO_FATAL_FAILURE(prepare(app, gesture));
            ASSERT_NO_FATAL_FAILURE(begin(app, gesture));
            m_atThirdMove.clear();
            ASSERT_NO_FATAL_FAILURE(moveOn(app, gesture, 2));
            switch (interruption) {
            case Interruption::None:
                break;
            case Interruption::SecondFinger:
                ASSERT_TRUE(app.down(statusStrip(), 9));
                ASSERT_NO_FATAL_FAILURE(moveOn(app, gesture, 1));
                ASSERT_TRUE(app.move(CGPointMake(statusStrip().x - 30, statusStrip().y + 1), 9));
                ASSERT_TRUE(app.up(9));
                break;
            case Interruption::Cancel:
                UITouchDriver::shared().cancelAllTouches();
                break;
            case Interruption::Background:
                UIApplication::sharedApplication()->enterBackground();
                app.advance(0.3);
                UIApplication::sharedApplication()->enterForeground();
                break;
            case Interruption::Turn:
                ASSERT_TRUE(app.rotate(UIInterfaceOrientationLandscapeLeft));
                break;
            case Interruption::LayoutLoaded:
                // The portrait half of the layout on the screen, written and
                // opened again, as "View / Modify" hands it over.
                app.appDelegate->setViewLayout(true);
                app.appDelegate->setViewLayoutData(app.editor->generateLayout(true, false));
                app.editor->viewWillAppear(true);
                break;
            case Interruption::Lift:
            case Interruption::LiftThenTurnThereAndBack:
                ASSERT_NO_FATAL_FAILURE(lift(app, gesture));
                if (interruption == Interruption::LiftThenTurnThereAndBack) {
                    ASSERT_TRUE(app.rotate(UIInterfaceOrientationLandscapeLeft));
                }
                break;
            }
            if (rightAfter)
                *rightAfter = screenShows(app);
            const bool fingerStillDown = UITouchDriver::shared().hasTouchesInProgress();
            if (interruption == Interruption::Cancel || interruption == Interruption::Background) {
                EXPECT_FALSE(fingerStillDown) << "the touch was cancelled";
            }
            if (fingerStillDown) {
                ASSERT_NO_FATAL_FAILURE(moveOn(app, gesture, interruption == Interruption::SecondFinger ? 1 : 2));
                ASSERT_NO_FATAL_FAILURE(lift(app, gesture));
            }
            app.advance(1);
            if (onceLifted)
                *onceLifted = screenShows(app);
            if (interruption == Interruption::Turn || interruption == Interruption::LiftThenTurnThereAndBack) {
                ASSERT_TRUE(app.rotate(UIInterfaceOrientationPortrait));
            }
            result = screenShows(app);
            // The next gesture works: a finger held on the canvas opens the
            // quick actions.
            app.editor->doneSelectingButtonClicked();
            EXPECT_EQ(app.buttonsAfterHold(statusStrip()), quickActionButtons) << "the hold after " << interruptionName(interruption);
        }();
        return result;
    }

    int m_step = 0;
    // What the screen showed after the third move.
    std::string m_atThirdMove;
};

} // namespace

TEST_P(GestureInterruptionTest, EachDragMeetsEachInterruption)
{
    for (const Gesture gesture : { Gesture::IconDrag, Gesture::SelectionDrag, Gesture::GridDrag, Gesture::GridResize }) {
        const std::string whole = run(gesture, Interruption::None);
        const std::string atThirdMove = m_atThirdMove;
        const std::string halfway = run(gesture, Interruption::Lift);
        const std::string halfwayAndTurned = run(gesture, Interruption::LiftThenTurnThereAndBack);
        ASSERT_NE(whole, halfway) << gestureName(gesture) << ": the gesture moves something";
        for (const Interruption interruption : { Interruption::SecondFinger, Interruption::Cancel, Interruption::Background, Interruption::Turn, Interruption::LayoutLoaded }) {
            SCOPED_TRACE(std::string(gestureName(gesture)) + ", interrupted by " + interruptionName(interruption));
            std::string rightAfter, onceLifted;
            const std::string seen = run(gesture, interruption, &rightAfter, &onceLifted);
            // Another finger changes nothing; a cancel, the background and a
            // turn end the drag where the finger then was, as its lift would
            // have.
            if (interruption == Interruption::SecondFinger) {
                EXPECT_EQ(m_atThirdMove, atThirdMove) << "moved while the other finger was down";
                EXPECT_EQ(seen, whole);
            } else if (interruption == Interruption::Turn) {
                EXPECT_EQ(seen, halfwayAndTurned);
            } else if (interruption != Interruption::LayoutLoaded) {
                EXPECT_EQ(seen, halfway);
            }
            // What came on the screen (the other orientation, the layout)
            // stays as it came, whatever the finger does then.
            if (interruption == Interruption::Turn || interruption == Interruption::LayoutLoaded) {
                EXPECT_EQ(onceLifted, rightAfter);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GestureInterruptionTest, ::testing::ValuesIn(deviceCases), deviceCaseName);
