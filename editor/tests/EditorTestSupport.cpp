/*
 * Builds the screens the editor's widget tests run on and the delegates that stand in for the
 * editor. Each screen's constructor applies a named device profile, resets the tutorial, shows a
 * window and installs the application delegate. Its destructor cancels touches, dismisses every
 * visible modal view and advances the virtual clock before it detaches the delegate and hides the
 * window. GridOwner and IconOwner answer the widgets and record what they report.
 * ApplicationScreen builds the full tab interface with the editor first and drives it through the
 * shared touch driver and the topmost modal view, while tutorial flags go straight to the
 * preference domain.
 */
#include "EditorTestSupport.h"
#include "platform/UIKit/UIKitTesting.h"

#include "editor/QVTutorialView.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSettings.h"
#include "model/QVUtilities.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Foundation/NSNumber.h"
#include "platform/UIKit/UIApplication.h"
#include "platform/UIKit/UIModalView.h"
#include "platform/UIKit/UITouchDriver.h"
#include "platform/UIKit/UIInterfaceRotation.h"
#include "platform/UIKit/UIScreen.h"

namespace qv::editortest {

ScopedDevice::ScopedDevice(const std::string& name)
{
    // An unknown name fails the expectation, naming the profile, and the environment's profile is
    // applied instead, so the test still runs on a real device.
    auto profile = DeviceProfile::named(name);
    EXPECT_TRUE(profile) << name;
    applyDeviceProfile(profile.value_or(DeviceProfile::fromEnvironment()));
}

ScopedDevice::~ScopedDevice()
{
    // Puts the environment's profile back so that the next test does not inherit this device.
    applyDeviceProfile(DeviceProfile::fromEnvironment());
}

Ref<QVIcon> GridOwner::addIcon(CGPoint origin, int32_t lockedIndex, CGPoint maxPosition)
{
    Ref<QVIcon> icon = makeRef<QVIcon>(CGRectMake(origin.x, origin.y, 59, 60), maxPosition, CGPointMake(0, 0), WeakPtr<QVIconDelegate>());
    icon->setLockedIndex(lockedIndex);
    icons.push_back(icon);
    return icon;
}

void GridOwner::gridViewDeleteAllIcons(QVGridView*, bool addOne)
{
    // The entry records whether one icon was asked for, but the list is only emptied; this owner
    // never adds that icon itself.
    calls.push_back(addOne ? "deleteAll+1" : "deleteAll");
    icons.clear();
}

void GridOwner::gridViewAddIconAtCenter(QVGridView*, CGPoint center, int32_t lockedIndex)
{
    Ref<QVIcon> icon = makeRef<QVIcon>(CGRectMake(0, 0, 59, 60), CGPointMake(10000, 10000), CGPointMake(0, 0), WeakPtr<QVIconDelegate>());
    // The centre is set after a frame of the default size exists, so a centre of (100, 100) gives
    // an origin of (70.5, 70).
    icon->setCenter(center);
    icon->setLockedIndex(lockedIndex);
    icons.push_back(icon);
}

void GridOwner::note(const char* phase, const UITouchSet& touches)
{
    // Each entry is the phase and the number of touches, such as "began 2".
    calls.push_back(std::string(phase) + " " + std::to_string(touches.size()));
}

EditorScreen::EditorScreen(const DeviceCase& device)
    : device(device.profile)
    , window(makeRef<UIWindow>(CGRectMake(0, 0, device.screen.width, device.screen.height)))
    , mainView(makeRef<UIView>(CGRectMake(0, 0, device.screen.width, device.screen.height)))
    , appDelegate(makeRef<AppDelegate>())
{
    // Every test starts with no tutorial card seen, whatever this process
    // saw on an earlier device root.
    QVSettings::currentSettings()->resetTutorial();
    window->addSubview(mainView);
    window->makeKeyAndVisible();
    appDelegate->setWindow(window);
    UIApplication::sharedApplication()->setDelegate(appDelegate);
}

EditorScreen::~EditorScreen()
{
    // Touches are cancelled first so that no gesture ends after the modal views and the window are
    // gone.
    UITouchDriver::shared().cancelAllTouches();
    for (const Ref<UIModalView>& modal : UIModalView::visibleModalViews())
        modal->dismissWithClickedButtonIndex(0, false);
    // Whatever is still fading or pending ends before the clock goes.
    clock.advance(5);
    UIApplication::sharedApplication()->setDelegate(nullptr);
    window->setHidden(true);
}

std::string EditorScreen::tutorialFlag(int32_t key) const
{
    const std::string name = QVUtilities::currentUtilities()->tutorialKey(key).value_or("");
    // A stored value that is not a number reads as absent, the same as no value.
    RefPtr<NSNumber> flag = dynamicRefCast<NSNumber>(CFPreferencesCopyAppValue(name, QVPreferenceDomain));
    if (!flag)
        return "absent";
    return flag->boolValue() ? "YES" : "NO";
}

void EditorScreen::setTutorialFlag(int32_t key, bool seen) const
{
    const std::string name = QVUtilities::currentUtilities()->tutorialKey(key).value_or("");
    CFPreferencesSetAppValue(name, NSNumber::numberWithBool(seen), QVPreferenceDomain);
}

void EditorScreen::markGridTutorialSeen() const
{
    // Keys 9 through 14 inclusive: six cards.
    for (int32_t key = 9; key <= 14; ++key)
        setTutorialFlag(key, true);
}

GridScreen::GridScreen(const DeviceCase& device, CGSize gridSize)
    : EditorScreen(device)
    , owner(makeRef<GridOwner>())
    , grid(makeRef<QVGridView>(editingArea(), CGSizeMake(device.screen.width - 59, device.screen.height - 60)))
{
    QVSettings::currentSettings()->setGridSize(gridSize);
    // Snapping is turned off so that icon positions in grid tests are not adjusted to the lines.
    QVSettings::currentSettings()->setSnapToGrid(false);
    grid->setDelegate(WeakPtr<QVGridViewDelegate>(owner.ptr()));
    mainView->addSubview(grid);
}

CGRect GridScreen::editingArea() const
{
    const CGSize screen = window->frame().size;
    // On the iPad's 768 x 1024 screen this is (0, 20, 768, 1004).
    return CGRectMake(0, 20, screen.width, screen.height - 20);
}

void GridScreen::showGrid()
{
    grid->setShown(true);
    grid->toggleGrid(true, true);
    // One virtual second lets the grid's fade finish before the test looks at it.
    advance(1);
}

size_t GridScreen::lineCount(bool vertical) const
{
    size_t count = 0;
    for (const Ref<UIView>& line : grid->gridBG()->subviews()) {
        const CGRect frame = line->frame();
        // A vertical line is a view 1 point wide starting at y 0, and a horizontal line is one 1
        // point high starting at x 0; any other subview is not counted.
        if (vertical ? frame.size.width == 1 && frame.origin.y == 0 : frame.size.height == 1 && frame.origin.x == 0)
            ++count;
    }
    return count;
}

IconScreen::IconScreen(const DeviceCase& device)
    : EditorScreen(device)
    , controls(makeRef<UIView>(CGRectMake(0, 0, 10, 10)))
    , owner(makeRef<IconOwner>())
    , manager(makeRef<QVIconManager>(CGRectMake(0, 20, iconSize().width, iconSize().height), mainView,
          CGSizeMake(device.screen.width - iconSize().width, device.screen.height - iconSize().height), controls))
{
    mainView->addSubview(controls);
    manager->setDelegate(WeakPtr<QVIconManagerDelegate>(owner.ptr()));
    manager->setMinimumIconPoint(CGPointMake(0, 20));
}

CGSize IconScreen::iconSize() const
{
    // A 768-wide window is the iPad, with 79 x 80 icons; any other width gets the phone's 59 x 60.
    return window->frame().size.width == 768 ? CGSizeMake(79, 80) : CGSizeMake(59, 60);
}

bool IconScreen::down(CGPoint point, int finger)
{
    return UITouchDriver::shared().touchDown(window, point, finger);
}

bool IconScreen::move(CGPoint point, int finger)
{
    return UITouchDriver::shared().touchMove(point, finger);
}

bool IconScreen::up(int finger)
{
    return UITouchDriver::shared().touchUp(finger);
}

std::vector<int64_t> IconScreen::ids() const
{
    std::vector<int64_t> result;
    // Tags stand in as ids, in the manager's list order.
    for (const Ref<QVIcon>& icon : manager->icons())
        result.push_back(icon->tag());
    return result;
}

ApplicationScreen::ApplicationScreen(const DeviceCase& deviceCase, bool tutorialSeen)
    : device(deviceCase.profile)
    , appDelegate(makeRef<AppDelegate>())
    , window(makeRef<UIWindow>(UIScreen::mainScreen().bounds()))
    , tabs(makeRef<QVRootViewController>())
    , editor(makeRef<QVLayoutMaker>())
{
    // The reset comes first so that only the flags written below decide which cards show.
    QVSettings::currentSettings()->resetTutorial();
    if (tutorialSeen) {
        for (int32_t key = 0; key < 15; ++key) {
            const std::string name = QVUtilities::currentUtilities()->tutorialKey(key).value_or("");
            CFPreferencesSetAppValue(name, NSNumber::numberWithBool(true), QVPreferenceDomain);
        }
        // Nor does the folder-mode offer.
        CFPreferencesSetAppValue(QVUsedFolderModeBeforeKey, NSNumber::numberWithBool(true), QVPreferenceDomain);
    } else {
        // Clearing the key makes folder mode's first use behave as on a fresh install.
        CFPreferencesSetAppValue(QVUsedFolderModeBeforeKey, nullptr, QVPreferenceDomain);
    }
    // Cleared in both cases, so folder mode has no background size until a test stores one.
    CFPreferencesSetAppValue(QVFolderViewSizeKey, nullptr, QVPreferenceDomain);
    QVSettings::currentSettings()->setGridSize(QVDevice::currentDevice()->defaultNumberOfGridLines());
    QVSettings::currentSettings()->setSnapToGrid(false);
    UIApplication::sharedApplication()->setDelegate(appDelegate);
    appDelegate->setWindow(window);
    // Two plain controllers fill the other tabs so that the tab bar has the shape the application
    // gives it.
    Ref<UIViewController> saved = makeRef<UIViewController>();
    saved->setTitle("Saved");
    Ref<UIViewController> uploaded = makeRef<UIViewController>();
    uploaded->setTitle("Uploaded");
    tabs->setViewControllers({ editor, saved, uploaded });
    tabs->setSelectedIndex(0);
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // Layout is forced and the clock advanced so the editor's views exist and timers due within a
    // second have run before the test starts.
    window->layoutIfNeeded();
    clock.advance(1);
}

ApplicationScreen::~ApplicationScreen()
{
    UITouchDriver::shared().cancelAllTouches();
    for (const Ref<UIModalView>& modal : UIModalView::visibleModalViews())
        modal->dismissWithClickedButtonIndex(0, false);
    clock.advance(5);
    // A test that left the interface turned is taken back to portrait at once, with no animation,
    // status bar included, so the next test starts upright.
    if (UIApplication::sharedApplication()->statusBarOrientation() != UIInterfaceOrientationPortrait) {
        appDelegate->setShouldAutoRotate(true);
        UIInterfaceRotation::rotateToInterfaceOrientation(UIInterfaceOrientationPortrait, 0);
        UIApplication::sharedApplication()->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    }
    clock.advance(5);
    UIApplication::sharedApplication()->setDelegate(nullptr);
    window->setRootViewController(nullptr);
    window->setHidden(true);
}

bool ApplicationScreen::rotate(UIInterfaceOrientation orientation)
{
    // The turn animates for 0.3 s, and one virtual second lets it finish before the result is
    // returned.
    const bool rotated = UIInterfaceRotation::rotateToInterfaceOrientation(orientation, 0.3);
    clock.advance(1);
    return rotated;
}

bool ApplicationScreen::tap(CGPoint point)
{
    return UITouchDriver::shared().tap(window, point);
}

bool ApplicationScreen::down(CGPoint point, int finger)
{
    return UITouchDriver::shared().touchDown(window, point, finger);
}

bool ApplicationScreen::move(CGPoint point, int finger)
{
    return UITouchDriver::shared().touchMove(point, finger);
}

bool ApplicationScreen::up(int finger)
{
    return UITouchDriver::shared().touchUp(finger);
}

bool ApplicationScreen::tapButton(const std::string& title)
{
    // Matching on the accessibility label as well lets tests tap buttons that show an image rather
    // than a title; nothing is tapped when no button matches.
    for (const RefPtr<UIButton>& button : { editor->optionButton(), editor->addIconButton(), editor->doneSelectingButton(),
             editor->saveButton(), editor->gridButton(), editor->imageButton() }) {
        if (button && (button->currentTitle() == title || button->accessibilityLabel() == title))
            return UITouchDriver::shared().tapView(*button);
    }
    return false;
}

bool ApplicationScreen::tapSheetButton(const std::string& title)
{
    RefPtr<UIModalView> modal = UIModalView::topmostModalView();
    // False when no sheet or alert is up.
    return modal && modal->tapButtonWithTitle(title);
}

std::vector<std::string> ApplicationScreen::topModalButtons() const
{
    std::vector<std::string> titles;
    RefPtr<UIModalView> modal = UIModalView::topmostModalView();
    // With no modal view up, the loop never runs and the list is empty.
    for (int64_t index = 0; modal && index < modal->numberOfButtons(); ++index)
        titles.push_back(modal->buttonTitleAtIndex(index));
    return titles;
}

std::vector<std::string> ApplicationScreen::buttonsAfterHold(CGPoint point)
{
    // A number other than the default finger 1, so the hold does not share a finger with touches a
    // test may have down.
    constexpr int holdingFinger = 77;
    if (!down(point, holdingFinger))
        return { "the finger did not go down" };
    // 0.6 virtual seconds, so any hold timer due within that time fires while the finger is still
    // down.
    advance(0.6);
    // A sheet that came up took the finger; otherwise it is lifted.
    if (UITouchDriver::shared().hasTouchesInProgress())
        up(holdingFinger);
    return topModalButtons();
}

std::vector<Ref<QVTutorialView>> tutorialCards(const UIView& host)
{
    std::vector<Ref<QVTutorialView>> cards;
    // Only direct subviews are examined, in subview order, which puts the frontmost card last.
    for (const Ref<UIView>& view : host.subviews()) {
        if (RefPtr<QVTutorialView> card = dynamicRefCast<QVTutorialView>(view))
            cards.push_back(card.toRef());
    }
    return cards;
}

} // namespace qv::editortest
