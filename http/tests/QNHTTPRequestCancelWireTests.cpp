// A request waits for someone in many states: its queue, its HEAD request,
// a proxy script, a login, a redirect's confirmation, its answer. What each
// event does to it there, as the server, the callbacks, the queue and the
// files saw it: a cancel in any of its forms ends it once with code 4,
// within a moment, sends nothing more and leaves its files as they were,
// and what the one waited for says afterwards is not heard.
#include "http/QNHTTPRequest.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

using Reply = ScriptedHTTPServer::Reply;

// Where the request waits when the event comes.
enum class State {
    SuspendedQueue, // in a network queue not yet started
    SuspendedQueueWithHEAD, // the same, counting bytes: behind its HEAD request
    HEADRunning, // its HEAD request sent, unanswered
    CredentialsAfterHEAD, // counting bytes: its HEAD request challenged and left it the login; challenged, its queue's delegate asked
    ProxyScript, // its proxy script fetched from a server that stalls
    ProxyScriptSynchronous, // the same, run synchronously on a thread of its own
    CredentialsFromDelegate, // challenged (401), its delegate asked
    CredentialsFromQueue, // challenged, its queue's delegate asked
    CredentialsFromBlock, // challenged, its block asked
    CredentialsFromDialog, // challenged, the login dialog shown
    ProxyCredentials, // challenged by its proxy (407), its block asked
    RedirectFromDelegate, // redirected (302), its delegate asked to confirm
    RedirectFromQueue, // redirected, its queue's delegate asked to confirm
    Running, // in a queue, sent, its answer not yet come
};

enum class Event {
    Cancel,
    CancelTwice,
    ClearAndCancel, // clearDelegatesAndCancel
    QueueCancel, // the queue's cancelAllOperations
    QueueReset,
    StartAgain, // cancelled, then started again as it was
    TimeOut, // its time-out (or its proxy script's) passes
    ServerCloses, // the server (or the proxy script's) closes the connection unanswered
    Login, // credentials given to the request asked
    GiveUp, // cancelAuthentication of the request asked
    Confirm, // redirectToURL with the URL proposed
};

// A request the server got after the event: its method, and a field it
// carried (lower case; none when any).
struct Sent {
    const char* method;
    const char* field = nullptr;
};

struct Expected {
    long code; // 0: success
    int status;
    int told; // times the request's delegate (or block) was told its end
    int queueTold; // times the queue's delegate was told the request's end
    int queueEnds; // times the queue's delegate was told the queue's end
    std::vector<Sent> sentAfter;
    bool whole; // the download in place, else both files as they were
};

// Told once with code 4; nothing more sent.
Expected cancelled(int status) { return { QNRequestCancelledErrorType, status, 1, 1, 1, {}, false }; }
// Told nobody; its queue counts it off and tells its end.
Expected cleared(int status) { return { QNRequestCancelledErrorType, status, 0, 0, 1, {}, false }; }
// Its own delegate told; the queue's, cleared, told nothing.
Expected queueReset(int status) { return { QNRequestCancelledErrorType, status, 1, 0, 0, {}, false }; }
Expected failed(long code, int status) { return { code, status, 1, 1, 1, {}, false }; }
Expected succeeded(std::vector<Sent> sentAfter) { return { 0, 206, 1, 1, 1, std::move(sentAfter), true }; }

struct Cell {
    State state;
    Event event;
    Expected expected;
};

const Sent resumed { "GET", "range" };

// After a cancel (or a start again), whoever was asked still answers: with
// the login (after a cancel twice, with a give-up, which once ended the
// cancelled request with code 3), or the confirmation. A cancelled request
// logged in once went out with the credentials, and its download was put
// in place as a success; cancelled, started again and then logged in, it
// went out twice and told its success twice.
const Cell cells[] = {
    { State::SuspendedQueue, Event::Cancel, cancelled(0) },
    { State::SuspendedQueue, Event::CancelTwice, cancelled(0) },
    { State::SuspendedQueue, Event::ClearAndCancel, cleared(0) },
    { State::SuspendedQueue, Event::QueueCancel, cancelled(0) },
    { State::SuspendedQueue, Event::QueueReset, queueReset(0) },
    { State::SuspendedQueue, Event::StartAgain, cancelled(0) },

    { State::SuspendedQueueWithHEAD, Event::Cancel, cancelled(0) },
    { State::SuspendedQueueWithHEAD, Event::CancelTwice, cancelled(0) },
    { State::SuspendedQueueWithHEAD, Event::ClearAndCancel, cleared(0) },
    { State::SuspendedQueueWithHEAD, Event::QueueCancel, cancelled(0) },
    { State::SuspendedQueueWithHEAD, Event::QueueReset, queueReset(0) },
    { State::SuspendedQueueWithHEAD, Event::StartAgain, cancelled(0) },

    { State::HEADRunning, Event::Cancel, cancelled(0) },
    { State::HEADRunning, Event::CancelTwice, cancelled(0) },
    { State::HEADRunning, Event::ClearAndCancel, cleared(0) },
    { State::HEADRunning, Event::QueueCancel, cancelled(0) },
    { State::HEADRunning, Event::QueueReset, queueReset(0) },
    { State::HEADRunning, Event::StartAgain, cancelled(0) },
    { State::HEADRunning, Event::TimeOut, failed(QNRequestTimedOutErrorType, 0) },
    { State::HEADRunning, Event::ServerCloses, failed(QNConnectionFailureErrorType, 0) },

    { State::CredentialsAfterHEAD, Event::Cancel, cancelled(401) },
    { State::CredentialsAfterHEAD, Event::CancelTwice, cancelled(401) },
    { State::CredentialsAfterHEAD, Event::ClearAndCancel, cleared(401) },
    { State::CredentialsAfterHEAD, Event::QueueCancel, cancelled(401) },
    { State::CredentialsAfterHEAD, Event::QueueReset, queueReset(401) },
    { State::CredentialsAfterHEAD, Event::StartAgain, cancelled(401) },
    { State::CredentialsAfterHEAD, Event::Login, succeeded({ { "GET", "authorization" } }) },
    { State::CredentialsAfterHEAD, Event::GiveUp, failed(QNAuthenticationErrorType, 401) },

    { State::ProxyScript, Event::Cancel, cancelled(0) },
    { State::ProxyScript, Event::CancelTwice, cancelled(0) },
    { State::ProxyScript, Event::ClearAndCancel, cleared(0) },
    { State::ProxyScript, Event::StartAgain, cancelled(0) },
    { State::ProxyScript, Event::TimeOut, succeeded({ resumed }) },
    { State::ProxyScript, Event::ServerCloses, succeeded({ resumed }) },

    { State::ProxyScriptSynchronous, Event::Cancel, cancelled(0) },
    { State::ProxyScriptSynchronous, Event::CancelTwice, cancelled(0) },
    { State::ProxyScriptSynchronous, Event::ClearAndCancel, cleared(0) },
    { State::ProxyScriptSynchronous, Event::StartAgain, cancelled(0) },
    { State::ProxyScriptSynchronous, Event::TimeOut, succeeded({ resumed }) },
    { State::ProxyScriptSynchronous, Event::ServerCloses, succeeded({ resumed }) },

    { State::CredentialsFromDelegate, Event::Cancel, cancelled(401) },
    { State::CredentialsFromDelegate, Event::CancelTwice, cancelled(401) },
    { State::CredentialsFromDelegate, Event::ClearAndCancel, cleared(401) },
    { State::CredentialsFromDelegate, Event::StartAgain, cancelled(401) },
    { State::CredentialsFromDelegate, Event::Login, succeeded({ { "GET", "authorization" } }) },
    { State::CredentialsFromDelegate, Event::GiveUp, failed(QNAuthenticationErrorType, 401) },

    { State::CredentialsFromQueue, Event::Cancel, cancelled(401) },
    { State::CredentialsFromQueue, Event::CancelTwice, cancelled(401) },
    { State::CredentialsFromQueue, Event::ClearAndCancel, cleared(401) },
    { State::CredentialsFromQueue, Event::QueueCancel, cancelled(401) },
    { State::CredentialsFromQueue, Event::QueueReset, queueReset(401) },
    { State::CredentialsFromQueue, Event::StartAgain, cancelled(401) },
    { State::CredentialsFromQueue, Event::Login, succeeded({ { "GET", "authorization" } }) },
    { State::CredentialsFromQueue, Event::GiveUp, failed(QNAuthenticationErrorType, 401) },

    { State::CredentialsFromBlock, Event::Cancel, cancelled(401) },
    { State::CredentialsFromBlock, Event::CancelTwice, cancelled(401) },
    { State::CredentialsFromBlock, Event::ClearAndCancel, cleared(401) },
    { State::CredentialsFromBlock, Event::StartAgain, cancelled(401) },
    { State::CredentialsFromBlock, Event::Login, succeeded({ { "GET", "authorization" } }) },
    { State::CredentialsFromBlock, Event::GiveUp, failed(QNAuthenticationErrorType, 401) },

    { State::CredentialsFromDialog, Event::Cancel, cancelled(401) },
    { State::CredentialsFromDialog, Event::CancelTwice, cancelled(401) },
    { State::CredentialsFromDialog, Event::ClearAndCancel, cleared(401) },
    { State::CredentialsFromDialog, Event::StartAgain, cancelled(401) },
    { State::CredentialsFromDialog, Event::Login, succeeded({ { "GET", "authorization" } }) },
    { State::CredentialsFromDialog, Event::GiveUp, failed(QNAuthenticationErrorType, 401) },

    { State::ProxyCredentials, Event::Cancel, cancelled(407) },
    { State::ProxyCredentials, Event::CancelTwice, cancelled(407) },
    { State::ProxyCredentials, Event::ClearAndCancel, cleared(407) },
    { State::ProxyCredentials, Event::StartAgain, cancelled(407) },
    { State::ProxyCredentials, Event::Login, succeeded({ { "GET", "proxy-authorization" } }) },
    { State::ProxyCredentials, Event::GiveUp, failed(QNAuthenticationErrorType, 407) },

    { State::RedirectFromDelegate, Event::Cancel, cancelled(302) },
    { State::RedirectFromDelegate, Event::CancelTwice, cancelled(302) },
    { State::RedirectFromDelegate, Event::ClearAndCancel, cleared(302) },
    { State::RedirectFromDelegate, Event::StartAgain, cancelled(302) },
    { State::RedirectFromDelegate, Event::Confirm, succeeded({ resumed }) },

    { State::RedirectFromQueue, Event::Cancel, cancelled(302) },
    { State::RedirectFromQueue, Event::CancelTwice, cancelled(302) },
    { State::RedirectFromQueue, Event::ClearAndCancel, cleared(302) },
    { State::RedirectFromQueue, Event::QueueCancel, cancelled(302) },
    { State::RedirectFromQueue, Event::QueueReset, queueReset(302) },
    { State::RedirectFromQueue, Event::StartAgain, cancelled(302) },
    { State::RedirectFromQueue, Event::Confirm, succeeded({ resumed }) },

    { State::Running, Event::Cancel, cancelled(0) },
    { State::Running, Event::CancelTwice, cancelled(0) },
    { State::Running, Event::ClearAndCancel, cleared(0) },
    { State::Running, Event::QueueCancel, cancelled(0) },
    { State::Running, Event::QueueReset, queueReset(0) },
    { State::Running, Event::StartAgain, cancelled(0) },
    { State::Running, Event::TimeOut, failed(QNRequestTimedOutErrorType, 0) },
    { State::Running, Event::ServerCloses, failed(QNConnectionFailureErrorType, 0) },
};

const char* stateName(State state)
{
    static const char* const names[] = { "SuspendedQueue", "SuspendedQueueWithHEAD", "HEADRunning", "CredentialsAfterHEAD", "ProxyScript",
        "ProxyScriptSynchronous", "CredentialsFromDelegate", "CredentialsFromQueue", "CredentialsFromBlock", "CredentialsFromDialog",
        "ProxyCredentials", "RedirectFromDelegate", "RedirectFromQueue", "Running" };
    return names[static_cast<int>(state)];
}

const char* eventName(Event event)
{
    static const char* const names[] = { "Cancel", "CancelTwice", "ClearAndCancel", "QueueCancel", "QueueReset", "StartAgain", "TimeOut",
        "ServerCloses", "Login", "GiveUp", "Confirm" };
    return names[static_cast<int>(event)];
}

bool isQueued(State state)
{
    switch (state) {
    case State::SuspendedQueue:
    case State::SuspendedQueueWithHEAD:
    case State::HEADRunning:
    case State::CredentialsAfterHEAD:
    case State::CredentialsFromQueue:
    case State::RedirectFromQueue:
    case State::Running:
        return true;
    default:
        return false;
    }
}

bool countsBytes(State state)
{
    return state == State::SuspendedQueueWithHEAD || state == State::HEADRunning || state == State::CredentialsAfterHEAD;
}

bool fetchesProxyScript(State state)
{
    return state == State::ProxyScript || state == State::ProxyScriptSynchronous;
}

bool asksForLogin(State state)
{
    switch (state) {
    case State::CredentialsAfterHEAD:
    case State::CredentialsFromDelegate:
    case State::CredentialsFromQueue:
    case State::CredentialsFromBlock:
    case State::CredentialsFromDialog:
    case State::ProxyCredentials:
        return true;
    default:
        return false;
    }
}

bool asksToConfirmRedirect(State state)
{
    return state == State::RedirectFromDelegate || state == State::RedirectFromQueue;
}

// A request's delegate, or its queue's: what it was told and asked, and
// whether it answers logins and redirects itself.
class Listener : public QNNetworkQueueDelegate {
public:
    bool answersLogins = false;
    bool answersRedirects = false;
    int finished = 0, failed = 0, queueEnds = 0;
    RefPtr<QNHTTPRequest> askedForLogin;
    RefPtr<NSURL> proposedRedirect;

    void requestFinished(QNHTTPRequest&) override { ++finished; }
    void requestFailed(QNHTTPRequest&) override { ++failed; }
    void queueFinished(QNNetworkQueue&) override { ++queueEnds; }
    bool respondsToAuthenticationNeeded() const override { return answersLogins; }
    bool respondsToProxyAuthenticationNeeded() const override { return answersLogins; }
    void authenticationNeededForRequest(QNHTTPRequest& request) override { askedForLogin = &request; }
    void proxyAuthenticationNeededForRequest(QNHTTPRequest& request) override { askedForLogin = &request; }
    bool respondsToWillRedirect() const override { return answersRedirects; }
    void requestWillRedirectToURL(QNHTTPRequest&, const NSURL& url) override { proposedRedirect = NSURL::URLWithString(url.absoluteString()); }
};

// The values a progress bar showed: the highest and the last.
class Bar : public QNProgressDelegate {
public:
    float highest = 0, last = 0;
    bool respondsToSetProgress() const override { return true; }
    void setProgress(float value) override
    {
        highest = std::max(highest, value);
        last = value;
    }
};

// Runs a synchronous request on a thread of its own; the thread is joined
// when it has ended, or at the latest when this goes.
class SynchronousRun {
public:
    explicit SynchronousRun(Ref<QNHTTPRequest> request)
        : m_thread([this, request] {
            request->startSynchronous();
            m_ended = true;
        })
    {
    }
    ~SynchronousRun() { m_thread.join(); }
    SynchronousRun(const SynchronousRun&) = delete;
    SynchronousRun& operator=(const SynchronousRun&) = delete;
    bool ended() const { return m_ended; }

private:
    std::atomic<bool> m_ended { false };
    std::thread m_thread;
};

constexpr const char* destination = "/var/mobile/Downloads/Answer.txt";
constexpr const char* partialPath = "/var/mobile/Downloads/Answer.txt.download";
constexpr const char* oldContents = "OLD-CONTENTS\n";
constexpr size_t partialLength = 1000;
// The wait for something that must not come: long enough to see it, were
// it on its way (what would come is already under way when it starts).
constexpr auto absence = 400ms;
// Longer than any wait of a cell: a request times out only where a cell
// makes it.
constexpr double patientTimeOut = 30;

class QNHTTPRequestWaitTest : public LoopbackRequestTest, public ::testing::WithParamInterface<Cell> {
protected:
    void TearDown() override
    {
        QNHTTPRequest::clearSession();
        LoopbackRequestTest::TearDown();
    }

    const std::string m_download = fileBytes(3000);
    const Reply m_part { 206, { { "Content-Range", "bytes 1000-2999/3000" } }, m_download.substr(partialLength) };
    const Reply m_challenge { 401, { { "WWW-Authenticate", "Basic realm=\"files\"" } }, "who are you" };
};

// The server's answers for the request in the state, in order.
std::vector<Reply> repliesFor(const Cell& cell, const Reply& part, const Reply& challenge)
{
    const bool closes = cell.event == Event::ServerCloses;
    switch (cell.state) {
    case State::SuspendedQueue:
    case State::SuspendedQueueWithHEAD:
    case State::ProxyScript:
    case State::ProxyScriptSynchronous:
        return { part };
    case State::HEADRunning:
    case State::Running:
        return { closes ? Reply::closed() : Reply::never() };
    case State::CredentialsAfterHEAD:
        return { challenge, challenge, part };
    case State::CredentialsFromDelegate:
    case State::CredentialsFromQueue:
    case State::CredentialsFromBlock:
    case State::CredentialsFromDialog:
        return { challenge, part };
    case State::ProxyCredentials:
        return { Reply(407, { { "Proxy-Authenticate", "Basic realm=\"proxy\"" } }, "who are you"), part };
    case State::RedirectFromDelegate:
    case State::RedirectFromQueue:
        return { Reply(302, { { "Location", "/moved" } }, "see /moved"), part };
    }
    return {};
}

} // namespace

TEST_P(QNHTTPRequestWaitTest, AnEventReachesTheRequestWhereverItWaits)
{
    const Cell& cell = GetParam();
    const State state = cell.state;
    const Event event = cell.event;
    const Expected& expected = cell.expected;
    const bool queued = isQueued(state);

    const std::string partial = m_download.substr(0, partialLength);
    m_root.writeFile(destination, oldContents);
    m_root.writeFile(partialPath, partial);
    ScriptedHTTPServer server(repliesFor(cell, m_part, m_challenge));
    std::optional<ScriptedHTTPServer> scriptServer;
    if (fetchesProxyScript(state))
        scriptServer.emplace(std::vector<Reply> { event == Event::ServerCloses ? Reply::closed() : Reply::never() });

    std::string url = server.url("/answer");
    if (state == State::ProxyCredentials)
        url = "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/answer";
    auto request = QNHTTPRequest::requestWithURL(NSURL::URLWithString(url));
    // The proxy script's time-out is the request's: long enough for the
    // answer that comes after it, however loaded the machine.
    request->setTimeOutSeconds(event != Event::TimeOut ? patientTimeOut : scriptServer ? 3 : 1);
    request->setDownloadDestinationPath(destination);
    request->setTemporaryFileDownloadPath(partialPath);
    request->setAllowResumeForFileDownloads(true);
    Bar downloadBar, uploadBar, queueDownloadBar, queueUploadBar;
    request->setDownloadProgressDelegate(&downloadBar);
    request->setUploadProgressDelegate(&uploadBar);
    int blockFinished = 0, blockFailed = 0, askedByBlock = 0;
    request->setCompletionBlock([&] { ++blockFinished; });
    request->setFailedBlock([&] { ++blockFailed; });
    if (scriptServer)
        request->setPACurl(NSURL::URLWithString(scriptServer->url("/proxy.pac")));
    if (state == State::ProxyCredentials) {
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(server.port());
        request->setProxyAuthenticationNeededBlock([&] { ++askedByBlock; });
    }
    if (state == State::CredentialsFromBlock)
        request->setAuthenticationNeededBlock([&] { ++askedByBlock; });
    ScopedDialogPresenter dialog;
    request->setShouldPresentAuthenticationDialog(state == State::CredentialsFromDialog);

    // A queued request has no delegate of its own: its queue's is asked.
    Listener listener;
    listener.answersLogins = state == State::CredentialsFromDelegate || state == State::CredentialsFromQueue || state == State::CredentialsAfterHEAD;
    listener.answersRedirects = asksToConfirmRedirect(state);
    auto queue = QNNetworkQueue::queue();
    if (!queued)
        request->setDelegate(&listener);
    else {
        queue->setDelegate(&listener);
        queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
        queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
        queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
        queue->setRequestWillRedirectSelector(&QNHTTPRequestDelegate::requestWillRedirectToURL);
        queue->setShowAccurateProgress(countsBytes(state));
        queue->setDownloadProgressDelegate(&queueDownloadBar);
        queue->setUploadProgressDelegate(&queueUploadBar);
    }
    RequestsSilencedAtEnd silenced { request };

    // Started as the state wants, and run to it.
    std::optional<SynchronousRun> synchronousRun;
    auto start = [&] {
        if (state == State::ProxyScriptSynchronous)
            synchronousRun.emplace(request);
        else if (queued)
            queue->addOperation(request);
        else
            request->startAsynchronous();
    };
    start();
    if (queued && state != State::SuspendedQueue && state != State::SuspendedQueueWithHEAD)
        queue->go();
    auto asked = [&]() -> RefPtr<QNHTTPRequest> {
        if (state == State::CredentialsFromBlock || state == State::ProxyCredentials)
            return askedByBlock ? RefPtr<QNHTTPRequest>(request) : nullptr;
        if (state == State::CredentialsFromDialog)
            return dialog.presented();
        return listener.askedForLogin;
    };
    if (asksForLogin(state)) {
        ASSERT_TRUE(runMainLoopUntil([&] { return static_cast<bool>(asked()); })) << "nobody was asked for the login";
    }
    if (asksToConfirmRedirect(state)) {
        ASSERT_TRUE(runMainLoopUntil([&] { return static_cast<bool>(listener.proposedRedirect); })) << "nobody was asked to confirm";
    }
    if (scriptServer) {
        ASSERT_TRUE(scriptServer->nextRequest()) << "the proxy script was not asked for";
    }
    const bool sentBefore = !scriptServer && state != State::SuspendedQueue && state != State::SuspendedQueueWithHEAD;
    if (sentBefore) {
        ASSERT_TRUE(server.nextRequest()) << "the request did not reach the server";
    }
    if (state == State::CredentialsAfterHEAD) {
        ASSERT_TRUE(server.nextRequest()) << "the request did not follow its HEAD request";
    }

    auto told = [&] { return queued ? blockFinished + blockFailed : listener.finished + listener.failed; };
    auto endTold = [&] { return told() >= expected.told && (!queued || listener.queueEnds >= expected.queueEnds); };
    auto login = [&](QNHTTPRequest& asking) {
        if (state == State::ProxyCredentials) {
            asking.setProxyUsername("user");
            asking.setProxyPassword("secret");
        } else {
            asking.setUsername("user");
            asking.setPassword("secret");
        }
        asking.retryUsingSuppliedCredentials();
    };
    // What the one waited for says after the request ended.
    auto answerLate = [&] {
        if (auto asking = asked()) {
            if (event == Event::CancelTwice)
                asking->cancelAuthentication();
            else
                login(*asking);
        }
        if (listener.proposedRedirect)
            request->redirectToURL(listener.proposedRedirect);
    };

    switch (event) {
    case Event::Cancel:
        request->cancel();
        break;
    case Event::CancelTwice:
        request->cancel();
        request->cancel();
        break;
    case Event::ClearAndCancel:
        request->clearDelegatesAndCancel();
        break;
    case Event::QueueCancel:
        queue->cancelAllOperations();
        break;
    case Event::QueueReset:
        queue->reset();
        break;
    case Event::StartAgain:
        request->cancel();
        EXPECT_TRUE(runMainLoopUntil([&] { return told() == 1; }, 10)) << "the cancel was not told within a moment";
        if (state == State::ProxyScriptSynchronous) {
            SynchronousRun again(request);
            EXPECT_TRUE(runMainLoopUntil([&] { return again.ended(); }, 10)) << "started again, it did not end at once";
        } else {
            request->startAsynchronous();
            // Started again, it does nothing: one that ran has ended, and
            // one a queue holds is that queue's to start (and end).
            if (state != State::SuspendedQueue && state != State::SuspendedQueueWithHEAD) {
                EXPECT_TRUE(runMainLoopUntil([&] { return request->isFinished(); }, 10)) << "the cancelled request did not end";
            }
        }
        break;
    case Event::TimeOut:
    case Event::ServerCloses:
        break;
    case Event::Login:
        login(*asked());
        break;
    case Event::GiveUp:
        asked()->cancelAuthentication();
        break;
    case Event::Confirm:
        request->redirectToURL(listener.proposedRedirect);
        break;
    }
    // A cancel is heard within a moment, well before any time-out; what
    // went on goes on to its end. (A cell goes on when it is not, to show
    // what then comes of the request.)
    const bool cancels = expected.code == QNRequestCancelledErrorType;
    if (event == Event::ClearAndCancel) {
        EXPECT_TRUE(runMainLoopUntil([&] { return request->error() && (!queued || listener.queueEnds == 1); }, 10))
            << "the cancel was not heard within a moment";
    } else {
        EXPECT_TRUE(runMainLoopUntil(endTold, cancels ? 10 : patientTimeOut)) << "the end was not told" << (cancels ? " within a moment" : "");
    }
    if (cancels)
        answerLate();
    // Whatever the queue holds may run now: nothing of it may go out.
    if (queued)
        queue->go();
    EXPECT_TRUE(runMainLoopUntil([&] {
        return request->isFinished() && (!queued || queue->operationCount() == 0) && (!synchronousRun || synchronousRun->ended());
    }, 10)) << "the request (or its HEAD request) did not end";

    for (const Sent& sent : expected.sentAfter) {
        auto got = server.nextRequest();
        ASSERT_TRUE(got) << sent.method << " was not sent";
        EXPECT_EQ(got->method, sent.method);
        if (sent.field) {
            EXPECT_EQ(got->headers.count(sent.field), 1u) << sent.method << " without " << sent.field;
        }
    }
    auto after = server.nextRequest(absence);
    EXPECT_FALSE(after) << after->method << " " << after->path << " went out after the event";
    if (scriptServer) {
        EXPECT_FALSE(scriptServer->nextRequest(absence)) << "the script was asked for again";
    }
    drainMainLoop();

    // What each was told, once.
    const RefPtr<NSError> error = request->error();
    if (expected.code) {
        EXPECT_TRUE(error) << "no failure";
        if (error) {
            EXPECT_EQ(error->code(), expected.code) << error->description();
        }
    } else {
        EXPECT_FALSE(error) << error->description();
    }
    EXPECT_EQ(request->responseStatusCode(), expected.status);
    EXPECT_EQ(blockFinished + blockFailed, expected.told);
    EXPECT_EQ(expected.code ? blockFailed : blockFinished, expected.told);
    if (queued) {
        EXPECT_EQ(listener.finished + listener.failed, expected.queueTold);
        EXPECT_EQ(listener.queueEnds, expected.queueEnds);
        EXPECT_EQ(queue->requestsCount(), 0);
    } else {
        EXPECT_EQ(listener.finished + listener.failed, expected.told);
    }

    // The files: the download in place, or both as they were.
    const bool partialRemains = std::filesystem::exists(m_root.hostPath(partialPath));
    if (expected.whole) {
        EXPECT_TRUE(m_root.readFile(destination) == m_download) << "the download is not in place";
        EXPECT_FALSE(partialRemains);
    } else {
        EXPECT_TRUE(m_root.readFile(destination) == oldContents) << "the destination changed";
        EXPECT_TRUE(partialRemains && m_root.readFile(partialPath) == partial) << "the partial file changed";
    }

    // No bar is ever past full, nor full for a request that failed.
    for (const Bar* bar : { &downloadBar, &uploadBar, &queueDownloadBar, &queueUploadBar }) {
        EXPECT_LE(bar->highest, 1.0f);
        if (expected.code) {
            EXPECT_LT(bar->highest, 1.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(StatesAndEvents, QNHTTPRequestWaitTest, ::testing::ValuesIn(cells),
    [](const ::testing::TestParamInfo<Cell>& info) { return std::string(stateName(info.param.state)) + "_" + eventName(info.param.event); });

namespace {

using QNHTTPRequestCancelTest = LoopbackRequestTest;

} // namespace

TEST_F(QNHTTPRequestCancelTest, RequestsCancelledWhileWaitingForALoginLeaveTheSharedQueue)
{
    // Four requests hold every place of the shared queue while they wait
    // for a login; cancelled, they give their places up.
    ScriptedHTTPServer challenging({ Reply(401, { { "WWW-Authenticate", "Basic realm=\"files\"" } }, "who are you") });
    ScriptedHTTPServer other({ Reply(200, {}, "the other answer") });
    int asked = 0, told = 0;
    std::vector<Ref<QNHTTPRequest>> waiting;
    RequestsSilencedAtEnd silenced;
    for (int i = 0; i < 4; ++i) {
        auto request = this->request(challenging.url("/private/" + std::to_string(i)));
        request->setAuthenticationNeededBlock([&] { ++asked; });
        request->setFailedBlock([&] { ++told; });
        silenced.add(request);
        waiting.push_back(request);
        request->startAsynchronous();
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return asked == 4; }));
    for (const auto& request : waiting)
        request->cancel();
    EXPECT_TRUE(runMainLoopUntil([&] { return told == 4; }, 10)) << "the cancels were not told within a moment";

    auto fifth = this->request(other.url("/other"));
    bool fifthDone = false;
    fifth->setCompletionBlock([&] { fifthDone = true; });
    fifth->setFailedBlock([&] { fifthDone = true; });
    silenced.add(fifth);
    fifth->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return fifthDone; }, 20)) << "the fifth request never ran";
    EXPECT_FALSE(fifth->error());
    EXPECT_EQ(fifth->responseString(), "the other answer");
    for (const auto& request : waiting) {
        EXPECT_TRUE(request->isFinished());
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), QNRequestCancelledErrorType);
    }
}
