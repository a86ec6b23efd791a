// A queue that counts bytes learns the size of each GET added before it
// goes from a HEAD request of its own, run first. Whatever the HEAD meets,
// it asks nobody anything: it follows redirects as a request nobody
// confirms, logs in only with credentials at hand, and leaves to its GET
// whatever needs someone's answer, and whatever it meets where such a
// redirect took it. The GET is then asked what it would be asked alone, of
// whom it would be asked; its end is told once, and the queue's with it.
#include "http/QNHTTPRequest.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

using Reply = ScriptedHTTPServer::Reply;

// What the server answers the HEAD request.
enum class HeadAnswer {
    OK, // 200 with the download's length
    OKWithoutLength,
    Moved301,
    Found302,
    SeeOther303,
    Temporary307,
    Permanent308,
    ServerChallenge, // 401
    ProxyChallenge, // 407, the server standing as the request's proxy
    NotFound404,
    NotAllowed405,
    ServerError500,
    TimeOut, // no answer until the request's time-out
    ServerCloses, // the connection closed unanswered
    // A 302 that leads nowhere: to itself, more often than a request
    // follows; to an answer that never comes; to a connection closed
    // unanswered. Whoever confirms the GET's redirect sends it elsewhere.
    RedirectLoop,
    MovedThenTimeOut,
    MovedThenServerCloses,
};

// Who answers the question the answer raises: who confirms a redirect,
// or where a login comes from.
enum class Source {
    Nobody,
    Delegate, // the GET's own delegate is asked
    Queue, // the queue's delegate is asked
    Block, // the GET's block is asked
    Dialog, // the login dialog is shown
    Session, // an earlier request of the session logged in
    URL, // the URL holds the user and password
    GETsOwn, // the GET was given the user and password
    Keychain, // the device's saved credentials
};

// A request the server got: method, path and a field it carried (lower
// case; none when any).
struct Sent {
    const char* method;
    const char* path;
    const char* field = nullptr;
};

struct Expected {
    long code; // 0: the GET succeeded
    int status;
    int asked; // questions asked, each of the GET and of the source
    std::vector<Sent> sent;
};

struct Cell {
    HeadAnswer answer;
    Source source;
    Expected expected;
};

bool leadsNowhere(HeadAnswer answer)
{
    return answer >= HeadAnswer::RedirectLoop;
}

bool isRedirect(HeadAnswer answer)
{
    return (answer >= HeadAnswer::Moved301 && answer <= HeadAnswer::Permanent308) || leadsNowhere(answer);
}

int redirectStatus(HeadAnswer answer)
{
    static const int statuses[] = { 301, 302, 303, 307, 308 };
    return statuses[static_cast<int>(answer) - static_cast<int>(HeadAnswer::Moved301)];
}

const char* loginField(HeadAnswer answer)
{
    return answer == HeadAnswer::ProxyChallenge ? "proxy-authorization" : "authorization";
}

constexpr const char* answerPath = "/answer";
constexpr const char* movedPath = "/moved";
// Where the GET is sent by whoever confirms a redirect that leads nowhere.
constexpr const char* elsewherePath = "/elsewhere";

Cell redirected(HeadAnswer answer, Source confirmer)
{
    // The HEAD follows at once and learns the size where the redirect
    // leads; the GET is asked (or not) and follows.
    return { answer, confirmer,
        { 0, 200, confirmer == Source::Nobody ? 0 : 1,
            { { "HEAD", answerPath }, { "HEAD", movedPath }, { "GET", answerPath }, { "GET", movedPath } } } };
}

Cell challenged(HeadAnswer answer, Source source)
{
    const char* field = loginField(answer);
    const int status = answer == HeadAnswer::ProxyChallenge ? 407 : 401;
    switch (source) {
    case Source::Nobody:
        // Nobody to ask, for the GET either: it fails as it would alone.
        return { answer, source, { QNAuthenticationErrorType, status, 0, { { "HEAD", answerPath }, { "GET", answerPath } } } };
    case Source::Delegate:
    case Source::Queue:
    case Source::Block:
    case Source::Dialog:
        // The HEAD leaves the login to its GET, which is asked once.
        return { answer, source, { 0, 200, 1, { { "HEAD", answerPath }, { "GET", answerPath }, { "GET", answerPath, field } } } };
    case Source::Session:
        // Presented before any challenge, by both.
        return { answer, source, { 0, 200, 0, { { "HEAD", answerPath, field }, { "GET", answerPath, field } } } };
    case Source::URL:
    case Source::GETsOwn:
    case Source::Keychain:
        // The HEAD logs in with what it has at hand; the GET presents the
        // session's login the HEAD left.
        return { answer, source, { 0, 200, 0, { { "HEAD", answerPath }, { "HEAD", answerPath, field }, { "GET", answerPath, field } } } };
    }
    return {};
}

// The HEAD's answer says nothing the GET needs: the GET runs as alone.
Cell plain(HeadAnswer answer, int getStatus)
{
    return { answer, Source::Nobody, { 0, getStatus, 0, { { "HEAD", answerPath }, { "GET", answerPath } } } };
}

Cell headFails(HeadAnswer answer, long code)
{
    // Its failure is its GET's, which is never sent.
    return { answer, Source::Nobody, { code, 0, 0, { { "HEAD", answerPath } } } };
}

// The HEAD follows the redirect where it leads, fails there, and ends
// telling nothing: its failure is not the GET's, which meets the redirect
// itself. Asked, the GET is sent elsewhere and succeeds; with nobody to
// ask, it follows as the HEAD did, and fails as it would alone.
Cell redirectedNowhere(HeadAnswer answer, Source confirmer)
{
    const bool loops = answer == HeadAnswer::RedirectLoop;
    std::vector<Sent> sent { { "HEAD", answerPath } };
    // Five redirects are followed; the sixth answer fails the request.
    for (int followed = 0; followed < (loops ? 5 : 1); ++followed)
        sent.push_back({ "HEAD", movedPath });
    sent.push_back({ "GET", answerPath });
    if (confirmer != Source::Nobody) {
        sent.push_back({ "GET", elsewherePath });
        return { answer, confirmer, { 0, 200, 1, sent } };
    }
    for (int followed = 0; followed < (loops ? 5 : 1); ++followed)
        sent.push_back({ "GET", movedPath });
    const long code = loops ? QNTooMuchRedirectionErrorType
        : answer == HeadAnswer::MovedThenTimeOut ? QNRequestTimedOutErrorType
                                                 : QNConnectionFailureErrorType;
    return { answer, confirmer, { code, 302, 0, sent } };
}

const Cell cells[] = {
    plain(HeadAnswer::OK, 200),
    plain(HeadAnswer::OKWithoutLength, 200),
    redirected(HeadAnswer::Moved301, Source::Delegate),
    redirected(HeadAnswer::Moved301, Source::Queue),
    redirected(HeadAnswer::Moved301, Source::Nobody),
    redirected(HeadAnswer::Found302, Source::Delegate),
    redirected(HeadAnswer::Found302, Source::Queue),
    redirected(HeadAnswer::Found302, Source::Nobody),
    redirected(HeadAnswer::SeeOther303, Source::Delegate),
    redirected(HeadAnswer::SeeOther303, Source::Queue),
    redirected(HeadAnswer::SeeOther303, Source::Nobody),
    redirected(HeadAnswer::Temporary307, Source::Delegate),
    redirected(HeadAnswer::Temporary307, Source::Queue),
    redirected(HeadAnswer::Temporary307, Source::Nobody),
    redirected(HeadAnswer::Permanent308, Source::Delegate),
    redirected(HeadAnswer::Permanent308, Source::Queue),
    redirected(HeadAnswer::Permanent308, Source::Nobody),
    challenged(HeadAnswer::ServerChallenge, Source::Nobody),
    challenged(HeadAnswer::ServerChallenge, Source::Delegate),
    challenged(HeadAnswer::ServerChallenge, Source::Queue),
    challenged(HeadAnswer::ServerChallenge, Source::Block),
    challenged(HeadAnswer::ServerChallenge, Source::Dialog),
    challenged(HeadAnswer::ServerChallenge, Source::Session),
    challenged(HeadAnswer::ServerChallenge, Source::URL),
    challenged(HeadAnswer::ServerChallenge, Source::GETsOwn),
    challenged(HeadAnswer::ServerChallenge, Source::Keychain),
    challenged(HeadAnswer::ProxyChallenge, Source::Nobody),
    challenged(HeadAnswer::ProxyChallenge, Source::Delegate),
    challenged(HeadAnswer::ProxyChallenge, Source::Queue),
    challenged(HeadAnswer::ProxyChallenge, Source::Block),
    challenged(HeadAnswer::ProxyChallenge, Source::Dialog),
    challenged(HeadAnswer::ProxyChallenge, Source::Session),
    challenged(HeadAnswer::ProxyChallenge, Source::GETsOwn),
    challenged(HeadAnswer::ProxyChallenge, Source::Keychain),
    plain(HeadAnswer::NotFound404, 404),
    plain(HeadAnswer::NotAllowed405, 200),
    plain(HeadAnswer::ServerError500, 200),
    headFails(HeadAnswer::TimeOut, QNRequestTimedOutErrorType),
    headFails(HeadAnswer::ServerCloses, QNConnectionFailureErrorType),
    redirectedNowhere(HeadAnswer::RedirectLoop, Source::Delegate),
    redirectedNowhere(HeadAnswer::RedirectLoop, Source::Queue),
    redirectedNowhere(HeadAnswer::RedirectLoop, Source::Nobody),
    redirectedNowhere(HeadAnswer::MovedThenTimeOut, Source::Delegate),
    redirectedNowhere(HeadAnswer::MovedThenTimeOut, Source::Queue),
    redirectedNowhere(HeadAnswer::MovedThenTimeOut, Source::Nobody),
    redirectedNowhere(HeadAnswer::MovedThenServerCloses, Source::Delegate),
    redirectedNowhere(HeadAnswer::MovedThenServerCloses, Source::Queue),
    redirectedNowhere(HeadAnswer::MovedThenServerCloses, Source::Nobody),
};

const char* answerName(HeadAnswer answer)
{
    static const char* const names[] = { "OK", "OKWithoutLength", "Moved301", "Found302", "SeeOther303", "Temporary307", "Permanent308",
        "ServerChallenge", "ProxyChallenge", "NotFound404", "NotAllowed405", "ServerError500", "TimeOut", "ServerCloses", "RedirectLoop",
        "MovedThenTimeOut", "MovedThenServerCloses" };
    return names[static_cast<int>(answer)];
}

const char* sourceName(Source source)
{
    static const char* const names[] = { "Nobody", "Delegate", "Queue", "Block", "Dialog", "Session", "URL", "GETsOwn", "Keychain" };
    return names[static_cast<int>(source)];
}

// A delegate (the GET's own, or the queue's): what it was told, and the
// questions it was asked, of which request.
class Listener : public QNNetworkQueueDelegate {
public:
    bool answersLogins = false;
    bool answersRedirects = false;
    int finished = 0, failed = 0, queueEnds = 0, asked = 0;
    std::vector<RefPtr<QNHTTPRequest>> askedBy;
    RefPtr<NSURL> proposedRedirect;

    void requestFinished(QNHTTPRequest&) override { ++finished; }
    void requestFailed(QNHTTPRequest&) override { ++failed; }
    void queueFinished(QNNetworkQueue&) override { ++queueEnds; }
    bool respondsToAuthenticationNeeded() const override { return answersLogins; }
    bool respondsToProxyAuthenticationNeeded() const override { return answersLogins; }
    void authenticationNeededForRequest(QNHTTPRequest& request) override { ask(request); }
    void proxyAuthenticationNeededForRequest(QNHTTPRequest& request) override { ask(request); }
    bool respondsToWillRedirect() const override { return answersRedirects; }
    void requestWillRedirectToURL(QNHTTPRequest& request, const NSURL& url) override
    {
        ask(request);
        proposedRedirect = NSURL::URLWithString(url.absoluteString());
    }

private:
    void ask(QNHTTPRequest& request)
    {
        ++asked;
        askedBy.emplace_back(&request);
    }
};

constexpr size_t downloadLength = 300000;
constexpr const char* realm = "files";
constexpr const char* proxyRealm = "proxy";

class QNHTTPRequestHeadRequestTest : public SharedScriptedServerTest<LoopbackRequestTest>, public ::testing::WithParamInterface<Cell> {
protected:
    void TearDown() override
    {
        QNHTTPRequest::clearSession();
        forgetSessionProxyCredentials();
        LoopbackRequestTest::TearDown();
    }

    const std::string m_download = fileBytes(downloadLength);
};

Reply challenge(HeadAnswer answer)
{
    if (answer == HeadAnswer::ProxyChallenge)
        return Reply(407, { { "Proxy-Authenticate", std::string("Basic realm=\"") + proxyRealm + "\"" } }, "who are you");
    return Reply(401, { { "WWW-Authenticate", std::string("Basic realm=\"") + realm + "\"" } }, "who are you");
}

// The server's answers, in order: an earlier request's login first where
// the session holds it, then the HEAD's, then the GET's.
std::vector<Reply> repliesFor(const Cell& cell, const std::string& download)
{
    const Reply whole(200, {}, download);
    const Reply login = challenge(cell.answer);
    switch (cell.answer) {
    case HeadAnswer::OK:
        return { whole, whole };
    case HeadAnswer::OKWithoutLength:
        return { Reply::asGiven(200, {}), whole };
    case HeadAnswer::Moved301:
    case HeadAnswer::Found302:
    case HeadAnswer::SeeOther303:
    case HeadAnswer::Temporary307:
    case HeadAnswer::Permanent308: {
        const Reply moved(redirectStatus(cell.answer), { { "Location", movedPath } }, "see /moved");
        return { moved, whole, moved, whole };
    }
    case HeadAnswer::ServerChallenge:
    case HeadAnswer::ProxyChallenge:
        switch (cell.source) {
        case Source::Nobody:
            return { login, login };
        case Source::Session:
            return { login, Reply(200, {}, "logged in"), whole, whole };
        case Source::URL:
        case Source::GETsOwn:
        case Source::Keychain:
            return { login, whole, whole };
        default:
            return { login, login, whole };
        }
    case HeadAnswer::NotFound404:
        return { Reply(404, {}, "no such file"), Reply(404, {}, "no such file") };
    case HeadAnswer::NotAllowed405:
        return { Reply(405, { { "Allow", "GET" } }, "GET only"), whole };
    case HeadAnswer::ServerError500:
        return { Reply(500, {}, "try again"), whole };
    case HeadAnswer::TimeOut:
        return { Reply::never() };
    case HeadAnswer::ServerCloses:
        return { Reply::closed() };
    case HeadAnswer::RedirectLoop:
    case HeadAnswer::MovedThenTimeOut:
    case HeadAnswer::MovedThenServerCloses: {
        // Each on a connection of its own: one closed unanswered after an
        // answer on the same connection would be sent again on a new one.
        const Reply moved(302, { { "Location", movedPath }, { "Connection", "close" } }, "see /moved");
        const Reply nowhere = cell.answer == HeadAnswer::RedirectLoop ? moved
            : cell.answer == HeadAnswer::MovedThenTimeOut             ? Reply::never()
                                                                      : Reply::closed();
        const int redirects = cell.answer == HeadAnswer::RedirectLoop ? 5 : 1;
        // The HEAD's road; then the GET's, the same with nobody to ask,
        // else sent elsewhere at the first redirect.
        std::vector<Reply> road(redirects, moved);
        road.push_back(nowhere);
        std::vector<Reply> replies = road;
        if (cell.source == Source::Nobody)
            replies.insert(replies.end(), road.begin(), road.end());
        else
            replies.insert(replies.end(), { moved, whole });
        return replies;
    }
    }
    return {};
}

} // namespace

TEST_P(QNHTTPRequestHeadRequestTest, TheHeadRequestAsksNobodyAndItsRequestIsAskedAsAlone)
{
    const Cell& cell = GetParam();
    const Expected& expected = cell.expected;
    const bool proxied = cell.answer == HeadAnswer::ProxyChallenge;
    const bool challenged = proxied || cell.answer == HeadAnswer::ServerChallenge;

    ScriptedHTTPServer& server = *s_server;
    ASSERT_NE(server.port(), 0);
    server.script(repliesFor(cell, m_download));
    // Through a proxy, the server is the proxy, and the URL's server one
    // that is never reached.
    const int port = proxied ? LoopbackHTTPServer::closedPort() : server.port();
    const std::string authority = (cell.source == Source::URL ? "user:secret@" : "") + std::string("127.0.0.1:") + std::to_string(port);
    const std::string url = "http://" + authority + answerPath;
    auto login = [&](QNHTTPRequest& request) {
        if (proxied) {
            request.setProxyUsername("user");
            request.setProxyPassword("secret");
        } else {
            request.setUsername("user");
            request.setPassword("secret");
        }
    };
    auto through = [&](QNHTTPRequest& request) {
        if (proxied) {
            request.setProxyHost("127.0.0.1");
            request.setProxyPort(server.port());
        }
    };

    if (cell.source == Source::Session) {
        // An earlier request of the session logs in.
        auto earlier = this->request(url);
        through(*earlier);
        login(*earlier);
        earlier->startSynchronous();
        ASSERT_FALSE(earlier->error()) << earlier->error()->description();
        ASSERT_TRUE(server.nextRequest());
        ASSERT_TRUE(server.nextRequest());
    }
    if (cell.source == Source::Keychain) {
        if (proxied)
            ASSERT_TRUE(QNHTTPRequest::saveCredentialsForProxy({ "user", "secret" }, "127.0.0.1", server.port(), proxyRealm));
        else
            ASSERT_TRUE(QNHTTPRequest::saveCredentialsForHost({ "user", "secret" }, "127.0.0.1", port, "http", realm));
    }

    auto request = this->request(url);
    through(*request);
    // Where an answer never comes, the HEAD (which takes the GET's time
    // then) times out soon; the GET only where it is to time out too.
    const bool timesOut = cell.answer == HeadAnswer::TimeOut || cell.answer == HeadAnswer::MovedThenTimeOut;
    request->setTimeOutSeconds(timesOut ? 1 : 30);
    if (cell.source == Source::GETsOwn)
        login(*request);
    request->setUseKeychainPersistence(cell.source == Source::Keychain);
    int blockFinished = 0, blockFailed = 0, askedByBlock = 0;
    request->setCompletionBlock([&] { ++blockFinished; });
    request->setFailedBlock([&] { ++blockFailed; });
    if (cell.source == Source::Block) {
        auto ask = [&] { ++askedByBlock; };
        if (proxied)
            request->setProxyAuthenticationNeededBlock(ask);
        else
            request->setAuthenticationNeededBlock(ask);
    }
    ScopedDialogPresenter dialog;
    request->setShouldPresentAuthenticationDialog(cell.source == Source::Dialog);
    request->setShouldPresentProxyAuthenticationDialog(cell.source == Source::Dialog);

    Listener own, queued;
    if (cell.source == Source::Delegate) {
        request->setDelegate(&own);
        own.answersLogins = challenged;
        own.answersRedirects = isRedirect(cell.answer);
    }
    if (cell.source == Source::Queue) {
        queued.answersLogins = challenged;
        queued.answersRedirects = isRedirect(cell.answer);
    }
    auto queue = QNNetworkQueue::queue();
    queue->setDelegate(&queued);
    queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
    queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
    queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
    queue->setRequestWillRedirectSelector(&QNHTTPRequestDelegate::requestWillRedirectToURL);
    queue->setShowAccurateProgress(true);
    ProgressTold queueBar;
    queue->setDownloadProgressDelegate(&queueBar);
    RequestsSilencedAtEnd silenced { request };
    queue->addOperation(request);
    ASSERT_EQ(queue->operationCount(), 2u) << "no HEAD request was made";
    request->setTimeOutSeconds(expected.code == QNRequestTimedOutErrorType ? 1 : 30);
    queue->go();

    // Whoever is asked answers at once, as a person would: with the login,
    // or the redirect proposed.
    Listener* listener = cell.source == Source::Delegate ? &own : &queued;
    int answered = 0;
    auto asked = [&] { return listener->asked + askedByBlock + dialog.shown(); };
    auto answerQuestions = [&] {
        for (; answered < asked(); ++answered) {
            if (isRedirect(cell.answer)) {
                request->redirectToURL(leadsNowhere(cell.answer) ? NSURL::URLWithString(server.url(elsewherePath)) : listener->proposedRedirect);
                continue;
            }
            login(*request);
            request->retryUsingSuppliedCredentials();
        }
    };
    const bool ended = runMainLoopUntil([&] {
        answerQuestions();
        return blockFinished + blockFailed > 0 && queued.queueEnds > 0 && queue->operationCount() == 0;
    });
    ASSERT_TRUE(ended) << "the request never ended; questions asked: " << asked() << ", HEAD requests waiting: " << queue->operationCount();
    drainMainLoop();

    // What reached the server, and nothing more.
    for (const Sent& sent : expected.sent) {
        auto got = server.nextRequest();
        ASSERT_TRUE(got) << sent.method << " " << sent.path << " was not sent";
        EXPECT_EQ(got->method, sent.method);
        EXPECT_EQ(got->path.substr(got->path.find('/', proxied ? 7 : 0)), sent.path);
        if (sent.field) {
            EXPECT_EQ(got->headers.count(sent.field), 1u) << sent.method << " without " << sent.field;
        }
    }
    // Both requests have ended, and the server reports a request before it
    // answers it: anything more sent is reported already.
    auto more = server.nextRequest(50ms);
    EXPECT_FALSE(more) << more->method << " " << more->path << " was sent as well";

    // Asked as often as expected, always the GET, and only of the source.
    const int ofSource = cell.source == Source::Delegate ? own.asked
        : cell.source == Source::Queue                   ? queued.asked
        : cell.source == Source::Block                   ? askedByBlock
        : cell.source == Source::Dialog                  ? dialog.shown()
                                                         : 0;
    EXPECT_EQ(ofSource, expected.asked);
    EXPECT_EQ(own.asked + queued.asked + askedByBlock + dialog.shown(), ofSource) << "asked of another than " << sourceName(cell.source);
    for (const auto& who : own.askedBy)
        EXPECT_EQ(who.get(), request.ptr()) << "the delegate was asked about the HEAD request";
    for (const auto& who : queued.askedBy)
        EXPECT_EQ(who.get(), request.ptr()) << "the queue's delegate was asked about the HEAD request";
    if (dialog.presented()) {
        EXPECT_EQ(dialog.presented().get(), request.ptr()) << "the dialog was shown for the HEAD request";
    }

    // The GET's end, told once, and the queue's.
    const RefPtr<NSError> error = request->error();
    if (expected.code) {
        ASSERT_TRUE(error) << "no failure";
        EXPECT_EQ(error->code(), expected.code) << error->description();
    } else {
        EXPECT_FALSE(error) << error->description();
        if (expected.status == 200) {
            EXPECT_EQ(request->responseData().value_or("").size(), downloadLength);
        }
    }
    EXPECT_EQ(request->responseStatusCode(), expected.status);
    EXPECT_EQ(expected.code ? blockFailed : blockFinished, 1);
    EXPECT_EQ(blockFinished + blockFailed, 1);
    EXPECT_EQ(queued.finished + queued.failed, 1);
    if (cell.source == Source::Delegate) {
        EXPECT_EQ(own.finished + own.failed, 1);
    }
    EXPECT_EQ(queued.queueEnds, 1);
    EXPECT_EQ(queue->requestsCount(), 0);
    EXPECT_TRUE(request->isFinished());
    // The queue's bar ends full for the GET that succeeded, and never
    // before.
    if (expected.code) {
        EXPECT_LT(queueBar.highest(), 1.0f);
    } else {
        EXPECT_TRUE(queueBar.fullOnlyAtTheEnd());
    }
}

INSTANTIATE_TEST_SUITE_P(AnswersAndSources, QNHTTPRequestHeadRequestTest, ::testing::ValuesIn(cells),
    [](const ::testing::TestParamInfo<Cell>& info) { return std::string(answerName(info.param.answer)) + "_" + sourceName(info.param.source); });

namespace {

using QNHTTPRequestHeadRequestLoginTest = LoopbackRequestTest;

} // namespace

TEST_F(QNHTTPRequestHeadRequestLoginTest, TheRequestsLoginNeverGoesWhereItsHeadRequestWasRedirected)
{
    // The GET's user and password are for the server it names; its HEAD
    // request, sent on to another server that asks for a login, has none
    // to give there, as the GET has none once it follows.
    ScriptedHTTPServer other({ challenge(HeadAnswer::ServerChallenge) });
    ScriptedHTTPServer server({ Reply(302, { { "Location", other.url(answerPath) } }, "elsewhere") });
    auto request = this->request(server.url(answerPath));
    request->setUsername("user");
    request->setPassword("secret");
    int failed = 0;
    request->setFailedBlock([&] { ++failed; });
    QueueEnd end;
    auto queue = accurateQueueTellingItsEnd(end);
    RequestsSilencedAtEnd silenced { request };
    queue->addOperation(request);
    queue->go();
    ASSERT_TRUE(runMainLoopUntil([&] { return failed == 1 && end.ends == 1; })) << "the request never ended";
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), QNAuthenticationErrorType);
    for (const char* method : { "HEAD", "GET" }) {
        auto got = other.nextRequest();
        ASSERT_TRUE(got) << method << " did not reach the other server";
        EXPECT_EQ(got->method, method);
        EXPECT_EQ(got->headers.count("authorization"), 0u) << method << " took the login to the other server";
    }
}

TEST_F(QNHTTPRequestHeadRequestLoginTest, AHeadRequestThroughTheProxyOfAScriptShowsNoLoginDialog)
{
    // The proxy a script names asks for a login, which the dialog would
    // ask the user for (as it does by default for a proxy): shown once,
    // for the GET, never for its HEAD request.
    ScriptedHTTPServer proxy({ challenge(HeadAnswer::ProxyChallenge), challenge(HeadAnswer::ProxyChallenge), Reply(200, {}, "through the proxy") });
    ScriptedHTTPServer scripts({ Reply(200, { { "Content-Type", "application/x-ns-proxy-autoconfig" } },
        "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "'; }") });
    auto request = this->request("http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + answerPath);
    request->setPACurl(NSURL::URLWithString(scripts.url("/proxy.pac")));
    int finished = 0;
    request->setCompletionBlock([&] { ++finished; });
    ScopedDialogPresenter dialog;
    QueueEnd end;
    auto queue = accurateQueueTellingItsEnd(end);
    RequestsSilencedAtEnd silenced { request };
    queue->addOperation(request);
    queue->go();
    ASSERT_TRUE(runMainLoopUntil([&] { return dialog.shown() > 0; })) << "the dialog was never shown";
    EXPECT_EQ(dialog.presented().get(), request.ptr()) << "the dialog was shown for the HEAD request";
    request->setProxyUsername("user");
    request->setProxyPassword("secret");
    request->retryUsingSuppliedCredentials();
    ASSERT_TRUE(runMainLoopUntil([&] { return finished == 1 && end.ends == 1; })) << "the request never ended";
    EXPECT_EQ(dialog.shown(), 1);
    EXPECT_EQ(request->responseString(), "through the proxy");
    // Each asked for the script, and went through the proxy it named.
    for (const char* method : { "HEAD", "GET", "GET" }) {
        auto got = proxy.nextRequest();
        ASSERT_TRUE(got) << method << " did not reach the proxy";
        EXPECT_EQ(got->method, method);
    }
    EXPECT_TRUE(scripts.nextRequest());
    EXPECT_TRUE(scripts.nextRequest());
}
