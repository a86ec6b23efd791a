/*
 * Serves HTTP in the test's own process over POSIX sockets. The constructor binds a loopback port
 * the system picks and starts an acceptor thread, which starts one thread per connection. Each
 * connection thread reads requests, records them and answers through answer(), which calls
 * stopIfAsked() between steps. The test calls stopAt, waitUntilStopped and goOn, and those calls
 * and the serving threads meet on one mutex and one condition variable, counting stops by serial
 * number. The destructor shuts connections down, wakes the acceptor through a pipe and joins every
 * thread before it closes descriptors.
 */
#include "testing/SteppedHTTPServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace qv::testing {

namespace {

// How long a stopped answer waits for the test before it goes on by
// itself: a test that failed before letting it go must not hold the
// server's end.
constexpr auto longestStop = std::chrono::seconds(30);

// Builds the body from numbered lines so that parts at different offsets differ, then cuts it to
// length. A length of 10 gives "part 0 of ".
std::string bodyOfLength(std::size_t length)
{
    std::string body;
    body.reserve(length);
    for (std::size_t i = 0; body.size() < length; ++i)
        body += "part " + std::to_string(i) + " of the answer\n";
    body.resize(length);
    return body;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a closed peer give an
// error return instead of SIGPIPE. A zero or failed send, other than an interruption, gives false.
bool sendAll(int connection, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t sent = send(connection, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // Leading spaces and tabs are dropped, and at the end carriage returns as well. Text that is
    // all blanks gives an empty string.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

SteppedHTTPServer::SteppedHTTPServer(std::size_t bodyLength)
    : m_body(bodyOfLength(bodyLength))
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address has port 0, so bind takes a free port, and getsockname writes the chosen
    // port back into address.
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listener, 64) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(m_wakeUp, O_CLOEXEC) != 0) {
        // After any failure m_port stays 0 and no acceptor thread runs.
        ADD_FAILURE() << "the stepped server did not start";
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, once the listener, the pipe and m_port are all set.
    m_acceptor = std::thread([this] { acceptConnections(); });
}

SteppedHTTPServer::~SteppedHTTPServer()
{
    std::vector<Server> servers;
    {
        std::lock_guard lock(m_lock);
        // Set under the lock that the acceptor checks before it registers a connection, so no
        // connection is added after this point. shutdown, unlike close, makes each blocked recv
        // return, so serving threads end and close their own descriptors. notify_all wakes any
        // stop that is waiting.
        m_stopping = true;
        for (int connection : m_connections)
            shutdown(connection, SHUT_RDWR);
        m_changed.notify_all();
    }
    // One byte on the pipe makes the acceptor's poll return and the acceptor exit.
    if (m_wakeUp[1] >= 0) {
        const char byte = 0;
        while (write(m_wakeUp[1], &byte, 1) < 0 && errno == EINTR) { }
    }
    // The acceptor is joined before m_servers is taken, so no thread is added after the swap. The
    // threads are joined outside the lock because each takes m_lock as it ends.
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        std::lock_guard lock(m_lock);
        servers.swap(m_servers);
    }
    for (auto& server : servers)
        server.thread.join();
    for (int descriptor : { m_listener, m_wakeUp[0], m_wakeUp[1] })
        if (descriptor >= 0)
            close(descriptor);
}

void SteppedHTTPServer::acceptConnections()
{
    for (;;) {
        pollfd ready[2] = { { m_listener, POLLIN, 0 }, { m_wakeUp[0], POLLIN, 0 } };
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A readable wake-up pipe means the destructor is running.
        if (ready[1].revents)
            return;
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::vector<Server> ended;
        {
            std::lock_guard lock(m_lock);
            // Checked under the lock the destructor uses. This way a connection is either closed
            // here or already in m_connections when the destructor shuts connections down.
            if (m_stopping) {
                close(connection);
                return;
            }
            // Threads still running stay at the front and ended ones are moved out. The ended ones
            // are joined after the lock is released; their flag was set after serve() returned, so
            // their join is short.
            auto done = std::partition(m_servers.begin(), m_servers.end(), [](const Server& server) { return !*server.ended; });
            std::move(done, m_servers.end(), std::back_inserter(ended));
            m_servers.erase(done, m_servers.end());
            m_connections.push_back(connection);
            auto endedFlag = std::make_shared<std::atomic<bool>>(false);
            m_servers.push_back({ std::thread([this, connection, endedFlag] {
                serve(connection);
                *endedFlag = true;
            }), endedFlag });
        }
        for (auto& server : ended)
            server.thread.join();
    }
}

void SteppedHTTPServer::serve(int connection)
{
    std::string buffered;
    // Requests on one connection are handled one after another. The loop ends on end of stream, a
    // read error, or a failed answer.
    while (auto request = readRequest(connection, buffered)) {
        {
            std::lock_guard lock(m_lock);
            // Recorded before the answer, so requests() shows a request that is stopped at Taken.
            m_requests.push_back(*request);
        }
        if (!answer(connection, *request))
            break;
    }
    // The descriptor leaves m_connections under the lock before it is closed, so the destructor
    // never shuts down a closed number that a new socket may already reuse.
    std::lock_guard lock(m_lock);
    std::erase(m_connections, connection);
    close(connection);
}

// buffered carries bytes read past one request into the next call, so a request sent right behind
// another on the same connection is not lost.
std::optional<SteppedHTTPServer::Request> SteppedHTTPServer::readRequest(int connection, std::string& buffered)
{
    auto readMore = [&] {
        char chunk[16384];
        for (;;) {
            const ssize_t count = recv(connection, chunk, sizeof chunk, 0);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            buffered.append(chunk, static_cast<std::size_t>(count));
            return true;
        }
    };
    std::size_t headEnd;
    // Reads until the blank line that ends the head. End of stream or an error before that gives
    // none.
    while ((headEnd = buffered.find("\r\n\r\n")) == std::string::npos)
        if (!readMore())
            return std::nullopt;
    Request request;
    // Stamped when the head is complete, before the body is read.
    request.taken = std::chrono::steady_clock::now();
    const std::string head = buffered.substr(0, headEnd);
    buffered.erase(0, headEnd + 4);
    const auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    request.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        auto next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        const std::string line = head.substr(at, next - at);
        at = next + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lowered(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        // Drops whatever follows the last colon: "localhost:8080" gives "localhost". A value with
        // no colon is kept whole, because substr up to npos takes all of it.
        if (name == "host")
            request.host = value.substr(0, value.rfind(':'));
        else if (name == "content-length")
            request.bodyLength = std::strtoull(value.c_str(), nullptr, 10);
    }
    // Only Content-Length frames the body. The body is read in full and then dropped; only its
    // length is kept.
    while (buffered.size() < request.bodyLength)
        if (!readMore())
            return std::nullopt;
    buffered.erase(0, request.bodyLength);
    return request;
}

bool SteppedHTTPServer::answer(int connection, const Request& request)
{
    // The steps come in order Taken, HeadSent, HalfBodySent, AllSent. A HEAD request goes from
    // HeadSent straight to AllSent.
    stopIfAsked(request, Step::Taken);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
    if (!sendAll(connection, head.data(), head.size()))
        return false;
    stopIfAsked(request, Step::HeadSent);
    if (request.method == "HEAD") {
        stopIfAsked(request, Step::AllSent);
        return true;
    }
    // An odd length puts the extra byte in the second half: 11 bytes go as 5, then 6.
    const std::size_t half = m_body.size() / 2;
    if (!sendAll(connection, m_body.data(), half))
        return false;
    stopIfAsked(request, Step::HalfBodySent);
    if (!sendAll(connection, m_body.data() + half, m_body.size() - half))
        return false;
    stopIfAsked(request, Step::AllSent);
    return true;
}

void SteppedHTTPServer::stopIfAsked(const Request& request, Step step)
{
    std::unique_lock lock(m_lock);
    // A stop matches on path and step only, so it can fall to any connection's request for that
    // path.
    if (!m_stop || m_stop->path != request.path || m_stop->step != step)
        return;
    const uint64_t serial = m_stop->serial;
    // Cleared at once, so only the first matching request stops.
    m_stop.reset();
    m_reached = serial;
    m_changed.notify_all();
    // Waits until goOn() releases this serial or a later one, the destructor sets m_stopping, or
    // longestStop passes.
    m_changed.wait_for(lock, longestStop, [&] { return m_released >= serial || m_stopping; });
}

void SteppedHTTPServer::stopAt(const std::string& path, Step step)
{
    std::lock_guard lock(m_lock);
    // Each call takes a new serial and replaces any stop not yet reached.
    m_stop = Stop { path, step, ++m_serial };
}

bool SteppedHTTPServer::waitUntilStopped(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_lock);
    // True once the stop with the latest serial has been reached. If stopAt() was never called,
    // both counts are 0 and this returns true at once.
    return m_changed.wait_for(lock, bound, [this] { return m_reached == m_serial; });
}

bool SteppedHTTPServer::isStopped() const
{
    std::lock_guard lock(m_lock);
    // The latest stop has been reached and goOn() has not yet released it.
    return m_reached == m_serial && m_released < m_serial;
}

void SteppedHTTPServer::goOn()
{
    std::lock_guard lock(m_lock);
    // Releases every serial up to the latest, which wakes a stopped thread. The reset then drops a
    // stop that no request has reached.
    m_released = m_serial;
    m_stop.reset();
    m_changed.notify_all();
}

std::vector<SteppedHTTPServer::Request> SteppedHTTPServer::requests() const
{
    std::lock_guard lock(m_lock);
    // Returns a copy taken under the lock, so the caller can read it while serving threads keep
    // adding requests.
    return m_requests;
}

} // namespace qv::testing
