/*
 * Shows and hides the grid rectangle, a background image whose lines and slot centres a
 * QVGridManager works out, and lets fingers move it: one finger on it drags it, two on it resize
 * it, and one finger resting alone on the screen fires a hold that goes to the delegate. While the
 * delegate is selecting, every touch goes to it instead. The manager reports the slots here; they
 * are kept, passed on to the delegate, and used by the fill to add one icon per slot. The size
 * panel sets columns and rows through the manager, and showing the grid starts its tutorial cards,
 * keys 9 to 14.
 */
#include "QVGridView.h"

#include "QVFollowedTouch.h"
#include "QVIcon.h"

#include "model/QVPreferenceNames.h"
#include "platform/CoreFoundation/CFPreferences.h"

#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UIEvent.h"
#include "platform/UIKit/UITouch.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace qv {

namespace {

// The grid's tutorial cards, keys 9 to 14; each box is 200 points wide.
struct GridCard {
    // A card's place in gridCards must be its key minus firstGridCard, as makeTutorialCard finds
    // it by that.
    int32_t key;
    const char* title;
    // Height in points of the card's box; every card shares gridCardWidth.
    CGFloat height;
    // Card 11's text holds two %i, for columns and rows, which makeTutorialCard fills in; the
    // others are shown as they stand.
    const char* message;
};

// makeTutorialCard expects keys from firstGridCard to lastGridCard, the six entries of gridCards.
constexpr int32_t firstGridCard = 9;
constexpr int32_t lastGridCard = 14;
constexpr CGFloat gridCardWidth = 200;

constexpr GridCard gridCards[] = {
    { 9, "Grid", 130, "The Grid has been packed with features, revamped from the old version. Here is a tutorial for each option of the grid" },
    { 10, "Grid Position", 150, "The new Grid can be resized by pinching the grid with 2 fingers and moved by dragging it around the screen. You can hit the Grid > Reset Grid Position button to put the grid back to full screen." },
    { 11, "Grid Dimensions", 150, "You can change the Grid's dimensions by hitting Grid > Change Grid Size (%i x %i). This will change how many Icons can fit inside the grid and change the spacing between icons." },
    { 12, "Unlock All Icons", 220, "By default, when you tap and drag an icon with the grid shown, the icons will snap to the nearest grid slot. When you move or resize the grid, the icons will stay \"glued\" to that grid slot. When clicking Grid > Unlock All Icons, all of the icons will be unlocked from there current grid slot, allowing you to move the grid freely without disturbing your layout." },
    { 13, "Fill Grid", 150, "When choosing Grid > Fill Grid, you have 2 options. You can fill the current grid and Remove ALL of the current Icons, or you can fill the current grid while keeping existing icons, leaving them undisturbed." },
    { 14, "Ignore Icon Touches", 190, "Ignore Icon Touches allows you to move the grid without worrying about accidentally touching, and perhaps ruining, your layout. This feature will disable the icons and it can be activated by hitting Grid > Ignore Icon Touches. To DISABLE this feature, hit Grid > Acknowledge Icon Touches" },
};

// Within the rectangle, its edges included.
bool rectContains(CGRect rect, CGPoint point)
{
    // A touch exactly on the right or bottom edge counts as on the rectangle.
    return point.x >= rect.origin.x && point.x <= rect.origin.x + rect.size.width
        && point.y >= rect.origin.y && point.y <= rect.origin.y + rect.size.height;
}

// Below 0 gives 0, above the limit gives the limit.
CGFloat clampedToLimit(CGFloat value, CGFloat limit)
{
    if (value < 0)
        return 0;
    if (value > limit)
        return limit;
    return value;
}

} // namespace

// The given frame is kept in m_gridFrame for toggleGrid to restore when showing, while the view
// itself starts at a zero frame.
QVGridView::QVGridView(CGRect frame, CGSize maxBoundaries)
    : UIView(frame)
    , m_utilities(QVUtilities::currentUtilities())
    , m_settings(QVSettings::currentSettings())
    , m_device(QVDevice::currentDevice())
    , m_gridBG(makeRef<UIImageView>(m_utilities->imageNamed("Grid_Background.png", false)))
    , m_gridManager(makeRef<QVGridManager>(m_gridBG, maxBoundaries))
    , m_maxBoundaries(maxBoundaries)
    , m_gridFrame(frame)
{
    // A hidden grid takes no touches.
    setFrame(CGRectZero);
    // Resizing needs two fingers, so the view takes more than one touch.
    setMultipleTouchEnabled(true);
    // The rectangle starts filling the given size at the view's origin, where resetGridPosition
    // puts it back.
    m_gridBG->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
    // Invisible and hidden until toggleGrid fades it in.
    m_gridBG->setAlpha(0);
    m_gridBG->setHidden(true);
    addSubview(m_gridBG);
    // Held weakly; the manager's first update, in its constructor, ran before this and reported
    // nothing.
    m_gridManager->setDelegate(WeakPtr<QVGridManagerDelegate>(this));
}

void QVGridView::setMaxBoundaries(CGSize bounds)
{
    // Kept in both, as the manager keeps locked icons' origins within these bounds.
    m_maxBoundaries = bounds;
    m_gridManager->setMaxBoundaries(bounds);
}

void QVGridView::updateGridLines()
{
    // Lines and slots both rebuilt; updateGridIconPositions below rebuilds slots only, for a
    // rectangle that only moved.
    m_gridManager->gridSizeChanged();
}

void QVGridView::updateGridIconPositions()
{
    m_gridManager->gridMoved();
}

// Showing and hiding

void QVGridView::toggleGrid(bool show, bool reset)
{
    if (show) {
        // The frame comes back before the fade-in, so the view takes touches again while it runs.
        setFrame(m_gridFrame);
        viewTutorial();
    }
    // Keeps the view alive until the animation's stop callback has run.
    Ref<QVGridView> protectedThis(*this);
    UIView::beginAnimations(toggleAnimationName);
    UIView::setAnimationDidStopSelector(UIViewAnimationDidStop::Callback(
        [protectedThis](const std::string&, bool, void*) { protectedThis->toggleAnimationStopped(); }));
    // Set within the animation; toggleAnimationStopped reads it when the fade ends, so after two
    // quick toggles the later one decides.
    m_shown = show;
    if (show) {
        // Unhidden before the alpha rises so the fade-in is seen; hiding waits for the fade-out to
        // end.
        m_gridBG->setHidden(false);
        m_gridBG->setAlpha(shownAlpha);
        if (reset)
            resetGridPosition();
    } else {
        m_gridBG->setAlpha(0);
    }
    UIView::commitAnimations();
    // The size panel goes with the grid: a hidden grid takes no touch that
    // would close it.
    if (!show && m_gridLineChangeView && m_gridLineChangeView->isShowing())
        m_gridLineChangeView->dismiss();
}

void QVGridView::toggleAnimationStopped()
{
    // m_shown as it is when the fade ends, not when it began.
    m_gridBG->setHidden(!m_shown);
    // Dropped icons snap to the slots only while the grid shows.
    m_settings->setSnapToGrid(m_shown);
    // A shown grid rebuilds lines and slots for its current frame; a hidden one shrinks the view
    // to a zero frame so it takes no touches.
    if (m_shown)
        m_gridManager->gridSizeChanged();
    else
        setFrame(CGRectZero);
}

void QVGridView::resetGridPosition()
{
    UIView::beginAnimations(resetAnimationName);
    // The rectangle fills the view from its origin with the view's current size, as in the
    // constructor.
    m_gridBG->setFrame(CGRectMake(0, 0, frame().size.width, frame().size.height));
    UIView::commitAnimations();
    // Lines and slots follow the new frame, and icons locked to slots move with them while the
    // grid shows.
    m_gridManager->gridSizeChanged();
}

void QVGridView::unlockAllIcons()
{
    RefPtr<QVGridViewDelegate> delegate = m_delegate.lock();
    // Without a delegate there are no icons to unlock.
    if (!delegate)
        return;
    // -1 is below 0, which the manager's slot checks skip, so later updates move none of these
    // icons.
    for (const Ref<QVIcon>& icon : delegate->currentIconsForGridView(this))
        icon->setLockedIndex(-1);
}

// The grid size panel

void QVGridView::showGridSizePopover()
{
    // Only one panel at a time: one still showing goes first.
    if (m_gridLineChangeView && m_gridLineChangeView->isShowing())
        m_gridLineChangeView->dismiss();
    // A new panel each time, sized for the device, replacing the old one.
    m_gridLineChangeView = makeRef<QVGridLineChangeView>(m_device->gridLinePopoverSize(), "Grid");
    m_gridLineChangeView->setDelegate(WeakPtr<QVGridLineChangeViewDelegate>(this));
    QVGridLineChangeView* panel = m_gridLineChangeView.get();
    // The Reset button calls resetGridSize on this very panel, through the pointer taken above.
    m_gridLineChangeView->setRightBarButtonItem(
        makeRef<UIBarButtonItem>("Reset", UIBarButtonItemStylePlain, panel, &QVGridLineChangeView::resetGridSize));
    // Without a superview the panel is made but not presented.
    if (RefPtr<UIView> host = superview())
        m_gridLineChangeView->presentInView(*host);
}

void QVGridView::updateGridLineChangeView()
{
    // Only a panel that is showing follows the grid's host and refreshes its content.
    if (!m_gridLineChangeView || !m_gridLineChangeView->isShowing())
        return;
    if (RefPtr<UIView> host = superview())
        m_gridLineChangeView->updatePositionInView(*host);
    m_gridLineChangeView->updateContent();
}

void QVGridView::gridLineChangeViewHorizontalValueChanged(QVGridLineChangeView*, int32_t rows)
{
    // The horizontal value is the number of rows: the columns stay as the settings hold them, and
    // the manager bounds the new size, stores it and redraws.
    m_gridManager->setNumberOfGridLines(CGSizeMake(m_settings->gridSize().width, rows));
}

void QVGridView::gridLineChangeViewVerticalValueChanged(QVGridLineChangeView*, int32_t columns)
{
    // The vertical value is the number of columns; the rows stay as they are.
    m_gridManager->setNumberOfGridLines(CGSizeMake(columns, m_settings->gridSize().height));
}

// The grid manager's questions

std::vector<Ref<QVIcon>> QVGridView::currentIconsForGridManager(QVGridManager*)
{
    RefPtr<QVGridViewDelegate> delegate = m_delegate.lock();
    // With no delegate the manager gets no icons, so it moves none.
    return delegate ? delegate->currentIconsForGridView(this) : std::vector<Ref<QVIcon>>();
}

void QVGridView::gridManagerUpdateCurrentIconPositions(QVGridManager*, const std::vector<CGPoint>& positions)
{
    // Kept for fillGrid: the manager's slots, row by row from the top left.
    m_gridIconPositions = positions;
    if (RefPtr<QVGridViewDelegate> delegate = m_delegate.lock())
        delegate->gridViewUpdateCurrentIconPositions(this, m_gridIconPositions);
}

// Touches

void QVGridView::invalidateHoldTimer()
{
    // Only a timer still valid is invalidated, so a hold that already fired is left alone.
    if (m_holdTimer && m_holdTimer->isValid())
        m_holdTimer->invalidate();
}

void QVGridView::gridHeld()
{
    // Runs when holdDuration passes with no move, end or new hold having invalidated the timer.
    if (RefPtr<QVGridViewDelegate> delegate = m_delegate.lock())
        delegate->gridHeldInGridView(this);
}

bool QVGridView::handedOnWhileSelecting(TouchPhase phase, const UITouchSet& touches, UIEvent* event)
{
    RefPtr<QVGridViewDelegate> delegate = m_delegate.lock();
    // Only while the delegate is selecting: then the delegate's method for the same phase gets the
    // touches, and the grid does nothing itself.
    if (!delegate || !delegate->isSelectingInGridView(this))
        return false;
    (delegate.get()->*phase)(this, touches, event);
    return true;
}

UITouchSet QVGridView::ownTouches(const UITouchSet& touches, UIEvent* event) const
{
    // Only the fingers on the grid count: one on another view (the status
    // bar, a button, the canvas) neither drags nor resizes the grid.
    return event ? event->touchesForView(this) : touches;
}

bool QVGridView::ignoringTouchesLetGo(const UITouchSet& own, bool beginning)
{
    if (!m_touchesLetGo)
        return false;
    // The let-go state lasts while any finger already down before this event stays on the screen;
    // fingers beginning now do not count. After letGoOfTouches with two fingers down, their moves
    // are ignored; the lift of both clears the flag but is itself ignored, and the next
    // touchesBegan proceeds.
    m_touchesLetGo = std::any_of(own.begin(), own.end(), [](const Ref<UITouch>& touch) {
        return touch->phase() != UITouchPhaseBegan && QVTouchIsDown(*touch);
    });
    // A finger that begins once the others are up starts afresh.
    return beginning ? m_touchesLetGo : true;
}

void QVGridView::letGoOfTouches()
{
    // Ends any hold, drag and resize, and has ignoringTouchesLetGo skip touches until the fingers
    // down now are up.
    invalidateHoldTimer();
    m_dragging = false;
    m_resizing = false;
    m_touchesLetGo = true;
}

void QVGridView::touchesBegan(const UITouchSet& touches, UIEvent* event)
{
    // An open size panel takes this touch only to close; nothing else begins with it.
    if (m_gridLineChangeView && m_gridLineChangeView->isShowing()) {
        m_gridLineChangeView->dismiss();
        return;
    }
    if (handedOnWhileSelecting(&QVGridViewDelegate::gridViewTouchesBegan, touches, event))
        return;
    const UITouchSet own = ownTouches(touches, event);
    if (ignoringTouchesLetGo(own, true))
        return;
    beginDragOrResize(own, event);
}

void QVGridView::beginDragOrResize(const UITouchSet& own, UIEvent* event)
{
    const CGRect grid = m_gridBG->frame();
    // One finger of the grid drags; two or more resize with the first two in the set.
    if (own.size() == 1) {
        // A hold is one finger resting alone on the screen.
        const UITouchSet all = event ? event->allTouches() : own;
        // A second finger anywhere else on the screen means no hold timer starts.
        if (std::count_if(all.begin(), all.end(), [](const Ref<UITouch>& touch) { return QVTouchIsDown(*touch); }) == 1) {
            // A new hold replaces one still pending, so no orphan timer fires.
            invalidateHoldTimer();
            m_holdTimer = NSTimer::scheduledTimerWithTimeInterval(holdDuration, *this, &QVGridView::gridHeld, false);
        }
        const CGPoint touch = own[0]->locationInView(this);
        // A drag starts only inside the rectangle; a touch outside it must
        // not continue an earlier drag from a stale point.
        m_dragging = rectContains(grid, touch);
        // The finger's offset from the rectangle's corner, so a drag keeps that point under the
        // finger: a touch at (150, 90) on a rectangle at (100, 40) stores (50, 50).
        if (m_dragging)
            m_relativeTouchPoint = CGPointMake(touch.x - grid.origin.x, touch.y - grid.origin.y);
    } else if (own.size() >= 2) {
        const CGPoint first = own[0]->locationInView(this);
        const CGPoint second = own[1]->locationInView(this);
        // Both fingers must be on the rectangle, else no resize starts.
        if (rectContains(grid, first) && rectContains(grid, second)) {
            // The fingers' spread on each axis; resizeWith grows the rectangle by how much it
            // changes.
            m_distance = CGPointMake(std::fabs(first.x - second.x), std::fabs(first.y - second.y));
            // The corner's offset to the smaller x and the smaller y of the two fingers, taken
            // axis by axis so their order in the set does not matter.
            m_relativeTouchPoint = CGPointMake(std::min(first.x, second.x) - grid.origin.x, std::min(first.y, second.y) - grid.origin.y);
            m_resizing = true;
        }
    }
}

void QVGridView::touchesMoved(const UITouchSet& touches, UIEvent* event)
{
    if (handedOnWhileSelecting(&QVGridViewDelegate::gridViewTouchesMoved, touches, event))
        return;
    const UITouchSet own = ownTouches(touches, event);
    if (ignoringTouchesLetGo(own, false))
        return;
    // Any move of the grid's fingers ends a pending hold.
    invalidateHoldTimer();
    // A drag needs one finger and a resize two; a count that does not match the gesture begun
    // moves nothing.
    if (own.size() == 1 && m_dragging)
        dragTo(own[0]->locationInView(this));
    else if (own.size() >= 2 && m_resizing)
        resizeWith(own[0]->locationInView(this), own[1]->locationInView(this));
}

void QVGridView::dragTo(CGPoint touch)
{
    const CGRect grid = m_gridBG->frame();
    const CGSize area = frame().size;
    // Whole points: both terms are truncated before subtracting.
    const long x = static_cast<long>(touch.x) - static_cast<long>(m_relativeTouchPoint.x);
    const long y = static_cast<long>(touch.y) - static_cast<long>(m_relativeTouchPoint.y);
    // A finger at x 150.7 with an offset of 50.4 gives 150 - 50 = 100; in a 320-point view a
    // 200-point rectangle stays within 0...120.
    const CGFloat newX = clampedToLimit(x, area.width - grid.size.width);
    const CGFloat newY = clampedToLimit(y, area.height - grid.size.height);
    m_gridBG->setFrame(CGRectMake(newX, newY, grid.size.width, grid.size.height));
    // Slots only: the lines are subviews of the rectangle and move with it.
    m_gridManager->gridMoved();
}

void QVGridView::resizeWith(CGPoint first, CGPoint second)
{
    const CGRect grid = m_gridBG->frame();
    const CGSize area = frame().size;
    const CGFloat dx = std::fabs(first.x - second.x);
    const CGFloat dy = std::fabs(first.y - second.y);
    // The size changes by the spread's change since the last move: a 200-point rectangle whose
    // fingers go from 100 to 130 apart becomes 230, within 0 and the view's width.
    const CGFloat width = clampedToLimit(grid.size.width + (dx - m_distance.x), area.width);
    const CGFloat height = clampedToLimit(grid.size.height + (dy - m_distance.y), area.height);
    // The corner follows the nearer finger by the offset kept when the resize began, held so the
    // rectangle stays within the view.
    const CGFloat x = clampedToLimit(std::min(first.x, second.x) - m_relativeTouchPoint.x, area.width - width);
    const CGFloat y = clampedToLimit(std::min(first.y, second.y) - m_relativeTouchPoint.y, area.height - height);
    // The new spread is the base for the next move, so each move adds only its own change.
    m_distance = CGPointMake(dx, dy);
    m_gridBG->setFrame(CGRectMake(x, y, width, height));
    // Lines too, as the cells' size changed.
    m_gridManager->gridSizeChanged();
}

void QVGridView::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    if (handedOnWhileSelecting(&QVGridViewDelegate::gridViewTouchesEnded, touches, event))
        return;
    const UITouchSet own = ownTouches(touches, event);
    // While let go, an ending finger ends nothing.
    if (!ignoringTouchesLetGo(own, false))
        endTouches(touches, own);
}

void QVGridView::touchesCancelled(const UITouchSet& touches, UIEvent* event)
{
    if (handedOnWhileSelecting(&QVGridViewDelegate::gridViewTouchesCancelled, touches, event))
        return;
    const UITouchSet own = ownTouches(touches, event);
    if (!ignoringTouchesLetGo(own, false))
        endTouches(touches, own);
}

void QVGridView::endTouches(const UITouchSet& touches, const UITouchSet& own)
{
    // Ending fingers end a pending hold.
    invalidateHoldTimer();
    // Fewer than three of the grid's fingers end the resize and fewer than two the drag; with two,
    // whether the drag goes on is decided below.
    if (own.size() < 3)
        m_resizing = false;
    if (own.size() < 2)
        m_dragging = false;
    // Only two fingers of the grid with a touch ending go further.
    if (own.size() != 2 || touches.empty())
        return;
    if (touches.size() >= 2) {
        // Both fingers lift at once: no finger is left to drag with.
        m_dragging = false;
        return;
    }
    // One finger of two lifts: the drag goes on with the other from where
    // it is, without a jump.
    const UITouch* lifting = touches[0].ptr();
    // The remaining finger is whichever of the two is not the one in touches.
    const Ref<UITouch>& remaining = lifting == own[0].ptr() ? own[1] : own[0];
    const CGPoint point = remaining->locationInView(this);
    const CGRect grid = m_gridBG->frame();
    // A new offset from the rectangle's corner, so that finger's next move carries the rectangle
    // on from where it is.
    m_relativeTouchPoint = CGPointMake(point.x - grid.origin.x, point.y - grid.origin.y);
}

// The grid's tutorial

Ref<QVTutorialController> QVGridView::makeTutorialCard(int32_t key) const
{
    // The entry at key - 9, so key must be 9 to 14.
    const GridCard& card = gridCards[key - firstGridCard];
    std::string message = card.message;
    if (key == 11) {
        const CGSize gridSize = m_settings->gridSize();
        // Card 11 shows the size as whole numbers: 4 columns by 6 rows gives "(4 x 6)".
        message = stringWithFormat(card.message, static_cast<int>(gridSize.width), static_cast<int>(gridSize.height));
    }
    return makeRef<QVTutorialController>(card.title, message, CGSizeMake(gridCardWidth, card.height), key);
}

void QVGridView::showTutorialCard(int32_t key)
{
    Ref<QVTutorialController> card = makeTutorialCard(key);
    RefPtr<UIView> host = superview();
    // Without a superview nothing is shown and m_tutorialShowing stays as it was.
    if (!host)
        return;
    card->showAsNextCard(*host, WeakPtr<QVTutorialControllerDelegate>(this));
    m_tutorialShowing = true;
}

void QVGridView::viewTutorial()
{
    Ref<QVTutorialController> card = makeTutorialCard(firstGridCard);
    // A first card already seen is treated as dismissed at once, so the walk goes on to the later
    // cards.
    if (QVTutorialController::hasBeenSeen(firstGridCard)) {
        didDismissTutorialController(card.ptr());
        return;
    }
    showTutorialCard(firstGridCard);
    CFPreferencesAppSynchronize(QVPreferenceDomain);
}

void QVGridView::didDismissTutorialController(QVTutorialController* controller)
{
    // Cleared whatever the controller, even a null one.
    m_tutorialShowing = false;
    QVTutorialController::cardWentAway();
    if (!controller)
        return;
    // Hands the controller the grid's range of cards and a way to show one by key; which cards it
    // shows is the controller's choice.
    controller->stepOverSeenCards(firstGridCard, lastGridCard, [this](int32_t key) { showTutorialCard(key); });
    CFPreferencesAppSynchronize(QVPreferenceDomain);
}

// Fill Grid

void QVGridView::showFillGridOptions()
{
    // The buttons are matched by title in alertViewClickedButtonAtIndex, not by index.
    m_fillGridAlert = makeRef<UIAlertView>(fillGridTitle, "Would you like to delete all existing icons when filling the grid?",
        WeakPtr<UIAlertViewDelegate>(this), std::string("Cancel"),
        std::vector<std::string> { deleteExistingIconsTitle, keepExistingIconsTitle });
    m_fillGridAlert->show();
}

void QVGridView::alertViewClickedButtonAtIndex(UIAlertView* alertView, int64_t buttonIndex)
{
    if (!alertView)
        return;
    const std::string title = alertView->buttonTitleAtIndex(buttonIndex);
    // Cancel, or any other title, fills nothing.
    if (title == keepExistingIconsTitle)
        fillGrid(true);
    else if (title == deleteExistingIconsTitle)
        fillGrid(false);
}

void QVGridView::fillGrid(bool keepExistingIcons)
{
    RefPtr<QVGridViewDelegate> delegate = m_delegate.lock();
    if (!delegate)
        return;
    // With no slots there is nothing to fill, and nothing is deleted either.
    if (m_gridIconPositions.empty())
        return;
    // Deleting comes first, so kept below is empty unless the old icons stay.
    if (!keepExistingIcons)
        delegate->gridViewDeleteAllIcons(this, false);
    // The icons present before the fill; placeFilledIcons leaves these where they are.
    const std::vector<Ref<QVIcon>> kept = delegate->currentIconsForGridView(this);
    // A copy: the loop runs over the slots as they were when the fill began, even if
    // m_gridIconPositions is replaced while icons are added.
    const std::vector<CGPoint> slots = m_gridIconPositions;
    // Each slot gets an icon with its own index; slots run row by row, so in a 4-column grid the
    // third slot of the second row is 6.
    for (size_t slot = 0; slot < slots.size(); ++slot)
        delegate->gridViewAddIconAtCenter(this, slots[slot], static_cast<int32_t>(slot));
    placeFilledIcons(*delegate, kept);
}

void QVGridView::placeFilledIcons(QVGridViewDelegate& delegate, const std::vector<Ref<QVIcon>>& kept)
{
    // The new icons stand where the grid keeps a locked icon (within the
    // screen, its origin not truncated), not merely centred on their slots
    // as an added icon is: else the next update of the grid, a turn of the
    // device, would move them. The icons that were there are left as they
    // are; a set tells them apart, since a fine grid filled over a full
    // one keeps ten thousand.
    std::unordered_set<const QVIcon*> keptIcons;
    // The icons present before the fill, told apart by identity, looked up once for each current
    // icon.
    for (const Ref<QVIcon>& icon : kept)
        keptIcons.insert(icon.ptr());
    for (const Ref<QVIcon>& icon : delegate.currentIconsForGridView(this)) {
        // placeLockedIcon puts each new icon by its locked index; one whose index is not a slot
        // stays where it was added.
        if (!keptIcons.count(icon.ptr()))
            m_gridManager->placeLockedIcon(icon);
    }
}

} // namespace qv
