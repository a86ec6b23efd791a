/*
 * Tests a network queue running HTTP requests against loopback servers, pumping the main run loop
 * until the queue's delegate hears the end. Each test sets its delegate selectors before go(),
 * adds requests, then checks the callback counts recorded and the queue's byte totals. The cases
 * cover a concurrency limit with accurate progress, cancelling the rest after a failure, and one
 * request taken out of a group that goes on.
 */
#include "http/QNNamedException.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace qv;
using namespace qv::testing;

namespace {

// Counts each kind of callback; failureCodes keeps error codes in the order the failures were
// told, so front() is the first failure.
class QueueDelegate : public QNNetworkQueueDelegate {
public:
    int started = 0, finished = 0, failed = 0, queueEnds = 0;
    std::vector<int> failureCodes;
    void requestStarted(QNHTTPRequest&) override { ++started; }
    void requestFinished(QNHTTPRequest&) override { ++finished; }
    void requestFailed(QNHTTPRequest& request) override
    {
        ++failed;
        // Stored as int so it compares directly with the error-type constants.
        failureCodes.push_back(static_cast<int>(request.error()->code()));
    }
    void queueFinished(QNNetworkQueue&) override { ++queueEnds; }
};

// Keeps every fraction shown, so back() is the last and the maximum can be checked.
class Progress : public QNProgressDelegate {
public:
    std::vector<float> values;
    bool respondsToSetProgress() const override { return true; }
    void setProgress(float value) override { values.push_back(value); }
};

using QNNetworkQueueTest = LoopbackRequestTest;

} // namespace

TEST_F(QNNetworkQueueTest, AHundredRequestsFourAtATimeWithProgressThatAddsUp)
{
    // 20000 bytes each over 100 requests makes the expected totals 100 * 20000 = 2,000,000.
    s_nginx->addFile("/item.bin", fileBytes(20000));
    auto queue = QNNetworkQueue::queue();
    QueueDelegate delegate;
    Progress progress;
    queue->setDelegate(&delegate);
    queue->setRequestDidStartSelector(&QNHTTPRequestDelegate::requestStarted);
    queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
    queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
    queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
    // With accurate progress each GET gets a HEAD for its size, which is why 100 requests give 200
    // operations below.
    queue->setShowAccurateProgress(true);
    queue->setDownloadProgressDelegate(&progress);
    // Log position before this group, so only its 200 entries are read afterwards.
    const size_t before = s_nginx->loggedRequests().size();
    for (int i = 0; i < 100; ++i)
        queue->addOperation(request(s_nginx->url("/item.bin")));
    EXPECT_EQ(queue->requestsCount(), 100);
    EXPECT_EQ(queue->operationCount(), 200u) << "each GET with its HEAD request";
    queue->go();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.queueEnds == 1; }, 60));
    // Runs callbacks still queued after the end, so the counts below are final.
    drainMainLoop();
    EXPECT_EQ(delegate.started, 100);
    EXPECT_EQ(delegate.finished, 100);
    EXPECT_EQ(delegate.failed, 0);
    EXPECT_EQ(queue->totalBytesToDownload(), 100u * 20000u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 100u * 20000u);
    ASSERT_FALSE(progress.values.empty());
    EXPECT_FLOAT_EQ(progress.values.back(), 1.0f);
    // Never more than four of the group at the server at once: nginx saw
    // at most four connections for them.
    auto logged = s_nginx->loggedRequests(before + 200);
    // Distinct connection ids across this group's logged requests.
    std::set<long> connections;
    for (size_t i = before; i < logged.size(); ++i)
        connections.insert(logged[i].connection);
    EXPECT_LE(connections.size(), 4u);

    // A plain block operation is not a request, and the queue refuses it with a named exception.
    EXPECT_THROW(queue->addOperation(NSOperation::operationWithBlock([] { })), QNNamedException);
}

TEST_F(QNNetworkQueueTest, AFailureCancelsTheRestWhichReportTheirCancellation)
{
    LoopbackHTTPServer server(m_serverFiles.path());
    auto queue = QNNetworkQueue::queue();
    QueueDelegate delegate;
    queue->setDelegate(&delegate);
    queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
    queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
    queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
    // One at a time, so the first request fails before any hanging one is answered; with
    // cancel-on-failure left at its default, the five others are cancelled: 1 + 5 = 6 failures,
    // the first a connection failure.
    queue->setMaxConcurrentOperationCount(1);
    // Nothing listens on the closed port, so the connection fails.
    queue->addOperation(request("http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/"));
    for (int i = 0; i < 5; ++i)
        queue->addOperation(request(server.url("/_/hang")));
    queue->go();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate.queueEnds == 1; }, 60));
    drainMainLoop();
    EXPECT_EQ(delegate.failed, 6);
    EXPECT_EQ(delegate.finished, 0);
    EXPECT_EQ(queue->requestsCount(), 0);
    EXPECT_EQ(delegate.failureCodes.front(), QNConnectionFailureErrorType);
    EXPECT_EQ(std::count(delegate.failureCodes.begin(), delegate.failureCodes.end(), QNRequestCancelledErrorType), 5);
    // The cancelled requests still start, to end themselves, after their
    // failures were told; they all leave the queue.
    EXPECT_TRUE(runMainLoopUntil([&] { return queue->operationCount() == 0; }, 60));
}

TEST_F(QNNetworkQueueTest, ARequestTakenOutOfAGroupThatGoesOnGivesBackItsShare)
{
    // A request cancelled, or cleared and cancelled, while the rest of its
    // group goes on leaves the group's totals: the group's bars end full
    // with what the others brought, and the group's end is told once,
    // when the last request is counted off.
    const std::string answer = fileBytes(20000);
    s_nginx->addFile("/done.bin", answer);
    struct Case {
        const char* name;
        // True picks clearDelegatesAndCancel, which silences the request, so its failure is never
        // told (0 rather than 1).
        bool clearsDelegates;
        int failuresTold;
    };
    const Case cases[] = {
        { "cancelled", false, 1 },
        { "cleared and cancelled", true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The HEAD of the request taken out tells its size; its GET never
        // gets an answer.
        ScriptedHTTPServer server({ ScriptedHTTPServer::Reply(200, {}, fileBytes(30000)), ScriptedHTTPServer::Reply::never() });
        auto queue = QNNetworkQueue::queue();
        QueueDelegate delegate;
        Progress downloads;
        queue->setDelegate(&delegate);
        queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
        queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
        queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
        // Off, so the taken-out request's failure does not cancel the rest of the group.
        queue->setShouldCancelAllRequestsOnFailure(false);
        queue->setShowAccurateProgress(true);
        queue->setDownloadProgressDelegate(&downloads);
        auto done = request(s_nginx->url("/done.bin"));
        auto takenOut = request(server.url("/never"));
        // Declared after the locals its callbacks use, so it silences them before those locals
        // end.
        RequestsSilencedAtEnd silenced { done, takenOut };
        queue->addOperation(done);
        queue->addOperation(takenOut);
        queue->go();
        // Both requests have reached the server before waiting for the finished one.
        ASSERT_TRUE(server.nextRequest()) << "the HEAD";
        ASSERT_TRUE(server.nextRequest()) << "the GET";
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finished == 1; }));
        drainMainLoop();
        // With 30000 bytes still counted in the total, 20000 of 50000 is 0.4.
        EXPECT_LT(downloads.values.back(), 1.0f) << "not full while a request of the group is left";
        if (c.clearsDelegates)
            takenOut->clearDelegatesAndCancel();
        else
            takenOut->cancel();
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.queueEnds == 1 && takenOut->isFinished(); }));
        drainMainLoop();
        EXPECT_EQ(delegate.failed, c.failuresTold);
        EXPECT_EQ(queue->requestsCount(), 0);
        // The taken-out request's 30000 bytes left the totals, leaving only the 20000 that
        // arrived.
        EXPECT_EQ(queue->totalBytesToDownload(), answer.size());
        EXPECT_EQ(queue->bytesDownloadedSoFar(), answer.size());
        EXPECT_EQ(downloads.values.back(), 1.0f);
        // Progress never went past full along the way.
        EXPECT_LE(*std::max_element(downloads.values.begin(), downloads.values.end()), 1.0f);
    }
}
