// What goes over the wire, request by request, as a scripted server saw
// it, and what comes of answers no sound server gives.
#include "http/QNHTTPRequest.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

using namespace qv;
using namespace qv::testing;

namespace {

using Reply = ScriptedHTTPServer::Reply;

std::string fileContents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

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

// Whether the server's next two requests came over one connection; none
// when it got fewer, or the second was not for the path given.
std::optional<bool> nextTwoShareAConnection(ScriptedHTTPServer& server, const std::string& secondPath)
{
    auto first = server.nextRequest();
    auto second = server.nextRequest();
    if (!first || !second || second->path != secondPath)
        return std::nullopt;
    return first->connection == second->connection;
}

class QueueEnd : public QNNetworkQueueDelegate {
public:
    int ends = 0;
    void queueFinished(QNNetworkQueue&) override { ++ends; }
};

class QNHTTPRequestWireTest : public LoopbackRequestTest {
protected:
    std::filesystem::path temporaryFolder() const { return m_root.path() / "var/mobile/tmp"; }
};

} // namespace

TEST_F(QNHTTPRequestWireTest, PasswordsInTheURLGoOutOnlyToAnswerAChallenge)
{
    struct Case {
        const char* challenge;
        const char* answerScheme;
    };
    const Case cases[] = {
        { "Basic realm=\"files\"", "Basic " },
        { "Digest realm=\"files\", nonce=\"4f1c\", qop=\"auth\", algorithm=MD5", "Digest " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge);
        ScriptedHTTPServer server({ Reply(401, { { "WWW-Authenticate", c.challenge } }, "who are you"), Reply(200, {}, "welcome") });
        auto request = this->request("http://user:pass@127.0.0.1:" + std::to_string(server.port()) + "/private");
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << request->error()->description();
        EXPECT_EQ(request->responseString(), "welcome");

        auto first = server.nextRequest();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->path, "/private");
        EXPECT_EQ(first->headers.count("authorization"), 0u) << "nothing of the password before the challenge";
        EXPECT_EQ(first->headers["host"], "127.0.0.1:" + std::to_string(server.port()));
        auto answer = server.nextRequest();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->path, "/private");
        EXPECT_EQ(answer->headers["authorization"].rfind(c.answerScheme, 0), 0u) << answer->headers["authorization"];
        if (std::string(c.answerScheme) == "Digest ") {
            EXPECT_EQ(answer->headers["authorization"].find("pass"), std::string::npos) << "the password itself never goes";
        }
    }
    QNHTTPRequest::clearSession();
}

TEST_F(QNHTTPRequestWireTest, AnswersWithoutABodyEndWellWhateverLengthTheyAnnounce)
{
    // Each answer announces ten bytes it never sends; the next answer on
    // the same connection is read as the next answer, so nothing of it was
    // taken for the first one's body.
    struct Case {
        int status;
        const char* method;
    };
    const Case cases[] = { { 304, "GET" }, { 204, "GET" }, { 204, "DELETE" }, { 200, "HEAD" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " to " + c.method);
        ScriptedHTTPServer server({ Reply::asGiven(c.status, { { "Content-Length", "10" } }), Reply(200, {}, "next") });
        auto request = this->request(server.url("/resource"));
        request->setRequestMethod(c.method);
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << request->error()->description();
        EXPECT_EQ(request->responseStatusCode(), c.status);
        EXPECT_TRUE(request->rawResponseData().empty());

        auto next = this->request(server.url("/next"));
        next->startSynchronous();
        ASSERT_FALSE(next->error()) << next->error()->description();
        EXPECT_EQ(next->responseString(), "next");
        auto first = server.nextRequest();
        auto second = server.nextRequest();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->method, c.method);
        EXPECT_EQ(second->path, "/next");
        EXPECT_EQ(first->connection, second->connection) << "the connection stayed in step";
    }
}

TEST_F(QNHTTPRequestWireTest, ABodyLengthThatIsInvalidOrConflictingIsAConnectionFailure)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> lengths;
        std::string body;
        bool valid;
    };
    const Case cases[] = {
        { { { "Content-Length", "5" }, { "Content-Length", "7" } }, "0123456", false },
        { { { "Content-Length", "7" }, { "Content-Length", "5" } }, "0123456", false },
        { { { "Content-Length", "5, 7" } }, "0123456", false },
        { { { "Content-Length", "5x" } }, "01234", false },
        { { { "Content-Length", "0x5" } }, "01234", false },
        { { { "Content-Length", "" } }, "01234", false },
        { { { "Content-Length", "99999999999999999999999" } }, "01234", false },
        // The same length given twice is one length.
        { { { "Content-Length", "5" }, { "content-length", "5" } }, "01234", true },
        { { { "Content-Length", "5, 5" } }, "01234", true },
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& [name, value] : c.lengths)
            trace += name + ": " + value + "; ";
        SCOPED_TRACE(trace);
        ScriptedHTTPServer server({ Reply::asGiven(200, c.lengths, c.body) });
        auto request = this->request(server.url("/framed"));
        request->startSynchronous();
        auto received = server.nextRequest();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->path, "/framed");
        if (c.valid) {
            ASSERT_FALSE(request->error()) << request->error()->description();
            EXPECT_EQ(request->rawResponseData(), "01234");
            continue;
        }
        ASSERT_TRUE(request->error()) << "a body of " << request->rawResponseData().size() << " bytes was taken as whole";
        EXPECT_EQ(request->error()->code(), QNConnectionFailureErrorType);
        EXPECT_EQ(request->error()->localizedDescription(), "A connection failure occurred");
        EXPECT_TRUE(request->rawResponseData().empty());
    }
}

TEST_F(QNHTTPRequestWireTest, AConnectionTheAnswerDoesNotAllowKeepingIsClosed)
{
    // A redirect goes on to the same server: over the same connection only
    // when the redirect's answer allows keeping it, for more than no time
    // at all ("timeout=" is read only first; without it the window is 0 s).
    struct Case {
        const char* keepAlive; // none: no such field
        bool sameConnection;
    };
    const Case cases[] = {
        { "timeout=5, max=5", false },
        { "timeout=5, max=2", false },
        { "timeout=5", false },
        { "max=100", false },
        { "max=100, timeout=5", false },
        { "timeout=0, max=100", false },
        { "timeout=5, max=100", true },
        { nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepAlive ? c.keepAlive : "no Keep-Alive");
        std::vector<std::pair<std::string, std::string>> headers { { "Location", "/after" } };
        if (c.keepAlive)
            headers.emplace_back("Keep-Alive", c.keepAlive);
        ScriptedHTTPServer server({ Reply(302, headers, "moved"), Reply(200, {}, "after") });
        auto request = this->request(server.url("/before"));
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << request->error()->description();
        EXPECT_EQ(request->responseString(), "after");
        EXPECT_EQ(nextTwoShareAConnection(server, "/after"), c.sameConnection);
    }
}

TEST_F(QNHTTPRequestWireTest, AKeptConnectionCarriesTheNextRequestOnlyWithinItsIdleTime)
{
    // The answer's "timeout=" (or the request's own 60 seconds without a
    // "Keep-Alive" field) is how long its connection may wait for the next
    // request: within it the next request goes over it, past it over a new
    // connection.
    struct Case {
        const char* keepAlive; // none: no such field
        NSTimeInterval idle;
        bool sameConnection;
    };
    const Case cases[] = {
        { "timeout=5, max=100", 3, true },
        { "timeout=5, max=100", 6, false },
        { nullptr, 50, true },
        { nullptr, 70, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keepAlive ? c.keepAlive : "no Keep-Alive") + ", idle " + std::to_string(c.idle) + " s");
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.keepAlive)
            headers.emplace_back("Keep-Alive", c.keepAlive);
        ScriptedHTTPServer server({ Reply(200, headers, "first"), Reply(200, {}, "second") });
        VirtualClock clock;
        auto first = request(server.url("/first"));
        first->startSynchronous();
        ASSERT_FALSE(first->error()) << first->error()->description();
        clock.advance(c.idle);
        auto second = request(server.url("/second"));
        second->startSynchronous();
        ASSERT_FALSE(second->error()) << second->error()->description();
        EXPECT_EQ(second->responseString(), "second");
        EXPECT_EQ(nextTwoShareAConnection(server, "/second"), c.sameConnection);
    }
}

TEST_F(QNHTTPRequestWireTest, AnAnswerWithTensOfThousandsOfFieldsIsReadWhole)
{
    // 25,000 names of their own and one name given 500 times in two
    // spellings, merged in order under the first spelling: about 220 KB of
    // head, under the transport's limit.
    std::vector<std::pair<std::string, std::string>> fields;
    for (int i = 0; i < 25000; ++i)
        fields.emplace_back("f" + std::to_string(i), "");
    std::string merged;
    for (int i = 0; i < 500; ++i) {
        fields.emplace_back(i % 2 ? "x-merged" : "X-Merged", std::to_string(i));
        merged += (i ? ", " : "") + std::to_string(i);
    }
    ScriptedHTTPServer server({ Reply(200, fields, "fields") });
    auto request = this->request(server.url("/fields"));
    request->startAsynchronous();
    // A bound on the wait, not a measure: read in one pass the head takes a
    // fraction of a second even here; merged name by name against every
    // name before it, tens of seconds.
    ASSERT_TRUE(runMainLoopUntil([&] { return request->isFinished(); }, 10));
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ(request->responseString(), "fields");
    auto headers = request->responseHeaders();
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->objectForKey("f0")->description(), "");
    EXPECT_EQ(headers->objectForKey("f24999")->description(), "");
    EXPECT_EQ(request->responseHeader("X-Merged"), merged);
    EXPECT_FALSE(headers->objectForKey("x-merged")) << "one entry, under the first spelling";
    EXPECT_GE(headers->count(), 25001u);
    EXPECT_EQ(server.nextRequest()->path, "/fields");
}

TEST_F(QNHTTPRequestWireTest, WithoutAccurateProgressEveryRequestTellsOneUnitEachWay)
{
    // Uploads tell their answer's unit, and a request without a body its
    // body's: the queue's bars both end full.
    ScriptedHTTPServer server({ Reply(200, {}, "stored") });
    auto queue = QNNetworkQueue::queue();
    QueueEnd end;
    UnitRecorder queueUploads, queueDownloads;
    queue->setDelegate(&end);
    queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
    queue->setShowAccurateProgress(false);
    queue->setUploadProgressDelegate(&queueUploads);
    queue->setDownloadProgressDelegate(&queueDownloads);
    const char* methods[] = { "POST", "PUT", "GET" };
    UnitRecorder own[3];
    for (int i = 0; i < 3; ++i) {
        auto request = this->request(server.url("/item/" + std::to_string(i)));
        request->setRequestMethod(methods[i]);
        if (std::string(methods[i]) != "GET")
            request->appendPostData("body " + std::to_string(i));
        request->setUploadProgressDelegate(&own[i]);
        request->setDownloadProgressDelegate(&own[i]);
        queue->addOperation(request);
    }
    queue->go();
    ASSERT_TRUE(runMainLoopUntil([&] { return end.ends == 1; }));
    drainMainLoop();
    EXPECT_EQ(queue->totalBytesToDownload(), 3u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 3u) << "each answer counted once";
    EXPECT_EQ(queue->totalBytesToUpload(), 3u);
    EXPECT_EQ(queue->bytesUploadedSoFar(), 3u) << "each request's body counted once";
    for (const UnitRecorder* bar : { &queueUploads, &queueDownloads }) {
        ASSERT_FALSE(bar->fractions.empty());
        EXPECT_FLOAT_EQ(bar->fractions.back(), 1.0f);
    }
    for (const UnitRecorder& recorder : own) {
        EXPECT_EQ(recorder.sent, 1);
        EXPECT_EQ(recorder.received, 1);
        ASSERT_FALSE(recorder.fractions.empty());
        EXPECT_FLOAT_EQ(recorder.fractions.back(), 1.0f);
    }
    std::set<std::string> received;
    for (int i = 0; i < 3; ++i) {
        auto request = server.nextRequest();
        ASSERT_TRUE(request);
        received.insert(request->method + " " + request->path + " " + request->body);
    }
    EXPECT_EQ(received, (std::set<std::string> { "POST /item/0 body 0", "PUT /item/1 body 1", "GET /item/2 " }));
}

TEST_F(QNHTTPRequestWireTest, TheFirstAppendStartsACallersBodyFileAfresh)
{
    std::filesystem::create_directories(m_root.path() / "var/mobile");
    std::ofstream(m_root.path() / "var/mobile/Source.txt", std::ios::binary) << "FROM-FILE";
    struct Case {
        const char* name;
        std::vector<std::string> appends; // "<" names a file to append
        const char* sent;
    };
    const Case cases[] = {
        { "one append", { "NEW" }, "NEW" },
        { "two appends", { "NEW", "|MORE" }, "NEW|MORE" },
        { "a file", { "</var/mobile/Source.txt" }, "FROM-FILE" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(m_root.path() / "var/mobile/Body.txt", std::ios::binary) << "OLD-CONTENT|";
        ScriptedHTTPServer server({ Reply(201, {}, "stored") });
        auto request = this->request(server.url("/upload"));
        request->setRequestMethod("PUT");
        request->setShouldStreamPostDataFromDisk(true);
        request->setPostBodyFilePath("/var/mobile/Body.txt");
        for (const std::string& append : c.appends) {
            if (append.front() == '<')
                request->appendPostDataFromFile(append.substr(1));
            else
                request->appendPostData(append);
        }
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << request->error()->description();
        auto received = server.nextRequest();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->body, c.sent);
        EXPECT_EQ(received->headers["content-length"], std::to_string(std::string(c.sent).size()));
        EXPECT_EQ(fileContents(m_root.path() / "var/mobile/Body.txt"), c.sent) << "the caller's file stays, holding the body";
    }
}

TEST_F(QNHTTPRequestWireTest, TheLibrarysBodyFileGoesHoweverAnUploadEnds)
{
    // Small enough that what the server reports of it waits in the pipe
    // until the test reads it.
    const std::string body = fileBytes(10000);
    enum class End { Finished, Refused, NoCredentials, TimedOutAfterARetry, Cancelled };
    struct Case {
        const char* name;
        End end;
        bool compressed;
        long expectedCode; // 0: success
    };
    const Case cases[] = {
        { "finished", End::Finished, false, 0 },
        { "refused", End::Refused, true, QNConnectionFailureErrorType },
        { "no credentials", End::NoCredentials, true, QNAuthenticationErrorType },
        { "timed out after a retry", End::TimedOutAfterARetry, false, QNRequestTimedOutErrorType },
        { "cancelled", End::Cancelled, false, QNRequestCancelledErrorType },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Reply> replies { Reply(200, {}, "stored") };
        if (c.end == End::NoCredentials)
            replies = { Reply(401, { { "WWW-Authenticate", "Basic realm=\"files\"" } }, "who are you") };
        if (c.end == End::TimedOutAfterARetry || c.end == End::Cancelled)
            replies = { Reply::never() };
        ScriptedHTTPServer server(replies);
        const std::string url = c.end == End::Refused ? "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/upload" : server.url("/upload");
        auto request = this->request(url);
        request->setShouldStreamPostDataFromDisk(true);
        request->setShouldCompressRequestBody(c.compressed);
        request->appendPostData(body);
        ASSERT_EQ(filesIn(temporaryFolder()).size(), 1u) << "the body is in a file of the library's";
        if (c.end == End::TimedOutAfterARetry) {
            request->setTimeOutSeconds(0.5);
            request->setNumberOfTimesToRetryOnTimeout(1);
        }
        if (c.end == End::Cancelled) {
            request->startAsynchronous();
            auto received = server.nextRequest();
            ASSERT_TRUE(received);
            EXPECT_EQ(received->body, body);
            request->cancel();
            ASSERT_TRUE(runMainLoopUntil([&] { return request->isFinished(); }));
        } else {
            request->startSynchronous();
        }
        if (c.expectedCode) {
            ASSERT_TRUE(request->error());
            EXPECT_EQ(request->error()->code(), c.expectedCode);
        } else {
            EXPECT_FALSE(request->error()) << request->error()->description();
        }
        if (c.end == End::TimedOutAfterARetry) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                auto received = server.nextRequest();
                ASSERT_TRUE(received);
                EXPECT_TRUE(received->body == body) << "attempt " << attempt << " sent the whole body";
            }
        }
        EXPECT_TRUE(filesIn(temporaryFolder()).empty()) << filesIn(temporaryFolder()).front();
    }
}

TEST_F(QNHTTPRequestWireTest, AnAnswerTooLargeForMemoryFailsAndLeavesNothingBehind)
{
    // Without a length, as an endless answer comes: it is stopped once it
    // passes the limit, not read on until the process runs out of memory.
    LoopbackHTTPServer server(m_serverFiles.path());
    auto request = this->request(server.url("/_/stream/" + std::to_string(QNHTTPRequest::maximumResponseSizeInMemory + 65536)));
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), QNConnectionFailureErrorType);
    ASSERT_TRUE(request->error()->underlyingError());
    EXPECT_EQ(request->error()->underlyingError()->code(), 27);
    EXPECT_TRUE(request->rawResponseData().empty());
    EXPECT_GE(request->totalBytesRead(), QNHTTPRequest::maximumResponseSizeInMemory) << "it stopped only past the limit";
}
