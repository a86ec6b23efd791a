// A server may answer a request as soon as its head has come, without
// reading its body (a login it asks for, a redirect, a body it refuses),
// and then close the connection, cleanly or with the body unread, which
// resets it. The answer's head came whole: the request acts on it however
// the connection ended. A challenge is answered with the login and the
// body sent again, a redirect is followed as any other, and any other
// status ends the request as that answer, with the page that came.
#include "http/QNFormDataRequest.h"
#include "http/QNHTTPRequest.h"
#include "http/tests/RequestTestSupport.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/LoopbackProxy.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

using namespace qv;
using namespace qv::testing;

namespace {

using Reply = ScriptedHTTPServer::Reply;
using Ending = Reply::Ending;

enum class EarlyStatus { ServerChallenge, ProxyChallenge, Moved301, Found302, SeeOther303, Temporary307, Permanent308, TooLarge413 };
// How the early answer's page is framed.
enum class Framing { Length, NoLength, Chunked };
// Where the request's body comes from.
enum class BodySource { Memory, File, Form };

using Cell = std::tuple<EarlyStatus, Framing, Ending, BodySource>;

int statusOf(EarlyStatus status)
{
    static const int statuses[] = { 401, 407, 301, 302, 303, 307, 308, 413 };
    return statuses[static_cast<int>(status)];
}

bool isRedirect(EarlyStatus status)
{
    return status >= EarlyStatus::Moved301 && status <= EarlyStatus::Permanent308;
}

// The redirects that send the body again; the others turn the request
// into a GET without one.
bool keepsBody(EarlyStatus status)
{
    return status == EarlyStatus::Temporary307 || status == EarlyStatus::Permanent308;
}

constexpr size_t bodyLength = 300000;
constexpr const char* answerPath = "/answer";
constexpr const char* movedPath = "/moved";
constexpr const char* bodyPath = "/var/mobile/Upload.bin";
const std::string page = "<html><body>The server answered before it read the request.</body></html>\n";

std::string chunked(const std::string& text)
{
    // Two chunks and the last, empty one.
    const size_t half = text.size() / 2;
    auto chunk = [](const std::string& bytes) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        return size + bytes + "\r\n";
    };
    return chunk(text.substr(0, half)) + chunk(text.substr(half)) + "0\r\n\r\n";
}

// The answer the server gives as soon as the request's head has come.
Reply earlyAnswer(EarlyStatus status, Framing framing, Ending ending)
{
    std::vector<std::pair<std::string, std::string>> headers;
    if (status == EarlyStatus::ServerChallenge)
        headers = { { "WWW-Authenticate", "Basic realm=\"uploads\"" } };
    else if (status == EarlyStatus::ProxyChallenge)
        headers = { { "Proxy-Authenticate", "Basic realm=\"proxy\"" } };
    else if (isRedirect(status))
        headers = { { "Location", movedPath } };
    headers.emplace_back("Content-Type", "text/html");
    switch (framing) {
    case Framing::Length:
        return Reply(statusOf(status), headers, page).beforeBody(ending);
    case Framing::NoLength:
        return Reply::asGiven(statusOf(status), headers, page).beforeBody(ending);
    case Framing::Chunked:
        headers.emplace_back("Transfer-Encoding", "chunked");
        return Reply::asGiven(statusOf(status), headers, chunked(page)).beforeBody(ending);
    }
    return {};
}

const char* statusName(EarlyStatus status)
{
    static const char* const names[] = { "ServerChallenge", "ProxyChallenge", "Moved301", "Found302", "SeeOther303", "Temporary307", "Permanent308",
        "TooLarge413" };
    return names[static_cast<int>(status)];
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    const auto [status, framing, ending, source] = info.param;
    static const char* const framings[] = { "Length", "NoLength", "Chunked" };
    static const char* const sources[] = { "Memory", "File", "Form" };
    return std::string(statusName(status)) + "_" + framings[static_cast<int>(framing)] + "_" + (ending == Ending::Reset ? "Reset" : "Clean") + "_"
        + sources[static_cast<int>(source)];
}

// The next request the server got, read as it comes (the server reports a
// request with its body before it answers it); none once the request
// failed, which sends nothing more.
std::optional<ScriptedHTTPServer::Request> nextRequestUnlessFailed(ScriptedHTTPServer& server, const int& failed)
{
    std::optional<ScriptedHTTPServer::Request> got;
    runMainLoopUntil([&] {
        got = server.nextRequest(std::chrono::milliseconds(50));
        return got || failed > 0;
    });
    return got;
}

// Requests that upload a body from each source.
class UploadTest : public LoopbackRequestTest {
protected:
    void TearDown() override
    {
        QNHTTPRequest::clearSession();
        LoopbackRequestTest::TearDown();
    }

    // A request to the URL with a body of the source given.
    Ref<QNHTTPRequest> uploadRequest(BodySource source, const std::string& url)
    {
        if (source == BodySource::Form) {
            auto form = QNFormDataRequest::requestWithURL(NSURL::URLWithString(url));
            form->addPostValue("Upload", "name");
            form->addData(m_body, "Upload.bin", "application/octet-stream", "userfile");
            form->setTimeOutSeconds(20);
            return form;
        }
        auto request = this->request(url);
        request->setRequestMethod("POST");
        if (source == BodySource::File) {
            m_root.writeFile(bodyPath, m_body);
            request->setShouldStreamPostDataFromDisk(true);
            request->setPostBodyFilePath(bodyPath);
        } else {
            request->appendPostData(m_body);
        }
        return request;
    }

    // Whether the body the server got is the one the request sent.
    void expectBodySent(const QNHTTPRequest& request, BodySource source, const std::string& received) const
    {
        if (source == BodySource::Form) {
            EXPECT_EQ(received.size(), request.postLength());
            EXPECT_NE(received.find(m_body), std::string::npos) << "the form's file was not sent whole";
        } else {
            EXPECT_TRUE(received == m_body) << "sent " << received.size() << " bytes of the body";
        }
    }

    const std::string m_body = fileBytes(bodyLength);
};

class QNHTTPRequestEarlyAnswerTest : public SharedScriptedServerTest<UploadTest>, public ::testing::WithParamInterface<Cell> {};

} // namespace

TEST_P(QNHTTPRequestEarlyAnswerTest, TheRequestActsOnAnAnswerGivenBeforeItsBodyWasRead)
{
    const auto [status, framing, ending, source] = GetParam();
    ScriptedHTTPServer& server = *s_server;
    ASSERT_NE(server.port(), 0);
    const bool proxied = status == EarlyStatus::ProxyChallenge;
    const bool final = status == EarlyStatus::TooLarge413;
    server.script({ earlyAnswer(status, framing, ending), Reply(200, {}, "accepted") });

    // Through a proxy, the server is the proxy, and the URL's server one
    // that is never reached.
    const int port = proxied ? LoopbackHTTPServer::closedPort() : server.port();
    auto request = uploadRequest(source, "http://127.0.0.1:" + std::to_string(port) + answerPath);
    if (proxied) {
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(server.port());
        request->setProxyUsername("user");
        request->setProxyPassword("secret");
    } else {
        request->setUsername("user");
        request->setPassword("secret");
    }
    int finished = 0, failed = 0;
    request->setCompletionBlock([&] { ++finished; });
    request->setFailedBlock([&] { ++failed; });
    RequestsSilencedAtEnd silenced { request };
    request->startAsynchronous();

    // What the server got: the request, its body unread; then, but for
    // the final answer, the request again as the answer leads.
    auto nextRequest = [&] { return nextRequestUnlessFailed(server, failed); };
    auto first = nextRequest();
    ASSERT_TRUE(first) << "the request did not reach the server";
    EXPECT_EQ(first->method, "POST");
    std::optional<ScriptedHTTPServer::Request> again;
    if (!final) {
        again = nextRequest();
        ASSERT_TRUE(again) << "the request was not sent again; failed with code " << (request->error() ? request->error()->code() : 0) << ", status "
                           << request->responseStatusCode();
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return finished + failed > 0 && request->isFinished(); })) << "the request never ended";
    drainMainLoop();

    // Told once, of the answer: the early one's, or the one it led to.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(failed, 0);
    if (auto error = request->error()) {
        ADD_FAILURE() << "failed with code " << error->code() << ": " << error->description();
    }
    EXPECT_EQ(request->responseStatusCode(), final ? 413 : 200);
    EXPECT_EQ(request->responseString().value_or(""), final ? page : "accepted");
    if (final) {
        EXPECT_FALSE(server.nextRequest(std::chrono::milliseconds(200))) << "sent again after a final answer";
        return;
    }
    const bool withBody = !isRedirect(status) || keepsBody(status);
    EXPECT_EQ(again->method, withBody ? "POST" : "GET");
    EXPECT_EQ(again->path.substr(again->path.find('/', proxied ? 7 : 0)), isRedirect(status) ? movedPath : answerPath);
    if (!isRedirect(status)) {
        EXPECT_EQ(again->headers.count(proxied ? "proxy-authorization" : "authorization"), 1u) << "sent again without the login";
    }
    if (withBody)
        expectBodySent(*request, source, again->body);
    else
        EXPECT_TRUE(again->body.empty());
}

INSTANTIATE_TEST_SUITE_P(StatusesFramingsEndingsAndBodies, QNHTTPRequestEarlyAnswerTest,
    ::testing::Combine(::testing::Values(EarlyStatus::ServerChallenge, EarlyStatus::ProxyChallenge, EarlyStatus::Moved301, EarlyStatus::Found302,
                           EarlyStatus::SeeOther303, EarlyStatus::Temporary307, EarlyStatus::Permanent308, EarlyStatus::TooLarge413),
        ::testing::Values(Framing::Length, Framing::NoLength, Framing::Chunked), ::testing::Values(Ending::Clean, Ending::Reset),
        ::testing::Values(BodySource::Memory, BodySource::File, BodySource::Form)),
    cellName);

namespace {

using QNHTTPRequestEarlyAnswerPageTest = UploadTest;

} // namespace

TEST_F(QNHTTPRequestEarlyAnswerPageTest, AFinalAnswersPageCutShortByTheConnectionsEndIsWhatCame)
{
    // The refusal's head gives a longer page than comes before the server
    // ends the connection: the request ends as the refusal, with the page
    // that came, not as a connection failure.
    for (const Ending ending : { Ending::Clean, Ending::Reset }) {
        SCOPED_TRACE(ending == Ending::Reset ? "reset" : "closed cleanly");
        ScriptedHTTPServer server({ Reply::asGiven(413, { { "Content-Length", "1000" } }, page).beforeBody(ending) });
        auto request = uploadRequest(BodySource::Memory, server.url(answerPath));
        int finished = 0, failed = 0;
        request->setCompletionBlock([&] { ++finished; });
        request->setFailedBlock([&] { ++failed; });
        RequestsSilencedAtEnd silenced { request };
        request->startAsynchronous();
        ASSERT_TRUE(server.nextRequest()) << "the request did not reach the server";
        ASSERT_TRUE(runMainLoopUntil([&] { return finished + failed > 0 && request->isFinished(); })) << "the request never ended";
        drainMainLoop();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(failed, 0);
        EXPECT_FALSE(request->error()) << request->error()->description();
        EXPECT_EQ(request->responseStatusCode(), 413);
        EXPECT_EQ(request->responseString().value_or(""), page);
    }
}

namespace {

using QNHTTPRequestEarlyAnswerThroughTinyproxyTest = UploadTest;

} // namespace

TEST_F(QNHTTPRequestEarlyAnswerThroughTinyproxyTest, AnUploadIsSentAgainWithTheLoginTheProxyAskedForBeforeItReadTheBody)
{
    // Tinyproxy asking for a login answers 407 as soon as the request's
    // head has come and closes with the body unread, which resets the
    // connection: the request is sent again with the proxy's login, and
    // the server behind it gets the body whole, once. A few rounds each,
    // the close racing the body being sent.
    LoopbackProxy proxy(LoopbackProxy::Kind::HTTP, "user", "secret");
    ASSERT_NE(proxy.port(), 0);
    ScriptedHTTPServer server({ Reply(200, {}, "accepted") });
    for (const BodySource source : { BodySource::Memory, BodySource::File, BodySource::Form }) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(source == BodySource::Memory ? "in memory" : source == BodySource::File ? "from a file" : "a form") + ", round "
                + std::to_string(round));
            // The login the session keeps would be presented before any
            // challenge: each round meets the proxy's.
            forgetSessionProxyCredentials();
            auto request = uploadRequest(source, server.url(answerPath));
            request->setProxyHost("127.0.0.1");
            request->setProxyPort(proxy.port());
            request->setProxyUsername("user");
            request->setProxyPassword("secret");
            int finished = 0, failed = 0;
            request->setCompletionBlock([&] { ++finished; });
            request->setFailedBlock([&] { ++failed; });
            RequestsSilencedAtEnd silenced { request };
            request->startAsynchronous();
            auto got = nextRequestUnlessFailed(server, failed);
            ASSERT_TRUE(got) << "the upload did not reach the server; failed with code " << (request->error() ? request->error()->code() : 0) << ", status "
                             << request->responseStatusCode();
            ASSERT_TRUE(runMainLoopUntil([&] { return finished + failed > 0 && request->isFinished(); })) << "the request never ended";
            drainMainLoop();
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(failed, 0);
            EXPECT_FALSE(request->error()) << request->error()->description();
            EXPECT_EQ(request->responseStatusCode(), 200);
            EXPECT_EQ(request->responseString().value_or(""), "accepted");
            EXPECT_EQ(got->method, "POST");
            expectBodySent(*request, source, got->body);
            EXPECT_FALSE(server.nextRequest(std::chrono::milliseconds(100))) << "the upload reached the server twice";
        }
    }
}
