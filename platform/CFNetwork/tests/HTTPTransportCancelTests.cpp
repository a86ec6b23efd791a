// A transfer cancelled part way through its answer: curl closes the
// connection's socket, and may say it no longer wants it watched only after
// it closed it, when another thread may have a file of the same number
// already. The watch goes with the socket, while the number is still its
// own, so no other file's is touched (the thread sanitizer sees each change
// of a watch against the files another thread opens and closes under the
// same numbers meanwhile).
#include "platform/CFNetwork/Transport/HTTPTransfer.h"
#include "platform/CFNetwork/Transport/HTTPTransport.h"
#include "platform/CFNetwork/Transport/HTTPTransportTesting.h"

#include "testing/SteppedHTTPServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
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

TEST(HTTPTransportCancelTest, AClosedSocketsWatchGoesWhileItsNumberIsStillItsOwn)
{
    // curl may tell that it no longer wants a socket watched only after it
    // closed it, when the number names another file already. Here that
    // order is given at once: closing, the number taken by another file in
    // the same step (as another thread's open would take it), then curl's
    // late removal. The socket's file lives on in a copy, as in a child
    // process started while the connection was open, so the kernel keeps
    // any watch of it the transport leaves; its peer then speaks.
    auto transport = HTTPTransport::createForCurrentThread();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int socket = pair[0];
    const int childsCopy = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(childsCopy, 0);
    const int other = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(other, 0);

    tellSocketWantedForTesting(*transport, socket);
    tellSocketClosingForTesting(*transport, socket);
    // Closes the socket's number and gives it to the other file, with no
    // moment between in which a thread of the test program could take it.
    ASSERT_EQ(dup3(other, socket, O_CLOEXEC), socket);
    close(other);
    tellSocketRemovedForTesting(*transport, socket);
    ASSERT_EQ(write(pair[1], "answer", 6), 6);

    // The transport hears nothing of the closed socket: not under its
    // number, which names the other file now (the transport would take
    // the other file for its connection, and be woken for it again and
    // again, ready for ever).
    epoll_event heard[4];
    const int count = epoll_wait(transport->pollDescriptor(), heard, 4, 0);
    std::string numbers;
    for (int index = 0; index < count; ++index)
        numbers += " " + std::to_string(heard[index].data.fd);
    EXPECT_EQ(count, 0) << "the transport was woken for number" << numbers << " (the other file's is " << socket << ")";

    close(socket);
    close(childsCopy);
    close(pair[1]);
}
