#pragma once

// What the request tests share: running the main run loop, a delegate that
// records, and reading what the echo server says it received.
#include "http/QNHTTPRequest.h"
#include "http/QNHTTPRequestTesting.h"
#include "http/QNNetworkQueue.h"

#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/NSThread.h"
#include "platform/Foundation/VirtualClock.h"

#include "platform/CFNetwork/Transport/HTTPTransportTesting.h"

#include "testing/LoopbackNginx.h"
#include "testing/ScriptedHTTPServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDeviceRoot.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

// Runs the main run loop until the condition holds; false when it did not
// within the (generous) bound, in real time also under a virtual clock.
template<typename Condition>
inline bool runMainLoopUntil(Condition condition, double seconds = 30)
{
    const NSTimeInterval deadline = VirtualClock::realNow() + seconds;
    while (!condition()) {
        if (VirtualClock::realNow() > deadline)
            return false;
        // A virtual clock's loop waits for work however long it takes to
        // come: only what is there runs, and the condition is looked at
        // again a moment later.
        if (!VirtualClock::isInstalled())
            NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, VirtualClock::realNow() + 0.05);
        else if (!NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, VirtualClock::now()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Requests whose callbacks use a test's locals. However the test ends (a
// failed bounded wait returns at once, leaving them running), each is told
// at the end of the scope to say nothing more, and cancelled: else its
// blocks would run during a later test, into this one's stack. Declared
// after those locals, it ends before them.
class RequestsSilencedAtEnd {
public:
    RequestsSilencedAtEnd() = default;
    explicit RequestsSilencedAtEnd(std::initializer_list<Ref<QNHTTPRequest>> requests) : m_requests(requests) {}
    RequestsSilencedAtEnd(const RequestsSilencedAtEnd&) = delete;
    RequestsSilencedAtEnd& operator=(const RequestsSilencedAtEnd&) = delete;
    // A finished request only loses its callbacks (one may still be on its
    // way to the main thread): cancelling it does nothing.
    ~RequestsSilencedAtEnd()
    {
        for (const Ref<QNHTTPRequest>& request : m_requests)
            request->clearDelegatesAndCancel();
    }
    void add(QNHTTPRequest& request) { m_requests.emplace_back(request); }

private:
    std::vector<Ref<QNHTTPRequest>> m_requests;
};

// Runs what is queued on the main run loop now (under a virtual clock
// too, where a later limit would wait for work to come).
inline void drainMainLoop()
{
    while (NSRunLoop::mainRunLoop()->runMode(NSDefaultRunLoopMode, VirtualClock::now())) { }
}

// Records every callback with the thread it came on.
class RecordingDelegate : public QNHTTPRequestDelegate {
public:
    std::vector<std::string> events;
    bool allOnMainThread = true;
    int finished = 0;
    int failed = 0;

    void record(const std::string& event)
    {
        allOnMainThread = allOnMainThread && NSThread::isMainThread();
        events.push_back(event);
    }
    void requestStarted(QNHTTPRequest&) override { record("started"); }
    void requestDidReceiveResponseHeaders(QNHTTPRequest&, const NSDictionary&) override { record("headers"); }
    void requestFinished(QNHTTPRequest&) override { record("finished"); ++finished; }
    void requestFailed(QNHTTPRequest&) override { record("failed"); ++failed; }
};

// Counts the units a progress receiver was told.
class UnitRecorder : public QNProgressDelegate {
public:
    long long received = 0, sent = 0;
    std::vector<float> fractions;
    bool respondsToSetProgress() const override { return true; }
    void setProgress(float value) override { fractions.push_back(value); }
    void requestDidReceiveBytes(QNHTTPRequest&, long long amount) override { received += amount; }
    void requestDidSendBytes(QNHTTPRequest&, long long amount) override { sent += amount; }
};

// What one progress receiver was told, with the changes of the size to
// expect.
class ProgressTold : public UnitRecorder {
public:
    long long sizes = 0;
    void requestIncrementDownloadSizeBy(QNHTTPRequest&, long long amount) override { sizes += amount; }
    void requestIncrementUploadSizeBy(QNHTTPRequest&, long long amount) override { sizes += amount; }
    bool everFull() const { return std::find(fractions.begin(), fractions.end(), 1.0f) != fractions.end(); }
    // Full once, as the last thing shown.
    bool fullOnlyAtTheEnd() const { return std::count(fractions.begin(), fractions.end(), 1.0f) == 1 && fractions.back() == 1.0f; }
    float highest() const { return fractions.empty() ? 0.0f : *std::max_element(fractions.begin(), fractions.end()); }
};

// Shows the login dialog, as the user interface would, by recording the
// request and how often it was shown; the user's Login is what the
// dialog's does.
class ScopedDialogPresenter {
public:
    ScopedDialogPresenter()
    {
        QNHTTPRequest::setAuthenticationDialogPresenter([this](QNHTTPRequest& request) {
            m_presented = &request;
            ++m_shown;
        });
    }
    ~ScopedDialogPresenter() { QNHTTPRequest::setAuthenticationDialogPresenter(nullptr); }
    ScopedDialogPresenter(const ScopedDialogPresenter&) = delete;
    ScopedDialogPresenter& operator=(const ScopedDialogPresenter&) = delete;
    RefPtr<QNHTTPRequest> presented() const { return m_presented; }
    int shown() const { return m_shown; }

private:
    RefPtr<QNHTTPRequest> m_presented;
    int m_shown = 0;
};

// Counts the ends a queue told.
class QueueEnd : public QNNetworkQueueDelegate {
public:
    int ends = 0;
    void queueFinished(QNNetworkQueue&) override { ++ends; }
};

// A new queue, not yet going, that tells END of its end and counts its
// requests' bytes.
inline Ref<QNNetworkQueue> accurateQueueTellingItsEnd(QueueEnd& end)
{
    auto queue = QNNetworkQueue::queue();
    queue->setDelegate(&end);
    queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
    queue->setShowAccurateProgress(true);
    return queue;
}

inline std::string fileBytes(size_t length)
{
    std::string bytes;
    for (size_t i = 0; bytes.size() < length; ++i)
        bytes += "line " + std::to_string(i) + " of the layout server's answer\n";
    bytes.resize(length);
    return bytes;
}

// What the echo server says it received: header lines, then the body.
struct Echo {
    std::string requestLine;
    std::vector<std::string> headerLines;
    std::string body;
};

inline Echo parseEcho(const std::string& text)
{
    Echo echo;
    const auto end = text.find("\r\n\r\n");
    std::string head = text.substr(0, end);
    echo.body = end == std::string::npos ? "" : text.substr(end + 4);
    size_t at = 0;
    bool first = true;
    while (at <= head.size()) {
        const auto next = head.find("\r\n", at);
        const std::string line = head.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (first)
            echo.requestLine = line;
        else if (!line.empty())
            echo.headerLines.push_back(line);
        first = false;
        if (next == std::string::npos)
            break;
        at = next + 2;
    }
    return echo;
}

inline size_t countHeaderLines(const Echo& echo, const std::string& prefix)
{
    return std::count_if(echo.headerLines.begin(), echo.headerLines.end(), [&](const std::string& line) {
        return strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0;
    });
}

// Requests against nginx (one per test program) and scripted servers, on
// a device root of their own, with names resolved only as tests say.
class LoopbackRequestTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_nginx = new LoopbackNginx; }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        s_nginx = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_nginx->running());
        // Names resolve here only as the tests say: no query leaves the
        // machine.
        setHostResolverForTesting([](const std::string& host) -> std::optional<std::string> {
            if (host == "localhost")
                return "127.0.0.1";
            return std::nullopt;
        });
        // The session keeps every proxy login of the process, found by host
        // and port alone: a loopback proxy given the port of an earlier
        // test's proxy would be presented that proxy's login before any
        // challenge.
        forgetSessionProxyCredentials();
    }
    void TearDown() override
    {
        drainMainLoop();
        setHostResolverForTesting(nullptr);
    }

    Ref<QNHTTPRequest> request(const std::string& url)
    {
        auto request = QNHTTPRequest::requestWithURL(NSURL::URLWithString(url));
        request->setTimeOutSeconds(20);
        return request;
    }

    static inline LoopbackNginx* s_nginx = nullptr;
    // Proxies of this machine's environment are not the tests'.
    ScopedEnvironment m_noHTTPProxy { "http_proxy", std::nullopt }, m_noHTTPSProxy { "https_proxy", std::nullopt },
        m_noAllProxy { "all_proxy", std::nullopt }, m_noAutomaticProxy { "auto_proxy", std::nullopt },
        m_noHTTPProxyUpper { "HTTP_PROXY", std::nullopt }, m_noHTTPSProxyUpper { "HTTPS_PROXY", std::nullopt },
        m_noAllProxyUpper { "ALL_PROXY", std::nullopt }, m_noAutomaticProxyUpper { "AUTO_PROXY", std::nullopt };
    qv::testing::TemporaryDeviceRoot m_root;
    qv::testing::TemporaryDirectory m_serverFiles;
};

// A scripted server shared by the tests of a suite, each scripting it anew
// (ScriptedHTTPServer::script): starting a server costs more than most
// cells of a table.
template<typename Base>
class SharedScriptedServerTest : public Base {
protected:
    static void SetUpTestSuite()
    {
        Base::SetUpTestSuite();
        s_server = new ScriptedHTTPServer({ ScriptedHTTPServer::Reply() });
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        Base::TearDownTestSuite();
    }

    static inline ScriptedHTTPServer* s_server = nullptr;
};

} // namespace qv::testing
