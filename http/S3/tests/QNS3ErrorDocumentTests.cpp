// Error documents of any size, from a peer that makes them as large as a
// test asks: only a first part is kept and read, in memory the process
// can spare, and the request fails with what that part says.
#include "http/S3/QNS3ObjectRequest.h"

#include "platform/CFNetwork/Transport/HTTPTransportTesting.h"

#include "testing/ChildProcess.h"
#include "testing/HexText.h"
#include "testing/Process.h"
#include "testing/ResidentMemory.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace qv {
namespace {

using testing::ChildProcess;

// A loopback server that answers GET /NAME with the document of that name:
// its head, a filler repeated many times, then its tail, made as it goes
// out (gzip-compressed beforehand where asked), with its length announced.
// After each answer it says how much of the body went out before the
// client stopped taking it: "SENT NAME BYTES TOTAL".
class ErrorDocumentServer {
public:
    struct Document {
        std::string name;
        int status;
        bool gzip;
        std::string head;
        std::string filler;
        size_t repeats;
        std::string tail;
        size_t length() const { return head.size() + filler.size() * repeats + tail.size(); }
    };

    explicit ErrorDocumentServer(const std::vector<Document>& documents)
        : m_process({ testing::pythonInterpreter(), "-c", script })
    {
        for (const auto& d : documents)
            m_process.send("DOC " + d.name + " " + std::to_string(d.status) + " " + (d.gzip ? "1" : "0") + " " + testing::hexText(d.head) + " "
                + testing::hexText(d.filler) + " " + std::to_string(d.repeats) + " " + testing::hexText(d.tail));
        m_process.send("GO");
        // Compressing a few hundred megabytes takes a while under load.
        auto line = m_process.readLine(std::chrono::seconds(120));
        if (!line || line->rfind("READY ", 0) != 0) {
            ADD_FAILURE() << "the error document server did not start";
            return;
        }
        m_port = std::stoi(line->substr(6));
    }
    int port() const { return m_port; }
    // The bytes of the body that went out for the next answer, and the
    // body's whole length; none when no answer ended within the bound.
    std::optional<std::pair<unsigned long long, unsigned long long>> nextAnswer()
    {
        auto line = m_process.readLine(std::chrono::seconds(60));
        if (!line)
            return std::nullopt;
        std::istringstream words(*line);
        std::string sent, name;
        unsigned long long bytes = 0, total = 0;
        if (!(words >> sent >> name >> bytes >> total) || sent != "SENT")
            return std::nullopt;
        return std::make_pair(bytes, total);
    }

private:
    static constexpr const char* script = R"PY(
import http.server, sys, threading, zlib

def pieces(document):
    yield document['head']
    filler = document['filler']
    per_block = max(1, (1 << 20) // len(filler))
    whole, rest = divmod(document['repeats'], per_block)
    block = filler * per_block
    for _ in range(whole):
        yield block
    yield filler * rest
    yield document['tail']

documents = {}
for line in sys.stdin:
    # Single spaces: an empty field stays a field.
    words = line.rstrip('\n').split(' ')
    if words[0] == 'GO':
        break
    document = {'status': int(words[2]), 'gzip': words[3] == '1', 'head': bytes.fromhex(words[4]),
                'filler': bytes.fromhex(words[5]), 'repeats': int(words[6]), 'tail': bytes.fromhex(words[7])}
    if document['gzip']:
        compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
        document['body'] = b''.join(compressor.compress(piece) for piece in pieces(document)) + compressor.flush()
    documents['/' + words[1]] = document

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        name = self.path.split('?')[0]
        document = documents[name]
        body = [document['body']] if document['gzip'] else pieces(document)
        total = len(document['body']) if document['gzip'] else \
            len(document['head']) + len(document['filler']) * document['repeats'] + len(document['tail'])
        self.send_response(document['status'])
        self.send_header('Content-Type', 'application/xml')
        self.send_header('Content-Length', str(total))
        if document['gzip']:
            self.send_header('Content-Encoding', 'gzip')
        self.end_headers()
        sent = 0
        try:
            for piece in body:
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            self.close_connection = True
        print('SENT %s %d %d' % (name[1:], sent, total), flush=True)

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print('READY %d' % server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
)PY";

    ChildProcess m_process;
    int m_port = 0;
};

using Document = ErrorDocumentServer::Document;

class QNS3ErrorDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setHostResolverForTesting([](const std::string& host) -> std::optional<std::string> {
            if (host == "localhost" || host.ends_with(".localhost"))
                return "127.0.0.1";
            return std::nullopt;
        });
        QNS3Request::setSharedAccessKey("key");
        QNS3Request::setSharedSecretAccessKey("secret");
    }
    void TearDown() override
    {
        QNS3Request::setSharedAccessKey("");
        QNS3Request::setSharedSecretAccessKey("");
        QNS3Request::setDefaultS3Host("s3.amazonaws.com");
        setHostResolverForTesting(nullptr);
    }

    testing::TemporaryDeviceRoot m_root;
};

constexpr size_t megabyte = 1 << 20;
constexpr size_t kept = QNS3Request::maximumErrorDocumentSizeInMemory;
const std::string xmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string internalError = "We encountered an internal error. Please try again.";
const std::string slowDown = "Please reduce your request rate.";
const std::string ellipsis = "\u2026";

// A document of exactly `length` bytes: the head, filler bytes, the tail.
Document documentOfLength(std::string name, int status, std::string head, std::string tail, size_t length)
{
    const size_t repeats = length - head.size() - tail.size();
    return { std::move(name), status, false, std::move(head), "x", repeats, std::move(tail) };
}

// Whatever its size, an error document to a file fails the request with
// the store's message when the part kept holds it, or with the status when
// it does not; at most the part is kept and inflated, a larger answer is
// not read to its end, and the destination stays as it was.
TEST_F(QNS3ErrorDocumentTest, OnlyTheFirstPartOfAnErrorDocumentIsKeptAndRead)
{
    const std::string messageFirst = xmlDeclaration + "<Error><Code>InternalError</Code><Message>" + internalError + "</Message><Resource>/errors/";
    const std::string messageLast = "</Resource><Message>" + slowDown + "</Message></Error>";
    const std::string endOfResource = "</Resource><RequestId>4442587FB7D0A2F9</RequestId></Error>";
    struct Case {
        Document document;
        bool inflateAsItArrives;
        const char* message; // the description expected; none: the status's
        bool messageCut; // only the start of the message is told, marked by an ellipsis
    };
    const std::vector<Case> cases = {
        { { "message-first", 500, false, messageFirst, "0123456789abcdef", 100 * megabyte / 16, endOfResource }, false, internalError.c_str(), false },
        { { "message-of-100MB", 503, false, "<Error><Code>SlowDown</Code><Message>", slowDown + " ", 100 * megabyte / (slowDown.size() + 1), "</Message></Error>" },
            false, slowDown.c_str(), true },
        { { "message-after-the-part", 503, false, "<Error><Code>SlowDown</Code><Resource>", "0123456789abcdef", 100 * megabyte / 16, messageLast },
            false, nullptr, false },
        { { "gzip-of-200MB", 500, true, messageFirst, "0123456789abcdef", 200 * megabyte / 16, endOfResource }, false, internalError.c_str(), false },
        { { "gzip-of-200MB", 500, true, messageFirst, "0123456789abcdef", 200 * megabyte / 16, endOfResource }, true, internalError.c_str(), false },
        { { "gzip-message-of-200MB", 503, true, "<Error><Code>SlowDown</Code><Message>", slowDown + " ", 200 * megabyte / (slowDown.size() + 1), "</Message></Error>" },
            false, slowDown.c_str(), true },
        { { "gzip-small", 404, true, "<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message><Key>", "k", 2000, "</Key></Error>" },
            false, "The specified key does not exist.", false },
        { { "gzip-small", 404, true, "<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message><Key>", "k", 2000, "</Key></Error>" },
            true, "The specified key does not exist.", false },
        { { "message-of-10KB", 503, false, "<Error><Code>SlowDown</Code><Message>", slowDown + " ", 10000 / (slowDown.size() + 1), "</Message></Error>" },
            false, slowDown.c_str(), true },
        { documentOfLength("exactly-the-part", 503, "<Error><Code>SlowDown</Code><Resource>", messageLast, kept), false, slowDown.c_str(), false },
        // The ">" that closes the message is the first byte past the part.
        { documentOfLength("message-closed-past-the-part", 503, "<Error><Code>SlowDown</Code><Resource>", messageLast, kept + std::string(">" "</Error>").size()),
            false, slowDown.c_str(), true },
    };
    std::vector<Document> documents;
    for (const Case& c : cases)
        if (std::none_of(documents.begin(), documents.end(), [&](const Document& d) { return d.name == c.document.name; }))
            documents.push_back(c.document);
    ErrorDocumentServer server(documents);
    ASSERT_NE(server.port(), 0);
    QNS3Request::setDefaultS3Host("localhost:" + std::to_string(server.port()));

    const std::string old = "OLD-CONTENTS\n";
    static constexpr const char* destination = "/var/mobile/Downloads/object";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.name + (c.inflateAsItArrives ? ", inflated as it arrives" : ""));
        m_root.writeFile(destination, old);
        auto request = QNS3ObjectRequest::requestWithBucket("errors", c.document.name);
        request->setDownloadDestinationPath(destination);
        request->setShouldWaitToInflateCompressedResponses(!c.inflateAsItArrives);
        const bool measured = testing::resetPeakResidentMemory();
        const long long before = testing::memoryStatus("VmRSS");
        request->startSynchronous();
        const long long growth = testing::memoryStatus("VmHWM") - before;
        auto answer = server.nextAnswer();
        ASSERT_TRUE(answer) << "the server never answered";

        EXPECT_EQ(request->responseStatusCode(), c.document.status);
        ASSERT_TRUE(request->error()) << "an error document reported as the object";
        EXPECT_EQ(request->error()->domain(), NetworkRequestErrorDomain);
        EXPECT_EQ(request->error()->code(), 2) << request->error()->localizedDescription().substr(0, 200);
        const std::string description = request->error()->localizedDescription();
        EXPECT_LE(description.size(), QNS3Request::maximumErrorMessageLength + ellipsis.size()) << description.substr(0, 200) << "...";
        if (!c.message) {
            EXPECT_NE(description.find(std::to_string(c.document.status)), std::string::npos) << description;
        } else if (!c.messageCut) {
            EXPECT_EQ(description, c.message);
        } else {
            EXPECT_EQ(description.rfind(c.message, 0), 0u) << description.substr(0, 200);
            EXPECT_TRUE(description.ends_with(ellipsis)) << "a message cut short is marked so: " << description.substr(0, 200);
        }

        // Kept in memory: never more than the part, raw or inflated.
        EXPECT_LE(request->rawResponseData().size(), kept);
        EXPECT_LE(request->responseData().value_or("").size(), kept);
        if (measured) {
            EXPECT_LT(growth, 64ll << 20) << "the peak of resident memory grew by " << (growth >> 20) << " MiB";
        }
        // A long answer is given up once the part has come, not read on.
        if (c.document.length() > 4 * kept && !c.document.gzip) {
            EXPECT_LT(answer->first, answer->second / 2) << "the client took " << answer->first << " of " << answer->second << " bytes";
        }

        EXPECT_TRUE(m_root.readFile(destination) == old) << "the destination holds " << m_root.readFile(destination).substr(0, 200);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_empty(m_root.hostPath("/var/mobile/tmp"), error) || error) << "the download leaves no file of its own";
    }
}

} // namespace
} // namespace qv
