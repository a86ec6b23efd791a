// The bars of a request and of its queue, road by road: every bar, upload
// and download, of the request, of its blocks and of its queue, ends full
// when its transfers succeed, never goes past full, and is never full
// before a failure; the amounts told add up to the sizes told, and a
// queue's totals hold what its requests that ended well told, never less
// than nothing.
#include "http/QNDataCompressor.h"
#include "http/QNDownloadCache.h"
#include "http/QNFormDataRequest.h"
#include "http/QNHTTPRequest.h"
#include "http/QNNetworkQueue.h"
#include "http/tests/RequestTestSupport.h"

#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/PerformSelector.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

using namespace qv;
using namespace qv::testing;

namespace {

using Reply = ScriptedHTTPServer::Reply;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* destination = "/var/mobile/Downloads/Answer.txt";
constexpr const char* destinationWithoutFolder = "/var/mobile/Missing/Answer.txt";
constexpr const char* partialPath = "/var/mobile/Answer.part";
constexpr const char* bodyFilePath = "/var/mobile/Body.bin";
const std::string oldContents = "OLD-CONTENTS\n";

enum class Direction { Upload, Download };
// Alone, asynchronous or not; in a queue, added before it goes; or added
// to a queue already running another request.
enum class Via { Alone, AloneSynchronous, Queue, QueueRunning };
// What the request does besides asking.
enum Setup : unsigned {
    Plain = 0,
    Credentials = 1 << 0, // the user and password in the URL
    ThroughAProxyThatAsks = 1 << 1, // the server is the proxy; its login on the request
    RetriedOnTimeOut = 1 << 2, // the first attempt times out, once, and is retried
    Resumable = 1 << 3, // a partial file holding the first half of the answer
    CallersCondition = 1 << 4, // If-None-Match of the caller's own
    MethodHEAD = 1 << 5,
    StoredByTheCache = 1 << 6, // stored first, then asked preferring the cache
    RevalidatedByTheCache = 1 << 7, // stored first, then asked to be revalidated
    Cancelled = 1 << 8, // cancelled once the server has the request
    NoFolderForTheFile = 1 << 9,
};
// How an upload's body is given.
enum class Body { InMemory, StreamedFromAFile, Compressed, FormWithAFile };

const std::string answer = fileBytes(100000);
const std::string gzipAnswer = QNDataCompressor::compressData(answer, nullptr).value_or("");
constexpr size_t smallBodyLength = 5000;
// More than the transport and the loopback link's buffers take at once
// (some 5 MB here), read slowly: the first count of bytes written, a
// quarter of a second in (or later on a busy machine, when less has gone),
// falls short of the body.
constexpr size_t largeBodyLength = 8u << 20;
constexpr size_t slowReading = 4u << 20; // bytes a second

// How long a cell waits for a state of its request or its servers: a
// bound only a fault reaches, also under the thread sanitizer on a busy
// machine (the slow upload's record alone is megabytes long).
constexpr std::chrono::seconds generousBound(60);

const std::string neighboursBody = "the neighbour's body";
const std::string neighboursAnswer = "the neighbour's answer";

// One road a request may take, and how it ends.
struct Road {
    const char* name;
    std::vector<Reply> replies;
    unsigned setup = Plain;
    std::vector<Direction> directions = { Direction::Upload, Direction::Download };
    std::vector<Via> vias = { Via::Alone, Via::Queue, Via::QueueRunning };
    std::vector<bool> countingBytes = { true, false };
    Body body = Body::InMemory;
    size_t bodyLength = smallBodyLength;
    long code = 0; // 0: success
    const char* reason = nullptr; // what a failure's underlying error says, in part
    int status = 200;
    // What the download counts with accurate progress; 0: one unit, as
    // for an answer without a length or a body.
    unsigned long long downloadBytes = answer.size();
    bool placesTheAnswer = true; // when it succeeds
    std::optional<size_t> partialAfter = std::nullopt; // the part of the answer the partial file keeps
    // The answer to a HEAD the queue asks first for a GET added before it
    // goes, counting bytes; none: the answer's length.
    std::optional<Reply> answerToHEAD = std::nullopt;
    // The requests of the road that reach the server (no HEAD of the
    // queue's, no storing in the cache), and of them those that carry the
    // whole body of an upload.
    int requests = 1;
    int bodiesSent = 1;
    // A download takes this road as it takes another's (a GET redirected
    // goes on as a GET whatever the status), but for the HEAD a queue
    // counting bytes asks first: only that cell is its own.
    bool downloadOnlyWithAHEAD = false;
};

// The bodies the cells send, each made once: the slow upload's takes
// seconds to write out line by line on a busy machine.
const std::string& bodyOfLength(size_t length)
{
    static std::map<size_t, std::string> bodies;
    auto [body, added] = bodies.try_emplace(length);
    if (added)
        body->second = fileBytes(length);
    return body->second;
}

std::string chunked(const std::string& bytes)
{
    std::ostringstream body;
    body << std::hex << bytes.size() << "\r\n" << bytes << "\r\n0\r\n\r\n";
    return body.str();
}

std::vector<Road> roads()
{
    const Reply whole(200, {}, answer);
    const Fields challenge { { "WWW-Authenticate", "Basic realm=\"files\"" } };
    const Fields proxyChallenge { { "Proxy-Authenticate", "Basic realm=\"proxy\"" } };
    const Fields cacheable { { "ETag", "\"v1\"" }, { "Cache-Control", "max-age=3600" } };
    auto redirect = [&](int status, bool keepsBody) {
        return Road { .name = nullptr, .replies = { Reply(status, { { "Location", "/next" } }, "moved"), whole }, .requests = 2, .bodiesSent = keepsBody ? 2 : 1 };
    };
    auto named = [](const char* name, Road road) {
        road.name = name;
        return road;
    };
    auto downloadOnlyWithAHEAD = [](Road road) {
        road.downloadOnlyWithAHEAD = true;
        return road;
    };
    // An answer whose Content-Length no file can have is refused, with
    // its head (by the transport, for a length it cannot read) or as the
    // head comes, before any size is told, counting bytes or not.
    auto badLength = [&](const char* name, const char* length, int status) {
        return Road { .name = name,
            .replies = { Reply::asGiven(200, { { "Content-Length", length }, { "Connection", "close" } }, answer.substr(0, 1000)) },
            .directions = { Direction::Download }, .vias = { Via::Alone, Via::Queue }, .countingBytes = { true },
            .code = QNConnectionFailureErrorType, .reason = "Content-Length", .status = status };
    };
    // So is a part whose Content-Range speaks of a body no file can have
    // (its length, or the end of the part), whole or resumed, counting
    // bytes, where the whole length would be told as the download's size.
    auto badRange = [&](const char* name, const char* range, unsigned setup) {
        return Road { .name = name, .replies = { Reply(206, { { "Content-Range", range } }, answer.substr(0, 1000)) }, .setup = setup,
            .directions = { Direction::Download }, .vias = { Via::Alone, Via::Queue }, .countingBytes = { true },
            .code = QNConnectionFailureErrorType, .reason = "Content-Range", .status = 206,
            .partialAfter = (setup & Resumable) ? std::optional<size_t>(50000) : std::nullopt };
    };
    const std::vector<Direction> download { Direction::Download };
    const std::vector<Direction> upload { Direction::Upload };
    const std::vector<Via> synchronousToo { Via::Alone, Via::AloneSynchronous, Via::Queue, Via::QueueRunning };
    return {
        { .name = "plain", .replies = { whole }, .vias = synchronousToo },
        // Only bytes tell how much of the body went.
        { .name = "plain, a body larger than the transport takes at once, read slowly",
            .replies = { whole.readingBodyAt(slowReading).withoutRecordingTheBody() },
            .directions = upload, .vias = { Via::Alone, Via::Queue }, .countingBytes = { true }, .bodyLength = largeBodyLength },
        named("a redirect 301", redirect(301, false)),
        // A GET meets them all as it meets the 301.
        named("a redirect 302, a POST turned GET", downloadOnlyWithAHEAD(redirect(302, false))),
        named("a redirect 303, a POST turned GET", downloadOnlyWithAHEAD(redirect(303, false))),
        named("a redirect 307", downloadOnlyWithAHEAD(redirect(307, true))),
        named("a redirect 308", downloadOnlyWithAHEAD(redirect(308, true))),
        { .name = "a 401, then sent again with credentials", .replies = { Reply(401, challenge, "who are you"), whole }, .setup = Credentials,
            .vias = synchronousToo, .requests = 2, .bodiesSent = 2 },
        { .name = "a 401, then sent again with credentials, the body streamed from a file", .replies = { Reply(401, challenge, "who are you"), whole },
            .setup = Credentials, .directions = upload, .body = Body::StreamedFromAFile, .requests = 2, .bodiesSent = 2 },
        { .name = "a proxy's 407, then sent again with its login", .replies = { Reply(407, proxyChallenge, "who are you"), whole },
            .setup = ThroughAProxyThatAsks, .requests = 2, .bodiesSent = 2 },
        { .name = "a redirect 307, the body compressed", .replies = { Reply(307, { { "Location", "/next" } }, "moved"), whole },
            .directions = upload, .body = Body::Compressed, .requests = 2, .bodiesSent = 2 },
        { .name = "a redirect 308, form data with a file", .replies = { Reply(308, { { "Location", "/next" } }, "moved"), whole },
            .directions = upload, .body = Body::FormWithAFile, .requests = 2, .bodiesSent = 2 },
        { .name = "no answer, then retried on the time-out", .replies = { Reply::never(), whole }, .setup = RetriedOnTimeOut,
            .vias = { Via::Alone, Via::AloneSynchronous, Via::Queue }, .requests = 2, .bodiesSent = 2 },
        { .name = "resumed, the rest in a 206", .replies = { Reply(206, { { "Content-Range", "bytes 50000-99999/100000" } }, answer.substr(50000)) },
            .setup = Resumable, .directions = download, .status = 206 },
        { .name = "resumed, answered 200 with the length", .replies = { whole }, .setup = Resumable, .directions = download },
        // As nginx with gzip on answers: the Range ignored.
        { .name = "resumed, answered 200 chunked in gzip without a length",
            .replies = { Reply::asGiven(200, { { "Content-Encoding", "gzip" }, { "Transfer-Encoding", "chunked" } }, chunked(gzipAnswer)) },
            .setup = Resumable, .directions = download, .downloadBytes = 0 },
        { .name = "resumed, a 304 to the caller's If-None-Match", .replies = { Reply(304, { { "ETag", "\"v1\"" } }) }, .setup = Resumable | CallersCondition,
            .directions = download, .status = 304, .downloadBytes = 0, .placesTheAnswer = false, .partialAfter = 50000 },
        { .name = "resumed, a 204", .replies = { Reply(204, {}) }, .setup = Resumable, .directions = download, .status = 204, .downloadBytes = 0,
            .placesTheAnswer = false, .partialAfter = 50000 },
        { .name = "a HEAD, with a partial file", .replies = { whole }, .setup = Resumable | MethodHEAD, .directions = download, .downloadBytes = 0,
            .placesTheAnswer = false, .partialAfter = 50000 },
        { .name = "the cache's copy", .replies = { Reply(200, cacheable, answer) }, .setup = StoredByTheCache, .directions = download, .requests = 0 },
        { .name = "the cache's copy, revalidated with a 304", .replies = { Reply(200, cacheable, answer), Reply(304, { { "ETag", "\"v1\"" } }) },
            .setup = RevalidatedByTheCache, .directions = download },
        { .name = "a HEAD that says more than the GET brings", .replies = { whole }, .directions = download, .vias = { Via::Queue },
            .answerToHEAD = Reply(200, {}, fileBytes(250000)) },
        { .name = "a HEAD refused", .replies = { whole }, .directions = download, .vias = { Via::Queue },
            .answerToHEAD = Reply(405, {}, fileBytes(150)) },
        { .name = "cancelled while waiting for the answer", .replies = { Reply::never() }, .setup = Cancelled, .code = QNRequestCancelledErrorType,
            .status = 0 },
        { .name = "resumed, a 206 short of the rest",
            .replies = { Reply(206, { { "Content-Range", "bytes 50000-99999/100000" } }, answer.substr(50000, 30000)) }, .setup = Resumable,
            .directions = download, .code = QNConnectionFailureErrorType, .status = 206, .partialAfter = 80000 },
        { .name = "a gzip answer cut short", .replies = { Reply(200, { { "Content-Encoding", "gzip" } }, gzipAnswer.substr(0, gzipAnswer.size() / 2)) },
            .vias = synchronousToo, .code = QNCompressionError },
        { .name = "an answer whose file cannot be put in place", .replies = { whole }, .setup = NoFolderForTheFile, .code = QNFileManagementError },
        { .name = "an answer whose connection closes half way",
            .replies = { Reply::asGiven(200, { { "Content-Length", "100000" }, { "Connection", "close" } }, answer.substr(0, 50000)) },
            .code = QNConnectionFailureErrorType },
        // The resource changed between the attempts: what the first told
        // gives way to the answer that completes the request.
        { .name = "a time-out after 200,000 bytes of 300,000, retried and answered with 100,000",
            .replies = { Reply(200, {}, fileBytes(300000)).heldAfter(200000), whole }, .setup = RetriedOnTimeOut, .directions = download,
            .vias = { Via::Alone, Via::Queue }, .countingBytes = { true }, .answerToHEAD = Reply(200, {}, fileBytes(300000)), .requests = 2 },
        badLength("an answer of 2^63 bytes", "9223372036854775808", 200),
        badLength("an answer of 2^64 - 1 bytes", "18446744073709551615", 200),
        badLength("an answer of more bytes than 64 bits count", "184467440737095516160", 0),
        badLength("an answer whose length is no number", "100000 bytes", 0),
        badRange("a part of 2^63 bytes", "bytes 0-999/9223372036854775808", Plain),
        badRange("a part of 2^64 - 1 bytes", "bytes 0-999/18446744073709551615", Plain),
        badRange("a part ending at 2^63 bytes", "bytes 9223372036854774808-9223372036854775807/*", Plain),
        badRange("resumed, the rest of 2^63 bytes in a 206", "bytes 50000-50999/9223372036854775808", Resumable),
        // The HEAD a queue asks first meets it: the GET fails with it.
        { .name = "a HEAD answered with a part of 2^63 bytes", .replies = {}, .directions = download, .vias = { Via::Queue },
            .countingBytes = { true }, .code = QNConnectionFailureErrorType, .reason = "Content-Range", .status = 0,
            .answerToHEAD = Reply(206, { { "Content-Range", "bytes 0-999/9223372036854775808" } }, answer.substr(0, 1000)), .requests = 0 },
    };
}

// What a block pair told: the amounts, the last total given, and the
// changes of the size.
struct BlocksTold {
    unsigned long long amounts = 0;
    unsigned long long total = 0;
    long long sizes = 0;
};

// The cell's request, with everything it tells recorded.
struct Recorded {
    ProgressTold uploads, downloads;
    BlocksTold uploadBlocks, downloadBlocks;
    int finished = 0, failed = 0;
};

void record(QNHTTPRequest& request, Recorded& told)
{
    request.setUploadProgressDelegate(&told.uploads);
    request.setDownloadProgressDelegate(&told.downloads);
    request.setBytesSentBlock([&told](unsigned long long amount, unsigned long long total) {
        told.uploadBlocks.amounts += amount;
        told.uploadBlocks.total = total;
    });
    request.setBytesReceivedBlock([&told](unsigned long long amount, unsigned long long total) {
        told.downloadBlocks.amounts += amount;
        told.downloadBlocks.total = total;
    });
    request.setUploadSizeIncrementedBlock([&told](long long size) { told.uploadBlocks.sizes += size; });
    request.setDownloadSizeIncrementedBlock([&told](long long size) { told.downloadBlocks.sizes += size; });
    request.setCompletionBlock([&told] { ++told.finished; });
    request.setFailedBlock([&told] { ++told.failed; });
}

// A bar that ends full shows 1 once, last; one of a failure never shows it.
void expectBar(const ProgressTold& bar, bool full, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_LE(bar.highest(), 1.0f);
    if (full) {
        ASSERT_FALSE(bar.fractions.empty());
        EXPECT_TRUE(bar.fullOnlyAtTheEnd()) << ::testing::PrintToString(bar.fractions);
    } else {
        EXPECT_LT(bar.highest(), 1.0f) << ::testing::PrintToString(bar.fractions);
    }
}

// The amounts a receiver and a block were told, against the size they
// were told: all of it when the request succeeded, less otherwise.
void expectAmounts(long long amounts, long long sizes, const BlocksTold& blocks, std::optional<unsigned long long> size, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(blocks.sizes, sizes) << "the blocks and the receiver are told the same sizes";
    EXPECT_EQ(static_cast<long long>(blocks.amounts), amounts);
    if (size) {
        EXPECT_EQ(sizes, static_cast<long long>(*size));
        EXPECT_EQ(amounts, static_cast<long long>(*size));
        EXPECT_EQ(blocks.total, *size) << "the blocks' amounts add up to the total they are given";
    } else {
        EXPECT_GE(sizes, 0) << "no size told is less than nothing";
        EXPECT_LT(amounts, std::max(sizes, 1ll));
        EXPECT_LT(blocks.amounts, std::max<unsigned long long>(blocks.total, 1));
    }
}

// The servers the cells share: the requests' own, and in a queue the one
// of the request beside them. Each cell gives them its script; starting
// servers for every cell would cost more than most cells do.
struct Servers {
    ScriptedHTTPServer requests { { Reply() } };
    std::optional<ScriptedHTTPServer> neighbours;
};

// One cell of the table: a road taken one way, through one kind of run,
// counting bytes or not; its servers' scripts, its request (and in a
// queue the request beside it), and all they told.
class Cell {
public:
    Cell(TemporaryDeviceRoot& root, Servers& servers, const Road& road, Direction direction, Via via, bool accurate)
        : m_root(root), m_road(road), m_direction(direction), m_via(via), m_accurate(accurate)
        , m_queued(via == Via::Queue || via == Via::QueueRunning)
        , m_usesCache(road.setup & (StoredByTheCache | RevalidatedByTheCache))
        , m_asksHEAD(via == Via::Queue && accurate && direction == Direction::Download && !(road.setup & MethodHEAD))
        , m_server(servers.requests)
    {
        if (m_queued && !servers.neighbours)
            servers.neighbours.emplace(std::vector<Reply> { Reply() });
        m_neighboursServer = servers.neighbours ? &*servers.neighbours : nullptr;
    }

    void run()
    {
        ASSERT_TRUE(m_server.script(repliesOfTheServer()));
        ASSERT_NO_FATAL_FAILURE(prepare());
        // A time-out comes only when the cell moves the clock past it;
        // standing still otherwise, the clock lets no other attempt, nor the
        // HEAD a queue asks first, time out however slowly the server
        // answers on a busy machine.
        std::optional<VirtualClock> clock;
        if (m_road.setup & RetriedOnTimeOut)
            clock.emplace();
        RequestsSilencedAtEnd silenced { *m_request };
        if (m_neighbour)
            silenced.add(*m_neighbour);
        ASSERT_NO_FATAL_FAILURE(start(clock ? &*clock : nullptr));
        ASSERT_TRUE(runMainLoopUntil([&] { return m_told.finished + m_told.failed > 0 && m_request->isFinished(); }, generousBound.count()));
        drainMainLoop();
        // What the queue showed up to the request's end.
        m_queueUploadsShownBefore = m_queueUploads.fractions.size();
        m_queueDownloadsShownBefore = m_queueDownloads.fractions.size();
        if (m_queued) {
            m_neighboursServer->release();
            ASSERT_TRUE(runMainLoopUntil([&] { return m_end.ends > 0 && m_neighbour->isFinished(); }, generousBound.count()));
            drainMainLoop();
        }
        expectTheEnd();
        ASSERT_NO_FATAL_FAILURE(expectWhatReachedTheServer());
        expectTheFiles();
        expectTheRequestsBars();
        if (m_queued)
            expectTheQueuesBars();
    }

private:
    bool succeeds() const { return m_road.code == 0; }
    bool uploads() const { return m_direction == Direction::Upload; }

    std::vector<Reply> repliesOfTheServer() const
    {
        // A HEAD the queue asks first gets its answer first (after the
        // answer the cache stored).
        std::vector<Reply> replies = m_road.replies;
        if (m_asksHEAD)
            replies.insert(replies.begin() + (m_usesCache ? 1 : 0), m_road.answerToHEAD.value_or(Reply(200, {}, answer)));
        return replies;
    }

    std::string url() const
    {
        if (m_road.setup & Credentials)
            return "http://user:secret@127.0.0.1:" + std::to_string(m_server.port()) + "/answer";
        if (m_road.setup & ThroughAProxyThatAsks)
            return "http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/answer";
        return m_server.url("/answer");
    }

    void prepare()
    {
        std::filesystem::remove_all(m_root.path() / "var/mobile");
        m_root.writeFile(destination, oldContents);
        if (m_usesCache) {
            ASSERT_NO_FATAL_FAILURE(storeTheAnswerInTheCache());
        }
        m_request = makeRequest();
        record(*m_request, m_told);
        if (!m_queued)
            return;
        ASSERT_TRUE(m_neighboursServer->script({ Reply::held(200, {}, neighboursAnswer) }));
        m_neighbour = QNHTTPRequest::requestWithURL(NSURL::URLWithString(m_neighboursServer->url("/neighbour"))).ptr();
        m_neighbour->setTimeOutSeconds(generousBound.count());
        m_neighbour->appendPostData(neighboursBody);
        record(*m_neighbour, m_neighbourTold);
        m_queue->setDelegate(&m_end);
        m_queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
        m_queue->setShowAccurateProgress(m_accurate);
        // Added to a running queue, a failure leaves the rest going on.
        m_queue->setShouldCancelAllRequestsOnFailure(m_via == Via::Queue);
        m_queue->setUploadProgressDelegate(&m_queueUploads);
        m_queue->setDownloadProgressDelegate(&m_queueDownloads);
        m_queue->addOperation(*m_neighbour);
    }

    void storeTheAnswerInTheCache()
    {
        NSFileManager::defaultManager()->createDirectoryAtPath("/var/mobile/Library/Caches", true);
        m_cache = QNDownloadCache::create().ptr();
        m_cache->setStoragePath("/var/mobile/Library/Caches/Answers");
        auto storing = QNHTTPRequest::requestWithURL(NSURL::URLWithString(url()), m_cache.get());
        storing->setTimeOutSeconds(generousBound.count());
        storing->startSynchronous();
        ASSERT_FALSE(storing->error()) << storing->error()->description();
        ASSERT_TRUE(m_server.nextRequest(generousBound)) << "the copy was stored from the server";
    }

    Ref<QNHTTPRequest> makeRequest()
    {
        RefPtr<QNHTTPRequest> made;
        if (uploads() && m_road.body == Body::FormWithAFile) {
            auto form = QNFormDataRequest::requestWithURL(NSURL::URLWithString(url()));
            m_root.writeFile(bodyFilePath, bodyOfLength(m_road.bodyLength));
            form->addPostValue("a value", "field");
            form->addFile(bodyFilePath, "file");
            made = form.ptr();
        } else if (m_cache) {
            const int policy = m_road.setup & StoredByTheCache ? CachePolicyPreferCache : CachePolicyRevalidateAlways;
            made = QNHTTPRequest::requestWithURL(NSURL::URLWithString(url()), m_cache.get(), policy).ptr();
        } else {
            made = QNHTTPRequest::requestWithURL(NSURL::URLWithString(url())).ptr();
        }
        Ref<QNHTTPRequest> request(*made);
        request->setTimeOutSeconds(generousBound.count());
        if (uploads() && m_road.body != Body::FormWithAFile)
            giveBody(*request);
        if (m_road.setup & MethodHEAD)
            request->setRequestMethod("HEAD");
        request->setDownloadDestinationPath(m_road.setup & NoFolderForTheFile ? destinationWithoutFolder : destination);
        if (m_road.setup & Resumable) {
            m_root.writeFile(partialPath, answer.substr(0, 50000));
            request->setTemporaryFileDownloadPath(partialPath);
            request->setAllowResumeForFileDownloads(true);
        }
        if (m_road.setup & CallersCondition)
            request->addRequestHeader("If-None-Match", "\"v1\"");
        if (m_road.setup & RetriedOnTimeOut) {
            request->setTimeOutSeconds(1);
            request->setNumberOfTimesToRetryOnTimeout(3);
        }
        if (m_road.setup & ThroughAProxyThatAsks) {
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(m_server.port());
            request->setProxyUsername("proxyuser");
            request->setProxyPassword("proxysecret");
        }
        if (!m_queued)
            request->setShowAccurateProgress(m_accurate);
        return request;
    }

    void giveBody(QNHTTPRequest& request)
    {
        request.setRequestMethod("POST");
        if (m_road.body == Body::StreamedFromAFile) {
            m_root.writeFile(bodyFilePath, bodyOfLength(m_road.bodyLength));
            request.setShouldStreamPostDataFromDisk(true);
            request.appendPostDataFromFile(bodyFilePath);
        } else {
            request.appendPostData(bodyOfLength(m_road.bodyLength));
        }
        request.setShouldCompressRequestBody(m_road.body == Body::Compressed);
    }

    void start(VirtualClock* clock)
    {
        if (m_via == Via::Queue) {
            m_queue->addOperation(*m_request);
            m_queue->go();
        } else if (m_via == Via::QueueRunning) {
            m_queue->go();
            ASSERT_TRUE(m_neighboursServer->nextRequest(generousBound)) << "the queue runs its first request";
            m_queue->addOperation(*m_request);
        } else if (m_via == Via::Alone) {
            m_request->startAsynchronous();
        }
        if (m_road.setup & Cancelled) {
            // Once the server has the request itself (after its HEAD).
            do {
                auto taken = m_server.nextRequest(generousBound);
                ASSERT_TRUE(taken);
                m_received.push_back(*taken);
            } while (m_received.back().method == "HEAD");
            m_request->cancel();
        }
        if (clock && m_via != Via::AloneSynchronous) {
            std::optional<std::string> problem = timeOutTheFirstAttempt(*clock);
            ASSERT_FALSE(problem) << *problem;
        }
        if (m_via == Via::AloneSynchronous && clock) {
            // The request runs on this thread until it ends: the clock
            // moves from another, which ends the request should it fail.
            std::optional<std::string> problem;
            std::thread mover([this, clock, &problem] {
                problem = timeOutTheFirstAttempt(*clock);
                if (problem)
                    m_request->cancel();
            });
            m_request->startSynchronous();
            mover.join();
            ASSERT_FALSE(problem) << *problem;
        } else if (m_via == Via::AloneSynchronous) {
            m_request->startSynchronous();
        }
    }

    // Moves the clock past the first attempt's time-out once that attempt
    // is where the road wants it: at the server, or with the first part of
    // its answer in and told. A request with a body counts its first look
    // at the bytes written as activity, so it may take a second move; the
    // request's thread has acted on each move before the next. What went
    // wrong, if anything: the attempt never got there, or it was not
    // retried exactly once.
    std::optional<std::string> timeOutTheFirstAttempt(VirtualClock& clock)
    {
        if (std::optional<size_t> part = m_road.replies.front().holdAfter) {
            auto tookItIn = [&] {
                std::optional<SeenOnItsThread> seen = askTheRequestsThread();
                return seen && seen->bytesRead >= *part;
            };
            if (!runMainLoopUntil(tookItIn, generousBound.count()))
                return "the first attempt never took in the first part of its answer";
            // Its status check tells what came; the clock stays short of
            // the time-out.
            clock.advance(m_request->timeOutSeconds() / 2);
            if (!askTheRequestsThread())
                return "the request's thread did not answer";
            if (!runMainLoopUntil([&] { return m_told.downloads.received >= static_cast<long long>(*part); }, generousBound.count()))
                return "the first attempt told " + std::to_string(m_told.downloads.received) + " bytes received";
        } else {
            do {
                auto taken = m_server.nextRequest(generousBound);
                if (!taken)
                    return "the first attempt never reached the server";
                m_received.push_back(*taken);
            } while (m_received.back().method == "HEAD");
        }
        std::optional<SeenOnItsThread> seen = askTheRequestsThread();
        if (!seen)
            return "the request's thread did not answer";
        const int before = seen->retries;
        for (int move = 0; move < 2 && seen && seen->retries == before; ++move) {
            clock.advance(2 * m_request->timeOutSeconds());
            seen = askTheRequestsThread();
        }
        // A synchronous request may end before its thread answers (it
        // runs the request's mode no more).
        const int retries = seen ? seen->retries : m_request->isFinished() ? m_request->retryCount() : before;
        if (retries != before + 1)
            return "the first attempt was retried " + std::to_string(retries - before) + " times";
        return std::nullopt;
    }

    struct SeenOnItsThread {
        int retries = 0;
        unsigned long long bytesRead = 0;
    };

    // What the request's own thread says of it, asked after what fell due
    // there before (a status check at the clock's new time first of all);
    // none when the request ended first or the thread did not answer
    // within the bound.
    std::optional<SeenOnItsThread> askTheRequestsThread()
    {
        struct Answer {
            std::atomic<bool> given { false };
            SeenOnItsThread seen;
        };
        auto answer = std::make_shared<Answer>();
        Ref<QNHTTPRequest> request(*m_request);
        Message asking { "askTheRequestsThread", [answer, request] {
                            answer->seen = { request->retryCount(), request->totalBytesRead() };
                            answer->given = true;
                        } };
        if (m_via == Via::AloneSynchronous)
            performSelector(*m_request, asking, *NSThread::mainThread(), nullptr, false, { QNHTTPRequestRunLoopMode });
        else
            performSelector(*m_request, asking, QNHTTPRequest::threadForRequest(m_request.get()), nullptr, false);
        const auto deadline = std::chrono::steady_clock::now() + generousBound;
        while (!answer->given && !m_request->isFinished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!answer->given)
            return std::nullopt;
        return answer->seen;
    }

    void expectTheEnd() const
    {
        if (m_road.code) {
            ASSERT_TRUE(m_request->error());
            EXPECT_EQ(m_request->error()->code(), m_road.code) << m_request->error()->description();
            if (m_road.reason) {
                auto underlying = m_request->error()->underlyingError();
                const std::string why = underlying ? underlying->localizedDescription() : "(no reason)";
                EXPECT_NE(why.find(m_road.reason), std::string::npos) << why;
            }
        } else {
            EXPECT_FALSE(m_request->error()) << m_request->error()->description();
        }
        EXPECT_EQ(m_request->responseStatusCode(), m_road.status);
        EXPECT_EQ(m_told.finished, succeeds() ? 1 : 0);
        EXPECT_EQ(m_told.failed, succeeds() ? 0 : 1);
    }

    void expectWhatReachedTheServer()
    {
        while (static_cast<int>(m_received.size()) < m_road.requests + (m_asksHEAD ? 1 : 0)) {
            auto next = m_server.nextRequest(generousBound);
            ASSERT_TRUE(next) << m_received.size() << " requests reached the server";
            m_received.push_back(*next);
        }
        std::erase_if(m_received, [&](const ScriptedHTTPServer::Request& sent) { return sent.method == "HEAD" && !(m_road.setup & MethodHEAD); });
        EXPECT_EQ(m_received.size(), static_cast<size_t>(m_road.requests));
        if (!uploads())
            return;
        // The body as it went (compressed, or as a form), each time whole.
        ASSERT_FALSE(m_received.empty());
        m_bodyLength = m_received.front().bodyLength;
        EXPECT_GE(m_bodyLength, 1u);
        const auto whole = std::count_if(m_received.begin(), m_received.end(), [&](const auto& sent) { return sent.bodyLength == m_bodyLength; });
        const auto none = std::count_if(m_received.begin(), m_received.end(), [](const auto& sent) { return sent.bodyLength == 0; });
        EXPECT_EQ(whole + none, static_cast<long>(m_received.size())) << "each request sends the whole body or none";
        EXPECT_EQ(whole, m_road.bodiesSent);
    }

    void expectTheFiles() const
    {
        // The cache's copy is the answer in the cache's own file.
        if (succeeds() && m_road.placesTheAnswer) {
            const std::string placed = m_root.readFile(m_request->downloadDestinationPath());
            EXPECT_TRUE(placed == answer) << placed.size() << " bytes placed";
        } else if (!(m_road.setup & NoFolderForTheFile)) {
            EXPECT_EQ(m_root.readFile(destination), oldContents);
        }
        EXPECT_EQ(std::filesystem::exists(m_root.hostPath(partialPath)), m_road.partialAfter.has_value());
        if (m_road.partialAfter) {
            EXPECT_TRUE(m_root.readFile(partialPath) == answer.substr(0, *m_road.partialAfter));
        }
    }

    // What the request counts: the body as it went (one unit without a
    // body), and the download's bytes (one unit without a length or a
    // body).
    unsigned long long uploadSize() const { return m_accurate && uploads() ? m_bodyLength : 1; }
    unsigned long long downloadSize() const { return m_accurate && m_road.downloadBytes ? m_road.downloadBytes : 1; }

    void expectTheRequestsBars() const
    {
        expectBar(m_told.uploads, succeeds(), "the request's upload bar");
        expectBar(m_told.downloads, succeeds(), "the request's download bar");
        const auto ifSucceeded = [&](unsigned long long size) { return succeeds() ? std::optional(size) : std::nullopt; };
        expectAmounts(m_told.uploads.sent, m_told.uploads.sizes, m_told.uploadBlocks, ifSucceeded(uploadSize()), "upload");
        expectAmounts(m_told.downloads.received, m_told.downloads.sizes, m_told.downloadBlocks, ifSucceeded(downloadSize()), "download");
    }

    // The request's share and its neighbour's; a request that failed took
    // its share back, and one that failed in a queue that cancels the
    // rest took the neighbour with it.
    void expectTheQueuesBars() const
    {
        const bool neighbourEnds = succeeds() || m_via == Via::QueueRunning;
        EXPECT_EQ(m_neighbourTold.finished, neighbourEnds ? 1 : 0);
        EXPECT_EQ(m_neighbourTold.failed, neighbourEnds ? 0 : 1);
        EXPECT_EQ(m_end.ends, 1);
        EXPECT_EQ(m_queue->requestsCount(), 0);
        const unsigned long long neighbourUpload = neighbourEnds ? (m_accurate ? neighboursBody.size() : 1) : 0;
        const unsigned long long neighbourDownload = neighbourEnds ? (m_accurate ? neighboursAnswer.size() : 1) : 0;
        const unsigned long long totalUpload = neighbourUpload + (succeeds() ? uploadSize() : 0);
        const unsigned long long totalDownload = neighbourDownload + (succeeds() ? downloadSize() : 0);
        EXPECT_EQ(m_queue->totalBytesToUpload(), totalUpload);
        EXPECT_EQ(m_queue->bytesUploadedSoFar(), totalUpload);
        EXPECT_EQ(m_queue->totalBytesToDownload(), totalDownload);
        EXPECT_EQ(m_queue->bytesDownloadedSoFar(), totalDownload);
        const struct {
            const ProgressTold& bar;
            size_t shownBefore;
            const char* name;
        } bars[] = { { m_queueUploads, m_queueUploadsShownBefore, "the queue's upload bar" },
            { m_queueDownloads, m_queueDownloadsShownBefore, "the queue's download bar" } };
        for (const auto& [bar, shownBefore, name] : bars) {
            expectBar(bar, neighbourEnds, name);
            // Never full while the request was yet to end.
            const auto before = bar.fractions.begin() + static_cast<long>(shownBefore);
            EXPECT_TRUE(std::all_of(bar.fractions.begin(), before, [](float shown) { return shown < 1.0f; }))
                << name << ": " << ::testing::PrintToString(bar.fractions);
        }
    }

    TemporaryDeviceRoot& m_root;
    const Road& m_road;
    const Direction m_direction;
    const Via m_via;
    const bool m_accurate;
    const bool m_queued;
    const bool m_usesCache;
    const bool m_asksHEAD;
    ScriptedHTTPServer& m_server;
    RefPtr<QNDownloadCache> m_cache;
    RefPtr<QNHTTPRequest> m_request;
    Recorded m_told;
    std::vector<ScriptedHTTPServer::Request> m_received;
    size_t m_bodyLength = 0;
    // In a queue, a request beside it, whose answer comes once the
    // request has ended.
    ScriptedHTTPServer* m_neighboursServer;
    RefPtr<QNHTTPRequest> m_neighbour;
    Recorded m_neighbourTold;
    Ref<QNNetworkQueue> m_queue = QNNetworkQueue::queue();
    QueueEnd m_end;
    ProgressTold m_queueUploads, m_queueDownloads;
    size_t m_queueUploadsShownBefore = 0, m_queueDownloadsShownBefore = 0;
};

class QNHTTPRequestProgressWireTest : public LoopbackRequestTest {
protected:
    // Every road each way the given way, counting bytes and not.
    void runRoadsVia(Via via)
    {
        for (const Road& road : roads()) {
            if (std::find(road.vias.begin(), road.vias.end(), via) == road.vias.end())
                continue;
            for (Direction direction : road.directions) {
                for (bool accurate : road.countingBytes) {
                    if (road.downloadOnlyWithAHEAD && direction == Direction::Download && !(via == Via::Queue && accurate))
                        continue;
                    SCOPED_TRACE(std::string(road.name) + (direction == Direction::Upload ? ", an upload" : ", a download")
                        + (accurate ? ", counting bytes" : ", in units"));
                    // No login of an earlier cell's is sent before a
                    // challenge to a server on the same port.
                    QNHTTPRequest::clearSession();
                    forgetSessionProxyCredentials();
                    Cell(m_root, m_servers, road, direction, via, accurate).run();
                }
            }
        }
    }

    Servers m_servers;
};

} // namespace

TEST_F(QNHTTPRequestProgressWireTest, ARequestsBarsEndFullOnlyWhenItSucceeds)
{
    runRoadsVia(Via::Alone);
}

TEST_F(QNHTTPRequestProgressWireTest, ASynchronousRequestsBarsEndFullOnlyWhenItSucceeds)
{
    runRoadsVia(Via::AloneSynchronous);
}

TEST_F(QNHTTPRequestProgressWireTest, AQueuesBarsEndFullOnlyWhenItsRequestsSucceed)
{
    runRoadsVia(Via::Queue);
}

TEST_F(QNHTTPRequestProgressWireTest, ARunningQueuesBarsEndFullWhenTheRequestsThatGoOnSucceed)
{
    runRoadsVia(Via::QueueRunning);
}
