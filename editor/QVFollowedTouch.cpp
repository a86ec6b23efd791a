/*
 * Tells whether the finger a gesture follows is still on the screen, and finds that finger in a
 * set of touches by identity; a touch the weak pointer no longer reaches counts as neither.
 */
#include "QVFollowedTouch.h"

namespace qv {

bool QVTouchIsDown(const UITouch& touch)
{
    return touch.phase() != UITouchPhaseEnded && touch.phase() != UITouchPhaseCancelled;
}

bool QVFollowedTouch::isDown() const
{
    RefPtr<UITouch> touch = m_touch.lock();
    return touch && QVTouchIsDown(*touch);
}

RefPtr<UITouch> QVFollowedTouch::in(const UITouchSet& touches) const
{
    const UITouch* followed = m_touch.unsafeGet();
    if (!followed || !m_touch)
        return nullptr;
    for (const Ref<UITouch>& touch : touches) {
        if (touch.ptr() == followed)
            return touch;
    }
    return nullptr;
}

} // namespace qv
