#pragma once

#include "platform/Foundation/NSObject.h"
#include "platform/core/WeakPtr.h"

#include <functional>
#include <mutex>
#include <vector>

namespace qv {

// Relative order of ready operations in a queue.
enum NSOperationQueuePriority : long {
    NSOperationQueuePriorityVeryLow = -8,
    NSOperationQueuePriorityLow = -4,
    NSOperationQueuePriorityNormal = 0,
    NSOperationQueuePriorityHigh = 4,
    NSOperationQueuePriorityVeryHigh = 8,
};

// A unit of work for an operation queue. A plain operation runs main() in
// start() and is finished when it returns; a concurrent one (isConcurrent)
// only begins its work in start() and tells its observers through
// didChangeState() when isFinished has become true. An operation runs once:
// one a queue holds is started by that queue alone, and a queue takes an
// operation only when it is in no queue yet and neither executing nor
// finished.
class NSOperation : public NSObject {
public:
    static Ref<NSOperation> operationWithBlock(std::function<void()> block);

    virtual void start();
    virtual void main() {}
    virtual void cancel();
    virtual bool isCancelled() const;
    virtual bool isExecuting() const;
    virtual bool isFinished() const;
    virtual bool isConcurrent() const { return false; }
    // Every dependency finished.
    bool isReady() const;
    // A queue took the operation (it stays the queue's once taken).
    bool isInQueue() const;

    void addDependency(NSOperation& operation);
    void removeDependency(NSOperation& operation);
    std::vector<Ref<NSOperation>> dependencies() const;

    NSOperationQueuePriority queuePriority() const;
    void setQueuePriority(NSOperationQueuePriority priority);

    // Calls the observers: the operation's executing, finished or cancelled
    // state changed. Called without any lock of the operation held.
    void didChangeState();
    // The observer runs on whatever thread changes the state, with its
    // owner, which it does not keep alive; it goes when the owner goes.
    void addStateObserver(Object& owner, std::function<void(Object& owner)> observer);

    std::string className() const override { return "NSOperation"; }

protected:
    NSOperation() = default;
    // Whether a start() called now may begin the operation: not when a
    // queue holds it and the caller is not that queue starting it.
    bool isStartAllowed() const;
    // Claims the operation's one start: NO when it may not start now (as
    // above) or a start was claimed before. Decided under the operation's
    // lock, as a queue's take is: of a start and an add from two threads,
    // one wins, and an operation whose start was claimed goes into no
    // queue.
    bool claimStart();
    // Whether its start was claimed.
    bool isStartClaimed() const;

private:
    QV_MAKE_REF_FRIEND;
    friend class NSOperationQueue;
    // The queue's side: takes the operation into a queue, when it may go
    // into one; and starts it, as the queue that holds it.
    bool takeIntoQueue();
    void startFromItsQueue();

    struct Observer {
        WeakPtr<Object> owner;
        std::function<void(Object&)> callback;
    };
    mutable std::mutex m_lock;
    std::vector<Ref<NSOperation>> m_dependencies;
    std::vector<Observer> m_observers;
    NSOperationQueuePriority m_priority = NSOperationQueuePriorityNormal;
    bool m_cancelled = false;
    bool m_inQueue = false;
    bool m_startClaimed = false;
    bool m_executing = false;
    bool m_finished = false;
    std::function<void()> m_block;
};

} // namespace qv
