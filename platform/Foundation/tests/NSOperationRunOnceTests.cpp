// An operation runs once: a queue takes it only when it is in no queue yet
// and neither executing nor finished, and an operation a queue holds is
// started by that queue alone.
#include "platform/Foundation/NSOperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qv;

namespace {

// A concurrent operation that is executing from its start until the test
// ends it.
class LongOperation : public NSOperation {
public:
    bool isConcurrent() const override { return true; }
    bool isExecuting() const override { return m_executing; }
    bool isFinished() const override { return m_finished; }
    void start() override
    {
        if (!isStartAllowed())
            return;
        ++starts;
        m_executing = true;
        didChangeState();
    }
    void end()
    {
        m_executing = false;
        m_finished = true;
        didChangeState();
    }
    std::atomic<int> starts { 0 };

private:
    std::atomic<bool> m_executing { false }, m_finished { false };
};

// Waits (bounded) until the queue holds no operation.
bool emptiesSoon(const NSOperationQueue& queue)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (queue.operationCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(NSOperationQueueTest, AnOperationRunsOnceAndOnlyItsQueueStartsIt)
{
    std::atomic<int> runs { 0 };
    auto queue = NSOperationQueue::create();
    auto other = NSOperationQueue::create();
    queue->setSuspended(true);
    auto operation = NSOperation::operationWithBlock([&] { ++runs; });
    EXPECT_TRUE(queue->addOperation(operation));
    EXPECT_TRUE(operation->isInQueue());
    EXPECT_FALSE(queue->addOperation(operation)) << "taken twice by its queue";
    EXPECT_FALSE(other->addOperation(operation)) << "taken by a second queue";
    operation->start();
    EXPECT_EQ(runs, 0) << "started by someone other than its queue";
    EXPECT_FALSE(operation->isFinished());
    queue->setSuspended(false);
    EXPECT_TRUE(emptiesSoon(*queue)) << "the queue never let its operation go";
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(operation->isFinished());
    operation->start();
    EXPECT_FALSE(other->addOperation(operation)) << "a finished operation taken";
    EXPECT_TRUE(emptiesSoon(*other));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(other->operationCount(), 0u);

    // Started by hand, an operation is its starter's: no queue takes it
    // while it executes, nor once it has finished.
    auto running = makeRef<LongOperation>();
    running->start();
    EXPECT_FALSE(queue->addOperation(running)) << "an executing operation taken";
    running->end();
    EXPECT_FALSE(queue->addOperation(running)) << "a finished operation taken";
    EXPECT_EQ(running->starts, 1);
    EXPECT_EQ(queue->operationCount(), 0u);
}
