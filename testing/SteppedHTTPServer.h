#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

// An HTTP/1.1 server in the test's own process, on a free loopback port, for
// tests that act at a known point of an exchange: every request is answered
// 200 with a body of the given length, in steps (the request taken, the
// head sent, half the body sent, all of it sent), and at the step a test
// names for a request the server stops until the test lets it go on. It
// records each request as it is taken, with the host it was sent for and
// when it came. Connections are kept alive; each has a thread of its own.
// It stops when the object goes.
class SteppedHTTPServer {
public:
    enum class Step { Taken, HeadSent, HalfBodySent, AllSent };
    struct Request {
        std::string method;
        std::string path;
        std::string host; // the Host field, without its port
        std::size_t bodyLength = 0;
        std::chrono::steady_clock::time_point taken;
    };

    explicit SteppedHTTPServer(std::size_t bodyLength);
    ~SteppedHTTPServer();
    SteppedHTTPServer(const SteppedHTTPServer&) = delete;
    SteppedHTTPServer& operator=(const SteppedHTTPServer&) = delete;

    // 0 when the server did not start (a failure is recorded).
    int port() const { return m_port; }

    // The first request whose path is this one stops at the step, until
    // goOn() or forget(); one stop at a time.
    void stopAt(const std::string& path, Step step);
    // Whether a request is stopped now; waits at most the bound for one.
    bool waitUntilStopped(std::chrono::milliseconds bound);
    bool isStopped() const;
    // The stopped request goes on (and a stop not reached yet is dropped).
    void goOn();
    // The requests taken so far, in order.
    std::vector<Request> requests() const;

private:
    void acceptConnections();
    void serve(int connection);
    std::optional<Request> readRequest(int connection, std::string& buffered);
    bool answer(int connection, const Request& request);
    // At the step of a request that is to stop there: waits (bounded) for
    // the test.
    void stopIfAsked(const Request& request, Step step);

    const std::string m_body;
    int m_listener = -1;
    int m_port = 0;
    int m_wakeUp[2] = { -1, -1 };
    std::thread m_acceptor;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<int> m_connections;
    // A thread per connection; those whose connection ended are joined
    // as new ones come, so that a long test holds few.
    struct Server {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::vector<Server> m_servers;
    std::vector<Request> m_requests;
    // The stop asked and not reached yet, each with a serial number; the
    // last reached, and the last let go on.
    struct Stop {
        std::string path;
        Step step;
        uint64_t serial;
    };
    std::optional<Stop> m_stop;
    uint64_t m_serial = 0;
    uint64_t m_reached = 0;
    uint64_t m_released = 0;
};

} // namespace qv::testing
