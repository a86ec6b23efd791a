/*
 * Tests the object store's request classes in three ways. Value helpers (integer and boolean
 * reading, escaping, listing dates) run with no server. One fixture logs in to a loopback
 * ObjectStore shared by its tests and round-trips containers and objects. A second fixture uses
 * ScriptedHTTPServer replies for what that store cannot give: CDN headers, refused logins, and
 * counts past 32 bits. The user name, key, token and addresses are process-wide statics, so each
 * fixture test sets the auth URL and credentials itself before logging in. The final test runs in
 * a child process so that it sees the state before any login.
 */
#include "http/CloudFiles/QNCloudFilesCDNRequest.h"
#include "http/CloudFiles/QNCloudFilesContainerRequest.h"
#include "http/CloudFiles/QNCloudFilesObjectRequest.h"
#include "http/CloudFiles/QNCloudFilesValues.h"

#include "platform/Foundation/NSTimeZone.h"

#include "http/tests/RequestTestSupport.h"

#include "testing/ObjectStore.h"
#include "testing/ScriptedHTTPServer.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace qv {
namespace {

using testing::ObjectStore;
using testing::ScriptedHTTPServer;

// The account's details are the process's: every test logs in afresh.
void forgetLogin(const std::string& authURL)
{
    // Points later logins at authURL and blanks both credentials. The token and addresses are left
    // as they are, and only a later successful authenticate() replaces them.
    QNCloudFilesRequest::setRackspaceCloudAuthURL(authURL);
    QNCloudFilesRequest::setUsername("");
    QNCloudFilesRequest::setApiKey("");
}

// Returns the value of a header the request would send, or the marker "(none)" when there are no
// headers or no such key. This lets a test tell an absent token apart from an empty one.
std::string sentHeader(const QNHTTPRequest& request, const std::string& name)
{
    if (auto headers = request.requestHeaders())
        if (auto value = headers->stringForKey(name))
            return value->string();
    return "(none)";
}

TEST(QNCloudFilesValues, IntegersAndBooleansReadAsTheStoreWritesThem)
{
    struct Case {
        const char* text;
        uint64_t value;
    };
    // Leading spaces and a plus sign are skipped, and reading stops at the first non-digit, so "
    // +7x" gives 7. A minus sign or no digits gives 0. Values past 32 bits are kept, and a run of
    // digits too long for 64 bits clamps to UINT64_MAX.
    for (const Case& item : std::initializer_list<Case> { { "", 0 }, { "12", 12 }, { "  +7x", 7 }, { "-5", 0 },
             { "abc", 0 }, { "3000000000", 3000000000ULL }, { "5497558138880", 5497558138880ULL },
             { "99999999999999999999999", UINT64_MAX } })
        EXPECT_EQ(cloudfiles::integerFromText(item.text), item.value) << item.text;

    // Both capitalisations of true, Y and yes count as true. So do numbers that read as nonzero
    // after spaces, zeros or a plus sign.
    for (const char* yes : { "True", "true", "Y", "yes", " 1", "007", "+9" })
        EXPECT_TRUE(cloudfiles::boolFromText(yes)) << yes;
    // Empty text, zero, " -0", and the words for no all count as false.
    for (const char* no : { "False", "", "0", "no", "N", " -0" })
        EXPECT_FALSE(cloudfiles::boolFromText(no)) << no;
}

TEST(QNCloudFilesValues, NamesAndQueryValuesCannotReachAnotherObject)
{
    // The name escape also turns the slash into %2F, so one name stays one path segment. The path
    // escape keeps slashes as separators. '~' is left as it is in both.
    EXPECT_EQ(cloudfiles::escapedName("a b#1?/c+~"), "a%20b%231%3F%2Fc%2B~");
    EXPECT_EQ(cloudfiles::escapedPath("dir/a b#1?x=y&z"), "dir/a%20b%231%3Fx%3Dy%26z");
    // The query escape covers '+', '&' and '=', so a value can never add or change a parameter.
    EXPECT_EQ(cloudfiles::escapedQueryValue("a+b&prefix=c"), "a%2Bb%26prefix%3Dc");
    // An empty query still asks for XML. A zero limit and an empty marker, prefix and path are
    // left out, the container name never appears in the query, and the prefix's slash is escaped.
    EXPECT_EQ(QNCloudFilesObjectRequest::queryStringWithContainer("c", 0, "", "", ""), "?format=xml");
    EXPECT_EQ(QNCloudFilesObjectRequest::queryStringWithContainer("c", 50, "m-1", "p/", "dir"),
        "?format=xml&limit=50&marker=m-1&prefix=p%2F&path=dir");
}

TEST(QNCloudFilesValues, ListingDatesAreUTCWithSixFractionDigits)
{
    testing::TemporaryDeviceRoot root;
    auto request = QNCloudFilesContainerRequest::listRequest();
    // The hour has one digit and the fraction six. The expected epoch value is this text read as
    // UTC, within a millisecond, so the check holds in any local zone.
    auto date = request->dateFromString("2014-03-05T7:08:09.123456");
    ASSERT_TRUE(date);
    EXPECT_NEAR(date->timeIntervalSince1970(), 1394003289.123456, 1e-3);
    // With no fraction, or with three fraction digits instead of six, the text does not parse and
    // no date is returned.
    EXPECT_FALSE(request->dateFromString("2014-03-05T07:08:09"));
    EXPECT_FALSE(request->dateFromString("2014-03-05T07:08:09.123"));
}

// The native API of the real store on loopback (one per program).
class QNCloudFilesStoreTest : public ::testing::Test {
protected:
    // One store serves every test of this fixture. It is created before the first test and deleted
    // after the last.
    static void SetUpTestSuite() { s_store = new ObjectStore; }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }
    void SetUp() override
    {
        // Each test starts from a fresh successful login with the store's own credentials.
        // forgetLogin first points at this store and blanks what an earlier test set.
        ASSERT_TRUE(s_store->isRunning());
        forgetLogin(s_store->authURL());
        QNCloudFilesRequest::setUsername(ObjectStore::user);
        QNCloudFilesRequest::setApiKey(ObjectStore::key);
        auto error = QNCloudFilesRequest::authenticate();
        // The message is streamed only when the assertion fails, so error is dereferenced only
        // when it is set.
        ASSERT_FALSE(error) << error->localizedDescription();
    }

    // Runs the request on this thread and expects no error and a status below 300. Any failure
    // names the URL, and the status when it is the status that failed.
    static void runOK(QNHTTPRequest& request)
    {
        request.startSynchronous();
        EXPECT_FALSE(request.error()) << request.url()->absoluteString();
        EXPECT_LT(request.responseStatusCode(), 300) << request.url()->absoluteString() << " "
                                                     << request.responseStatusCode();
    }

    testing::TemporaryDeviceRoot m_root;
    static ObjectStore* s_store;
};

ObjectStore* QNCloudFilesStoreTest::s_store = nullptr;

TEST_F(QNCloudFilesStoreTest, LoginGivesTheTokenAndAddressesAndARefusalKeepsThem)
{
    // SetUp's login has left a token and the store's storage address. A request made afterwards
    // carries exactly that token as X-Auth-Token.
    const std::string token = QNCloudFilesRequest::authToken();
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(QNCloudFilesRequest::storageURL(), s_store->storageURL());
    auto account = QNCloudFilesContainerRequest::accountInfoRequest();
    EXPECT_EQ(sentHeader(account, "X-Auth-Token"), token);
    runOK(account.get());

    // A wrong key makes the store refuse. The next SetUp sets the right key again, so the wrong
    // key left behind here does not reach later tests.
    QNCloudFilesRequest::setApiKey("wrong");
    auto refused = QNCloudFilesRequest::authenticate();
    ASSERT_TRUE(refused);
    // The store's 401 challenges in its own scheme, which no credentials
    // of a request can meet: authentication needed.
    EXPECT_EQ(refused->code(), QNAuthenticationErrorType) << refused->localizedDescription();
    // The refusal left the previous login's token and storage address in place.
    EXPECT_EQ(QNCloudFilesRequest::authToken(), token);
    EXPECT_EQ(QNCloudFilesRequest::storageURL(), s_store->storageURL());
}

TEST_F(QNCloudFilesStoreTest, ContainersAndObjectsRoundTripWithAwkwardNames)
{
    // These names contain a space, '#', '?' and escaped bytes. Each must be escaped in the URL so
    // that it addresses exactly one container.
    const std::vector<std::string> containers { "quilt box", "quilt#1?", "quilt caf\xC3\xA9" };
    for (const auto& name : containers)
        runOK(QNCloudFilesContainerRequest::createContainerRequest(name).get());

    auto list = QNCloudFilesContainerRequest::listRequest();
    runOK(list.get());
    auto listed = list->containers();
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& container : *listed)
        names.push_back(container->name);
    for (const auto& name : containers)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // Names sort by byte, and a space (0x20) sorts before '#' (0x23). So with marker "quilt box"
    // and limit 1, the one container returned is the third name, not "quilt#1?".
    auto page = QNCloudFilesContainerRequest::listRequestWithLimit(1, "quilt box");
    runOK(page.get());
    ASSERT_TRUE(page->containers());
    ASSERT_EQ(page->containers()->size(), 1u);
    EXPECT_EQ(page->containers()->front()->name, "quilt caf\xC3\xA9");
    // A GET with no format gives the plain listing, one name per line. That is why each name
    // followed by a newline must appear in the body.
    auto plain = QNCloudFilesContainerRequest::storageRequestWithMethod("GET");
    runOK(plain.get());
    for (const auto& name : containers)
        EXPECT_NE(plain->responseData().value_or("").find(name + "\n"), std::string::npos) << name;

    const std::string container = "quilt#1?";
    // These paths carry spaces, '#', '?', '&', '=', '+', slashes and escaped bytes. "pct%41"
    // checks that a literal percent sign is sent escaped rather than read as an escape.
    const std::vector<std::string> objects { "a b.txt", "dir/report#1", "dir/what?x=y&z", "dir/caf\xC3\xA9+more",
        "pct%41" };
    // Taken before the uploads, so each listed lastModified can be compared with it.
    const double start = NSDate::date()->timeIntervalSince1970();
    for (const auto& path : objects) {
        auto metadata = NSDictionary::create();
        metadata->setObject("Blue", "Colour");
        auto put = QNCloudFilesObjectRequest::putObjectRequestWithContainer(container, path, "text/plain",
            "body of " + path, metadata.ptr(), "");
        runOK(put.get());
    }
    // With an empty content type, the request sends application/octet-stream.
    auto bytes = QNCloudFilesObjectRequest::putObjectRequestWithContainer(container, "raw", "", "xyz", nullptr, "");
    EXPECT_EQ(sentHeader(bytes, "Content-Type"), "application/octet-stream");
    runOK(bytes.get());

    auto listing = QNCloudFilesObjectRequest::listRequestWithContainer(container);
    runOK(listing.get());
    const auto& records = listing->objects();
    // The five named objects plus "raw".
    ASSERT_EQ(records.size(), objects.size() + 1);
    // objects() returns the same container on every call. The reply is parsed once and then kept.
    EXPECT_EQ(&listing->objects(), &records) << "read once";
    for (const auto& record : records) {
        const bool isRaw = record->name == "raw";
        EXPECT_TRUE(isRaw || std::find(objects.begin(), objects.end(), record->name) != objects.end()) << record->name;
        // "raw" holds the three bytes "xyz". Every other body is "body of " followed by its name.
        EXPECT_EQ(record->bytes, isRaw ? 3u : ("body of " + record->name).size());
        EXPECT_EQ(record->contentType, isRaw ? "application/octet-stream" : "text/plain");
        EXPECT_EQ(record->hash.size(), 32u);
        ASSERT_TRUE(record->lastModified) << record->name;
        // Written in UTC: within a minute of the upload, whatever the zone.
        EXPECT_LT(std::fabs(record->lastModified->timeIntervalSince1970() - start), 60) << record->name;
    }
    // The marker excludes itself, and the prefix keeps names under "dir/". "dir/caf…" sorts before
    // "dir/report#1" ('c' < 'r'), and "dir/what…" after it ('r' < 'w'). So exactly one name
    // remains.
    auto narrowed = QNCloudFilesObjectRequest::listRequestWithContainer(container, 0, "dir/report#1", "dir/", "");
    runOK(narrowed.get());
    ASSERT_EQ(narrowed->objects().size(), 1u);
    EXPECT_EQ(narrowed->objects()[0]->name, "dir/what?x=y&z");

    // Each object comes back under the name the store keeps (the listing
    // above), escapes in the name included.
    for (const auto& path : objects) {
        auto get = QNCloudFilesObjectRequest::getObjectRequestWithContainer(container, path);
        runOK(get.get());
        auto fetched = get->object();
        EXPECT_EQ(fetched->name, path);
        EXPECT_EQ(fetched->data, "body of " + path);
        EXPECT_EQ(fetched->bytes, fetched->data.size());
        EXPECT_EQ(fetched->contentType, "text/plain");
        EXPECT_EQ(fetched->hash.size(), 32u);
        EXPECT_TRUE(fetched->lastModified);
        // The key is looked up before stringForKey's result is dereferenced, so a missing key
        // fails the check instead of crashing.
        EXPECT_EQ(fetched->metadata->stringForKey("Colour") ? fetched->metadata->stringForKey("Colour")->string() : "",
            "Blue");
    }

    auto update = NSDictionary::create();
    update->setObject("Green", "Colour");
    update->setObject("L", "Size");
    // The POST replaces the object's metadata. The HEAD below must show exactly two keys, so the
    // earlier Colour does not survive as a third.
    runOK(QNCloudFilesObjectRequest::postObjectRequestWithContainer(container, "dir/caf\xC3\xA9+more", update.ptr()).get());
    auto info = QNCloudFilesObjectRequest::objectInfoRequest(container, "dir/caf\xC3\xA9+more");
    runOK(info.get());
    auto described = info->object();
    EXPECT_EQ(described->name, "dir/caf\xC3\xA9+more");
    EXPECT_EQ(described->metadata->count(), 2u);
    EXPECT_EQ(described->metadata->stringForKey("Size") ? described->metadata->stringForKey("Size")->string() : "", "L");

    auto containerInfo = QNCloudFilesObjectRequest::containerInfoRequest(container);
    runOK(containerInfo.get());
    // The five named objects plus "raw".
    EXPECT_EQ(containerInfo->containerObjectCount(), objects.size() + 1);
    EXPECT_GT(containerInfo->containerBytesUsed(), 0u);

    for (const auto& path : objects)
        runOK(QNCloudFilesObjectRequest::deleteObjectRequestWithContainer(container, path).get());
    // "raw" is not in objects, so it is deleted separately.
    runOK(QNCloudFilesObjectRequest::deleteObjectRequestWithContainer(container, "raw").get());
    auto gone = QNCloudFilesObjectRequest::getObjectRequestWithContainer(container, "a b.txt");
    // Started directly, because runOK would count the expected 404 as a failure.
    gone->startSynchronous();
    EXPECT_EQ(gone->responseStatusCode(), 404);
    // The containers are deleted last, after the objects in them are gone.
    for (const auto& name : containers)
        runOK(QNCloudFilesContainerRequest::deleteContainerRequest(name).get());
}

// A login the store answers late, on another thread: reading the account's
// details and making any request from them answer at once, with the
// details of the login before, while that login waits for its answer; a
// change of the credentials waits for it.
TEST_F(QNCloudFilesStoreTest, ALoginAnsweredLateHoldsNoReaderAndNoRequestMaker)
{
    // The details the late login replaces, told apart from what it brings
    // (the store has no CDN of its own).
    const std::string token = "early-token";
    // Port 1 on loopback. These addresses are only put into requests that are never started, and
    // they only need to differ from what the real store answers.
    const std::string storage = "http://127.0.0.1:1/v1/AUTH_early";
    const std::string cdn = "http://127.0.0.1:1/cdn-early";
    {
        // One scripted login reply with the early details. The server closes at the end of this
        // block, after authenticate() has stored them.
        ScriptedHTTPServer earlier({ { 204, { { "X-Auth-Token", token }, { "X-Storage-Url", storage },
                                                { "X-CDN-Management-Url", cdn } } } });
        QNCloudFilesRequest::setRackspaceCloudAuthURL(earlier.url("/v1.0"));
        ASSERT_FALSE(QNCloudFilesRequest::authenticate());
    }
    QNCloudFilesRequest::setRackspaceCloudAuthURL(s_store->authURL());
    // The store answers this user only after lateLoginSeconds. That keeps the login thread waiting
    // while the calls below are timed.
    QNCloudFilesRequest::setUsername(ObjectStore::lateUser);

    // Read before the thread starts, so a rise in this count means this test's login has reached
    // the store.
    const int loginsBefore = s_store->lateLoginsTaken();
    std::atomic<bool> loginEnded = false;
    RefPtr<NSError> loginError;
    std::thread login([&] {
        loginError = QNCloudFilesRequest::authenticate();
        loginEnded = true;
    });
    // Joins the login thread on every way out of the test, including an ASSERT that returns early.
    // The std::thread is therefore never destroyed while still joinable.
    struct JoinAtEnd {
        std::thread& thread;
        ~JoinAtEnd() { thread.join(); }
    } joinAtEnd { login };
    // Once the store has the login, the other thread holds the account's
    // lock until the answer, some seconds later.
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return s_store->lateLoginsTaken() > loginsBefore || loginEnded; }));
    // If the login had already ended, the timing checks below would prove nothing.
    ASSERT_FALSE(loginEnded) << "the login was answered at once";

    // Each call returns at once, long before the login's answer, which a
    // wait for it would have to see out.
    constexpr auto atOnce = std::chrono::seconds(ObjectStore::lateLoginSeconds) / 4;
    // Times one call. It checks both that the login was still pending when the call returned and
    // that the call took less than atOnce.
    auto timed = [&](const std::string& name, const std::function<void()>& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(loginEnded) << name << " waited for the login";
        EXPECT_LT(took, atOnce) << name;
    };

    // Each static getter with what it must return now. The new user name is visible at once, while
    // the token and both addresses are still the early login's.
    const struct {
        const char* name;
        std::string (*read)();
        std::string expected;
    } readers[] = {
        { "username", &QNCloudFilesRequest::username, ObjectStore::lateUser },
        { "apiKey", &QNCloudFilesRequest::apiKey, ObjectStore::key },
        { "authToken", &QNCloudFilesRequest::authToken, token },
        { "storageURL", &QNCloudFilesRequest::storageURL, storage },
        { "cdnManagementURL", &QNCloudFilesRequest::cdnManagementURL, cdn },
        { "rackspaceCloudAuthURL", &QNCloudFilesRequest::rackspaceCloudAuthURL, s_store->authURL() },
    };
    for (const auto& reader : readers) {
        std::string value;
        timed(reader.name, [&] { value = reader.read(); });
        EXPECT_EQ(value, reader.expected) << reader.name;
    }

    using Container = QNCloudFilesContainerRequest;
    using Object = QNCloudFilesObjectRequest;
    using CDN = QNCloudFilesCDNRequest;
    // A record named "o", for the overloads that take an object rather than a name.
    auto record = QNCloudFilesObject::object();
    record->name = "o";
    // Every request factory, with the full address it must build from the early storage or CDN
    // address. A TTL or enabled flag changes no address, since those settings travel as headers.
    const std::vector<std::pair<std::function<Ref<QNHTTPRequest>()>, std::string>> makers {
        { [] { return Container::storageRequestWithMethod("GET", "c", "?q"); }, storage + "/c?q" },
        { [] { return Container::storageRequestWithMethod("GET", "?q"); }, storage + "?q" },
        { [] { return Container::storageRequestWithMethod("GET"); }, storage },
        { [] { return Container::accountInfoRequest(); }, storage },
        { [] { return Container::listRequest(); }, storage + "?format=xml" },
        { [] { return Container::listRequestWithLimit(5, "m"); }, storage + "?format=xml&limit=5&marker=m" },
        { [] { return Container::createContainerRequest("c"); }, storage + "/c" },
        { [] { return Container::deleteContainerRequest("c"); }, storage + "/c" },
        { [] { return Object::storageRequestWithMethod("GET", "c"); }, storage + "/c" },
        { [] { return Object::storageRequestWithMethod("GET", "c", "?q"); }, storage + "/c?q" },
        { [] { return Object::storageRequestWithMethodForObject("GET", "c", "o"); }, storage + "/c/o" },
        { [] { return Object::containerInfoRequest("c"); }, storage + "/c" },
        { [] { return Object::objectInfoRequest("c", "o"); }, storage + "/c/o" },
        { [] { return Object::listRequestWithContainer("c"); }, storage + "/c?format=xml" },
        { [] { return Object::listRequestWithContainer("c", 5, "m", "p", "d"); },
            storage + "/c?format=xml&limit=5&marker=m&prefix=p&path=d" },
        { [] { return Object::getObjectRequestWithContainer("c", "o"); }, storage + "/c/o" },
        { [] { return Object::putObjectRequestWithContainer("c", "o", "text/plain", "data", nullptr, ""); }, storage + "/c/o" },
        { [] { return Object::putObjectRequestWithContainerForFile("c", "o", "", "/var/mobile/o", nullptr, ""); },
            storage + "/c/o" },
        { [&] { return Object::putObjectRequestWithContainer("c", *record); }, storage + "/c/o" },
        { [] { return Object::postObjectRequestWithContainer("c", "o", nullptr); }, storage + "/c/o" },
        { [&] { return Object::postObjectRequestWithContainer("c", *record); }, storage + "/c/o" },
        { [] { return Object::deleteObjectRequestWithContainer("c", "o"); }, storage + "/c/o" },
        { [] { return CDN::cdnRequestWithMethod("GET", "?q"); }, cdn + "?q" },
        { [] { return CDN::cdnRequestWithMethodForContainer("GET", "c"); }, cdn + "/c" },
        { [] { return CDN::containerInfoRequest("c"); }, cdn + "/c" },
        { [] { return CDN::listRequest(); }, cdn + "?format=xml" },
        { [] { return CDN::listRequestWithLimit(5, "m", false); }, cdn + "?format=xml&limit=5&marker=m" },
        { [] { return CDN::putRequestWithContainer("c"); }, cdn + "/c" },
        { [] { return CDN::putRequestWithContainer("c", 60); }, cdn + "/c" },
        { [] { return CDN::postRequestWithContainer("c"); }, cdn + "/c" },
        { [] { return CDN::postRequestWithContainer("c", true, 60); }, cdn + "/c" },
    };
    for (const auto& [make, address] : makers) {
        RefPtr<QNHTTPRequest> made;
        // .ptr() turns each factory's Ref into a RefPtr, so every result fits one variable.
        timed(address, [&] { made = make().ptr(); });
        ASSERT_TRUE(made && made->url());
        EXPECT_EQ(made->url()->absoluteString(), address);
        // Every request made during the login carries the early token.
        EXPECT_EQ(sentHeader(*made, "X-Auth-Token"), token) << address;
    }

    // A change of the credentials takes effect after the login: the
    // login's details are in place when it returns.
    QNCloudFilesRequest::setUsername(ObjectStore::user);
    // setUsername waits for the login under way. When it returns, the late login has already
    // replaced the early token.
    EXPECT_NE(QNCloudFilesRequest::authToken(), token) << "the user name changed under the login";
    // loginEnded is set only after authenticate() returns on the other thread, so this waits for
    // the flag before reading loginError.
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return loginEnded.load(); }));
    EXPECT_FALSE(loginError) << loginError->localizedDescription();
    EXPECT_NE(QNCloudFilesRequest::authToken(), token);
    EXPECT_EQ(QNCloudFilesRequest::storageURL(), s_store->storageURL());
    // The store sends no CDN address, so the successful login leaves it empty in place of the
    // early one.
    EXPECT_EQ(QNCloudFilesRequest::cdnManagementURL(), "");
    runOK(QNCloudFilesContainerRequest::accountInfoRequest().get());
}

// What no local store serves (the CDN, refusals and sizes past 32 bits) or
// gives on demand, from a scripted server.
class QNCloudFilesScriptedTest : public ::testing::Test {
protected:
    // Logs in against a server that answers with these headers.
    static RefPtr<NSError> loginAt(const ScriptedHTTPServer& server)
    {
        // Overwrites the process-wide auth URL and credentials, so each scripted test logs in for
        // itself.
        QNCloudFilesRequest::setRackspaceCloudAuthURL(server.url("/v1.0"));
        QNCloudFilesRequest::setUsername("user");
        QNCloudFilesRequest::setApiKey("key");
        return QNCloudFilesRequest::authenticate();
    }
    testing::TemporaryDeviceRoot m_root;
};

TEST_F(QNCloudFilesScriptedTest, LoginRepliesSetOrKeepTheDetails)
{
    {
        // This reply spells the CDN header "X-Cdn-Management-Url". The login request itself is
        // then checked for its path and for the user and key headers, whose keys the server
        // records in lower case.
        ScriptedHTTPServer server({ { 204, { { "X-Auth-Token", "t1" }, { "X-Storage-Url", "http://127.0.0.1:1/v1/AUTH_a" },
                                               { "X-Cdn-Management-Url", "http://127.0.0.1:1/cdn" } } } });
        ASSERT_FALSE(loginAt(server));
        auto sent = server.nextRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->path, "/v1.0");
        EXPECT_EQ(sent->headers["x-auth-user"], "user");
        EXPECT_EQ(sent->headers["x-auth-key"], "key");
        EXPECT_EQ(QNCloudFilesRequest::authToken(), "t1");
        EXPECT_EQ(QNCloudFilesRequest::cdnManagementURL(), "http://127.0.0.1:1/cdn");
    }
    {
        // Header names are matched as the reply spells them, the first
        // spelling before the second.
        ScriptedHTTPServer server({ { 204, { { "X-Auth-Token", "t2" }, { "X-Storage-Url", "http://127.0.0.1:2/v1/AUTH_b" },
                                               { "X-CDN-Management-Url", "http://127.0.0.1:2/cdn" } } } });
        ASSERT_FALSE(loginAt(server));
        EXPECT_EQ(QNCloudFilesRequest::cdnManagementURL(), "http://127.0.0.1:2/cdn");
    }
    // Refusals: an error status, or a reply without a token or address.
    for (const ScriptedHTTPServer::Reply& refusal : std::initializer_list<ScriptedHTTPServer::Reply> {
             { 403, { { "X-Auth-Token", "t3" }, { "X-Storage-Url", "http://x/v1/AUTH_c" } } },
             { 401, { { "WWW-Authenticate", "Swift realm=\"unknown\"" } } },
             { 200, { { "X-Storage-Url", "http://x/v1/AUTH_c" } } },
             { 200, { { "X-Auth-Token", "t3" } } } }) {
        // Each refusal gets its own one-reply server: a 403 that carries a token and address, a
        // 401 challenging in another scheme, and two 200s each missing one of the two. Each must
        // fail as authentication and keep t2 and its address from the last good login.
        ScriptedHTTPServer server({ refusal });
        auto error = loginAt(server);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), QNAuthenticationErrorType);
        EXPECT_EQ(QNCloudFilesRequest::authToken(), "t2");
        EXPECT_EQ(QNCloudFilesRequest::storageURL(), "http://127.0.0.1:2/v1/AUTH_b");
    }
}

TEST_F(QNCloudFilesScriptedTest, ListingsReadSizesPastTwoGibibytesAndContainerFlags)
{
    // The counts and sizes are past 32 bits. Only the first container has a TTL, a CDN address and
    // ACLs. Its CDN flag is "True", while its log retention and the second container's CDN flag
    // are lowercase "true".
    const std::string containers = "<?xml version=\"1.0\"?><account name=\"a\">"
                                   "<container><name>big</name><count>4294967296</count><bytes>5497558138880</bytes>"
                                   "<cdn_enabled>True</cdn_enabled><ttl>86400</ttl><cdn_url>http://cdn/big</cdn_url>"
                                   "<log_retention>true</log_retention><referrer_acl>r</referrer_acl>"
                                   "<useragent_acl>u</useragent_acl></container>"
                                   "<container><name>small</name><count>1</count><bytes>2</bytes>"
                                   "<cdn_enabled>true</cdn_enabled></container></account>";
    const std::string objects = "<?xml version=\"1.0\"?><container name=\"big\"><object><name>disk.img</name>"
                                "<hash>0123456789abcdef0123456789abcdef</hash><bytes>3000000000</bytes>"
                                "<content_type>application/octet-stream</content_type>"
                                "<last_modified>2014-03-05T07:08:09.123456</last_modified></object></container>";
    // Three replies, taken in the order the requests below are started: container listing, object
    // listing, account HEAD.
    ScriptedHTTPServer store({ { 200, { { "Content-Type", "application/xml" } }, containers },
        { 200, { { "Content-Type", "application/xml" } }, objects },
        { 204, { { "X-Account-Container-Count", "3000000000" }, { "X-Account-Bytes-Used", "6000000000" } } } });
    // The login's storage address points at the scripted store, so the requests below go there.
    ScriptedHTTPServer login({ { 204, { { "X-Auth-Token", "t" }, { "X-Storage-Url", store.url("/v1/AUTH_a") } } } });
    ASSERT_FALSE(loginAt(login));

    auto list = QNCloudFilesContainerRequest::listRequestWithLimit(50, "m");
    EXPECT_EQ(list->url()->absoluteString(), store.url("/v1/AUTH_a?format=xml&limit=50&marker=m"));
    list->startSynchronous();
    auto read = list->containers();
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    const auto& big = *read->at(0);
    EXPECT_EQ(big.name, "big");
    EXPECT_EQ(big.count, 4294967296ULL);
    EXPECT_EQ(big.bytes, 5497558138880ULL);
    EXPECT_TRUE(big.cdnEnabled);
    EXPECT_EQ(big.ttl, 86400u);
    EXPECT_EQ(big.cdnURL, "http://cdn/big");
    EXPECT_FALSE(big.logRetention) << "only \"True\" is true";
    EXPECT_EQ(big.referrerACL, "r");
    EXPECT_EQ(big.useragentACL, "u");
    // The lowercase "true" reads as disabled here too, unlike boolFromText.
    EXPECT_FALSE(read->at(1)->cdnEnabled);

    auto objectList = QNCloudFilesObjectRequest::listRequestWithContainer("big");
    objectList->startSynchronous();
    ASSERT_EQ(objectList->objects().size(), 1u);
    // 3000000000 is past the signed 32-bit range.
    EXPECT_EQ(objectList->objects()[0]->bytes, 3000000000ULL);
    ASSERT_TRUE(objectList->objects()[0]->lastModified);
    // The same moment as the listing-date test, here reached through an object record.
    EXPECT_NEAR(objectList->objects()[0]->lastModified->timeIntervalSince1970(), 1394003289.123456, 1e-3);

    auto account = QNCloudFilesContainerRequest::accountInfoRequest();
    account->startSynchronous();
    // 3000000000 and 6000000000 are both read without truncation.
    EXPECT_EQ(account->containerCount(), 3000000000ULL);
    EXPECT_EQ(account->bytesUsed(), 6000000000ULL);

    // A listing without containers gives none, and is read again later.
    auto empty = QNCloudFilesContainerRequest::listRequest();
    empty->startSynchronous();
    EXPECT_FALSE(empty->containers());
    // Asked twice, to check that the second call also finds no containers.
    EXPECT_FALSE(empty->containers());
}

TEST_F(QNCloudFilesScriptedTest, CDNRequestsSendTheirSettingsAndReadEitherSpelling)
{
    // The first reply uses mixed-case header names and a TTL past 32 bits. The second uses upper
    // case, its own URI spelling and no SSL address.
    ScriptedHTTPServer cdn({ { 204, { { "X-Cdn-Enabled", "True" }, { "X-Cdn-Uri", "http://cdn/c" },
                                        { "X-Cdn-Ssl-Uri", "https://cdn/c" }, { "X-Ttl", "3000000000" } } },
        { 204, { { "X-CDN-Enabled", "False" }, { "X-CDN-URI", "http://first" }, { "X-TTL", "5" } } } });
    // The login's CDN address points at the scripted server, so every CDN request goes there.
    ScriptedHTTPServer login({ { 204, { { "X-Auth-Token", "tok" }, { "X-Storage-Url", "http://127.0.0.1:9/v1/AUTH_a" },
                                          { "X-CDN-Management-Url", cdn.url("/cdn") } } } });
    ASSERT_FALSE(loginAt(login));

    struct Case {
        Ref<QNCloudFilesCDNRequest> request;
        std::string method, path, ttl, enabled;
    };
    // Each case lists the method, the escaped path and the X-TTL and X-CDN-Enabled values the
    // server must see, where empty means not sent. A TTL of 0 sends no X-TTL, the PUTs send no
    // enabled flag, and enabled_only=true appears only when asked for.
    const std::vector<Case> cases {
        { QNCloudFilesCDNRequest::containerInfoRequest("my box"), "HEAD", "/cdn/my%20box", "", "" },
        { QNCloudFilesCDNRequest::putRequestWithContainer("c"), "PUT", "/cdn/c", "", "" },
        { QNCloudFilesCDNRequest::putRequestWithContainer("c", 600), "PUT", "/cdn/c", "600", "" },
        { QNCloudFilesCDNRequest::postRequestWithContainer("c", true, 0), "POST", "/cdn/c", "", "True" },
        { QNCloudFilesCDNRequest::postRequestWithContainer("c", false, 60), "POST", "/cdn/c", "60", "False" },
        { QNCloudFilesCDNRequest::listRequestWithLimit(10, "a b", true), "GET",
            "/cdn?format=xml&limit=10&marker=a%20b&enabled_only=true", "", "" },
        { QNCloudFilesCDNRequest::listRequest(), "GET", "/cdn?format=xml", "", "" },
    };
    bool first = true;
    for (const auto& item : cases) {
        item.request->startSynchronous();
        auto sent = cdn.nextRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->method, item.method);
        EXPECT_EQ(sent->path, item.path);
        EXPECT_EQ(sent->headers["x-auth-token"], "tok");
        // A header that was not sent reads as empty, which matches the empty strings in the cases.
        EXPECT_EQ(sent->headers.count("x-ttl") ? sent->headers["x-ttl"] : "", item.ttl) << item.path;
        EXPECT_EQ(sent->headers.count("x-cdn-enabled") ? sent->headers["x-cdn-enabled"] : "", item.enabled) << item.path;
        // Only the first case is checked against the first reply. Every later case is checked
        // against the second.
        if (first) {
            EXPECT_EQ(item.request->containerName, "my box");
            EXPECT_TRUE(item.request->cdnEnabled());
            EXPECT_EQ(item.request->cdnURI(), "http://cdn/c");
            EXPECT_EQ(item.request->cdnSSLURI(), "https://cdn/c");
            EXPECT_EQ(item.request->cdnTTL(), 3000000000ULL);
        } else {
            EXPECT_FALSE(item.request->cdnEnabled());
            EXPECT_EQ(item.request->cdnURI(), "http://first");
            EXPECT_EQ(item.request->cdnSSLURI(), "");
            EXPECT_EQ(item.request->cdnTTL(), 5u);
        }
        first = false;
    }
}

// Run in a fresh process (the death-test machinery starts the program
// again for this test alone), where nobody has logged in yet.
TEST(QNCloudFilesBeforeLogin, RequestsCarryNoEmptyToken)
{
    // Every check is folded into the child's exit code, and the parent checks only that the child
    // exited with code 0.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testing::TemporaryDeviceRoot root;
            bool noToken = QNCloudFilesRequest::authToken().empty();
            noToken = noToken && sentHeader(QNCloudFilesObjectRequest::getObjectRequestWithContainer("c", "o"), "X-Auth-Token") == "(none)";
            noToken = noToken && sentHeader(QNCloudFilesContainerRequest::listRequest(), "X-Auth-Token") == "(none)";
            noToken = noToken && sentHeader(QNCloudFilesCDNRequest::listRequest(), "X-Auth-Token") == "(none)";
            std::exit(noToken ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace qv
