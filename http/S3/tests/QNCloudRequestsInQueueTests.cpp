#include "http/CloudFiles/QNCloudFilesContainerRequest.h"
#include "http/CloudFiles/QNCloudFilesObjectRequest.h"
#include "http/QNNetworkQueue.h"
#include "http/S3/QNS3BucketRequest.h"
#include "http/S3/QNS3ObjectRequest.h"
#include "http/S3/QNS3ServiceRequest.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/LoopbackNginx.h"
#include "testing/ObjectStore.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace qv {
namespace {

using testing::LoopbackNginx;
using testing::ObjectStore;
using testing::ScriptedHTTPServer;

constexpr const char* kBucket = "quilt-queue";
constexpr const char* kObject = "queued";

// Settings of the caller's that a request's HEAD goes out with too; none is
// the library's default.
constexpr double kTimeOutSeconds = 25;
constexpr int kRetriesOnTimeOut = 1;

std::string objectBytes()
{
    std::string bytes;
    for (int i = 0; bytes.size() < 180000; ++i)
        bytes += "object line " + std::to_string(i) + "\n";
    return bytes;
}

std::string besideBytes()
{
    return testing::fileBytes(120000);
}

template<typename Records, typename Name>
std::string namesOf(const Records& records, Name name)
{
    std::string text;
    for (const auto& record : records)
        text += (text.empty() ? "" : ",") + name(*record);
    return text;
}

// What the queue told its delegate, request by request.
class QueueRecord : public QNNetworkQueueDelegate {
public:
    struct Failure {
        const QNHTTPRequest* request;
        long code;
        std::string description;
    };
    std::map<const QNHTTPRequest*, int> finished;
    std::vector<Failure> failures;
    int queueEnds = 0;
    void requestFinished(QNHTTPRequest& request) override { ++finished[&request]; }
    void requestFailed(QNHTTPRequest& request) override
    {
        auto error = request.error();
        failures.push_back({ &request, error ? error->code() : 0,
            request.className() + ": " + (error ? error->localizedDescription() : "no error") });
    }
    void queueFinished(QNNetworkQueue&) override { ++queueEnds; }
};

// A request of a case with its caller's delegate, the reading of its parsed
// result, and the HEAD request the queue made for it.
struct QueuedRequest {
    QueuedRequest(Ref<QNHTTPRequest> request, std::function<std::string()> result, std::string expected)
        : request(std::move(request))
        , result(std::move(result))
        , expected(std::move(expected))
    {
    }
    Ref<QNHTTPRequest> request;
    std::function<std::string()> result;
    std::string expected;
    Ref<testing::RecordingDelegate> caller = makeRef<testing::RecordingDelegate>();
    RefPtr<QNHTTPRequest> head;
};

// A kind of request of one of the store's two interfaces.
struct Kind {
    const char* name;
    std::function<QueuedRequest()> make;
    // The store's answer to the HEAD request: S3 allows no HEAD of the
    // service, whatever the signature.
    int headStatus;
    // Whether the HEAD's length is the GET's (a listing's HEAD says
    // nothing of the listing's length).
    bool headTellsTheSize;
    // The resource an S3 request's HEAD signs.
    std::optional<std::string> signedResource;
};

// The request's own keys, which its HEAD must go out with too.
template<typename Request>
Ref<Request> withOwnKeys(Ref<Request> request)
{
    request->setAccessKey(ObjectStore::s3AccessKey);
    request->setSecretAccessKey(ObjectStore::s3SecretKey);
    return request;
}

QueuedRequest s3ServiceListing()
{
    auto request = withOwnKeys(QNS3ServiceRequest::serviceRequest());
    return { request, [request] { return namesOf(request->buckets(), [](const QNS3Bucket& bucket) { return bucket.name; }); }, kBucket };
}

QueuedRequest s3BucketListing()
{
    auto request = withOwnKeys(QNS3BucketRequest::requestWithBucket(kBucket));
    return { request, [request] { return namesOf(request->objects(), [](const QNS3BucketObject& object) { return object.key; }); }, kObject };
}

QueuedRequest s3Object()
{
    auto request = withOwnKeys(QNS3ObjectRequest::requestWithBucket(kBucket, kObject));
    return { request, [request] { return request->responseData().value_or("(none)"); }, objectBytes() };
}

QueuedRequest storeAccountListing()
{
    auto request = QNCloudFilesContainerRequest::listRequest();
    auto names = [request] {
        auto containers = request->containers();
        return containers ? namesOf(*containers, [](const QNCloudFilesContainer& container) { return container.name; }) : "(none)";
    };
    return { request, names, kBucket };
}

QueuedRequest storeContainerListing()
{
    auto request = QNCloudFilesObjectRequest::listRequestWithContainer(kBucket);
    return { request, [request] { return namesOf(request->objects(), [](const QNCloudFilesObject& object) { return object.name; }); }, kObject };
}

QueuedRequest storeObject()
{
    auto request = QNCloudFilesObjectRequest::getObjectRequestWithContainer(kBucket, kObject);
    return { request, [request] { return request->object()->data; }, objectBytes() };
}

std::vector<Kind> kinds()
{
    const std::string bucket = std::string("/") + kBucket;
    return {
        { "S3 service listing", s3ServiceListing, 405, false, "/" },
        { "S3 bucket listing", s3BucketListing, 200, false, bucket + "/" },
        { "S3 object", s3Object, 200, true, bucket + "/" + kObject },
        { "object store account listing", storeAccountListing, 204, false, std::nullopt },
        { "object store container listing", storeContainerListing, 204, false, std::nullopt },
        { "object store object", storeObject, 200, true, std::nullopt },
    };
}

std::string sentHeader(const QNHTTPRequest& request, const std::string& name)
{
    if (auto headers = request.requestHeaders())
        if (auto value = headers->stringForKey(name))
            return value->string();
    return "(none)";
}

// The store's S3 and native requests in a queue with accurate progress, on
// one store on loopback, beside nginx for a download of another kind.
class QNCloudRequestsInQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_store = new ObjectStore;
        s_nginx = new LoopbackNginx;
    }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        s_nginx = nullptr;
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_store->isRunning());
        ASSERT_TRUE(s_nginx->running());
        setHostResolverForTesting([](const std::string& host) -> std::optional<std::string> {
            if (host == "localhost" || host.ends_with(".localhost"))
                return "127.0.0.1";
            return std::nullopt;
        });
        QNS3Request::setDefaultS3Host("localhost:" + std::to_string(s_store->port()));
        QNS3Request::setSharedAccessKey(ObjectStore::s3AccessKey);
        QNS3Request::setSharedSecretAccessKey(ObjectStore::s3SecretKey);
        QNCloudFilesRequest::setRackspaceCloudAuthURL(s_store->authURL());
        QNCloudFilesRequest::setUsername(ObjectStore::user);
        QNCloudFilesRequest::setApiKey(ObjectStore::key);
        auto error = QNCloudFilesRequest::authenticate();
        ASSERT_FALSE(error) << error->localizedDescription();
    }
    void TearDown() override
    {
        testing::drainMainLoop();
        QNS3Request::setSharedAccessKey("");
        QNS3Request::setSharedSecretAccessKey("");
        QNS3Request::setDefaultS3Host("s3.amazonaws.com");
        setHostResolverForTesting(nullptr);
    }

    static void runOK(QNHTTPRequest& request)
    {
        request.startSynchronous();
        EXPECT_FALSE(request.error()) << request.url()->absoluteString();
        EXPECT_LT(request.responseStatusCode(), 300) << request.url()->absoluteString() << "\n"
                                                     << request.responseData().value_or("");
    }

    // Runs the kind's request in a queue with accurate progress, alone or
    // beside a download of another kind, and checks what each was told and
    // what the store received.
    void checkInQueue(const Kind& kind, bool beside) const;

    // The requests the store's proxy logged, as "METHOD STATUS", from the
    // mark on; once there are at least `count`, or as they stand after a
    // bounded wait (the proxy logs a request once it has answered it).
    std::vector<std::string> storeRequestsSince(size_t mark, size_t count) const;
    size_t storeLogMark() const { return storeLog().size(); }

    testing::TemporaryDeviceRoot m_root;
    static inline ObjectStore* s_store = nullptr;
    static inline LoopbackNginx* s_nginx = nullptr;

private:
    std::vector<std::string> storeLog() const;
};

std::vector<std::string> QNCloudRequestsInQueueTest::storeLog() const
{
    // "proxy: CLIENT REMOTE DATE METHOD PATH PROTOCOL STATUS ..."
    std::vector<std::string> requests;
    std::ifstream file(s_store->folder() / "log" / "proxy.log");
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string prefix, client, remote, date, method, path, protocol, status;
        if (words >> prefix >> client >> remote >> date >> method >> path >> protocol >> status && prefix == "proxy:")
            requests.push_back(method + " " + status);
    }
    return requests;
}

std::vector<std::string> QNCloudRequestsInQueueTest::storeRequestsSince(size_t mark, size_t count) const
{
    std::vector<std::string> requests;
    testing::runMainLoopUntil(
        [&] {
            const auto logged = storeLog();
            requests.assign(logged.begin() + std::min(mark, logged.size()), logged.end());
            return requests.size() >= count;
        },
        30);
    return requests;
}

// A queue with accurate progress that tells the record.
Ref<QNNetworkQueue> queueTelling(QueueRecord& record)
{
    auto queue = QNNetworkQueue::queue();
    queue->setDelegate(&record);
    queue->setRequestDidFinishSelector(&QNHTTPRequestDelegate::requestFinished);
    queue->setRequestDidFailSelector(&QNHTTPRequestDelegate::requestFailed);
    queue->setQueueDidFinishSelector(&QNNetworkQueueDelegate::queueFinished);
    queue->setShowAccurateProgress(true);
    return queue;
}

// Adds the requests, with the caller's settings and delegates, before the
// queue goes, and notes the HEAD request the queue made for each.
void addBeforeGo(QNNetworkQueue& queue, std::vector<QueuedRequest>& requests, testing::RequestsSilencedAtEnd& silenced,
    double timeOutSeconds)
{
    for (auto& queued : requests) {
        queued.request->setDelegate(queued.caller.ptr());
        queued.request->setTimeOutSeconds(timeOutSeconds);
        queued.request->setNumberOfTimesToRetryOnTimeout(kRetriesOnTimeOut);
        silenced.add(queued.request);
        queue.addOperation(queued.request);
    }
    EXPECT_EQ(queue.operationCount(), 2 * requests.size());
    for (const auto& operation : queue.operations()) {
        auto request = dynamicRefCast<QNHTTPRequest>(operation);
        ASSERT_TRUE(request);
        for (auto& queued : requests) {
            if (request->mainRequest().lock().get() != queued.request.ptr())
                continue;
            EXPECT_FALSE(queued.head) << "two HEAD requests for one";
            queued.head = request;
        }
    }
}

// Runs the queue until its end is told and every request has left it:
// what a request tells late, it has told by then.
void runToTheEnd(QNNetworkQueue& queue, const QueueRecord& record)
{
    queue.go();
    EXPECT_TRUE(testing::runMainLoopUntil([&] { return record.queueEnds > 0; }, 120)) << "the queue's end is told";
    EXPECT_TRUE(testing::runMainLoopUntil([&] { return queue.operationCount() == 0; }, 60));
    testing::drainMainLoop();
    EXPECT_EQ(record.queueEnds, 1);
    EXPECT_EQ(queue.requestsCount(), 0);
}

void QNCloudRequestsInQueueTest::checkInQueue(const Kind& kind, bool beside) const
{
    auto record = makeRef<QueueRecord>();
    auto queue = queueTelling(record);
    std::vector<QueuedRequest> requests { kind.make() };
    if (beside) {
        auto other = QNHTTPRequest::requestWithURL(NSURL::URLWithString(s_nginx->url("/beside.bin")));
        requests.emplace_back(other, [other] { return other->responseData().value_or("(none)"); }, besideBytes());
    }
    testing::RequestsSilencedAtEnd silenced;
    addBeforeGo(queue, requests, silenced, kTimeOutSeconds);
    const size_t mark = storeLogMark();
    runToTheEnd(queue, record);

    for (const auto& failure : record->failures)
        ADD_FAILURE() << "the queue was told a failure: " << failure.description;
    unsigned long long headsSaid = 0;
    for (const auto& queued : requests) {
        const QNHTTPRequest& request = queued.request;
        SCOPED_TRACE(request.className());
        EXPECT_FALSE(request.error()) << request.error()->localizedDescription();
        EXPECT_EQ(request.responseStatusCode(), 200);
        EXPECT_EQ(record->finished[&request], 1) << "the queue is told it finished, once";
        EXPECT_EQ(queued.caller->finished, 1);
        EXPECT_EQ(queued.caller->failed, 0);
        const std::string result = queued.result();
        EXPECT_TRUE(result == queued.expected) << result.substr(0, 200);

        if (!queued.head) {
            ADD_FAILURE() << "no HEAD request tied to it";
            continue;
        }
        const QNHTTPRequest& head = *queued.head;
        EXPECT_EQ(head.className(), request.className());
        EXPECT_EQ(head.requestMethod(), "HEAD");
        EXPECT_EQ(head.timeOutSeconds(), kTimeOutSeconds);
        EXPECT_EQ(head.numberOfTimesToRetryOnTimeout(), kRetriesOnTimeOut);
        EXPECT_TRUE(head.url() && request.url() && head.url()->isEqual(request.url().get()))
            << (head.url() ? head.url()->absoluteString() : "no address");
        EXPECT_FALSE(head.error()) << head.error()->localizedDescription();
        const auto length = head.responseHeader("Content-Length");
        EXPECT_TRUE(length);
        headsSaid += std::stoull(length.value_or("0"));
    }
    // The store checks the signature of every request but the service's
    // HEAD, which it refuses first; that one is checked here.
    if (kind.signedResource && requests.front().head) {
        const QNHTTPRequest& head = *requests.front().head;
        const std::string stringToSign = "HEAD\n\n\n" + sentHeader(head, "Date") + "\n" + *kind.signedResource;
        EXPECT_EQ(sentHeader(head, "Authorization"), std::string("AWS ") + ObjectStore::s3AccessKey + ":"
                + QNHTTPRequest::base64forData(QNS3Request::HMACSHA1withKey(ObjectStore::s3SecretKey, stringToSign)));
    }
    // The store took the HEAD request, and then the request itself, once
    // each (the other download is nginx's).
    auto received = storeRequestsSince(mark, 2);
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string> { "GET 200", "HEAD " + std::to_string(kind.headStatus) }));
    // Where the HEAD requests told the sizes (nginx's does), the queue
    // expected what they said, and all of it came.
    if (kind.headTellsTheSize) {
        EXPECT_EQ(queue->totalBytesToDownload(), headsSaid);
        EXPECT_EQ(queue->bytesDownloadedSoFar(), headsSaid);
    }
}

// A queue with accurate progress learns each download's size first with a
// HEAD request made from it, which goes out as the request would: signed
// with its keys, or with its token. The HEAD is part of its request: it
// tells the queue nothing of its own, and the request, with its result,
// is the one the queue and its caller are told of, once.
TEST_F(QNCloudRequestsInQueueTest, EachRequestAndItsHEADAreOneRequestOfTheQueue)
{
    runOK(QNS3BucketRequest::PUTRequestWithBucket(kBucket).get());
    runOK(QNS3ObjectRequest::PUTRequestForData(objectBytes(), kBucket, kObject).get());
    s_nginx->addFile("/beside.bin", besideBytes());
    // What the requests' own keys are for.
    QNS3Request::setSharedSecretAccessKey("not the secret");
    for (const Kind& kind : kinds()) {
        for (const bool beside : { false, true }) {
            SCOPED_TRACE(std::string(kind.name) + (beside ? ", beside another download" : ", alone"));
            checkInQueue(kind, beside);
        }
    }
}

// A HEAD request that gets no answer times out, after as many attempts as
// its request would make, and its failure is its request's, told once; the
// request itself is never sent (a request after the HEAD's attempts is
// answered).
TEST_F(QNCloudRequestsInQueueTest, AHEADThatTimesOutFailsItsRequestOnce)
{
    std::vector<ScriptedHTTPServer::Reply> script(kRetriesOnTimeOut + 1, ScriptedHTTPServer::Reply::never());
    script.emplace_back(200, std::vector<std::pair<std::string, std::string>> {}, "answered");
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        ScriptedHTTPServer silent(script);
        ScriptedHTTPServer login({ { 204, { { "X-Auth-Token", "token" }, { "X-Storage-Url", silent.url("/v1/AUTH_test") } } } });
        QNS3Request::setDefaultS3Host("localhost:" + std::to_string(silent.port()));
        QNCloudFilesRequest::setRackspaceCloudAuthURL(login.url("/v1.0"));
        auto error = QNCloudFilesRequest::authenticate();
        ASSERT_FALSE(error) << error->localizedDescription();
        auto record = makeRef<QueueRecord>();
        auto queue = queueTelling(record);
        std::vector<QueuedRequest> requests { kind.make() };
        const QNHTTPRequest& request = requests.front().request;
        testing::RequestsSilencedAtEnd silenced;
        addBeforeGo(queue, requests, silenced, 0.5);
        runToTheEnd(queue, record);

        EXPECT_EQ(record->failures.size(), 1u);
        for (const auto& failure : record->failures) {
            EXPECT_EQ(failure.request, &request) << failure.description;
            EXPECT_EQ(failure.code, QNRequestTimedOutErrorType) << failure.description;
        }
        EXPECT_EQ(requests.front().caller->failed, 1);
        EXPECT_EQ(requests.front().caller->finished, 0);
        // Never answered: the request itself would have been.
        EXPECT_EQ(request.responseStatusCode(), 0);
        auto first = silent.nextRequest();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->method, "HEAD") << first->path;
    }
}

} // namespace
} // namespace qv
