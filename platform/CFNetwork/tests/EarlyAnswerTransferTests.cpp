// A server that answers a request before taking its body, and resets the
// connection with the body unread, may do so while the transfer is busy
// handing over the next piece of the body: sending it then fails with the
// answer unread on the connection. The answer is the response all the
// same, head and page, however the page is framed.
#include "platform/CFNetwork/Transport/HTTPTransfer.h"

#include "testing/ProcessSockets.h"
#include "testing/ScriptedHTTPServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace qv;
using qv::testing::ScriptedHTTPServer;
using Reply = ScriptedHTTPServer::Reply;

namespace {

enum class Framing { Length, NoLength, Chunked };

const std::string page = "<html><body>Too large: the server read none of it.</body></html>\n";

Reply answerOf(Framing framing)
{
    const std::vector<std::pair<std::string, std::string>> headers = { { "Content-Type", "text/html" } };
    switch (framing) {
    case Framing::Length:
        return Reply(413, headers, page).beforeBody(Reply::Ending::Reset);
    case Framing::NoLength:
        return Reply::asGiven(413, headers, page).beforeBody(Reply::Ending::Reset);
    case Framing::Chunked: {
        auto chunked = headers;
        chunked.emplace_back("Transfer-Encoding", "chunked");
        const std::string first = page.substr(0, 20), rest = page.substr(20);
        char sizes[64];
        std::snprintf(sizes, sizeof sizes, "%zx", first.size());
        std::string body = sizes + ("\r\n" + first + "\r\n");
        std::snprintf(sizes, sizeof sizes, "%zx", rest.size());
        body += sizes + ("\r\n" + rest + "\r\n0\r\n\r\n");
        return Reply::asGiven(413, chunked, body).beforeBody(Reply::Ending::Reset);
    }
    }
    return {};
}

// A body whose second piece is handed over only once the test lets it:
// the transfer waits meanwhile inside its sending, reading nothing.
class HeldBody {
public:
    long read(char* buffer, size_t capacity)
    {
        std::unique_lock lock(m_lock);
        if (m_pieces == 1) {
            m_waiting = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_released; });
        }
        if (m_pieces == 2)
            return 0;
        ++m_pieces;
        const size_t count = std::min<size_t>(capacity, 4096);
        std::fill(buffer, buffer + count, 'b');
        return static_cast<long>(count);
    }
    int piecesGiven()
    {
        std::lock_guard lock(m_lock);
        return m_pieces;
    }
    bool waitUntilWaiting()
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_waiting; });
    }
    void release()
    {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_pieces = 0;
    bool m_waiting = false;
    bool m_released = false;
};

class EarlyAnswerTransferTest : public ::testing::TestWithParam<Framing> {};

} // namespace

TEST_P(EarlyAnswerTransferTest, AnAnswerLeftUnreadWhenSendingFailsIsTheResponse)
{
    // The answer waits until the transfer is held in its sending: given at
    // once, it may come before the transfer asks for the body's second
    // piece, which it then never asks for (an answer has come).
    ScriptedHTTPServer server({ answerOf(GetParam()).awaitingRelease() });
    ASSERT_NE(server.port(), 0);
    auto body = std::make_shared<HeldBody>();
    HTTPTransferRequest request;
    request.url = server.url("/upload");
    request.method = "POST";
    request.bodyLength = 8192;
    request.bodyReader = [body](char* buffer, size_t capacity) { return body->read(buffer, capacity); };
    std::mutex lock;
    std::condition_variable changed;
    std::optional<HTTPTransfer::Event> last;
    auto transfer = HTTPTransfer::start(request, [&](HTTPTransfer::Event event) {
        std::lock_guard guard(lock);
        if (event == HTTPTransfer::Event::End || event == HTTPTransfer::Event::Error)
            last = event;
        changed.notify_all();
    });

    // What the transfer had done, should it not come where the test holds
    // it: the pieces of the body it took, its connections, its end.
    auto whereItStands = [&] {
        std::string ended = "not ended";
        {
            std::lock_guard guard(lock);
            if (last)
                ended = *last == HTTPTransfer::Event::End ? "ended" : "failed";
        }
        auto error = transfer->error();
        return std::to_string(body->piecesGiven()) + " pieces given, " + std::to_string(qv::testing::socketsOfThisProcessTo(server.port()).size())
            + " connections open, " + ended + (error ? " (" + error->message + ")" : std::string());
    };

    // The transfer is held handing over its body's second piece when the
    // server answers and resets the connection.
    ASSERT_TRUE(body->waitUntilWaiting()) << "the body was never asked for its second piece: " << whereItStands();
    server.release();
    ASSERT_TRUE(server.nextRequest()) << "the request did not reach the server";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!qv::testing::socketsOfThisProcessTo(server.port()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(qv::testing::socketsOfThisProcessTo(server.port()).empty()) << "the server did not reset the connection";
    body->release();

    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return last.has_value(); })) << "the transfer never ended";
    }
    auto error = transfer->error();
    EXPECT_EQ(last, HTTPTransfer::Event::End) << (error ? error->message : std::string());
    auto head = transfer->responseHead();
    ASSERT_TRUE(head) << "no response";
    EXPECT_EQ(head->statusCode, 413);
    EXPECT_TRUE(transfer->answerEndedWithConnection());
    std::string received(1024, '\0');
    received.resize(transfer->read(received.data(), received.size()));
    EXPECT_EQ(received, page);
    transfer->cancel();
}

namespace {

std::string framingName(const ::testing::TestParamInfo<Framing>& info)
{
    static const char* const names[] = { "Length", "NoLength", "Chunked" };
    return names[static_cast<int>(info.param)];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Framings, EarlyAnswerTransferTest, ::testing::Values(Framing::Length, Framing::NoLength, Framing::Chunked), framingName);
