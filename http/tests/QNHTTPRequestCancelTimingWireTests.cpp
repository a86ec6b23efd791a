// A cancel is decided when it is called, and a request runs once, whenever
// the call comes. Each event (a cancel, a clear-and-cancel, the queue's
// cancel and reset, a second start) is fired at moments spread over a
// request's life (before its start, as it connects, while it waits for its
// answer, at the answer's head, half way through its body, at its end),
// from the main thread and from another, run after run with the moment
// shifted a little each time. Whatever the moment: nothing goes to the
// network for a request after its cancel returned (each connection the
// request opened, and each request the server took, against when the call
// returned), every end is told once, a queue counts every request off and
// tells its end, and every request ends finished.
#include "http/QNHTTPRequest.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/SteppedHTTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;
using Step = SteppedHTTPServer::Step;

// Long enough that half of it is a moment of its own on the wire.
constexpr size_t answerLength = 64 * 1024;
// Every wait for a state is bounded by this, in seconds.
constexpr double patience = 30;

// How the requests of a run go.
enum class Road {
    Group, // three POSTs in a network queue that runs one at a time
    Alone, // a GET started asynchronously
    Synchronous, // a GET run synchronously on a thread of its own
};

enum class Event {
    Cancel, // cancel (each request of a group in turn)
    ClearAndCancel, // clearDelegatesAndCancel (each in turn)
    QueueCancel, // the group's queue's cancelAllOperations
    QueueReset, // the group's queue's reset
    StartAgain, // every start there is, once more: each does nothing
    // A login, a give-up and a redirect's confirmation nobody asked for
    // (they read where the request runs as it starts): none is heard.
    UnaskedAnswers,
};

enum class From { MainThread, OtherThread };

// The moments of a request's life the event is fired at (for a group, of
// its first request's). Before the end, the server holds the answer until
// the event has returned: the request cannot have ended before it.
enum class Moment {
    BeforeStart, // queued in a queue not yet going, or not started at all
    Connecting, // right after the start, without waiting
    Waiting, // the server has taken the request
    Head, // the answer's head has gone out
    HalfBody, // half its body has gone out
    End, // all of it has gone out
};
constexpr Moment moments[] = { Moment::BeforeStart, Moment::Connecting, Moment::Waiting, Moment::Head, Moment::HalfBody, Moment::End };

struct Cell {
    Road road;
    Event event;
    From from;
};

const char* roadName(Road road)
{
    static const char* const names[] = { "Group", "Alone", "Synchronous" };
    return names[static_cast<int>(road)];
}

const char* eventName(Event event)
{
    static const char* const names[] = { "Cancel", "ClearAndCancel", "QueueCancel", "QueueReset", "StartAgain", "UnaskedAnswers" };
    return names[static_cast<int>(event)];
}

const char* momentName(Moment moment)
{
    static const char* const names[] = { "before its start", "connecting", "waiting for its answer", "at the answer's head", "half way through the body",
        "at its end" };
    return names[static_cast<int>(moment)];
}

bool cancels(Event event)
{
    return event != Event::StartAgain && event != Event::UnaskedAnswers;
}

// Where the server holds the first request's answer until the event has
// returned; none where nothing needs holding (a second start before the
// start may be the one that runs it, synchronously, on the thread firing
// it).
std::optional<Step> stopFor(Moment moment, Event event)
{
    switch (moment) {
    case Moment::BeforeStart:
    case Moment::Connecting:
        if (!cancels(event))
            return std::nullopt;
        return Step::Taken;
    case Moment::Waiting:
        return Step::Taken;
    case Moment::Head:
        return Step::HeadSent;
    case Moment::HalfBody:
        return Step::HalfBodySent;
    case Moment::End:
        return Step::AllSent;
    }
    return std::nullopt;
}

// Runs of each moment of a cell: a few in the test suite, where each cell's
// moments are shifted a little from run to run; more by asking
// (QV_CANCEL_SWEEP_RUNS), to measure how often a fault shows on a loaded
// machine.
int runsAsked()
{
    const char* asked = std::getenv("QV_CANCEL_SWEEP_RUNS");
    return asked ? std::max(0, std::atoi(asked)) : 0;
}

int runsPerMoment()
{
    return runsAsked() ? runsAsked() : 2;
}

// A cell that fails run after run stops early; when more runs were asked
// for, to count how often a fault shows, it goes on to the end.
size_t failedRunsBeforeStopping()
{
    return runsAsked() ? std::numeric_limits<size_t>::max() : 10;
}

// When each host's requests were handed to the network: the transport asks
// for the address of a request's host as it opens its connection, on the
// thread that opens it. Hosts of the sweep end in ".sweep".
class ConnectionsOpened {
public:
    std::optional<std::string> resolve(const std::string& host)
    {
        if (!host.ends_with(".sweep"))
            return std::nullopt;
        std::lock_guard lock(m_lock);
        m_opened[host].push_back(Clock::now());
        return "127.0.0.1";
    }
    std::vector<Clock::time_point> of(const std::string& host) const
    {
        std::lock_guard lock(m_lock);
        auto found = m_opened.find(host);
        return found == m_opened.end() ? std::vector<Clock::time_point>() : found->second;
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<Clock::time_point>> m_opened;
};

// A request of a run and what was seen of it.
struct Tracked {
    Tracked(Ref<QNHTTPRequest> request, std::string host) : request(std::move(request)), host(std::move(host)) {}
    Ref<QNHTTPRequest> request;
    std::string host;
    int finished = 0, failed = 0; // its blocks
    int queueFinished = 0, queueFailed = 0; // its queue's delegate
    // When the cancel of it returned; written by the firing thread before
    // it says it is done.
    std::optional<Clock::time_point> cancelReturned;
    // It could not have ended before its cancel: it ends cancelled.
    bool pinned = false;
    // Nothing had started it when it was cancelled: it never reaches the
    // network.
    bool pinnedUnstarted = false;
    // A synchronous run: whether it was finished as startSynchronous
    // returned.
    std::optional<bool> finishedAsItReturned;
};

// A queue's delegate: what it was told of each request, and its ends.
class QueueListener : public QNNetworkQueueDelegate {
public:
    std::map<const QNHTTPRequest*, Tracked*> tracked;
    int ends = 0;
    int told = 0; // of any request
    void requestFinished(QNHTTPRequest& request) override
    {
        ++told;
        if (auto found = tracked.find(&request); found != tracked.end())
            ++found->second->queueFinished;
    }
    void requestFailed(QNHTTPRequest& request) override
    {
        ++told;
        if (auto found = tracked.find(&request); found != tracked.end())
            ++found->second->queueFailed;
    }
    void queueFinished(QNNetworkQueue&) override { ++ends; }
};

// One run of a cell at one moment: its requests, queues and firing.
class SweepRun {
public:
    SweepRun(const Cell& cell, Moment moment, int run, unsigned seed, SteppedHTTPServer& server, ConnectionsOpened& opened)
        : m_cell(cell)
        , m_moment(moment)
        , m_server(server)
        , m_opened(opened)
    {
        // The first run at the moment itself, the others a little after it.
        std::mt19937 random(seed);
        m_jitter = run == 0 ? 0 : std::uniform_int_distribution<int>(0, 1500)(random);
        std::ostringstream label;
        label << roadName(cell.road) << ", " << eventName(cell.event) << " from the " << (cell.from == From::MainThread ? "main" : "other")
              << " thread " << momentName(moment) << ", run " << run << " (seed " << seed << ", " << m_jitter << " µs late)";
        m_label = label.str();
        m_id = "s" + std::to_string(seed);
        const int count = cell.road == Road::Group ? 3 : 1;
        for (int index = 1; index <= count; ++index)
            m_requests.push_back(makeRequest(index));
        m_other = QNNetworkQueue::queue();
        m_other->setDelegate(&m_otherListener);
        m_other->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
        m_other->go();
        if (cell.road == Road::Group) {
            m_queue = QNNetworkQueue::queue();
            m_queue->setMaxConcurrentOperationCount(1);
            m_queue->setShowAccurateProgress(run % 2 == 1);
            m_queue->setDelegate(&m_listener);
            m_queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
            m_queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
            m_queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
            for (auto& tracked : m_requests) {
                m_listener.tracked.emplace(tracked->request.ptr(), tracked.get());
                m_queue->addOperation(tracked->request);
            }
        }
        markPinned();
    }

    ~SweepRun()
    {
        // Its blocks use this run's records: silenced, whatever became of it.
        for (auto& tracked : m_requests)
            tracked->request->clearDelegatesAndCancel();
        if (m_synchronous.joinable())
            m_synchronous.join();
    }

    const std::string& label() const { return m_label; }

    void fire()
    {
        if (auto step = stopFor(m_moment, m_cell.event))
            m_server.stopAt(pathOf(1), *step);
        const bool waitsForServer = m_moment >= Moment::Waiting;
        auto event = [this] {
            if (m_jitter)
                std::this_thread::sleep_for(std::chrono::microseconds(m_jitter));
            fireEvent();
        };
        if (m_cell.from == From::MainThread) {
            if (m_moment == Moment::BeforeStart) {
                event();
                start();
            } else {
                start();
                if (waitsForServer) {
                    EXPECT_TRUE(runMainLoopUntil([&] { return m_server.isStopped(); }, patience)) << m_label << ": the server never got there";
                }
                event();
            }
            m_server.goOn();
            return;
        }
        std::atomic<bool> started { false }, done { false };
        std::thread firing([&] {
            if (m_moment == Moment::Connecting) {
                while (!started)
                    std::this_thread::yield();
            } else if (waitsForServer) {
                EXPECT_TRUE(m_server.waitUntilStopped(std::chrono::seconds(static_cast<int>(patience)))) << m_label << ": the server never got there";
            }
            event();
            m_server.goOn();
            done = true;
        });
        if (m_moment == Moment::BeforeStart) {
            firing.join();
            start();
            return;
        }
        start();
        started = true;
        EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, patience)) << m_label << ": the event never came";
        firing.join();
    }

    // Waits (bounded) for every request to end, be told and leave its
    // queue.
    void waitForTheEnd()
    {
        // A reset queue is suspended: resumed, whatever it holds may run
        // now, and nothing of it may go out.
        if (m_queue && m_queue->isSuspended())
            m_queue->go();
        const int least = m_cell.event == Event::ClearAndCancel ? 0 : 1;
        const bool ended = runMainLoopUntil([&] {
            for (const auto& tracked : m_requests)
                if (tracked->finished + tracked->failed < least)
                    return false;
            if (m_queue && m_queue->operationCount() > 0)
                return false;
            return !m_synchronousRunning;
        }, patience);
        EXPECT_TRUE(ended) << m_label << ": the run did not end";
        // Told, or run, or let go by its queue: a request that is not
        // finished a moment later stays so.
        runMainLoopUntil([&] {
            return std::all_of(m_requests.begin(), m_requests.end(), [](const auto& tracked) { return tracked->request->isFinished(); });
        }, 5);
        drainMainLoop();
    }

    void check(const std::vector<SteppedHTTPServer::Request>& taken) const
    {
        const Event event = m_cell.event;
        for (const auto& tracked : m_requests) {
            const std::string about = m_label + ", request " + tracked->host;
            const QNHTTPRequest& request = *tracked->request;
            const auto opened = m_opened.of(tracked->host);
            const auto reached = std::count_if(taken.begin(), taken.end(), [&](const auto& got) { return got.host == tracked->host; });
            EXPECT_TRUE(request.isFinished()) << about << ": not finished";
            EXPECT_LE(static_cast<size_t>(reached), opened.size()) << about << ": the server took more than the request sent";
            const int told = tracked->finished + tracked->failed;
            if (tracked->finishedAsItReturned) {
                EXPECT_TRUE(*tracked->finishedAsItReturned) << about << ": not finished as startSynchronous returned";
            }
            if (!cancels(event)) {
                // Run once, whatever started it again, and nowhere else.
                EXPECT_TRUE(m_opened.of(elsewhere()).empty()) << about << ": followed a redirect nobody asked it to";
                EXPECT_EQ(reached, 1) << about << ": the server took it " << reached << " times";
                EXPECT_EQ(tracked->finished, 1) << about;
                EXPECT_EQ(tracked->failed, 0) << about;
                if (m_queue) {
                    EXPECT_EQ(tracked->queueFinished + tracked->queueFailed, 1) << about << ": its queue's delegate";
                }
                continue;
            }
            // Nothing went to the network after the cancel returned.
            EXPECT_TRUE(tracked->cancelReturned) << about << ": its cancel was not called";
            if (tracked->cancelReturned) {
                for (const auto& when : opened) {
                    EXPECT_LE(when, *tracked->cancelReturned) << about << ": a connection opened "
                        << std::chrono::duration<double, std::milli>(when - *tracked->cancelReturned).count() << " ms after the cancel returned";
                }
                // What the server took after the cancel returned was on
                // its way before.
                const bool openedBefore = std::any_of(opened.begin(), opened.end(), [&](const auto& when) { return when <= *tracked->cancelReturned; });
                for (const auto& got : taken) {
                    if (got.host == tracked->host && got.taken > *tracked->cancelReturned && !openedBefore) {
                        ADD_FAILURE() << about << ": " << got.method << " " << got.path << " reached the server "
                            << std::chrono::duration<double, std::milli>(got.taken - *tracked->cancelReturned).count() << " ms after the cancel returned";
                    }
                }
            }
            if (tracked->pinnedUnstarted) {
                EXPECT_TRUE(opened.empty()) << about << ": cancelled before it started, it went to the network";
                EXPECT_EQ(reached, 0) << about << ": cancelled before it started, it reached the server";
            }
            // Told once: cancelled, or, where it may have ended before
            // the cancel, a success.
            const RefPtr<NSError> error = request.error();
            if (tracked->pinned) {
                EXPECT_TRUE(error && error->code() == QNRequestCancelledErrorType) << about << ": not cancelled"
                                                                                   << (error ? ": " + error->description() : std::string());
            } else if (error) {
                EXPECT_EQ(error->code(), QNRequestCancelledErrorType) << about << ": " << error->description();
            }
            if (event == Event::ClearAndCancel) {
                EXPECT_LE(told, 1) << about;
                if (tracked->pinned) {
                    EXPECT_EQ(told, 0) << about << ": told after it was cleared";
                }
            } else {
                EXPECT_EQ(told, 1) << about << ": told " << told << " times";
                EXPECT_EQ(error ? tracked->failed : tracked->finished, 1) << about << ": told another end than it had";
            }
            if (m_queue) {
                const int queueTold = tracked->queueFinished + tracked->queueFailed;
                if (event == Event::Cancel || event == Event::QueueCancel) {
                    EXPECT_EQ(queueTold, 1) << about << ": its queue's delegate was told " << queueTold << " times";
                } else {
                    EXPECT_LE(queueTold, 1) << about;
                }
            }
        }
        if (m_queue) {
            EXPECT_EQ(m_queue->requestsCount(), 0) << m_label;
            EXPECT_EQ(m_listener.ends, event == Event::QueueReset ? 0 : 1) << m_label << ": the queue's end";
        }
        // The queue that was given requests it could not run counts none.
        EXPECT_EQ(m_other->requestsCount(), 0) << m_label;
        EXPECT_EQ(m_other->operationCount(), 0u) << m_label;
        EXPECT_EQ(m_otherListener.ends, 0) << m_label;
    }

private:
    std::string pathOf(int index) const { return "/" + m_id + "/" + std::to_string(index); }
    std::string elsewhere() const { return "elsewhere." + m_id + ".sweep"; }

    std::unique_ptr<Tracked> makeRequest(int index)
    {
        const std::string host = "r" + std::to_string(index) + "." + m_id + ".sweep";
        auto tracked = std::make_unique<Tracked>(
            QNHTTPRequest::requestWithURL(NSURL::URLWithString("http://" + host + ":" + std::to_string(m_server.port()) + pathOf(index))), host);
        QNHTTPRequest& request = tracked->request;
        request.setTimeOutSeconds(patience);
        if (m_cell.road == Road::Group) {
            request.setRequestMethod("POST");
            request.appendPostData("entry=" + std::to_string(index));
        }
        Tracked* record = tracked.get();
        request.setCompletionBlock([record] { ++record->finished; });
        request.setFailedBlock([record] { ++record->failed; });
        return tracked;
    }

    void markPinned()
    {
        if (!cancels(m_cell.event) || m_moment == Moment::End)
            return;
        for (size_t index = 0; index < m_requests.size(); ++index) {
            Tracked& tracked = *m_requests[index];
            // The first is held at the server until the event returned; the
            // others of a group wait behind it until it ends, unless a
            // cancel of the one before frees their place first.
            const bool groupCancel = m_cell.event == Event::QueueCancel || m_cell.event == Event::QueueReset;
            tracked.pinnedUnstarted = m_moment == Moment::BeforeStart || (index > 0 && groupCancel);
            tracked.pinned = index == 0 || tracked.pinnedUnstarted;
        }
    }

    void start()
    {
        switch (m_cell.road) {
        case Road::Group:
            m_queue->go();
            break;
        case Road::Alone:
            m_requests.front()->request->startAsynchronous();
            break;
        case Road::Synchronous: {
            m_synchronousRunning = true;
            Tracked* tracked = m_requests.front().get();
            m_synchronous = std::thread([this, tracked] {
                tracked->request->startSynchronous();
                // Unless a second start ran it elsewhere.
                if (m_cell.event != Event::StartAgain)
                    tracked->finishedAsItReturned = tracked->request->isFinished();
                m_synchronousRunning = false;
            });
            break;
        }
        }
    }

    void fireEvent()
    {
        switch (m_cell.event) {
        case Event::Cancel:
            for (auto& tracked : m_requests) {
                tracked->request->cancel();
                tracked->cancelReturned = Clock::now();
            }
            break;
        case Event::ClearAndCancel:
            for (auto& tracked : m_requests) {
                tracked->request->clearDelegatesAndCancel();
                tracked->cancelReturned = Clock::now();
            }
            break;
        case Event::QueueCancel:
        case Event::QueueReset: {
            if (m_cell.event == Event::QueueCancel)
                m_queue->cancelAllOperations();
            else
                m_queue->reset();
            const auto returned = Clock::now();
            for (auto& tracked : m_requests)
                tracked->cancelReturned = returned;
            break;
        }
        case Event::StartAgain:
            for (auto& tracked : m_requests) {
                QNHTTPRequest& request = tracked->request;
                request.startAsynchronous();
                request.start();
                if (m_queue)
                    m_queue->addOperation(request);
                m_other->addOperation(request);
                request.startSynchronous();
            }
            break;
        case Event::UnaskedAnswers:
            for (auto& tracked : m_requests) {
                QNHTTPRequest& request = tracked->request;
                request.redirectToURL(NSURL::URLWithString("http://" + elsewhere() + ":" + std::to_string(m_server.port()) + "/moved"));
                request.retryUsingSuppliedCredentials();
                request.cancelAuthentication();
            }
            break;
        }
    }

    const Cell m_cell;
    const Moment m_moment;
    SteppedHTTPServer& m_server;
    ConnectionsOpened& m_opened;
    int m_jitter = 0; // microseconds between the moment and the event
    std::string m_label;
    std::string m_id;
    std::vector<std::unique_ptr<Tracked>> m_requests;
    RefPtr<QNNetworkQueue> m_queue;
    QueueListener m_listener;
    // A queue given the requests again, which runs none of them.
    RefPtr<QNNetworkQueue> m_other;
    QueueListener m_otherListener;
    std::thread m_synchronous;
    std::atomic<bool> m_synchronousRunning { false };
};

// The sweep's server, its record of connections, and a device root. The
// server is shared by every test of the program that uses this fixture.
class CancelTimingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new SteppedHTTPServer(answerLength); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_server->port());
        setHostResolverForTesting([this](const std::string& host) { return m_opened.resolve(host); });
    }
    void TearDown() override
    {
        drainMainLoop();
        setHostResolverForTesting(nullptr);
    }

    static inline SteppedHTTPServer* s_server = nullptr;
    ConnectionsOpened m_opened;
    TemporaryDeviceRoot m_root;
    ScopedEnvironment m_noHTTPProxy { "http_proxy", std::nullopt }, m_noAllProxy { "all_proxy", std::nullopt },
        m_noHTTPProxyUpper { "HTTP_PROXY", std::nullopt }, m_noAllProxyUpper { "ALL_PROXY", std::nullopt };
};

class QNHTTPRequestCancelTimingTest : public CancelTimingTest, public ::testing::WithParamInterface<Cell> { };

const Cell cells[] = {
    { Road::Group, Event::Cancel, From::MainThread },
    { Road::Group, Event::Cancel, From::OtherThread },
    { Road::Group, Event::ClearAndCancel, From::MainThread },
    { Road::Group, Event::ClearAndCancel, From::OtherThread },
    { Road::Group, Event::QueueCancel, From::MainThread },
    { Road::Group, Event::QueueCancel, From::OtherThread },
    { Road::Group, Event::QueueReset, From::MainThread },
    { Road::Group, Event::QueueReset, From::OtherThread },
    { Road::Group, Event::StartAgain, From::MainThread },
    { Road::Group, Event::StartAgain, From::OtherThread },
    { Road::Alone, Event::Cancel, From::MainThread },
    { Road::Alone, Event::Cancel, From::OtherThread },
    { Road::Alone, Event::ClearAndCancel, From::MainThread },
    { Road::Alone, Event::ClearAndCancel, From::OtherThread },
    { Road::Alone, Event::StartAgain, From::MainThread },
    { Road::Alone, Event::StartAgain, From::OtherThread },
    { Road::Alone, Event::UnaskedAnswers, From::MainThread },
    { Road::Alone, Event::UnaskedAnswers, From::OtherThread },
    { Road::Synchronous, Event::Cancel, From::MainThread },
    { Road::Synchronous, Event::Cancel, From::OtherThread },
    { Road::Synchronous, Event::ClearAndCancel, From::MainThread },
    { Road::Synchronous, Event::ClearAndCancel, From::OtherThread },
    { Road::Synchronous, Event::StartAgain, From::MainThread },
    { Road::Synchronous, Event::StartAgain, From::OtherThread },
    { Road::Synchronous, Event::UnaskedAnswers, From::MainThread },
    { Road::Synchronous, Event::UnaskedAnswers, From::OtherThread },
};

} // namespace

TEST_P(QNHTTPRequestCancelTimingTest, AnEventAtAnyMomentOfARequestsLife)
{
    const Cell& cell = GetParam();
    const int runs = runsPerMoment();
    std::vector<std::unique_ptr<SweepRun>> done;
    // Each run goes on after another failed, so that how often a fault
    // shows can be counted.
    auto failures = [] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
    std::vector<std::string> failed;
    int total = 0;
    const auto index = std::find_if(std::begin(cells), std::end(cells), [&](const Cell& each) {
        return each.road == cell.road && each.event == cell.event && each.from == cell.from;
    }) - std::begin(cells);
    unsigned seed = static_cast<unsigned>(index) * 1000;
    for (Moment moment : moments) {
        for (int run = 0; run < runs; ++run) {
            const int before = failures();
            auto sweep = std::make_unique<SweepRun>(cell, moment, run, ++seed, *s_server, m_opened);
            sweep->fire();
            sweep->waitForTheEnd();
            sweep->check(s_server->requests());
            ++total;
            if (failures() != before)
                failed.push_back(sweep->label());
            done.push_back(std::move(sweep));
            if (failed.size() >= failedRunsBeforeStopping())
                break;
        }
        if (failed.size() >= failedRunsBeforeStopping())
            break;
    }
    // What would come late (a second end, a request sent again) has had
    // time to come: every run is as it was.
    runMainLoopUntil([] { return false; }, 0.2);
    const auto taken = s_server->requests();
    for (const auto& sweep : done)
        sweep->check(taken);
    if (!failed.empty()) {
        std::ostringstream runs;
        for (const auto& label : failed)
            runs << "\n  " << label;
        ADD_FAILURE() << failed.size() << " of " << total << " runs failed:" << runs.str();
    }
}

INSTANTIATE_TEST_SUITE_P(EventsAtEveryMoment, QNHTTPRequestCancelTimingTest, ::testing::ValuesIn(cells),
    [](const ::testing::TestParamInfo<Cell>& info) {
        return std::string(roadName(info.param.road)) + "_" + eventName(info.param.event) + "_" + (info.param.from == From::MainThread ? "FromMainThread" : "FromOtherThread");
    });

namespace {

// Where a request cancelled before it was started is given.
enum class Destination {
    QueueBeforeGo, // a network queue not yet going
    RunningQueue, // a network queue that runs already
    CountingQueueBeforeGo, // the same, counting bytes (a GET gets a HEAD request first)
    CountingRunningQueue,
    SharedQueue, // startAsynchronous
};

const char* destinationName(Destination destination)
{
    static const char* const names[] = { "a queue not yet going", "a running queue", "a queue counting bytes, not yet going",
        "a running queue counting bytes", "the shared queue" };
    return names[static_cast<int>(destination)];
}

// A request of one of the tables below, with what it was told.
struct Recorded {
    explicit Recorded(Ref<QNHTTPRequest> request) : request(std::move(request)) {}
    Ref<QNHTTPRequest> request;
    int finished = 0, failed = 0;
};

Ref<QNHTTPRequest> requestFor(const SteppedHTTPServer& server, const std::string& host, const std::string& path)
{
    auto request = QNHTTPRequest::requestWithURL(NSURL::URLWithString("http://" + host + ":" + std::to_string(server.port()) + path));
    request->setTimeOutSeconds(patience);
    return request;
}

std::unique_ptr<Recorded> record(Ref<QNHTTPRequest> request)
{
    auto recorded = std::make_unique<Recorded>(std::move(request));
    Recorded* told = recorded.get();
    recorded->request->setCompletionBlock([told] { ++told->finished; });
    recorded->request->setFailedBlock([told] { ++told->failed; });
    return recorded;
}

long takenFor(const std::vector<SteppedHTTPServer::Request>& taken, const std::string& host)
{
    return std::count_if(taken.begin(), taken.end(), [&](const auto& request) { return request.host == host; });
}

} // namespace

using QNHTTPRequestRunOnceTest = CancelTimingTest;

// Four requests cancelled (or cleared and cancelled) before anything started
// them, then given to a queue, and a fresh request after them: each keeps
// its error and is told nothing more, sends nothing (no HEAD request
// either), finishes, is counted in and off (the queue's end told once, with
// the fresh request), and holds no place: the fresh request runs.
TEST_F(QNHTTPRequestRunOnceTest, ARequestCancelledBeforeItWasAddedOnlyEnds)
{
    const Destination destinations[] = { Destination::QueueBeforeGo, Destination::RunningQueue, Destination::CountingQueueBeforeGo,
        Destination::CountingRunningQueue, Destination::SharedQueue };
    struct Case {
        bool cleared;
        Destination destination;
        std::vector<std::unique_ptr<Recorded>> cancelled;
        std::unique_ptr<Recorded> fresh;
        RefPtr<QNNetworkQueue> queue;
        std::unique_ptr<QueueListener> listener;
        std::string id;
        std::string label;
    };
    std::vector<Case> cases;
    for (bool cleared : { false, true }) {
        for (Destination destination : destinations) {
            Case& each = cases.emplace_back();
            each.cleared = cleared;
            each.destination = destination;
            each.id = "added" + std::to_string(cases.size());
            each.label = std::string(cleared ? "cleared and cancelled" : "cancelled") + ", then given to " + destinationName(destination);
            for (int index = 0; index < 4; ++index) {
                auto recorded = record(requestFor(*s_server, "c" + std::to_string(index) + "." + each.id + ".sweep", "/" + each.id + "/cancelled"));
                if (cleared)
                    recorded->request->clearDelegatesAndCancel();
                else
                    recorded->request->cancel();
                each.cancelled.push_back(std::move(recorded));
            }
            each.fresh = record(requestFor(*s_server, "fresh." + each.id + ".sweep", "/" + each.id + "/fresh"));
            if (destination == Destination::SharedQueue) {
                for (auto& recorded : each.cancelled)
                    recorded->request->startAsynchronous();
                each.fresh->request->startAsynchronous();
                continue;
            }
            each.queue = QNNetworkQueue::queue();
            each.listener = std::make_unique<QueueListener>();
            each.queue->setDelegate(each.listener.get());
            each.queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
            each.queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
            each.queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
            each.queue->setShowAccurateProgress(destination == Destination::CountingQueueBeforeGo || destination == Destination::CountingRunningQueue);
            const bool running = destination == Destination::RunningQueue || destination == Destination::CountingRunningQueue;
            if (running)
                each.queue->go();
            for (auto& recorded : each.cancelled)
                each.queue->addOperation(recorded->request);
            each.queue->addOperation(each.fresh->request);
            if (!running)
                each.queue->go();
        }
    }
    for (const Case& each : cases) {
        EXPECT_TRUE(runMainLoopUntil([&] {
            if (!each.fresh->request->isFinished() || each.fresh->finished + each.fresh->failed == 0)
                return false;
            if (each.queue && each.listener->ends == 0)
                return false;
            return std::all_of(each.cancelled.begin(), each.cancelled.end(), [](const auto& recorded) { return recorded->request->isFinished(); });
        }, patience)) << each.label << ": did not end";
    }
    // What would come late (a HEAD request, a second end) has had time to.
    runMainLoopUntil([] { return false; }, 0.2);
    const auto taken = s_server->requests();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        for (const auto& recorded : each.cancelled) {
            const QNHTTPRequest& request = recorded->request;
            const std::string host = request.url()->host();
            EXPECT_TRUE(request.isFinished()) << host;
            ASSERT_TRUE(request.error()) << host << ": its error was lost";
            EXPECT_EQ(request.error()->code(), QNRequestCancelledErrorType) << host;
            EXPECT_EQ(recorded->finished, 0) << host;
            EXPECT_EQ(recorded->failed, each.cleared ? 0 : 1) << host;
            EXPECT_TRUE(m_opened.of(host).empty()) << host << ": went to the network";
            EXPECT_EQ(takenFor(taken, host), 0) << host << ": reached the server";
        }
        EXPECT_EQ(each.fresh->finished, 1) << "the request added after them";
        EXPECT_EQ(each.fresh->failed, 0);
        EXPECT_EQ(takenFor(taken, each.fresh->request->url()->host()), each.destination == Destination::CountingQueueBeforeGo ? 2 : 1)
            << "the request added after them (and its HEAD request when counting bytes before going)";
        if (each.queue) {
            EXPECT_EQ(each.queue->requestsCount(), 0);
            EXPECT_EQ(each.listener->ends, 1) << "the queue's end";
            EXPECT_EQ(each.listener->told, 1) << "its delegate was told of the cancelled requests";
            EXPECT_EQ(each.queue->operationCount(), 0u);
        }
    }
}

namespace {

// Where a request stands when it is started again.
enum class Stage { Queued, Running, Ended };
// Every way to start a request.
enum class Restart { StartAsynchronous, Start, StartSynchronous, AddToItsQueue, AddToAnotherQueue };

const char* stageName(Stage stage)
{
    static const char* const names[] = { "queued", "running", "ended" };
    return names[static_cast<int>(stage)];
}

const char* restartName(Restart restart)
{
    static const char* const names[] = { "startAsynchronous", "start", "startSynchronous", "addOperation to its queue", "addOperation to another queue" };
    return names[static_cast<int>(restart)];
}

} // namespace

// A request runs once: started again in any way while its queue holds it,
// while it runs, or after its end, it does nothing and tells nothing; the
// queue that was given it once more counts nothing.
TEST_F(QNHTTPRequestRunOnceTest, ARequestStartedAgainDoesNothing)
{
    int number = 0;
    for (Stage stage : { Stage::Queued, Stage::Running, Stage::Ended }) {
        for (Restart restart : { Restart::StartAsynchronous, Restart::Start, Restart::StartSynchronous, Restart::AddToItsQueue, Restart::AddToAnotherQueue }) {
            const std::string label = std::string(restartName(restart)) + " once " + stageName(stage);
            SCOPED_TRACE(label);
            const std::string id = "again" + std::to_string(++number);
            const std::string host = "r." + id + ".sweep";
            const std::string path = "/" + id + "/answer";
            Tracked tracked(requestFor(*s_server, host, path), host);
            auto recorded = record(tracked.request);
            QueueListener listener, otherListener;
            listener.tracked.emplace(tracked.request.ptr(), &tracked);
            auto queue = QNNetworkQueue::queue();
            auto other = QNNetworkQueue::queue();
            for (auto [each, told] : { std::pair { queue, &listener }, std::pair { other, &otherListener } }) {
                each->setDelegate(told);
                each->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
                each->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
                each->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
            }
            other->go();
            queue->addOperation(tracked.request);
            auto startAgain = [&] {
                switch (restart) {
                case Restart::StartAsynchronous:
                    tracked.request->startAsynchronous();
                    break;
                case Restart::Start:
                    tracked.request->start();
                    break;
                case Restart::StartSynchronous:
                    tracked.request->startSynchronous();
                    break;
                case Restart::AddToItsQueue:
                    queue->addOperation(tracked.request);
                    break;
                case Restart::AddToAnotherQueue:
                    other->addOperation(tracked.request);
                    break;
                }
            };
            switch (stage) {
            case Stage::Queued:
                startAgain();
                queue->go();
                break;
            case Stage::Running:
                s_server->stopAt(path, Step::Taken);
                queue->go();
                EXPECT_TRUE(runMainLoopUntil([&] { return s_server->isStopped(); }, patience)) << "the request did not reach the server";
                startAgain();
                s_server->goOn();
                break;
            case Stage::Ended:
                queue->go();
                EXPECT_TRUE(runMainLoopUntil([&] { return recorded->finished + recorded->failed > 0 && listener.ends > 0; }, patience)) << "it did not end";
                startAgain();
                break;
            }
            EXPECT_TRUE(runMainLoopUntil([&] {
                return tracked.request->isFinished() && recorded->finished + recorded->failed > 0 && listener.ends > 0 && queue->operationCount() == 0;
            }, patience)) << "it did not end";
            // A second run would have gone out by now.
            runMainLoopUntil([] { return false; }, 0.1);
            EXPECT_EQ(takenFor(s_server->requests(), host), 1) << "the server took it more than once";
            EXPECT_EQ(recorded->finished, 1);
            EXPECT_EQ(recorded->failed, 0);
            EXPECT_EQ(tracked.queueFinished + tracked.queueFailed, 1) << "its queue's delegate";
            EXPECT_EQ(queue->requestsCount(), 0);
            EXPECT_EQ(listener.ends, 1);
            EXPECT_EQ(other->requestsCount(), 0) << "the other queue counted it";
            EXPECT_EQ(other->operationCount(), 0u);
            EXPECT_EQ(otherListener.ends, 0) << "the other queue told an end";
            tracked.request->clearDelegatesAndCancel();
        }
    }
}

namespace {

// To whom two threads give one request at the same moment.
enum class Givers {
    OneQueue, // both to the same network queue
    AQueueEach, // each to a network queue of its own
    AQueueAndTheSharedQueue, // one to a network queue, the other starts it asynchronously
    AQueueAndAStart, // one to a network queue, the other calls its start()
};

const char* giversName(Givers givers)
{
    static const char* const names[] = { "both to one queue", "each to a queue of its own", "one to a queue, the other starting it asynchronously", "one to a queue, the other calling its start" };
    return names[static_cast<int>(givers)];
}

// A network queue of a race, with a request of its own that waits until
// the race is over: the queue's count falls to 0 once, after both.
struct RacedQueue {
    Ref<QNNetworkQueue> queue = QNNetworkQueue::queue();
    QueueListener listener;
    std::unique_ptr<Recorded> own;
};

// One run: the request given from two threads at once, the queues it was
// given to, and what they told.
struct Race {
    std::string label;
    std::unique_ptr<Tracked> contested;
    std::vector<std::unique_ptr<RacedQueue>> queues;
    Ref<NSOperation> raceOver = NSOperation::operationWithBlock([] {});
};

long takenFor(const std::vector<SteppedHTTPServer::Request>& taken, const std::string& host, const std::string& method)
{
    return std::count_if(taken.begin(), taken.end(), [&](const auto& request) { return request.host == host && request.method == method; });
}

} // namespace

// A request is taken by one queue, whoever gives it and from which thread:
// two threads give it at the same moment, to one queue, to a queue each,
// or one to a queue while the other starts it (asynchronously, or by its
// start()), in queues not yet going and going already, counting bytes and
// not, run after run. The request
// runs once (one HEAD request at the most), its end is told once, and to
// the delegate of one queue at the most; every queue counts its requests
// off, tells its end once, and lets go of them all.
TEST_F(QNHTTPRequestRunOnceTest, ARequestGivenFromTwoThreadsAtOnceRunsOnce)
{
    const int runs = runsAsked() ? runsAsked() : 8;
    int number = 0;
    for (Givers givers : { Givers::OneQueue, Givers::AQueueEach, Givers::AQueueAndTheSharedQueue, Givers::AQueueAndAStart }) {
        for (bool counting : { false, true }) {
            for (bool going : { false, true }) {
                std::vector<std::unique_ptr<Race>> races;
                for (int run = 0; run < runs; ++run) {
                    auto& race = *races.emplace_back(std::make_unique<Race>());
                    const std::string id = "race" + std::to_string(++number);
                    race.label = std::string(giversName(givers)) + (counting ? ", counting bytes" : "") + (going ? ", going" : ", not yet going")
                        + ", run " + std::to_string(run);
                    const std::string host = "r." + id + ".sweep";
                    race.contested = std::make_unique<Tracked>(requestFor(*s_server, host, "/" + id + "/contested"), host);
                    Tracked* contested = race.contested.get();
                    contested->request->setCompletionBlock([contested] { ++contested->finished; });
                    contested->request->setFailedBlock([contested] { ++contested->failed; });
                    for (int index = 0; index < (givers == Givers::AQueueEach ? 2 : 1); ++index) {
                        auto& raced = *race.queues.emplace_back(std::make_unique<RacedQueue>());
                        raced.listener.tracked.emplace(contested->request.ptr(), contested);
                        raced.queue->setDelegate(&raced.listener);
                        raced.queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
                        raced.queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
                        raced.queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
                        raced.queue->setShowAccurateProgress(counting);
                        raced.own = record(requestFor(*s_server, "own" + std::to_string(index) + "." + id + ".sweep", "/" + id + "/own"));
                        raced.own->request->addDependency(race.raceOver);
                        raced.queue->addOperation(raced.own->request);
                        if (going)
                            raced.queue->go();
                    }
                    std::atomic<int> ready { 0 };
                    std::atomic<bool> fire { false };
                    auto give = [&](size_t giver) {
                        ++ready;
                        while (!fire)
                            std::this_thread::yield();
                        if (givers == Givers::AQueueAndTheSharedQueue && giver == 1)
                            contested->request->startAsynchronous();
                        else if (givers == Givers::AQueueAndAStart && giver == 1)
                            contested->request->start();
                        else
                            race.queues[std::min(giver, race.queues.size() - 1)]->queue->addOperation(contested->request);
                    };
                    std::thread first(give, 0), second(give, 1);
                    while (ready < 2)
                        std::this_thread::yield();
                    fire = true;
                    first.join();
                    second.join();
                    for (auto& raced : race.queues)
                        raced->queue->go();
                    race.raceOver->start();
                }
                const std::string kind = races.front()->label.substr(0, races.front()->label.rfind(", run"));
                EXPECT_TRUE(runMainLoopUntil([&] {
                    return std::all_of(races.begin(), races.end(), [](const auto& race) {
                        const Tracked& contested = *race->contested;
                        return contested.finished + contested.failed > 0 && contested.request->isFinished()
                            && std::all_of(race->queues.begin(), race->queues.end(), [](const auto& raced) {
                                   return raced->listener.ends > 0 && raced->queue->operationCount() == 0;
                               });
                    });
                }, patience)) << kind << ": not every run ended";
                // What would come late (a second run, a second end) has had
                // time to.
                runMainLoopUntil([] { return false; }, 0.2);
                const auto taken = s_server->requests();
                std::vector<std::string> failed;
                for (const auto& race : races) {
                    const int before = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
                    SCOPED_TRACE(race->label);
                    const Tracked& contested = *race->contested;
                    EXPECT_EQ(takenFor(taken, contested.host, "GET"), 1) << "the server took the request that many times";
                    EXPECT_LE(takenFor(taken, contested.host, "HEAD"), counting ? 1 : 0) << "HEAD requests made for it";
                    EXPECT_EQ(contested.finished, 1);
                    EXPECT_EQ(contested.failed, 0);
                    EXPECT_TRUE(contested.request->isFinished());
                    const int toldByQueues = contested.queueFinished + contested.queueFailed;
                    if (givers == Givers::AQueueAndTheSharedQueue || givers == Givers::AQueueAndAStart) {
                        EXPECT_LE(toldByQueues, 1) << "the queue's delegate";
                    } else {
                        EXPECT_EQ(toldByQueues, 1) << "the queues' delegates";
                    }
                    for (const auto& raced : race->queues) {
                        EXPECT_EQ(raced->queue->requestsCount(), 0);
                        EXPECT_EQ(raced->listener.ends, 1) << "the queue's end";
                        EXPECT_EQ(raced->queue->operationCount(), 0u);
                        EXPECT_EQ(raced->own->finished, 1) << "the queue's own request";
                    }
                    if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != before)
                        failed.push_back(race->label);
                }
                if (!failed.empty())
                    ADD_FAILURE() << kind << ": " << failed.size() << " of " << races.size() << " runs failed";
                for (const auto& race : races)
                    race->contested->request->clearDelegatesAndCancel();
            }
        }
    }
}
