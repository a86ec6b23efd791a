#pragma once

#include "platform/UIKit/UIResponder.h"
#include "platform/UIKit/UITouch.h"
#include "platform/core/WeakPtr.h"

namespace qv {

// The one finger a gesture follows: the touch that began it. A gesture
// moves and ends with that finger only, so that another finger put down
// meanwhile (beside it, on another view, on the status bar) neither moves
// nor ends it. Let go of, the gesture follows no finger until a new one
// begins it: the old finger's later moves and lift then do nothing.
class QVFollowedTouch {
public:
    void follow(const Ref<UITouch>& touch) { m_touch = touch; }
    void letGo() { m_touch = nullptr; }
    // The followed finger while it is down.
    bool isDown() const;
    // The followed finger when the set holds it, else null.
    RefPtr<UITouch> in(const UITouchSet& touches) const;

private:
    WeakPtr<UITouch> m_touch;
};

// Whether the touch is still on the screen (neither lifted nor cancelled).
bool QVTouchIsDown(const UITouch& touch);

} // namespace qv
