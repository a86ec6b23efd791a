/*
 * Runs an operation's work, its block or else main(), at most once, keeping its cancelled,
 * executing and finished flags under one lock. Once takeIntoQueue marks the operation as a
 * queue's, only startFromItsQueue can begin it, because it points the thread-local at this
 * operation for the length of start(). Each state change reaches observers through didChangeState.
 */
#include "NSOperation.h"

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// The operation the queue's worker on this thread is starting, if any.
thread_local const NSOperation* operationStartedByItsQueue = nullptr;

} // namespace

Ref<NSOperation> NSOperation::operationWithBlock(std::function<void()> block)
{
    auto operation = makeRef<NSOperation>();
    operation->m_block = std::move(block);
    return operation;
}

void NSOperation::start()
{
    if (!isStartAllowed())
        return;
    {
        std::lock_guard lock(m_lock);
        if (m_finished || m_executing)
            return;
        // A cancelled operation skips its work and goes straight to finished, so observers hear of
        // it once, from the call at the end.
        if (m_cancelled) {
            m_finished = true;
        } else {
            m_executing = true;
        }
    }
    // The work runs with no lock held, so the block or main() may ask the operation's own state.
    if (!isFinished()) {
        didChangeState();
        if (m_block)
            m_block();
        else
            main();
        std::lock_guard lock(m_lock);
        m_executing = false;
        m_finished = true;
    }
    didChangeState();
}

void NSOperation::cancel()
{
    {
        std::lock_guard lock(m_lock);
        // A second cancel changes nothing and tells no one.
        if (m_cancelled)
            return;
        m_cancelled = true;
    }
    didChangeState();
}

bool NSOperation::isCancelled() const
{
    std::lock_guard lock(m_lock);
    return m_cancelled;
}

bool NSOperation::isExecuting() const
{
    std::lock_guard lock(m_lock);
    return m_executing;
}

bool NSOperation::isFinished() const
{
    std::lock_guard lock(m_lock);
    return m_finished;
}

bool NSOperation::isInQueue() const
{
    std::lock_guard lock(m_lock);
    return m_inQueue;
}

bool NSOperation::isStartAllowed() const
{
    return !isInQueue() || operationStartedByItsQueue == this;
}

bool NSOperation::claimStart()
{
    std::lock_guard lock(m_lock);
    if (m_inQueue && operationStartedByItsQueue != this)
        return false;
    // std::exchange makes only the first claim succeed; later ones get false.
    return !std::exchange(m_startClaimed, true);
}

bool NSOperation::isStartClaimed() const
{
    std::lock_guard lock(m_lock);
    return m_startClaimed;
}

bool NSOperation::takeIntoQueue()
{
    // Asked without the lock: an operation may answer from state of its
    // own, under locks of its own.
    if (isExecuting() || isFinished())
        return false;
    std::lock_guard lock(m_lock);
    // Once a start is claimed, no queue may take the operation; of two queues adding it, only the
    // first gets true.
    if (m_startClaimed)
        return false;
    return !std::exchange(m_inQueue, true);
}

void NSOperation::startFromItsQueue()
{
    // Restores the outer value afterwards, so a queued operation started inside another one's work
    // on this thread leaves the right one set.
    const NSOperation* outer = std::exchange(operationStartedByItsQueue, this);
    start();
    operationStartedByItsQueue = outer;
}

bool NSOperation::isReady() const
{
    // dependencies() copies the list under the lock; each dependency is asked with the lock
    // released.
    for (const auto& dependency : dependencies())
        if (!dependency->isFinished())
            return false;
    return true;
}

void NSOperation::addDependency(NSOperation& operation)
{
    std::lock_guard lock(m_lock);
    // Adding itself or a duplicate is ignored. Unlike removal, adding tells no observer.
    if (&operation != this && std::find(m_dependencies.begin(), m_dependencies.end(), &operation) == m_dependencies.end())
        m_dependencies.emplace_back(operation);
}

void NSOperation::removeDependency(NSOperation& operation)
{
    {
        std::lock_guard lock(m_lock);
        std::erase(m_dependencies, &operation);
    }
    // Removal may leave every remaining dependency finished, so observers such as queues check
    // again.
    didChangeState();
}

std::vector<Ref<NSOperation>> NSOperation::dependencies() const
{
    std::lock_guard lock(m_lock);
    return m_dependencies;
}

NSOperationQueuePriority NSOperation::queuePriority() const
{
    std::lock_guard lock(m_lock);
    return m_priority;
}

void NSOperation::setQueuePriority(NSOperationQueuePriority priority)
{
    std::lock_guard lock(m_lock);
    m_priority = priority;
}

void NSOperation::addStateObserver(Object& owner, std::function<void(Object&)> observer)
{
    std::lock_guard lock(m_lock);
    // Entries whose owner is gone are dropped whenever one is added, so the list does not grow
    // with dead owners.
    std::erase_if(m_observers, [](const Observer& entry) { return !entry.owner; });
    m_observers.push_back({ WeakPtr<Object>(owner), std::move(observer) });
}

void NSOperation::didChangeState()
{
    // The owners are locked into strong references and called after the lock is released, so a
    // callback can change this operation's state again without deadlock.
    std::vector<std::pair<RefPtr<Object>, std::function<void(Object&)>>> callbacks;
    {
        std::lock_guard lock(m_lock);
        for (const auto& observer : m_observers)
            if (auto owner = observer.owner.lock())
                callbacks.emplace_back(owner, observer.callback);
    }
    for (auto& [owner, callback] : callbacks)
        callback(*owner);
}

} // namespace qv
