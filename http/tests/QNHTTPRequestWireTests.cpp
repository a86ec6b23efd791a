// What goes over the wire, request by request, as a scripted server saw
// it, and what comes of answers no sound server gives.
#include "http/QNDataCompressor.h"
#include "http/QNDataDecompressor.h"
#include "http/QNHTTPRequest.h"
#include "http/QNHTTPRequestTesting.h"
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

// The gzip form of `length` zero bytes, made a megabyte at a time: a
// thousandfold smaller.
std::string gzipOfZeros(size_t length)
{
    auto compressor = QNDataCompressor::compressor();
    const std::string megabyte(1 << 20, '\0');
    std::string gzip;
    for (size_t done = 0; done < length;) {
        const size_t piece = std::min(megabyte.size(), length - done);
        done += piece;
        gzip += compressor->compressBytes(megabyte.data(), piece, nullptr, done == length).value_or("");
    }
    return gzip;
}

// A field of this process's status in bytes ("VmRSS", "VmHWM").
long long memoryStatus(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return -1;
}

// Starts the peak of resident memory afresh from what is resident now;
// false where the system does not allow it.
bool resetPeakResidentMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return clear.good() && memoryStatus("VmHWM") >= 0;
}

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
            bool told = false;
            request->setFailedBlock([&told] { told = true; });
            request->startAsynchronous();
            auto received = server.nextRequest();
            ASSERT_TRUE(received);
            EXPECT_EQ(received->body, body);
            request->cancel();
            // The file goes once the failure has been told.
            ASSERT_TRUE(runMainLoopUntil([&] { return request->isFinished() && told; }));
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

TEST_F(QNHTTPRequestWireTest, ACopyMadeWhenAnUploadEndsSendsTheWholeBody)
{
    // The body is a file of the library's own; the request is copied in its
    // failure or completion handler, or after them, and the copy is sent to
    // a server that takes it.
    const std::string body = fileBytes(10000);
    enum class Copied { WhenFailed, WhenFinished, Afterwards };
    struct Case {
        const char* name;
        Copied copied;
        bool compressed;
        bool synchronous;
    };
    const Case cases[] = {
        { "copied when it failed", Copied::WhenFailed, false, false },
        { "copied when it failed, compressed", Copied::WhenFailed, true, false },
        { "copied when it failed, run in place", Copied::WhenFailed, false, true },
        { "copied when it finished", Copied::WhenFinished, false, false },
        { "copied when it finished, compressed, run in place", Copied::WhenFinished, true, true },
        { "copied after it was told", Copied::Afterwards, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHTTPServer server({ Reply(200, {}, "stored") });
        const bool fails = c.copied != Copied::WhenFinished;
        auto original = this->request(fails ? "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/upload" : server.url("/upload"));
        original->setShouldStreamPostDataFromDisk(true);
        original->setShouldCompressRequestBody(c.compressed);
        original->appendPostData(body);
        RefPtr<QNHTTPRequest> copy;
        bool told = false;
        WeakPtr<QNHTTPRequest> weakOriginal(original.ptr());
        auto copyWhenTold = [&] {
            told = true;
            if (c.copied != Copied::Afterwards)
                copy = weakOriginal.lock()->copy();
        };
        original->setFailedBlock(copyWhenTold);
        original->setCompletionBlock(copyWhenTold);
        if (c.synchronous)
            original->startSynchronous();
        else
            original->startAsynchronous();
        ASSERT_TRUE(runMainLoopUntil([&] { return told; }));
        EXPECT_EQ(static_cast<bool>(original->error()), fails);
        // What the server took of a body: inflated when it went compressed.
        auto bodyOf = [&](const ScriptedHTTPServer::Request& sent) {
            EXPECT_EQ(sent.headers.count("content-encoding"), c.compressed ? 1u : 0u);
            EXPECT_EQ(sent.headers.at("content-length"), std::to_string(sent.body.size()));
            return c.compressed ? QNDataDecompressor::uncompressData(sent.body, nullptr).value_or("(does not inflate)") : sent.body;
        };
        if (!fails) {
            auto sent = server.nextRequest();
            ASSERT_TRUE(sent);
            EXPECT_TRUE(bodyOf(*sent) == body) << "the original's body";
        }

        if (c.copied == Copied::Afterwards)
            copy = original->copy();
        ASSERT_TRUE(copy);
        copy->setURL(NSURL::URLWithString(server.url("/again")));
        copy->startSynchronous();
        if (c.copied == Copied::Afterwards) {
            // The body's file went when the end was told: the copy is not
            // sent with an empty body in its place.
            ASSERT_TRUE(copy->error());
            EXPECT_EQ(copy->error()->code(), QNFileManagementError);
        } else {
            ASSERT_FALSE(copy->error()) << copy->error()->description();
            auto sent = server.nextRequest();
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->path, "/again");
            EXPECT_TRUE(bodyOf(*sent) == body) << "the copy's body: " << sent->body.size() << " bytes";
        }
        EXPECT_TRUE(filesIn(temporaryFolder()).empty()) << "the copy's own file goes at its end too";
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

TEST_F(QNHTTPRequestWireTest, ACompressedAnswerInflatesToNoMoreThanTheInMemoryLimit)
{
    const size_t limit = 1 << 20;
    ScopedResponseSizeLimitInMemory smallerLimit(limit);
    enum class Sink { Memory, MemoryAsItArrives, File };
    struct Case {
        const char* name;
        size_t inflated;
        Sink sink;
        bool synchronous;
        bool fits;
    };
    const Case cases[] = {
        { "exactly the limit", limit, Sink::Memory, true, true },
        { "exactly the limit, read in a handler", limit, Sink::Memory, false, true },
        { "a byte over", limit + 1, Sink::Memory, true, false },
        { "a byte over, read in a handler", limit + 1, Sink::Memory, false, false },
        { "exactly the limit as it arrives", limit, Sink::MemoryAsItArrives, true, true },
        { "a byte over as it arrives", limit + 1, Sink::MemoryAsItArrives, true, false },
        { "four times over, to a file", 4 * limit, Sink::File, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHTTPServer server({ Reply(200, { { "Content-Encoding", "gzip" } }, gzipOfZeros(c.inflated)) });
        auto request = this->request(server.url("/listing"));
        request->setShouldWaitToInflateCompressedResponses(c.sink != Sink::MemoryAsItArrives);
        if (c.sink == Sink::File)
            request->setDownloadDestinationPath("/var/mobile/listing");
        // What a caller's handler reads, on the main thread.
        std::optional<std::string> readWhenTold;
        bool told = false;
        WeakPtr<QNHTTPRequest> weakRequest(request.ptr());
        request->setCompletionBlock([&] {
            told = true;
            readWhenTold = weakRequest.lock()->responseData();
        });
        request->setFailedBlock([&] { told = true; });
        if (c.synchronous)
            request->startSynchronous();
        else
            request->startAsynchronous();
        ASSERT_TRUE(runMainLoopUntil([&] { return told; }));
        ASSERT_TRUE(server.nextRequest());
        if (c.fits) {
            ASSERT_FALSE(request->error()) << request->error()->description();
            if (c.sink == Sink::File) {
                EXPECT_TRUE(fileContents(m_root.path() / "var/mobile/listing") == std::string(c.inflated, '\0'));
                continue;
            }
            ASSERT_TRUE(readWhenTold);
            EXPECT_EQ(readWhenTold->size(), c.inflated);
            EXPECT_EQ(readWhenTold->find_first_not_of('\0'), std::string::npos);
            EXPECT_TRUE(request->responseData() == readWhenTold) << "every read gives the same bytes";
            continue;
        }
        ASSERT_TRUE(request->error()) << "told as a success with " << (readWhenTold ? readWhenTold->size() : 0) << " bytes";
        EXPECT_EQ(request->error()->code(), QNConnectionFailureErrorType);
        ASSERT_TRUE(request->error()->underlyingError());
        EXPECT_EQ(request->error()->underlyingError()->code(), 27);
        EXPECT_FALSE(readWhenTold);
        EXPECT_TRUE(request->rawResponseData().empty()) << "nothing of it is kept";
        EXPECT_TRUE(request->responseData().value_or("").empty());
    }
}

TEST_F(QNHTTPRequestWireTest, AnAnswerThatInflatesAThousandfoldFailsWithoutTakingTheMemory)
{
    // Half a megabyte of gzip that inflates to 512 MiB, under a limit of
    // one: stopped at the limit, the process's peak grows by a few
    // megabytes, not by hundreds.
    const size_t limit = 1 << 20;
    ScopedResponseSizeLimitInMemory smallerLimit(limit);
    const std::string gzip = gzipOfZeros(512u << 20);
    for (bool asItArrives : { false, true }) {
        SCOPED_TRACE(asItArrives ? "inflated as it arrives" : "inflated at its end");
        ScriptedHTTPServer server({ Reply(200, { { "Content-Encoding", "gzip" } }, gzip) });
        auto request = this->request(server.url("/listing"));
        request->setShouldWaitToInflateCompressedResponses(!asItArrives);
        if (!resetPeakResidentMemory())
            GTEST_SKIP() << "this system does not reset the peak of resident memory";
        const long long before = memoryStatus("VmRSS");
        request->startSynchronous();
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), QNConnectionFailureErrorType);
        EXPECT_TRUE(request->responseData().value_or("").empty());
        const long long growth = memoryStatus("VmHWM") - before;
        EXPECT_LT(growth, 64ll << 20) << "the peak grew by " << (growth >> 20) << " MiB";
        ASSERT_TRUE(server.nextRequest());
    }
}
