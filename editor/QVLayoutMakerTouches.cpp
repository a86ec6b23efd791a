// The editor's touches on its canvas, the quick actions, the top row's
// hiding and the "Options" sheet.
#include "QVLayoutMaker.h"

#include "platform/UIKit/UIEvent.h"
#include "platform/UIKit/UITouch.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Whether a finger other than those beginning now is on the screen.
bool anotherFingerIsDown(const UITouchSet& beginning, UIEvent* event)
{
    if (!event)
        return false;
    for (const Ref<UITouch>& touch : event->allTouches()) {
        const bool isBeginning = std::any_of(beginning.begin(), beginning.end(), [&](const Ref<UITouch>& other) { return other.ptr() == touch.ptr(); });
        if (!isBeginning && QVTouchIsDown(*touch))
            return true;
    }
    return false;
}

} // namespace

bool QVLayoutMaker::positionPanelShowing() const
{
    RefPtr<QVIconPositionPopController> panel = m_positionPopoverIcon ? m_positionPopoverIcon->iconPositionController() : nullptr;
    return panel && panel->isShowing();
}

void QVLayoutMaker::touchesBegan(const UITouchSet& touches, UIEvent* event)
{
    // While a position panel is up, the first touch on the canvas only
    // closes it. A panel closed otherwise (its return key, a tap on its
    // icon, a turn, its icon gone) leaves nothing behind.
    if (m_positionPopoverIcon) {
        const bool showing = positionPanelShowing();
        if (showing)
            m_positionPopoverIcon->dismissPositionPopover();
        m_positionPopoverIcon = nullptr;
        if (showing)
            return;
    }
    // The canvas's gestures (the hold, the drag of the selection) are one
    // finger's: one put down while another is on the screen starts none,
    // and neither moves nor ends the one under way.
    if (touches.empty() || m_canvasTouch.isDown() || anotherFingerIsDown(touches, event))
        return;
    const Ref<UITouch>& touch = touches[0];
    m_canvasTouch.follow(touch);
    if (m_selectingIcons) {
        m_draggingSelectedRefPoint = touch->locationInView(view().ptr());
        m_draggingSelected = true;
    }
    // A new hold replaces one still pending, so no orphan timer opens the
    // sheet after a drag.
    invalidateTimer(m_touchTimer);
    WeakPtr<QVLayoutMaker> weakThis(this);
    m_touchTimer = NSTimer::scheduledTimerWithTimeInterval(holdDuration, [weakThis](NSTimer&) {
        if (RefPtr<QVLayoutMaker> editor = weakThis.lock())
            editor->touchHeld();
    }, false);
}

void QVLayoutMaker::touchesMoved(const UITouchSet& touches, UIEvent*)
{
    RefPtr<UITouch> touch = m_canvasTouch.in(touches);
    if (!touch)
        return;
    invalidateTimer(m_touchTimer);
    if (!m_selectingIcons || !m_draggingSelected || !m_iconManager)
        return;
    const CGPoint point = touch->locationInView(view().ptr());
    const CGFloat dx = std::trunc(point.x) - std::trunc(m_draggingSelectedRefPoint.x);
    const CGFloat dy = std::trunc(point.y) - std::trunc(m_draggingSelectedRefPoint.y);
    auto clamped = [](CGFloat value, CGFloat maximum) {
        if (value > maximum)
            return maximum;
        if (value < 0)
            return CGFloat(0);
        return value;
    };
    for (const Ref<QVIcon>& icon : m_iconManager->selectedIcons()) {
        CGRect frame = icon->frame();
        frame.origin.x = clamped(frame.origin.x + dx, m_maxIconPoint.x);
        frame.origin.y = clamped(frame.origin.y + dy, m_maxIconPoint.y);
        icon->setFrame(frame);
        icon->setLockedIndex(-1);
    }
    m_draggingSelectedRefPoint = point;
}

void QVLayoutMaker::touchesEnded(const UITouchSet& touches, UIEvent*)
{
    if (m_canvasTouch.in(touches))
        endCanvasGesture();
}

void QVLayoutMaker::touchesCancelled(const UITouchSet& touches, UIEvent*)
{
    if (m_canvasTouch.in(touches))
        endCanvasGesture();
}

void QVLayoutMaker::endCanvasGesture()
{
    m_canvasTouch.letGo();
    m_draggingSelected = false;
    invalidateTimer(m_touchTimer);
}

void QVLayoutMaker::endGesturesInProgress()
{
    // The drags under way end where they are, each as its finger's lift
    // would end it, while the screen is still the one they began on; the
    // fingers then move and lift without effect.
    endCanvasGesture();
    if (m_gridView)
        m_gridView->letGoOfTouches();
    if (m_iconManager) {
        for (const Ref<QVIcon>& icon : m_iconManager->icons())
            icon->finishTouchInProgress();
    }
}

void QVLayoutMaker::touchHeld()
{
    m_quickActionSheet = makeSheet(std::string("Delete All Icons"),
        { m_buttonsHidden ? "Show Buttons" : "Hide Buttons", m_selectingIcons ? "Stop Selecting Icons" : "Start Selecting Icons" });
    m_quickActionSheet->showInView(view().ptr());
}

void QVLayoutMaker::moveTopButtons(CGFloat distance)
{
    UIView::beginAnimations("Toggle Buttons Hidden");
    for (const RefPtr<UIButton>& button : { m_optionButton, m_addIconButton, m_doneSelectingButton }) {
        if (!button)
            continue;
        CGRect frame = button->frame();
        frame.origin.y += distance;
        button->setFrame(frame);
    }
    UIView::commitAnimations();
}

void QVLayoutMaker::toggleButtons(bool show)
{
    moveTopButtons(show ? buttonsHiddenDistance : -buttonsHiddenDistance);
}

void QVLayoutMaker::optionButtonClicked()
{
    const bool deleteShowing = m_iconManager && m_iconManager->showDeleteOnIcons();
    const bool labelsShowing = m_iconManager && m_iconManager->nameLabelShowing();
    m_optionsSheet = makeSheet(std::nullopt, {
        deleteShowing ? "Hide Delete On Icons" : "Show Delete On Icons",
        labelsShowing ? "Hide Icon Labels" : "Show Icon Labels",
        "View Tutorial",
        m_folderModeEnabled ? "Disable Folder Mode" : "Enable Folder Mode",
    });
    showSheetFromButton(*m_optionsSheet, m_optionButton);
}

} // namespace qv
