#include "http/S3/QNS3BucketRequest.h"
#include "http/S3/QNS3ObjectRequest.h"
#include "http/S3/QNS3ServiceRequest.h"

#include "platform/Foundation/JSONWriter.h"

#include "testing/Process.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <strings.h>

namespace qv {
namespace {

// Requests signed by us and by botocore (Debian's python3-botocore, an
// independent signer of the same scheme) must agree on the string to sign
// and on the signature. botocore is given only what goes out: the method,
// the URL, the headers and the date, with the bucket moved from the host
// name into the path as the scheme requires.

constexpr const char* kBotocoreScript = R"PY(
import json, sys, time
from urllib.parse import urlsplit
from botocore.auth import HmacV1Auth
from botocore.credentials import Credentials
from botocore.awsrequest import HTTPHeaders

DAYS = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']
MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

def http_date(seconds):
    t = time.gmtime(seconds)
    return '%s, %d %s %d %02d:%02d:%02d +0000' % (DAYS[t.tm_wday], t.tm_mday, MONTHS[t.tm_mon - 1],
                                                  t.tm_year, t.tm_hour, t.tm_min, t.tm_sec)

for case in json.load(sys.stdin):
    headers = HTTPHeaders()
    for name, value in case['headers']:
        headers.add_header(name, value)
    signer = HmacV1Auth(Credentials(case['access'], case['secret']))
    signer._get_date = lambda: case['date']
    split = urlsplit(case['url'])
    path = split.path or '/'
    auth_path = '/' + case['bucket'] + path if case['bucket'] else path
    text = signer.canonical_string(case['method'], split, headers, auth_path=auth_path)
    date = http_date(case['seconds']) if case['seconds'] >= 0 else case['date']
    # One line per case: signature, date and string to sign, the last two
    # as hexadecimal UTF-8 (they hold spaces and line feeds).
    print(signer.sign_string(text), date.encode().hex(), text.encode().hex())
)PY";

// The header about to be sent, whatever its case.
std::string sentHeader(const QNHTTPRequest& request, const std::string& name)
{
    if (auto headers = request.requestHeaders())
        for (const auto& [key, value] : headers->entries())
            if (strcasecmp(key.c_str(), name.c_str()) == 0)
                return value->description();
    return {};
}

struct SignedCase {
    std::string name;
    Ref<QNS3Request> request;
    std::string bucket;  // the bucket named in the host, empty for the service
    int64_t seconds = -1; // the date's instant, when the case drew one
};

// Draws requests of every kind with awkward names, queries, sub-resources,
// caller headers, keys and dates.
class CaseGenerator {
public:
    explicit CaseGenerator(uint32_t seed) : m_random(seed) {}

    SignedCase next(int index)
    {
        SignedCase result { "generated #" + std::to_string(index), QNS3ServiceRequest::serviceRequest(), {}, -1 };
        switch (below(9)) {
        case 0: case 1: {
            auto request = QNS3ObjectRequest::requestWithBucket(bucket(), key(), chance(3) ? subResource() : "");
            result.bucket = request->bucket;
            result.request = request;
            break;
        }
        case 2: {
            auto request = chance(2) ? QNS3ObjectRequest::HEADRequestWithBucket(bucket(), key())
                                     : QNS3ObjectRequest::DELETERequestWithBucket(bucket(), key());
            result.bucket = request->bucket;
            result.request = request;
            break;
        }
        case 3: case 4: {
            auto request = QNS3ObjectRequest::PUTRequestForData(text(0, 40), bucket(), key());
            if (chance(2))
                request->setMimeType(pick({ "text/plain", "image/png", "application/json; charset=utf-8", "" }));
            if (chance(2))
                request->storageClass = pick({ "STANDARD", "REDUCED_REDUNDANCY" });
            result.bucket = request->bucket;
            result.request = request;
            break;
        }
        case 5: {
            auto request = QNS3ObjectRequest::COPYRequestFromBucket(bucket(), key(), bucket(), key());
            if (chance(2))
                request->storageClass = "STANDARD";
            result.bucket = request->bucket;
            result.request = request;
            break;
        }
        case 6: case 7: {
            auto request = chance(4) ? (chance(2) ? QNS3BucketRequest::PUTRequestWithBucket(bucket())
                                                  : QNS3BucketRequest::DELETERequestWithBucket(bucket()))
                                     : QNS3BucketRequest::requestWithBucket(bucket(), chance(3) ? subResource() : "");
            if (request->requestMethod() == "GET") {
                request->prefix = chance(2) ? key() : "";
                request->marker = chance(3) ? key() : "";
                request->delimiter = chance(3) ? pick({ "/", "-", "#", "\xC3\xA9" }) : "";
                request->maxResultCount = chance(2) ? static_cast<int>(below(1200)) - 100 : 0;
            }
            result.bucket = request->bucket;
            result.request = request;
            break;
        }
        default:
            break; // the service listing
        }
        if (chance(3))
            result.request->setAccessPolicy(pick({ "private", "public-read", "authenticated-read" }));
        addCallerHeaders(result.request);
        result.request->setAccessKey(pick({ "test:tester", "AKIAIOSFODNN7EXAMPLE", "k" }));
        result.request->setSecretAccessKey(text(1, 40));
        result.seconds = static_cast<int64_t>(below(4102444800u)); // 1970 to 2100
        result.request->setDate(NSDate::dateWithTimeIntervalSince1970(static_cast<double>(result.seconds)));
        return result;
    }

private:
    uint32_t below(uint32_t limit) { return std::uniform_int_distribution<uint32_t>(0, limit - 1)(m_random); }
    bool chance(uint32_t oneIn) { return below(oneIn) == 0; }
    std::string pick(std::initializer_list<const char*> choices) { return *(choices.begin() + below(choices.size())); }

    std::string bucket() { return pick({ "b", "photos", "quilt-vane.2", "x1" }); }

    // Keys made of pieces that each need care: escapes, unicode, marks
    // that mean something in a URL, dot segments and doubled slashes.
    std::string key()
    {
        static const char* const pieces[] = { "a", "Z", "0", "9", "-", ".", "_", "/", " ", "+", "#", "?", "%", "~", "&",
            "=", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xBC", "!", "'", "(", ")", "*", ",", ";", ":", "@", "$", "[",
            "]", "{", "}", "|", "\\", "^", "`", "\"", "<", ">", "%20", "//", "..", "\t", "report", "photo.png" };
        std::string key;
        for (uint32_t count = 1 + below(10); count > 0; --count)
            key += pieces[below(std::size(pieces))];
        return key;
    }

    std::string subResource()
    {
        return pick({ "acl", "torrent", "uploads", "versioning", "location", "logging", "versionId=3L137.v-2",
            "uploadId=VXBsb2FkIElE", "partNumber=2&uploadId=abc", "response-content-type=text/plain" });
    }

    // Printable text, spaces and commas included, now and then non-ASCII.
    std::string text(uint32_t shortest, uint32_t longest)
    {
        std::string result;
        for (uint32_t length = shortest + below(longest - shortest + 1); length > 0; --length)
            result += chance(12) ? std::string("\xC3\xA9") : std::string(1, static_cast<char>(' ' + below(95)));
        return result;
    }

    // A name written in a random mix of cases.
    std::string mixedCase(std::string name)
    {
        for (auto& c : name)
            if (chance(2))
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }

    // Metadata and content headers a caller might set: mixed case, blanks
    // around values, one name given twice in different cases.
    void addCallerHeaders(QNS3Request& request)
    {
        auto padded = [&](std::string value) {
            return pick({ "", " ", "  ", "\t" }) + value + pick({ "", " ", "\t " });
        };
        for (uint32_t count = below(4); count > 0; --count) {
            const std::string name = pick({ "x-amz-meta-colour", "x-amz-meta-size", "x-amz-meta-a-b", "x-amz-meta-z" });
            std::string value = text(0, 12);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            while (!value.empty() && value.front() == ' ')
                value.erase(value.begin());
            request.addRequestHeader(mixedCase(name), padded(value));
        }
        if (chance(4))
            request.addRequestHeader(mixedCase("content-md5"), pick({ "nwqq6b6kcq7eI1+PVe/F6w==", "1B2M2Y8AsgTpgAmY7PhCfg==" }));
        if (chance(5) && request.requestMethod() != "PUT")
            request.addRequestHeader(mixedCase("content-type"), pick({ "text/plain", "application/xml" }));
    }

    std::mt19937 m_random;
};

// The cases first found by hand, kept by name.
std::vector<SignedCase> namedCases()
{
    std::vector<SignedCase> cases;
    auto add = [&](std::string name, Ref<QNS3ObjectRequest> request) {
        request->setAccessKey("test:tester");
        request->setSecretAccessKey("testing");
        request->setDateString("Thu, 3 Dec 2026 07:05:09 +0000");
        const std::string bucket = request->bucket;
        cases.push_back({ std::move(name), request, bucket, -1 });
    };
    add("get", QNS3ObjectRequest::requestWithBucket("b", "dir/a b#1.txt"));
    auto upload = QNS3ObjectRequest::PUTRequestForData("x", "b", "caf\xC3\xA9+?");
    upload->setAccessPolicy("public-read");
    add("upload", upload);
    auto copy = QNS3ObjectRequest::COPYRequestFromBucket("src", "k~1", "b", "k2");
    copy->storageClass = "STANDARD";
    add("copy", copy);
    auto withHeaders = QNS3ObjectRequest::PUTRequestForData("x", "b", "k");
    withHeaders->addRequestHeader("X-Amz-Meta-Colour", "  red ");
    withHeaders->addRequestHeader("x-amz-meta-colour", "blue");
    withHeaders->addRequestHeader("Content-MD5", "nwqq6b6kcq7eI1+PVe/F6w==");
    withHeaders->setMimeType("text/plain");
    add("caller headers", withHeaders);
    add("subresource", QNS3ObjectRequest::requestWithBucket("b", "k", "acl"));
    return cases;
}

// botocore's line for one case.
struct Answer {
    std::string signature, date, stringToSign;

    static std::string fromHex(const std::string& hex)
    {
        std::string bytes;
        for (size_t at = 0; at + 1 < hex.size(); at += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
        return bytes;
    }
    static Answer read(const std::string& line)
    {
        std::istringstream fields(line);
        Answer answer;
        std::string date, text;
        fields >> answer.signature >> date >> text;
        answer.date = fromHex(date);
        answer.stringToSign = fromHex(text);
        return answer;
    }
};

std::string describe(const QNS3Request& request)
{
    std::string text = request.requestMethod() + " " + request.url()->absoluteString() + "\n";
    for (const auto& [name, value] : request.requestHeaders()->entries())
        text += name + ": " + value->description() + "\n";
    return text;
}

TEST(QNS3SignerAgreement, GeneratedRequestsSignAsBotocoreDoes)
{
    testing::TemporaryDeviceRoot root;
    QNS3Request::setDefaultS3Host("s3.quilt.test");
    std::vector<SignedCase> cases = namedCases();
    CaseGenerator generator(20261210);
    for (int index = 0; index < 400; ++index)
        cases.push_back(generator.next(index));

    JSONWriter input;
    input.beginArray();
    for (auto& item : cases) {
        item.request->buildRequestHeaders();
        ASSERT_TRUE(item.request->url()) << item.name << " has no address";
        input.beginObject()
            .member("method", item.request->requestMethod())
            .member("url", item.request->url()->absoluteString())
            .member("bucket", item.bucket)
            .member("access", item.request->accessKey())
            .member("secret", item.request->secretAccessKey())
            .member("date", item.request->dateString())
            .member("seconds", item.seconds);
        input.key("headers").beginArray();
        for (const auto& [name, value] : item.request->requestHeaders()->entries())
            if (strcasecmp(name.c_str(), "Date") && strcasecmp(name.c_str(), "Authorization"))
                input.beginArray().value(name).value(value->description()).endArray();
        input.endArray().endObject();
    }
    input.endArray();

    // Debian's own Python, which has Debian's botocore.
    auto result = testing::runProcess({ testing::pythonInterpreter(), "-c", kBotocoreScript }, input.text());
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    const auto lines = testing::outputLines(result.output);
    ASSERT_EQ(lines.size(), cases.size());

    for (size_t index = 0; index < cases.size(); ++index) {
        const SignedCase& item = cases[index];
        const Answer answer = Answer::read(lines[index]);
        SCOPED_TRACE(item.name + "\n" + describe(item.request));
        EXPECT_EQ(sentHeader(item.request, "Date"), answer.date);
        EXPECT_EQ(item.request->stringToSignForHeaders(item.request->canonicalAmzHeaders(), item.request->canonicalizedResource()),
            answer.stringToSign);
        EXPECT_EQ(sentHeader(item.request, "Authorization"), "AWS " + item.request->accessKey() + ":" + answer.signature);
    }
    QNS3Request::setDefaultS3Host("s3.amazonaws.com");
}

} // namespace
} // namespace qv
