// A transfer cancelled part way through its answer: curl closes the
// connection's socket, and may say it no longer wants it watched only after
// it closed it, when another thread may have a file of the same number
// already. The watch goes with the socket, while the number is still its
// own, so no other file's is touched (the thread sanitizer sees each change
// of a watch against the files another thread opens and closes under the
// same numbers meanwhile).
#include "platform/CFNetwork/Transport/HTTPTransfer.h"

#include "testing/SteppedHTTPServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

using namespace qv;
using namespace qv::testing;

namespace {

constexpr size_t answerLength = 256 * 1024;

// Tells the test of a transfer's events, and whether any came after its
// cancel returned.
class Events {
public:
    HTTPTransfer::EventHandler handler()
    {
        return [this](HTTPTransfer::Event) {
            std::lock_guard lock(m_lock);
            ++m_count;
            if (m_cancelled)
                ++m_afterCancel;
            m_changed.notify_all();
        };
    }
    void cancelled()
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
    }
    int afterCancel() const
    {
        std::lock_guard lock(m_lock);
        return m_afterCancel;
    }
    // Waits (bounded) for an event beyond the given count; false if none.
    bool waitBeyond(int count)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_count > count; });
    }
    int count() const
    {
        std::lock_guard lock(m_lock);
        return m_count;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
    int m_afterCancel = 0;
    bool m_cancelled = false;
};

HTTPTransferRequest requestFor(const SteppedHTTPServer& server, const std::string& path)
{
    HTTPTransferRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(server.port()) + path;
    return request;
}

} // namespace

TEST(HTTPTransportCancelTest, ACancelPartWayThroughAnAnswerLeavesOtherFilesOfItsNumberAlone)
{
    SteppedHTTPServer server(answerLength);
    ASSERT_TRUE(server.port());
    // Another thread opening and closing files, which take the lowest
    // free numbers: those of the sockets just closed.
    std::atomic<bool> churning { true };
    std::thread churner([&] {
        while (churning) {
            const int file = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (file >= 0)
                close(file);
        }
    });
    for (int round = 0; round < 40; ++round) {
        const std::string path = "/part/" + std::to_string(round);
        server.stopAt(path, SteppedHTTPServer::Step::HalfBodySent);
        Events events;
        auto transfer = HTTPTransfer::start(requestFor(server, path), events.handler());
        ASSERT_TRUE(server.waitUntilStopped(std::chrono::seconds(30))) << "round " << round << ": the answer did not start";
        // Part of the body is in: the connection is in the middle of it.
        EXPECT_TRUE(events.waitBeyond(0)) << "round " << round << ": nothing came";
        transfer->cancel();
        events.cancelled();
        server.goOn();
        EXPECT_EQ(events.afterCancel(), 0) << "round " << round << ": told after its cancel returned";
    }
    churning = false;
    churner.join();

    // The transport goes on carrying answers whole.
    Events events;
    auto transfer = HTTPTransfer::start(requestFor(server, "/whole"), events.handler());
    size_t received = 0;
    char buffer[65536];
    while (!transfer->atEnd() && !transfer->error()) {
        const int seen = events.count();
        while (const size_t count = transfer->read(buffer, sizeof buffer))
            received += count;
        if (transfer->atEnd() || transfer->error())
            break;
        ASSERT_TRUE(events.waitBeyond(seen)) << "the last answer stopped";
    }
    EXPECT_FALSE(transfer->error());
    EXPECT_EQ(received, answerLength);
}
