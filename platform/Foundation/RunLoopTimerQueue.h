#pragma once

#include "platform/Foundation/FoundationTypes.h"
#include "platform/core/Ref.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class NSTimer;

// The timers of one run loop, kept in the order they come due: by fire
// date, then by the order they were first scheduled in. Finding the next due
// timer looks at the front only, so a loop holding many timers (one per
// running animation) does not go through all of them for each one it fires.
//
// A timer whose fire date changed is filed anew when the loop hears of it
// (refile). Until then its old place may be wrong: the queue checks each
// timer it reaches against the timer's own date and validity, files a moved
// one anew and drops an invalid one, so a missed or late word costs order
// only for a date moved earlier, which the timer always reports.
//
// Within a run through a date (NSRunLoop::runThroughDate, its span) each
// timer also carries its lag: how far behind its schedule the work that
// armed or re-dated it ran. Its date less its lag is when it would have come
// due had the process run on time, and only a timer due so by the span's end
// counts as due within the span.
//
// Not safe across threads: the run loop's lock guards it. It calls nothing
// on a timer but its getters; timers it lets go of are handed back, to be
// released outside that lock.
class RunLoopTimerQueue {
public:
    using ModeTest = std::function<bool(const std::set<std::string>& modes)>;

    // How far behind its schedule work ran, counted within one span (none: 0).
    struct Lag {
        uint64_t span = 0;
        NSTimeInterval behind = 0;
    };
    // A run through a date: from its start to its end, as the process's
    // schedule goes.
    struct Span {
        uint64_t id;
        NSTimeInterval start;
        NSTimeInterval end;
    };
    // A timer that is due, with its date and lag as filed.
    struct Due {
        RefPtr<NSTimer> timer;
        NSTimeInterval date = 0;
        Lag lag;
    };

    // Files the timer for the mode, or adds the mode to a timer already filed.
    // An invalid timer is not filed.
    void add(NSTimer& timer, uint64_t sequence, const std::string& mode, Lag lag);
    // The timer's date or validity changed, by work of the given lag: it is
    // filed anew, or leaves the queue (into `removed`) once invalid.
    void refile(NSTimer& timer, Lag lag, std::vector<Ref<NSTimer>>& removed);

    // The earliest timer of a mode due at `now` among those scheduled before
    // the pass (sequence below `passSequence`) and, in a span, due within
    // it; it stays filed.
    Due nextDue(const ModeTest& inMode, NSTimeInterval now, uint64_t passSequence, const std::optional<Span>& span,
        std::vector<Ref<NSTimer>>& removed);
    // The earliest fire date of the valid timers of a mode (in a span, of
    // those due within it).
    std::optional<NSTimeInterval> nextFireDate(const ModeTest& inMode, const std::optional<Span>& span, std::vector<Ref<NSTimer>>& removed);
    bool hasValidTimer(const ModeTest& inMode) const;
    // Empties the queue.
    std::vector<Ref<NSTimer>> takeAll();

private:
    struct Key {
        NSTimeInterval date;
        uint64_t sequence; // one per timer, so no two keys are equal
        bool operator<(const Key& other) const { return date < other.date || (date == other.date && sequence < other.sequence); }
    };
    struct Filed {
        Ref<NSTimer> timer;
        std::set<std::string> modes;
        Key key;
        Lag lag;
    };
    using Order = std::map<Key, Filed*>;

    static bool isDueWithin(const Filed& filed, const std::optional<Span>& span);

    // The timer's date as the order takes it: a date that is not a number
    // never comes due.
    static NSTimeInterval orderDate(const NSTimer& timer);
    // Checks the timer at the place against its own state: answers the
    // place when it is filed right, else files it anew or drops it and
    // answers where a walk through the order goes on.
    Order::iterator settle(Order::iterator place, bool& filedRight, std::vector<Ref<NSTimer>>& removed);
    Order::iterator remove(Order::iterator place, std::vector<Ref<NSTimer>>& removed);
    Order::iterator moveTo(Order::iterator place, NSTimeInterval date);

    std::unordered_map<const NSTimer*, Filed> m_timers;
    Order m_order;
};

} // namespace qv
