/*
 * Files a loop's timers twice: by timer, with the modes and lag each was added with, and in an
 * order of fire date then sequence. The order is fixed lazily: a timer whose date changed or that
 * was invalidated is moved or dropped only when a walk reaches its old place, through settle.
 * Dropped timers go into the caller's removed list. nextDue and nextFireDate walk from the
 * earliest and answer only timers in the mode that are, during a span, due by its end once their
 * lag is taken off.
 */
#include "RunLoopTimerQueue.h"

#include "NSTimer.h"

#include <cmath>
#include <limits>

namespace qv {

NSTimeInterval RunLoopTimerQueue::orderDate(const NSTimer& timer)
{
    const NSTimeInterval date = timer.fireDate();
    // A date that is not a number sorts after every real date, so a walk bounded by now never
    // reaches it.
    return std::isnan(date) ? std::numeric_limits<NSTimeInterval>::infinity() : date;
}

void RunLoopTimerQueue::add(NSTimer& timer, uint64_t sequence, const std::string& mode, Lag lag)
{
    auto known = m_timers.find(&timer);
    if (known != m_timers.end()) {
        // Adding a filed timer again only widens its modes; its key and lag stay as they were.
        known->second.modes.insert(mode);
        return;
    }
    // Checked here, under the loop's lock: an invalidation from another
    // thread either is seen now or reaches refile after the timer is filed.
    if (!timer.isValid())
        return;
    const Key key { orderDate(timer), sequence };
    Filed& filed = m_timers.emplace(&timer, Filed { timer, { mode }, key, lag }).first->second;
    m_order.emplace(key, &filed);
}

void RunLoopTimerQueue::refile(NSTimer& timer, Lag lag, std::vector<Ref<NSTimer>>& removed)
{
    auto known = m_timers.find(&timer);
    if (known == m_timers.end())
        return;
    // The new lag holds even when the date is unchanged; settle then moves or drops the timer as
    // it now stands.
    known->second.lag = lag;
    bool filedRight = false;
    settle(m_order.find(known->second.key), filedRight, removed);
}

RunLoopTimerQueue::Order::iterator RunLoopTimerQueue::settle(Order::iterator place, bool& filedRight, std::vector<Ref<NSTimer>>& removed)
{
    filedRight = false;
    const NSTimer& timer = place->second->timer;
    if (!timer.isValid())
        return remove(place, removed);
    const NSTimeInterval date = orderDate(timer);
    if (date != place->first.date)
        return moveTo(place, date);
    filedRight = true;
    return place;
}

RunLoopTimerQueue::Order::iterator RunLoopTimerQueue::remove(Order::iterator place, std::vector<Ref<NSTimer>>& removed)
{
    const NSTimer* timer = place->second->timer.ptr();
    // The Ref in removed keeps the timer alive after its Filed, and the Ref the Filed holds, go
    // with m_timers.erase.
    removed.push_back(place->second->timer);
    auto next = m_order.erase(place);
    m_timers.erase(timer);
    return next;
}

RunLoopTimerQueue::Order::iterator RunLoopTimerQueue::moveTo(Order::iterator place, NSTimeInterval date)
{
    Filed* filed = place->second;
    auto next = m_order.erase(place);
    // Only the date changes; the sequence from add still orders timers due at the same moment.
    filed->key.date = date;
    auto moved = m_order.emplace(filed->key, filed).first;
    // A walk goes on from whichever comes first: the timer in its new place
    // may be due before what follows its old one.
    return next == m_order.end() || moved->first < next->first ? moved : next;
}

bool RunLoopTimerQueue::isDueWithin(const Filed& filed, const std::optional<Span>& span)
{
    if (!span)
        return true;
    const NSTimeInterval behind = filed.lag.span == span->id ? filed.lag.behind : 0;
    // Example: date 12 with a lag of 3 in this span and span end 10 gives 9 ≤ 10, so the timer
    // counts as due. A lag from another span counts as 0.
    return filed.key.date - behind <= span->end;
}

RunLoopTimerQueue::Due RunLoopTimerQueue::nextDue(const ModeTest& inMode, NSTimeInterval now, uint64_t passSequence,
    const std::optional<Span>& span, std::vector<Ref<NSTimer>>& removed)
{
    for (auto place = m_order.begin(); place != m_order.end() && place->first.date <= now;) {
        bool filedRight = false;
        place = settle(place, filedRight, removed);
        if (!filedRight)
            continue;
        const Filed& filed = *place->second;
        // A sequence at or above the pass's was taken after the pass began, so that timer waits
        // for the next pass.
        if (place->first.sequence < passSequence && inMode(filed.modes) && isDueWithin(filed, span))
            return { filed.timer.ptr(), filed.key.date, filed.lag };
        ++place;
    }
    return {};
}

std::optional<NSTimeInterval> RunLoopTimerQueue::nextFireDate(const ModeTest& inMode, const std::optional<Span>& span,
    std::vector<Ref<NSTimer>>& removed)
{
    for (auto place = m_order.begin(); place != m_order.end();) {
        bool filedRight = false;
        place = settle(place, filedRight, removed);
        if (!filedRight)
            continue;
        if (inMode(place->second->modes) && isDueWithin(*place->second, span))
            return place->first.date;
        ++place;
    }
    return std::nullopt;
}

bool RunLoopTimerQueue::hasValidTimer(const ModeTest& inMode) const
{
    // This walk does not settle, so a changed date is not looked at here; only mode and validity
    // count.
    for (const auto& [key, filed] : m_order) {
        if (inMode(filed->modes) && filed->timer->isValid())
            return true;
    }
    return false;
}

std::vector<Ref<NSTimer>> RunLoopTimerQueue::takeAll()
{
    std::vector<Ref<NSTimer>> timers;
    for (const auto& [key, filed] : m_order)
        timers.push_back(filed->timer);
    // The timers are handed back instead of dropped, so that the caller can invalidate them once
    // it has let go of its lock.
    m_order.clear();
    m_timers.clear();
    return timers;
}

} // namespace qv
