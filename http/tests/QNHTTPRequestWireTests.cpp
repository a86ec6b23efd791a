// What goes over the wire, request by request, as a scripted server saw
// it, and what comes of answers no sound server gives.
#include "http/QNDataCompressor.h"
#include "http/QNDataDecompressor.h"
#include "http/QNDownloadCache.h"
#include "http/QNHTTPRequest.h"
#include "http/QNHTTPRequestTesting.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/VirtualClock.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/ResidentMemory.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>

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

// Bytes gzip cannot make smaller: their gzip form is longer than they are.
std::string noiseBytes(size_t length)
{
    std::mt19937 generator(20250101);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Waits, running the main loop, until the file holds exactly `size`
// bytes: a transfer has then reached that point, however fast the
// machine is.
bool waitUntilFileHolds(const std::filesystem::path& path, uintmax_t size)
{
    return runMainLoopUntil([&] {
        std::error_code error;
        return std::filesystem::file_size(path, error) == size && !error;
    });
}

// The time-out the downloads below are given. They run under a virtual
// clock: no time-out comes before the test moves the clock past it, once
// the answer has stalled where the test expects.
constexpr double stallTimeOut = 0.5;

// That the request ended well (0) or failed with the code.
void expectEnd(const QNHTTPRequest& request, long expectedCode)
{
    if (expectedCode) {
        ASSERT_TRUE(request.error());
        EXPECT_EQ(request.error()->code(), expectedCode) << request.error()->description();
    } else {
        EXPECT_FALSE(request.error()) << request.error()->description();
    }
}

class QNHTTPRequestWireTest : public LoopbackRequestTest {
protected:
    std::filesystem::path temporaryFolder() const { return m_root.path() / "var/mobile/tmp"; }
    // The library's folder for temporary files ends up empty. (What a
    // request cancelled on its own thread removes may go just after the
    // failure was told.)
    void expectNoTemporaryFiles()
    {
        runMainLoopUntil([&] { return filesIn(temporaryFolder()).empty(); }, 5);
        EXPECT_EQ(filesIn(temporaryFolder()), std::vector<std::string>());
    }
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
    // The time-out and the wait are bounds only a request that never ends
    // reaches (the head takes seconds to read here on a busy machine): how
    // fast such a head is read, against curl's time, is what
    // bench/http-headers measures.
    const double bound = 120;
    request->setTimeOutSeconds(bound);
    request->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return request->isFinished(); }, bound));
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
        VirtualClock clock;
        const std::string url = c.end == End::Refused ? "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/upload" : server.url("/upload");
        auto request = this->request(url);
        request->setShouldStreamPostDataFromDisk(true);
        request->setShouldCompressRequestBody(c.compressed);
        request->appendPostData(body);
        ASSERT_EQ(filesIn(temporaryFolder()).size(), 1u) << "the body is in a file of the library's";
        UnitRecorder upload;
        if (c.end == End::TimedOutAfterARetry) {
            request->setTimeOutSeconds(stallTimeOut);
            request->setNumberOfTimesToRetryOnTimeout(1);
            request->setUploadProgressDelegate(&upload);
        }
        std::vector<std::optional<ScriptedHTTPServer::Request>> attempts;
        if (c.end == End::TimedOutAfterARetry) {
            // Each attempt times out only once the server has its whole
            // body: the first once the request has seen the body go (told
            // as progress, all but the last byte, which is told only when
            // the request succeeds) and then nothing for longer than its
            // time-out; the last whenever, as nothing more can come of it.
            bool told = false;
            request->setFailedBlock([&told] { told = true; });
            RequestsSilencedAtEnd silenced { request };
            request->startAsynchronous();
            attempts.push_back(server.nextRequest());
            clock.advance(stallTimeOut / 2 + 0.05);
            ASSERT_TRUE(runMainLoopUntil([&] { return upload.sent == static_cast<long long>(body.size()) - 1; })) << upload.sent << " bytes told sent";
            clock.advance(2 * stallTimeOut);
            attempts.push_back(server.nextRequest());
            ASSERT_TRUE(runMainLoopUntil([&] {
                clock.advance(stallTimeOut);
                return request->isFinished() && told;
            }));
        } else if (c.end == End::Cancelled) {
            bool told = false;
            request->setFailedBlock([&told] { told = true; });
            RequestsSilencedAtEnd silenced { request };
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
        for (size_t attempt = 0; attempt < attempts.size(); ++attempt) {
            ASSERT_TRUE(attempts[attempt]);
            EXPECT_TRUE(attempts[attempt]->body == body) << "attempt " << attempt << " sent the whole body";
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
        { "copied after it was told, compressed", Copied::Afterwards, true, false },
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
        RequestsSilencedAtEnd silenced { original };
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
    // The server makes the whole answer before its first byte, which takes
    // long on a busy machine: a time-out must not end the request first.
    request->setTimeOutSeconds(60);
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
        RequestsSilencedAtEnd silenced { request };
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

TEST_F(QNHTTPRequestWireTest, ADownloadReplacesItsFileOnlyWhenWholeAndLeavesNoFileOfItsOwn)
{
    // The destination holds a file already; however the download ends, it
    // holds the whole answer or the file it held, and the library's folder
    // for temporary files holds nothing.
    const std::string answer = fileBytes(1000);
    const std::string gzip = QNDataCompressor::compressData(answer, nullptr).value_or("");
    std::string gzipWithWrongCRC = gzip;
    gzipWithWrongCRC[gzipWithWrongCRC.size() - 8] ^= 0x5a;
    const std::string old = "OLD-CONTENTS\n";
    const std::vector<std::pair<std::string, std::string>> gzipped { { "Content-Encoding", "gzip" } };
    const Reply plain(200, {}, answer);
    const Reply compressed(200, gzipped, gzip);
    const Reply plainCutShort = Reply::asGiven(200, { { "Content-Length", "1000" }, { "Connection", "close" } }, answer.substr(0, 500));
    const Reply compressedCutShort(200, gzipped, gzip.substr(0, gzip.size() * 3 / 4));
    const Reply compressedWithWrongCRC(200, gzipped, gzipWithWrongCRC);
    // Half of the answer, then nothing until the client gives up.
    const Reply compressedStalling = Reply::asGiven(200, { { "Content-Encoding", "gzip" }, { "Content-Length", std::to_string(gzip.size()) } },
        gzip.substr(0, gzip.size() / 2));
    const Reply redirect(302, { { "Location", "/moved" } }, "see /moved");
    const Reply challenge(401, { { "WWW-Authenticate", "Basic realm=\"files\"" } }, "who are you");
    // The second part of an answer whose first 400 bytes are on disk.
    const Reply rest(206, { { "Content-Range", "bytes 400-999/1000" } }, answer.substr(400));
    const Reply restCutShort = Reply::asGiven(206, { { "Content-Range", "bytes 400-999/1000" }, { "Content-Length", "600" }, { "Connection", "close" } },
        answer.substr(400, 300));

    static constexpr const char* downloads = "/var/mobile/Downloads/Answer.txt";
    static constexpr const char* withoutItsFolder = "/var/mobile/Missing/Answer.txt";
    enum class Inflate { No, AtItsEnd, AsItArrives };
    enum class Run { Once, WithCredentials, TimedOut, RetriedOnTimeOut, Cancelled, Resumed, ResumedWithCredentials };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        Inflate inflate;
        Run run;
        long expectedCode; // 0: success
        const char* destination = downloads;
        bool emptyAnswer = false;
    };
    const Case cases[] = {
        { "whole", { plain }, Inflate::No, Run::Once, 0 },
        { "empty", { Reply(200, {}, "") }, Inflate::No, Run::Once, 0, downloads, true },
        { "empty, compressed", { Reply(200, gzipped, "") }, Inflate::AtItsEnd, Run::Once, 0, downloads, true },
        { "whole, inflated at its end", { compressed }, Inflate::AtItsEnd, Run::Once, 0 },
        { "whole, inflated as it arrives", { compressed }, Inflate::AsItArrives, Run::Once, 0 },
        { "cut short", { plainCutShort }, Inflate::No, Run::Once, QNConnectionFailureErrorType },
        { "cut short, inflated at its end", { compressedCutShort }, Inflate::AtItsEnd, Run::Once, QNCompressionError },
        { "cut short, inflated as it arrives", { compressedCutShort }, Inflate::AsItArrives, Run::Once, QNCompressionError },
        { "a wrong CRC, inflated at its end", { compressedWithWrongCRC }, Inflate::AtItsEnd, Run::Once, QNCompressionError },
        { "a wrong CRC, inflated as it arrives", { compressedWithWrongCRC }, Inflate::AsItArrives, Run::Once, QNCompressionError },
        { "no folder to put it in", { plain }, Inflate::No, Run::Once, QNFileManagementError, withoutItsFolder },
        { "no folder to put it in, inflated at its end", { compressed }, Inflate::AtItsEnd, Run::Once, QNFileManagementError, withoutItsFolder },
        { "no folder to put it in, inflated as it arrives", { compressed }, Inflate::AsItArrives, Run::Once, QNFileManagementError, withoutItsFolder },
        { "redirected, then cut short", { redirect, plainCutShort }, Inflate::No, Run::Once, QNConnectionFailureErrorType },
        { "redirected, then whole", { redirect, plain }, Inflate::No, Run::Once, 0 },
        { "challenged without credentials", { challenge }, Inflate::No, Run::Once, QNAuthenticationErrorType },
        { "challenged, then given credentials", { challenge, plain }, Inflate::No, Run::WithCredentials, 0 },
        { "timed out, inflated as it arrives", { compressedStalling }, Inflate::AsItArrives, Run::TimedOut, QNRequestTimedOutErrorType },
        { "timed out, then whole, inflated as it arrives", { compressedStalling, compressed }, Inflate::AsItArrives, Run::RetriedOnTimeOut, 0 },
        { "cancelled, inflated at its end", { compressedStalling }, Inflate::AtItsEnd, Run::Cancelled, QNRequestCancelledErrorType },
        { "cancelled, inflated as it arrives", { compressedStalling }, Inflate::AsItArrives, Run::Cancelled, QNRequestCancelledErrorType },
        { "resumed", { rest }, Inflate::No, Run::Resumed, 0 },
        { "resumed, cut short", { restCutShort }, Inflate::No, Run::Resumed, QNConnectionFailureErrorType },
        { "resumed, challenged, then given credentials", { challenge, rest }, Inflate::No, Run::ResumedWithCredentials, 0 },
    };
    const std::string partialPath = "/var/mobile/Answer.part";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(downloads, old);
        ScriptedHTTPServer server(c.replies);
        VirtualClock clock;
        std::string url = server.url("/answer");
        if (c.run == Run::WithCredentials || c.run == Run::ResumedWithCredentials)
            url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/answer";
        auto request = this->request(url);
        request->setDownloadDestinationPath(c.destination);
        request->setAllowCompressedResponse(c.inflate != Inflate::No);
        request->setShouldWaitToInflateCompressedResponses(c.inflate != Inflate::AsItArrives);
        const bool timesOut = c.run == Run::TimedOut || c.run == Run::RetriedOnTimeOut;
        if (timesOut) {
            request->setTimeOutSeconds(stallTimeOut);
            request->setNumberOfTimesToRetryOnTimeout(c.run == Run::RetriedOnTimeOut ? 1 : 0);
        }
        const bool resumed = c.run == Run::Resumed || c.run == Run::ResumedWithCredentials;
        if (resumed) {
            m_root.writeFile(partialPath, answer.substr(0, 400));
            request->setTemporaryFileDownloadPath(partialPath);
            request->setAllowResumeForFileDownloads(true);
        }
        bool told = false;
        request->setCompletionBlock([&told] { told = true; });
        request->setFailedBlock([&told] { told = true; });
        RequestsSilencedAtEnd silenced { request };
        request->startAsynchronous();
        if (timesOut || c.run == Run::Cancelled) {
            // Half of the answer on disk, the stalled answer sends nothing
            // more: the request is cancelled, or the clock moves past the
            // time-out.
            ASSERT_TRUE(runMainLoopUntil([&] {
                const auto files = filesIn(temporaryFolder());
                return std::any_of(files.begin(), files.end(), [&](const std::string& name) {
                    std::error_code error;
                    return std::filesystem::file_size(temporaryFolder() / name, error) == gzip.size() / 2 && !error;
                });
            }));
            if (timesOut)
                clock.advance(2 * stallTimeOut);
            else
                request->cancel();
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return told && request->isFinished(); }));
        expectEnd(*request, c.expectedCode);
        const bool replaced = !c.expectedCode && c.destination == downloads;
        EXPECT_EQ(m_root.readFile(downloads), replaced ? (c.emptyAnswer ? "" : answer) : old);
        if (c.destination == withoutItsFolder) {
            EXPECT_FALSE(std::filesystem::exists(m_root.hostPath(withoutItsFolder).parent_path()));
        }
        EXPECT_EQ(filesIn(m_root.hostPath("/var/mobile/Downloads")), std::vector<std::string> { "Answer.txt" });
        expectNoTemporaryFiles();
        if (resumed) {
            // A download that may resume keeps what it has; a whole one
            // was moved into place.
            EXPECT_EQ(std::filesystem::exists(m_root.hostPath(partialPath)), c.expectedCode != 0);
            if (c.expectedCode) {
                EXPECT_EQ(m_root.readFile(partialPath), answer.substr(0, 700));
            }
        }
    }
    QNHTTPRequest::clearSession();
}

TEST_F(QNHTTPRequestWireTest, AResumedDownloadAppendsOnlyWhereTheServersPartBegins)
{
    // A resumable download to a destination that holds a file: the
    // answer's bytes join the partial file only where the server says its
    // part begins at the partial file's end; a whole body starts it afresh;
    // a part from elsewhere, or a refused range that is not the partial
    // file's size, fails with the destination as it was.
    const std::string body = fileBytes(300000);
    const std::string old = "OLD-CONTENTS\n";
    // The part of the body from `first` on, as a 206 carries it.
    auto part = [&](size_t first) {
        return Reply(206, { { "Content-Range", "bytes " + std::to_string(first) + "-299999/300000" } }, body.substr(first));
    };
    // The body from `first` to `end`, then nothing until the client gives up.
    auto stalling = [&](int status, size_t first, size_t end) {
        std::vector<std::pair<std::string, std::string>> headers { { "Content-Length", std::to_string(body.size() - first) } };
        if (status == 206)
            headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-299999/300000");
        return Reply::asGiven(status, headers, body.substr(first, end - first));
    };
    const std::string page = "<html><body><h1>416 Requested Range Not Satisfiable</h1></body></html>\n";
    auto notSatisfiable = [&](const std::string& length) {
        return Reply(416, { { "Content-Range", "bytes */" + length }, { "Content-Type", "text/html" } }, page);
    };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        size_t partialBefore; // bytes of the body on disk before the request
        std::vector<size_t> timedOutAt; // the partial file's size at each stall, each retried
        long expectedCode; // 0: success
        std::vector<std::string> rangesAsked; // per request sent; empty: none
    };
    const Case cases[] = {
        { "a stall after half, retried once", { stalling(200, 0, 150000), part(150000) }, 0, { 150000 }, 0, { "", "bytes=150000-" } },
        { "a stall after half and another, retried twice", { stalling(200, 0, 150000), stalling(206, 150000, 225000), part(225000) }, 0,
            { 150000, 225000 }, 0, { "", "bytes=150000-", "bytes=225000-" } },
        { "a stall after half, then the whole body", { stalling(200, 0, 150000), Reply(200, {}, body) }, 0, { 150000 }, 0, { "", "bytes=150000-" } },
        { "the whole body to a Range", { Reply(200, {}, body) }, 150000, {}, 0, { "bytes=150000-" } },
        { "a part from the wrong offset", { part(100000) }, 150000, {}, QNConnectionFailureErrorType, { "bytes=150000-" } },
        { "a part without its range", { Reply(206, {}, body.substr(150000)) }, 150000, {}, QNConnectionFailureErrorType, { "bytes=150000-" } },
        { "no range left: the partial file is whole", { notSatisfiable("300000") }, 300000, {}, 0, { "bytes=300000-" } },
        { "no range left of another size", { notSatisfiable("400000") }, 300000, {}, QNConnectionFailureErrorType, { "bytes=300000-" } },
        { "no range left of a partial file cut short", { notSatisfiable("300000") }, 150000, {}, QNConnectionFailureErrorType, { "bytes=150000-" } },
    };
    static constexpr const char* destination = "/var/mobile/Downloads/Answer.txt";
    static constexpr const char* partialPath = "/var/mobile/Answer.part";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(destination, old);
        if (c.partialBefore)
            m_root.writeFile(partialPath, body.substr(0, c.partialBefore));
        ScriptedHTTPServer server(c.replies);
        VirtualClock clock;
        auto request = this->request(server.url("/answer"));
        request->setDownloadDestinationPath(destination);
        request->setTemporaryFileDownloadPath(partialPath);
        request->setAllowResumeForFileDownloads(true);
        request->setTimeOutSeconds(stallTimeOut);
        request->setNumberOfTimesToRetryOnTimeout(static_cast<int>(c.timedOutAt.size()));
        bool told = false;
        request->setCompletionBlock([&told] { told = true; });
        request->setFailedBlock([&told] { told = true; });
        RequestsSilencedAtEnd silenced { request };
        request->startAsynchronous();
        for (size_t size : c.timedOutAt) {
            ASSERT_TRUE(waitUntilFileHolds(m_root.hostPath(partialPath), size));
            clock.advance(2 * stallTimeOut);
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return told && request->isFinished(); }));
        expectEnd(*request, c.expectedCode);
        for (const std::string& range : c.rangesAsked) {
            auto sent = server.nextRequest();
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->headers.count("range") ? sent->headers["range"] : "", range);
        }
        const std::string placed = m_root.readFile(destination);
        if (c.expectedCode) {
            EXPECT_TRUE(placed == old) << "the destination holds " << placed.size() << " bytes";
            // The partial file waits, as it was, for a later try.
            EXPECT_TRUE(m_root.readFile(partialPath) == body.substr(0, c.partialBefore)) << m_root.readFile(partialPath).size() << " bytes";
        } else {
            EXPECT_TRUE(placed == body) << placed.size() << " bytes, the first differing at "
                                        << std::mismatch(placed.begin(), placed.end(), body.begin(), body.end()).first - placed.begin();
            EXPECT_FALSE(std::filesystem::exists(m_root.hostPath(partialPath))) << "moved into place";
        }
        EXPECT_EQ(filesIn(m_root.hostPath("/var/mobile/Downloads")), std::vector<std::string> { "Answer.txt" });
        expectNoTemporaryFiles();
    }
    QNHTTPRequest::clearSession();
}

TEST_F(QNHTTPRequestWireTest, AStaticServerResumesAPartialFileOrSaysItIsWhole)
{
    // nginx as the peer: a download whose move failed for want of its
    // folder keeps the whole body as its partial file, and sent again once
    // the folder is there it is asked for nothing more (416) and put in
    // place; a partial part of it is continued (206); a partial file longer
    // than the body is refused, the destination as it was.
    const std::string body = fileBytes(300000);
    s_nginx->addFile("/resume/answer.bin", body);
    static constexpr const char* destination = "/var/mobile/Downloads/Answer.txt";
    static constexpr const char* partialPath = "/var/mobile/Answer.part";
    const std::string old = "OLD-CONTENTS\n";
    auto download = [&] {
        auto request = this->request(s_nginx->url("/resume/answer.bin"));
        request->setDownloadDestinationPath(destination);
        request->setTemporaryFileDownloadPath(partialPath);
        request->setAllowResumeForFileDownloads(true);
        request->startSynchronous();
        return request;
    };

    std::filesystem::remove_all(m_root.path() / "var/mobile");
    std::filesystem::create_directories(m_root.hostPath("/var/mobile"));
    auto withoutFolder = download();
    ASSERT_TRUE(withoutFolder->error());
    EXPECT_EQ(withoutFolder->error()->code(), QNFileManagementError);
    ASSERT_TRUE(m_root.readFile(partialPath) == body) << "the whole body waits in the partial file";

    struct Case {
        const char* name;
        std::string partial;
        int status;
        long expectedCode; // 0: success
    };
    const Case cases[] = {
        { "the whole body, sent again", body, 416, 0 },
        { "a part of it", body.substr(0, 100000), 206, 0 },
        { "more than the body", body + "and more", 416, QNConnectionFailureErrorType },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_root.writeFile(destination, old);
        m_root.writeFile(partialPath, c.partial);
        auto request = download();
        EXPECT_EQ(request->responseStatusCode(), c.status);
        expectEnd(*request, c.expectedCode);
        const std::string placed = m_root.readFile(destination);
        EXPECT_TRUE(placed == (c.expectedCode ? old : body)) << "the destination holds " << placed.size() << " bytes";
        EXPECT_EQ(std::filesystem::exists(m_root.hostPath(partialPath)), c.expectedCode != 0);
        expectNoTemporaryFiles();
    }
}

namespace {

// Where the downloads below go, and their partial files.
constexpr const char* downloadPath = "/var/mobile/Downloads/Answer.txt";
constexpr const char* partialDownloadPath = "/var/mobile/Answer.part";

// What a download told and left behind once it ended.
struct DownloadEnd {
    int status = 0;
    long errorCode = 0; // 0: none
    std::string errorText;
    long long bytesTold = 0; // the amounts told to its progress receiver
    std::optional<float> fraction; // its indicator's last value
};

// Runs the request to its end, with a progress receiver of its own; what
// is to be done while it runs is done once it has started.
DownloadEnd runToEnd(const Ref<QNHTTPRequest>& request, const std::function<void()>& whileItRuns = {})
{
    UnitRecorder progress;
    request->setDownloadProgressDelegate(&progress);
    bool told = false;
    request->setCompletionBlock([&told] { told = true; });
    request->setFailedBlock([&told] { told = true; });
    RequestsSilencedAtEnd silenced { request };
    request->startAsynchronous();
    if (whileItRuns)
        whileItRuns();
    DownloadEnd end;
    if (!runMainLoopUntil([&] { return told && request->isFinished(); })) {
        ADD_FAILURE() << "the request did not end";
        return end;
    }
    drainMainLoop();
    end.status = request->responseStatusCode();
    if (auto error = request->error()) {
        end.errorCode = error->code();
        end.errorText = error->description();
        if (auto underlying = error->underlyingError())
            end.errorText += ": " + underlying->description();
    }
    end.bytesTold = progress.received;
    if (!progress.fractions.empty())
        end.fraction = progress.fractions.back();
    return end;
}

// Where a file's bytes part from what was expected, for a message.
std::string differenceFrom(const std::string& bytes, const std::string& expected)
{
    const auto at = std::mismatch(bytes.begin(), bytes.end(), expected.begin(), expected.end()).first - bytes.begin();
    return std::to_string(bytes.size()) + " bytes where " + std::to_string(expected.size()) + " were expected, the first differing at " + std::to_string(at);
}

// The Range each request the server got asked, in order ("" for none).
void expectRangesAsked(ScriptedHTTPServer& server, const std::vector<std::string>& ranges)
{
    for (const std::string& range : ranges) {
        auto sent = server.nextRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->headers.count("range") ? sent->headers["range"] : "", range);
    }
}

} // namespace

TEST_F(QNHTTPRequestWireTest, ACopyOfAResumedDownloadAsksOnlyWhatTheCallerAsked)
{
    // A resumable download completes its partial file, with the rest of it
    // or with a 416 saying it was whole; a copy of it, started afterwards,
    // fetches the download again. The Range the first asked for its partial
    // file is none of the copy's: the copy asks only the part the caller
    // asked for, if any, and that part is then its download.
    const std::string body = fileBytes(300000);
    s_nginx->addFile("/resume/copied.bin", body);
    const std::string old = "OLD-CONTENTS\n";
    const Reply rest(206, { { "Content-Range", "bytes 150000-299999/300000" } }, body.substr(150000));
    const Reply whole(200, {}, body);
    const Reply nothingLeft(416, { { "Content-Range", "bytes */300000" }, { "Content-Type", "text/html" } }, "<html><h1>416</h1></html>\n");
    const Reply callersPart(206, { { "Content-Range", "bytes 0-99999/300000" } }, body.substr(0, 100000));
    struct Case {
        const char* name;
        std::vector<Reply> replies; // one per request; none: nginx answers
        size_t partialBefore;
        const char* callersRange; // none: nullptr
        int status;
        int copysStatus;
        size_t copysDownload; // the body's first bytes
        std::vector<std::string> rangesAsked; // by the request, then the copy; "" for none
    };
    const Case cases[] = {
        { "resumed, then copied", { rest, whole }, 150000, nullptr, 206, 200, 300000, { "bytes=150000-", "" } },
        { "said to be whole, then copied", { nothingLeft, whole }, 300000, nullptr, 416, 200, 300000, { "bytes=300000-", "" } },
        { "the caller's part, the partial file's rest asked in its place, then copied", { rest, callersPart }, 150000, "bytes=0-99999", 206, 206, 100000,
            { "bytes=150000-", "bytes=0-99999" } },
        { "nginx: resumed, then copied", {}, 150000, nullptr, 206, 200, 300000, {} },
        { "nginx: said to be whole, then copied", {}, 300000, nullptr, 416, 200, 300000, {} },
        { "nginx: the caller's part, the partial file's rest asked in its place, then copied", {}, 150000, "bytes=0-99999", 206, 206, 100000, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(downloadPath, old);
        m_root.writeFile(partialDownloadPath, body.substr(0, c.partialBefore));
        std::optional<ScriptedHTTPServer> server;
        if (!c.replies.empty())
            server.emplace(c.replies);
        auto request = this->request(server ? server->url("/answer") : s_nginx->url("/resume/copied.bin"));
        request->setDownloadDestinationPath(downloadPath);
        request->setTemporaryFileDownloadPath(partialDownloadPath);
        request->setAllowResumeForFileDownloads(true);
        if (c.callersRange)
            request->addRequestHeader("Range", c.callersRange);

        const DownloadEnd first = runToEnd(request);
        EXPECT_EQ(first.status, c.status);
        EXPECT_EQ(first.errorCode, 0) << first.errorText;
        std::string placed = m_root.readFile(downloadPath);
        EXPECT_TRUE(placed == body) << differenceFrom(placed, body);
        EXPECT_FALSE(std::filesystem::exists(m_root.hostPath(partialDownloadPath))) << "moved into place";
        EXPECT_EQ(first.fraction, 1.0f);

        const DownloadEnd again = runToEnd(request->copy());
        EXPECT_EQ(again.status, c.copysStatus);
        EXPECT_EQ(again.errorCode, 0) << again.errorText;
        placed = m_root.readFile(downloadPath);
        const std::string expected = body.substr(0, c.copysDownload);
        EXPECT_TRUE(placed == expected) << differenceFrom(placed, expected);
        EXPECT_FALSE(std::filesystem::exists(m_root.hostPath(partialDownloadPath)));
        EXPECT_EQ(again.bytesTold, static_cast<long long>(c.copysDownload));
        EXPECT_EQ(again.fraction, 1.0f);
        if (server)
            expectRangesAsked(*server, c.rangesAsked);
        EXPECT_EQ(filesIn(m_root.hostPath("/var/mobile/Downloads")), std::vector<std::string> { "Answer.txt" });
        expectNoTemporaryFiles();
    }
}

TEST_F(QNHTTPRequestWireTest, AnAnswerWithoutABodyLeavesTheDownloadAndItsPartialFileAlone)
{
    // A destination holding a file, and for a resumable download a partial
    // file: an answer that carries no body (a 304 to the caller's own
    // condition, a 204, the answer to a HEAD) leaves both as they were; an
    // empty 200 to a GET is an empty download. Either way no byte of the
    // download came, and the partial file is none of it: the download
    // counts as one unit, its bar full once the request succeeded.
    const std::string old = "OLD-CONTENTS\n";
    const std::string partial = fileBytes(150000);
    struct Case {
        const char* name;
        const char* method;
        Reply reply;
        bool withPartial;
        const char* ifNoneMatch; // the caller's own; none: nullptr
        bool emptiesTheDestination;
    };
    const Reply notModified(304, { { "ETag", "\"v1\"" } });
    const Reply noContent(204, {});
    const Reply headers(200, { { "ETag", "\"v1\"" } }, fileBytes(1000));
    const Reply empty(200, {}, "");
    const Case cases[] = {
        { "304 to the caller's If-None-Match", "GET", notModified, false, "\"v1\"", false },
        { "304 to the caller's If-None-Match, with a partial file", "GET", notModified, true, "\"v1\"", false },
        { "204", "GET", noContent, false, nullptr, false },
        { "204, with a partial file", "GET", noContent, true, nullptr, false },
        { "the answer to a HEAD", "HEAD", headers, false, nullptr, false },
        { "the answer to a HEAD, with a partial file", "HEAD", headers, true, nullptr, false },
        { "an empty 200", "GET", empty, false, nullptr, true },
        { "an empty 200, with a partial file", "GET", empty, true, nullptr, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(downloadPath, old);
        ScriptedHTTPServer server({ c.reply });
        auto request = this->request(server.url("/answer"));
        request->setRequestMethod(c.method);
        request->setDownloadDestinationPath(downloadPath);
        if (c.withPartial) {
            m_root.writeFile(partialDownloadPath, partial);
            request->setTemporaryFileDownloadPath(partialDownloadPath);
            request->setAllowResumeForFileDownloads(true);
        }
        if (c.ifNoneMatch)
            request->addRequestHeader("If-None-Match", c.ifNoneMatch);
        const DownloadEnd end = runToEnd(request);
        EXPECT_EQ(end.status, c.reply.status);
        EXPECT_EQ(end.errorCode, 0) << end.errorText;
        EXPECT_EQ(m_root.readFile(downloadPath), c.emptiesTheDestination ? "" : old);
        if (c.withPartial) {
            // An empty download takes its place; nothing else touches it.
            EXPECT_EQ(std::filesystem::exists(m_root.hostPath(partialDownloadPath)), !c.emptiesTheDestination);
            if (!c.emptiesTheDestination) {
                EXPECT_TRUE(m_root.readFile(partialDownloadPath) == partial) << differenceFrom(m_root.readFile(partialDownloadPath), partial);
            }
        }
        EXPECT_EQ(end.bytesTold, 1);
        EXPECT_EQ(end.fraction, 1.0f);
        auto sent = server.nextRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, c.method);
        EXPECT_EQ(sent->headers["if-none-match"], c.ifNoneMatch ? c.ifNoneMatch : "");
        EXPECT_EQ(sent->headers["range"], c.withPartial ? "bytes=150000-" : "");
        EXPECT_EQ(filesIn(m_root.hostPath("/var/mobile/Downloads")), std::vector<std::string> { "Answer.txt" });
        expectNoTemporaryFiles();
    }

    // The download cache's own revalidation: its 304 points the request at
    // the stored body.
    NSFileManager::defaultManager()->createDirectoryAtPath("/var/mobile/Library/Caches", true);
    auto cache = QNDownloadCache::create();
    cache->setStoragePath("/var/mobile/Library/Caches/Downloads");
    const std::string body = fileBytes(40000);
    s_nginx->addFile("/cache/revalidated.bin", body);
    auto revalidated = [&] {
        auto request = QNHTTPRequest::requestWithURL(NSURL::URLWithString(s_nginx->url("/cache/revalidated.bin")), cache.ptr(), CachePolicyRevalidateAlways);
        request->setDownloadDestinationPath(downloadPath);
        return request;
    };
    m_root.writeFile(downloadPath, old);
    auto stored = revalidated();
    const DownloadEnd storing = runToEnd(stored);
    EXPECT_EQ(storing.status, 200);
    EXPECT_EQ(storing.errorCode, 0) << storing.errorText;
    EXPECT_TRUE(m_root.readFile(downloadPath) == body) << differenceFrom(m_root.readFile(downloadPath), body);
    const size_t before = s_nginx->loggedRequests().size();
    auto again = revalidated();
    const DownloadEnd end = runToEnd(again);
    EXPECT_EQ(end.errorCode, 0) << end.errorText;
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->downloadDestinationPath(), cache->pathToCachedResponseDataForURL(*again->url()));
    const std::string cached = m_root.readFile(again->downloadDestinationPath());
    EXPECT_TRUE(cached == body) << differenceFrom(cached, body);
    EXPECT_TRUE(m_root.readFile(downloadPath) == body) << "the earlier download stays";
    EXPECT_EQ(end.fraction, 1.0f);
    const auto logged = s_nginx->loggedRequests(before + 1);
    ASSERT_EQ(logged.size(), before + 1);
    EXPECT_EQ(logged.back().status, 304);
    expectNoTemporaryFiles();
}

TEST_F(QNHTTPRequestWireTest, APartOfTheDownloadIsPutInPlaceOnlyWhenItEndsTheDownload)
{
    // A 206 completes a download only when the file then ends where the
    // part says it ends and, when the server gives the download's length,
    // at that length; short of that the request fails, what came kept in
    // the partial file of a download that may resume. A part nobody asked
    // for is whole only from the start to the end. A partial file a 416
    // says is whole is put in place as a whole download would be. A part
    // continues the partial file only in the form the file holds (gzip by
    // gzip, plain by plain); in another form, or where the file's form
    // cannot be told, the whole download is asked for again.
    const std::string body = fileBytes(300000);
    const std::string gzip = QNDataCompressor::compressData(body, nullptr).value_or("");
    // A download whose gzip form is longer than it: 100,000 bytes of each
    // are a part of either.
    const std::string noise = noiseBytes(300000);
    const std::string noiseGzip = QNDataCompressor::compressData(noise, nullptr).value_or("");
    const std::string noiseGzipLength = std::to_string(noiseGzip.size());
    const std::string old = "OLD-CONTENTS\n";
    auto part = [&](size_t first, size_t end, const std::string& total) {
        return Reply(206, { { "Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(end - 1) + "/" + total } }, body.substr(first, end - first));
    };
    // A part of the rest whose connection closes after `sent` bytes.
    const Reply restCut = Reply::asGiven(206, { { "Content-Range", "bytes 150000-299999/300000" }, { "Connection", "close" } }, body.substr(150000, 50000));
    // A part that carries more than its range.
    const Reply restOverrunning
        = Reply::asGiven(206, { { "Content-Range", "bytes 150000-199999/300000" }, { "Content-Length", "150000" } }, body.substr(150000));
    // A gzip answer whose end never comes.
    const Reply gzipStalling = Reply::asGiven(200, { { "Content-Encoding", "gzip" } }, gzip);
    auto nothingLeft = [](size_t length) { return Reply(416, { { "Content-Range", "bytes */" + std::to_string(length) } }, "<html>416</html>\n"); };
    // The noise download: its first 100,000 bytes, plain or in gzip form,
    // then nothing; the rest from there, plain or in gzip form; and whole.
    const Reply noiseStalling = Reply::asGiven(200, { { "Content-Length", "300000" } }, noise.substr(0, 100000));
    const Reply noiseGzipStalling = Reply::asGiven(200, { { "Content-Encoding", "gzip" }, { "Content-Length", noiseGzipLength } }, noiseGzip.substr(0, 100000));
    const Reply noiseRest(206, { { "Content-Range", "bytes 100000-299999/300000" } }, noise.substr(100000));
    const Reply noiseGzipRest(206, { { "Content-Encoding", "gzip" }, { "Content-Range", "bytes 100000-" + std::to_string(noiseGzip.size() - 1) + "/" + noiseGzipLength } },
        noiseGzip.substr(100000));
    // The same bytes as a file that is gzip itself (a ".gz" file).
    const Reply gzFileRest(206, { { "Content-Range", "bytes 100000-" + std::to_string(noiseGzip.size() - 1) + "/" + noiseGzipLength } }, noiseGzip.substr(100000));
    const Reply gzFile(200, { { "Content-Type", "application/gzip" } }, noiseGzip);
    // The rest of the download for a copy sharing the partial file, of
    // which the last byte never comes: the copy is still running when the
    // original ends.
    const Reply restForACopy = Reply::asGiven(206, { { "Content-Range", "bytes 200000-299999/300000" }, { "Content-Length", "100001" } }, body.substr(200000));
    enum class Partial { None, Resumable, ResumableWithout };
    // What the test does once the partial file holds a size.
    enum class Action { TimeOut, StartCopy, Release };
    struct Step {
        size_t partialSize;
        Action action;
    };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::string partialBefore; // for a resumable download
        Partial partial;
        const char* callersRange; // none: nullptr
        bool asksForGzip;
        int status;
        long expectedCode; // 0: success
        std::string placed; // when it succeeds
        std::optional<std::string> partialAfter; // none: no partial file
        long long bytesTold;
        std::vector<std::string> rangesAsked; // "" for none
        std::vector<Step> steps = {};
        bool inflatesAsItComes = false;
    };
    const std::string start = body.substr(0, 150000);
    const std::string gzipRange = "bytes=" + std::to_string(gzip.size()) + "-";
    const Case cases[] = {
        { "the rest", { part(150000, 300000, "300000") }, start, Partial::Resumable, nullptr, false, 206, 0, body, std::nullopt, 300000, { "bytes=150000-" } },
        { "the rest, the length not given", { part(150000, 300000, "*") }, start, Partial::Resumable, nullptr, false, 206, 0, body, std::nullopt, 300000,
            { "bytes=150000-" } },
        { "a shorter part", { part(150000, 200000, "300000") }, start, Partial::Resumable, nullptr, false, 206, QNConnectionFailureErrorType, "",
            body.substr(0, 200000), 200000, { "bytes=150000-" } },
        { "the rest, cut short by the connection's close", { restCut }, start, Partial::Resumable, nullptr, false, 206, QNConnectionFailureErrorType, "",
            body.substr(0, 200000), 200000, { "bytes=150000-" } },
        { "the rest of a longer download", { part(150000, 300000, "400000") }, start, Partial::Resumable, nullptr, false, 206, QNConnectionFailureErrorType,
            "", body, 300000, { "bytes=150000-" } },
        // All of it came, and more: short of full all the same, since the
        // request fails.
        { "more than the part", { restOverrunning }, start, Partial::Resumable, nullptr, false, 206, QNConnectionFailureErrorType, "", body.substr(0, 200000),
            299999, { "bytes=150000-" } },
        { "the rest, while a copy sharing the partial file writes its own", { part(150000, 300000, "300000").heldAfter(50000), restForACopy }, start,
            Partial::Resumable, nullptr, false, 206, QNConnectionFailureErrorType, "", body + body.substr(200000), 299999,
            { "bytes=150000-", "bytes=200000-" }, { { 200000, Action::StartCopy }, { 300000, Action::Release } } },
        { "a part not asked for, the whole", { part(0, 300000, "300000") }, "", Partial::None, nullptr, false, 206, 0, body, std::nullopt, 300000, { "" } },
        { "a part not asked for, from the start", { part(0, 100000, "300000") }, "", Partial::None, nullptr, false, 206, QNConnectionFailureErrorType, "",
            std::nullopt, 100000, { "" } },
        { "a part not asked for, from the start, resumable", { part(0, 100000, "300000") }, "", Partial::ResumableWithout, nullptr, false, 206,
            QNConnectionFailureErrorType, "", body.substr(0, 100000), 100000, { "" } },
        { "a part not asked for, from the middle", { part(150000, 300000, "300000") }, "", Partial::None, nullptr, false, 206, QNConnectionFailureErrorType,
            "", std::nullopt, 150000, { "" } },
        { "the caller's part", { part(0, 100000, "300000") }, "", Partial::ResumableWithout, "bytes=0-99999", false, 206, 0, body.substr(0, 100000),
            std::nullopt, 100000, { "bytes=0-99999" } },
        { "a whole partial file that starts as gzip, gzip asked for, then the gzip file", { nothingLeft(gzip.size()), Reply(200, {}, gzip) }, gzip,
            Partial::Resumable, nullptr, true, 200, 0, gzip, std::nullopt, static_cast<long long>(gzip.size()), { gzipRange, "" } },
        { "a whole partial file that starts as gzip, gzip asked for, then the download in gzip form",
            { nothingLeft(gzip.size()), Reply(200, { { "Content-Encoding", "gzip" } }, gzip) }, gzip, Partial::Resumable, nullptr, true, 200, 0, body,
            std::nullopt, static_cast<long long>(gzip.size()), { gzipRange, "" } },
        // The download is the partial file; the 416's page is none of it.
        { "a whole partial file of gzip, gzip not asked for", { nothingLeft(gzip.size()) }, gzip, Partial::Resumable, nullptr, false, 416, 0, gzip,
            std::nullopt, static_cast<long long>(gzip.size()), { gzipRange } },
        { "a gzip answer whose end never came, then said to be whole", { gzipStalling, nothingLeft(gzip.size()) }, "", Partial::ResumableWithout, nullptr,
            true, 416, 0, body, std::nullopt, static_cast<long long>(gzip.size()), { "", gzipRange }, { { gzip.size(), Action::TimeOut } } },
        { "a gzip answer that stalled, its rest in gzip form", { noiseGzipStalling, noiseGzipRest }, "", Partial::ResumableWithout, nullptr, true, 206, 0,
            noise, std::nullopt, static_cast<long long>(noiseGzip.size()), { "", "bytes=100000-" }, { { 100000, Action::TimeOut } } },
        { "a gzip answer that stalled, its rest in gzip form, inflated as it comes", { noiseGzipStalling, noiseGzipRest }, "", Partial::ResumableWithout,
            nullptr, true, 206, 0, noise, std::nullopt, static_cast<long long>(noiseGzip.size()), { "", "bytes=100000-" }, { { 100000, Action::TimeOut } },
            true },
        { "a gzip answer that stalled, its rest plain, then the whole", { noiseGzipStalling, noiseRest, Reply(200, { { "Content-Encoding", "gzip" } }, noiseGzip) },
            "", Partial::ResumableWithout, nullptr, true, 200, 0, noise, std::nullopt, static_cast<long long>(noiseGzip.size()), { "", "bytes=100000-", "" },
            { { 100000, Action::TimeOut } } },
        { "a plain answer that stalled, its rest in gzip form, then the whole", { noiseStalling, noiseGzipRest, Reply(200, {}, noise) }, "",
            Partial::ResumableWithout, nullptr, true, 200, 0, noise, std::nullopt, 300000, { "", "bytes=100000-", "" }, { { 100000, Action::TimeOut } } },
        { "a plain partial file, its rest in gzip form, then the whole", { noiseGzipRest, Reply(200, {}, noise) }, noise.substr(0, 100000),
            Partial::Resumable, nullptr, true, 200, 0, noise, std::nullopt, 300000, { "bytes=100000-", "" } },
        { "a partial file that starts as gzip, gzip asked for, then the gzip file", { gzFileRest, gzFile }, noiseGzip.substr(0, 100000), Partial::Resumable,
            nullptr, true, 200, 0, noiseGzip, std::nullopt, static_cast<long long>(noiseGzip.size()), { "bytes=100000-", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(downloadPath, old);
        ScriptedHTTPServer server(c.replies);
        VirtualClock clock;
        auto request = this->request(server.url("/answer"));
        request->setDownloadDestinationPath(downloadPath);
        request->setAllowCompressedResponse(c.asksForGzip);
        request->setShouldWaitToInflateCompressedResponses(!c.inflatesAsItComes);
        if (c.partial != Partial::None) {
            if (c.partial == Partial::Resumable)
                m_root.writeFile(partialDownloadPath, c.partialBefore);
            request->setTemporaryFileDownloadPath(partialDownloadPath);
            request->setAllowResumeForFileDownloads(true);
        }
        if (c.callersRange)
            request->addRequestHeader("Range", c.callersRange);
        request->setTimeOutSeconds(stallTimeOut);
        request->setNumberOfTimesToRetryOnTimeout(static_cast<int>(std::count_if(c.steps.begin(), c.steps.end(), [](const Step& step) {
            return step.action == Action::TimeOut;
        })));
        RefPtr<QNHTTPRequest> copy;
        RequestsSilencedAtEnd silenced;
        const DownloadEnd end = runToEnd(request, [&] {
            for (const Step& step : c.steps) {
                if (!waitUntilFileHolds(m_root.hostPath(partialDownloadPath), step.partialSize)) {
                    ADD_FAILURE() << "the partial file never held " << step.partialSize << " bytes";
                    return;
                }
                if (step.action == Action::TimeOut) {
                    clock.advance(2 * stallTimeOut);
                } else if (step.action == Action::StartCopy) {
                    copy = request->copy();
                    copy->setDownloadProgressDelegate(nullptr);
                    silenced.add(*copy);
                    copy->startAsynchronous();
                } else {
                    server.release();
                }
            }
        });
        if (copy) {
            // Stopped once the original has ended: what it wrote stays.
            copy->cancel();
            ASSERT_TRUE(runMainLoopUntil([&] { return copy->isFinished(); }));
        }
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.errorCode, c.expectedCode) << end.errorText;
        const std::string placed = m_root.readFile(downloadPath);
        const std::string& expected = c.expectedCode ? old : c.placed;
        EXPECT_TRUE(placed == expected) << differenceFrom(placed, expected);
        EXPECT_EQ(std::filesystem::exists(m_root.hostPath(partialDownloadPath)), c.partialAfter.has_value());
        if (c.partialAfter) {
            const std::string kept = m_root.readFile(partialDownloadPath);
            EXPECT_TRUE(kept == *c.partialAfter) << differenceFrom(kept, *c.partialAfter);
        }
        EXPECT_EQ(end.bytesTold, c.bytesTold);
        if (!c.expectedCode) {
            EXPECT_EQ(end.fraction, 1.0f);
        } else {
            EXPECT_LT(end.fraction.value_or(0.0f), 1.0f) << "never full for a failure";
        }
        expectRangesAsked(server, c.rangesAsked);
        EXPECT_EQ(filesIn(m_root.hostPath("/var/mobile/Downloads")), std::vector<std::string> { "Answer.txt" });
        expectNoTemporaryFiles();
    }
}

TEST_F(QNHTTPRequestWireTest, AnAnswerHandedToTheCallerLeavesTheDownloadsFileAlone)
{
    // A caller who takes the body as it comes gets all of it, and the
    // download's destination, set as well, is neither written nor emptied.
    const std::string answer = fileBytes(70000);
    static constexpr const char* destination = "/var/mobile/Downloads/Answer.txt";
    for (const std::string& body : { answer, std::string() }) {
        SCOPED_TRACE(body.empty() ? "an empty answer" : "an answer");
        m_root.writeFile(destination, "OLD-CONTENTS\n");
        ScriptedHTTPServer server({ Reply(200, {}, body) });
        auto request = this->request(server.url("/answer"));
        request->setDownloadDestinationPath(destination);
        std::string handed;
        request->setDataReceivedBlock([&handed](const std::string& chunk) { handed += chunk; });
        request->startSynchronous();
        EXPECT_FALSE(request->error()) << request->error()->description();
        EXPECT_TRUE(handed == body) << handed.size() << " bytes handed on";
        EXPECT_EQ(m_root.readFile(destination), "OLD-CONTENTS\n");
        expectNoTemporaryFiles();
    }
}

TEST_F(QNHTTPRequestWireTest, ACallersBodyFileSentCompressedLeavesNoCompressedCopyBehind)
{
    // The body file is the caller's and stays; the gzip form the library
    // makes of it to send goes however the request ends, and a copy of the
    // request sends a gzip form of its own.
    const std::string body = fileBytes(10000);
    const std::string bodyFile = "/var/mobile/Body.txt";
    enum class End { Finished, Refused, RedirectedWithTheBody, RedirectedWithoutIt, ChallengedThenAnswered, Cancelled, CopiedAfterwards };
    struct Case {
        const char* name;
        End end;
        std::vector<Reply> replies;
        long expectedCode; // 0: success
        size_t bodiesSent; // each the whole body, compressed
    };
    const Reply stored(200, {}, "stored");
    const Case cases[] = {
        { "finished", End::Finished, { stored }, 0, 1 },
        { "refused", End::Refused, { stored }, QNConnectionFailureErrorType, 0 },
        { "redirected with the body", End::RedirectedWithTheBody, { Reply(307, { { "Location", "/again" } }), stored }, 0, 2 },
        { "redirected without it", End::RedirectedWithoutIt, { Reply(303, { { "Location", "/again" } }), stored }, 0, 1 },
        { "challenged, then answered", End::ChallengedThenAnswered, { Reply(401, { { "WWW-Authenticate", "Basic realm=\"files\"" } }), stored }, 0, 2 },
        { "cancelled", End::Cancelled, { Reply::never() }, QNRequestCancelledErrorType, 1 },
        { "copied after it ended", End::CopiedAfterwards, { stored }, 0, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temporaryFolder());
        m_root.writeFile(bodyFile, body);
        ScriptedHTTPServer server(c.replies);
        std::string url = server.url("/upload");
        if (c.end == End::Refused)
            url = "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/upload";
        if (c.end == End::ChallengedThenAnswered)
            url = "http://user:secret@127.0.0.1:" + std::to_string(server.port()) + "/upload";
        auto request = this->request(url);
        request->setRequestMethod("PUT");
        request->setShouldStreamPostDataFromDisk(true);
        request->setPostBodyFilePath(bodyFile);
        request->setShouldCompressRequestBody(true);
        bool told = false;
        request->setCompletionBlock([&told] { told = true; });
        request->setFailedBlock([&told] { told = true; });
        RequestsSilencedAtEnd silenced { request };
        request->startAsynchronous();
        std::vector<ScriptedHTTPServer::Request> received;
        auto receive = [&] {
            auto next = server.nextRequest();
            if (next)
                received.push_back(*next);
            return next.has_value();
        };
        if (c.end == End::Cancelled) {
            ASSERT_TRUE(receive());
            request->cancel();
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return told && request->isFinished(); }));
        expectEnd(*request, c.expectedCode);
        if (c.end == End::CopiedAfterwards) {
            auto copy = request->copy();
            copy->startSynchronous();
            EXPECT_FALSE(copy->error()) << copy->error()->description();
        }
        while (received.size() < c.bodiesSent)
            ASSERT_TRUE(receive());
        for (auto& sent : received) {
            EXPECT_EQ(sent.headers["content-encoding"], "gzip");
            EXPECT_TRUE(QNDataDecompressor::uncompressData(sent.body, nullptr) == body) << sent.method << " " << sent.path << ": " << sent.body.size() << " bytes";
        }
        EXPECT_TRUE(m_root.readFile(bodyFile) == body) << "the caller's file stays as it was";
        expectNoTemporaryFiles();
    }
    QNHTTPRequest::clearSession();
}

TEST_F(QNHTTPRequestWireTest, ADownloadThatNeededALoginEndsWithItsProgressFull)
{
    // A challenge, like a redirect, stands for the answer that ends the
    // request: its page is no part of the download. The download's
    // progress is told when the download ends, in units or in bytes that
    // add up to its size; a request that fails after a challenge never
    // shows a full bar.
    const std::string answer = fileBytes(1000);
    const std::string old = "OLD-CONTENTS\n";
    const Reply download(200, {}, answer);
    const std::vector<std::pair<std::string, std::string>> asked { { "WWW-Authenticate", "Basic realm=\"files\"" } };
    auto chunked = [](int status, std::vector<std::pair<std::string, std::string>> fields, const std::string& page) {
        fields.emplace_back("Transfer-Encoding", "chunked");
        std::ostringstream body;
        body << std::hex << page.size() << "\r\n" << page << "\r\n0\r\n\r\n";
        return Reply::asGiven(status, std::move(fields), body.str());
    };
    const Reply chunkedChallenge = chunked(401, asked, "who are you");
    // The same framing to a HEAD request, which has no body.
    auto challengeToHEAD = asked;
    challengeToHEAD.emplace_back("Transfer-Encoding", "chunked");
    const Reply chunkedChallengeToHEAD = Reply::asGiven(401, challengeToHEAD);
    const Reply proxyChallenge = chunked(407, { { "Proxy-Authenticate", "Basic realm=\"proxy\"" } }, "who are you");
    const Reply challenge(401, asked, "who are you");
    const Reply longChallenge(401, asked, fileBytes(3000));
    const Reply redirect(302, { { "Location", "/moved" } }, "see /moved");

    enum class Via { Request, Queue };
    // Credentials in the URL (and the request then cancelled while the
    // download should come), the proxy's on the request, none, or from
    // the block that is asked.
    enum class Login { FromTheURL, FromTheURLThenCancelled, ToTheProxy, None, GivenWhenAsked, RefusedWhenAsked };
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        Via via;
        bool accurate; // the request's own setting, or the queue's
        Login login;
        long expectedCode = 0; // 0: success
        int expectedStatus = 200;
        const char* method = "GET";
    };
    const Case cases[] = {
        { "a chunked login page, then the download", { chunkedChallenge, download }, Via::Request, true, Login::FromTheURL },
        { "a chunked login page, then the download, in units", { chunkedChallenge, download }, Via::Request, false, Login::FromTheURL },
        { "a chunked login page, then the download, in a queue", { chunkedChallenge, download }, Via::Queue, false, Login::FromTheURL },
        { "a chunked login page to the size request, then the download, in a queue counting bytes", { chunkedChallengeToHEAD, download }, Via::Queue,
            true, Login::FromTheURL },
        { "a login page of known length, then the download", { challenge, download }, Via::Request, true, Login::FromTheURL },
        { "a login page longer than the download, then the download", { longChallenge, download }, Via::Request, true, Login::FromTheURL },
        { "a body sent again after a chunked login page, in units", { chunkedChallenge, download }, Via::Request, false, Login::FromTheURL, 0, 200, "PUT" },
        { "a proxy's chunked login page, then the download, in a queue", { proxyChallenge, download }, Via::Queue, false, Login::ToTheProxy },
        { "a chunked login page, credentials given when asked, in a queue", { chunkedChallenge, download }, Via::Queue, false, Login::GivenWhenAsked },
        { "a redirect, then the download, in units", { redirect, download }, Via::Request, false, Login::None },
        { "a redirect, then the download, in a queue", { redirect, download }, Via::Queue, false, Login::None },
        { "a chunked login page and no credentials", { chunkedChallenge }, Via::Request, false, Login::None, QNAuthenticationErrorType, 401 },
        { "a chunked login page and no credentials, in a queue", { chunkedChallenge }, Via::Queue, false, Login::None, QNAuthenticationErrorType, 401 },
        { "a chunked login page, refused when asked", { chunkedChallenge }, Via::Request, false, Login::RefusedWhenAsked, QNAuthenticationErrorType, 401 },
        { "a chunked login page, then cancelled while the download comes", { chunkedChallenge, Reply::never() }, Via::Request, false,
            Login::FromTheURLThenCancelled, QNRequestCancelledErrorType, 401 },
    };
    static constexpr const char* destination = "/var/mobile/Downloads/Answer.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(destination, old);
        ScriptedHTTPServer server(c.replies);
        const std::string port = std::to_string(server.port());
        std::string url = server.url("/answer");
        if (c.login == Login::FromTheURL || c.login == Login::FromTheURLThenCancelled)
            url = "http://user:secret@127.0.0.1:" + port + "/answer";
        else if (c.login == Login::ToTheProxy)
            url = "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/answer";
        auto request = this->request(url);
        request->setRequestMethod(c.method);
        if (std::string(c.method) != "GET")
            request->appendPostData("the body");
        request->setDownloadDestinationPath(destination);
        request->setShowAccurateProgress(c.accurate);
        if (c.login == Login::ToTheProxy) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(server.port());
            request->setProxyUsername("proxyuser");
            request->setProxyPassword("proxysecret");
        }
        QNHTTPRequest* asking = request.ptr();
        if (c.login == Login::GivenWhenAsked || c.login == Login::RefusedWhenAsked) {
            const bool give = c.login == Login::GivenWhenAsked;
            request->setAuthenticationNeededBlock([asking, give] {
                if (!give) {
                    asking->cancelAuthentication();
                    return;
                }
                asking->setUsername("user");
                asking->setPassword("secret");
                asking->retryUsingSuppliedCredentials();
            });
        }
        ProgressTold downloads, uploads, queueDownloads, queueUploads;
        request->setDownloadProgressDelegate(&downloads);
        request->setUploadProgressDelegate(&uploads);
        bool told = false;
        request->setCompletionBlock([&told] { told = true; });
        request->setFailedBlock([&told] { told = true; });
        auto queue = QNNetworkQueue::queue();
        QueueEnd end;
        RequestsSilencedAtEnd silenced { request };
        if (c.via == Via::Queue) {
            queue->setDelegate(&end);
            queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
            queue->setShowAccurateProgress(c.accurate);
            queue->setDownloadProgressDelegate(&queueDownloads);
            queue->setUploadProgressDelegate(&queueUploads);
            queue->addOperation(request);
            queue->go();
        } else {
            request->startAsynchronous();
        }
        if (c.login == Login::FromTheURLThenCancelled) {
            // Once the request has been sent again with the credentials.
            ASSERT_TRUE(server.nextRequest());
            ASSERT_TRUE(server.nextRequest());
            request->cancel();
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return told && request->isFinished() && (c.via == Via::Request || end.ends == 1); }));
        drainMainLoop();

        expectEnd(*request, c.expectedCode);
        EXPECT_EQ(request->responseStatusCode(), c.expectedStatus);
        const bool succeeded = c.expectedCode == 0;
        EXPECT_EQ(m_root.readFile(destination), succeeded ? answer : old);
        expectNoTemporaryFiles();

        // The request's own bars: full when the download has come, not
        // before, and never for a failure.
        const long long units = succeeded ? 1 : 0;
        const long long downloaded = c.accurate ? static_cast<long long>(answer.size()) * units : units;
        EXPECT_EQ(downloads.received, downloaded);
        if (c.accurate) {
            EXPECT_EQ(downloads.sizes, static_cast<long long>(answer.size())) << "the size expected is the download's";
        } else {
            EXPECT_EQ(uploads.sent, units);
        }
        if (succeeded) {
            EXPECT_TRUE(downloads.fullOnlyAtTheEnd()) << ::testing::PrintToString(downloads.fractions);
            if (!c.accurate) {
                EXPECT_TRUE(uploads.fullOnlyAtTheEnd()) << ::testing::PrintToString(uploads.fractions);
            }
        } else {
            EXPECT_FALSE(downloads.everFull());
            EXPECT_FALSE(uploads.everFull());
        }

        if (c.via == Via::Queue) {
            // The queue's bars agree with the request's; a request that
            // failed took its share of the totals back.
            const unsigned long long expectedTotal = (c.accurate ? answer.size() : 1) * static_cast<unsigned long long>(units);
            EXPECT_EQ(queue->totalBytesToDownload(), expectedTotal);
            EXPECT_EQ(queue->bytesDownloadedSoFar(), static_cast<unsigned long long>(downloaded));
            if (!c.accurate) {
                EXPECT_EQ(queue->totalBytesToUpload(), static_cast<unsigned long long>(units));
                EXPECT_EQ(queue->bytesUploadedSoFar(), static_cast<unsigned long long>(units));
            }
            for (const ProgressTold* bar : { &queueDownloads, &queueUploads }) {
                if (c.accurate && bar == &queueUploads)
                    continue;
                if (succeeded) {
                    EXPECT_TRUE(bar->fullOnlyAtTheEnd()) << ::testing::PrintToString(bar->fractions);
                } else {
                    EXPECT_FALSE(bar->everFull());
                }
            }
        }
    }
    QNHTTPRequest::clearSession();
}

TEST_F(QNHTTPRequestWireTest, ALoginRefusedThatEndsFromTheCacheShowsItsProgressFull)
{
    // A request whose login fails may still end well, from the copy its
    // cache holds: that copy is its answer, and its unit is told.
    const std::string answer = fileBytes(1000);
    ScriptedHTTPServer server({ Reply(200, {}, answer), Reply(401, { { "WWW-Authenticate", "Basic realm=\"files\"" } }, "who are you") });
    NSFileManager::defaultManager()->createDirectoryAtPath("/var/mobile/Library/Caches", true);
    auto cache = QNDownloadCache::create();
    cache->setStoragePath("/var/mobile/Library/Caches/Answers");
    auto url = NSURL::URLWithString(server.url("/answer"));
    auto first = QNHTTPRequest::requestWithURL(url, cache.ptr());
    first->setTimeOutSeconds(20);
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << first->error()->description();
    ASSERT_TRUE(cache->cachedResponseHeadersForURL(*url));

    auto request = QNHTTPRequest::requestWithURL(url, cache.ptr(), CachePolicyCacheOnFailure);
    request->setTimeOutSeconds(20);
    request->setShowAccurateProgress(false);
    ProgressTold downloads, uploads;
    request->setDownloadProgressDelegate(&downloads);
    request->setUploadProgressDelegate(&uploads);
    request->startSynchronous();
    drainMainLoop();
    auto challenged = server.nextRequest();
    challenged = server.nextRequest();
    ASSERT_TRUE(challenged) << "the second request went to the server";
    expectEnd(*request, 0);
    EXPECT_TRUE(request->didUseCachedResponse());
    EXPECT_TRUE(request->responseData() == answer);
    EXPECT_EQ(downloads.received, 1);
    EXPECT_EQ(uploads.sent, 1);
    EXPECT_TRUE(downloads.fullOnlyAtTheEnd()) << ::testing::PrintToString(downloads.fractions);
    EXPECT_TRUE(uploads.fullOnlyAtTheEnd()) << ::testing::PrintToString(uploads.fractions);
    expectNoTemporaryFiles();
}
