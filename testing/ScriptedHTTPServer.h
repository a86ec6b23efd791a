#pragma once

#include "testing/ChildProcess.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

// A loopback HTTP server (Python's http.server) that answers from a script:
// the replies given, one per request in order, the last one again for every
// later request. It records each request it gets, for the test to read.
// For peers whose answers no real server on this machine gives on demand.
// Each request is reported on a pipe as it is taken, its body written out
// in hexadecimal: a test whose bodies add up to tens of kilobytes reads
// them (nextRequest) before the server can go on, except for a reply that
// reads its body slowly, whose request is reported without holding it up.
// A reply may be held, before its head or part way through its body, until
// the test lets it go on (release), so that the test acts at a known point
// of a transfer. It stops when the object goes.
class ScriptedHTTPServer {
public:
    struct Reply {
        // How the reply goes out: with a Content-Length the server works
        // out; exactly as given (the test's own framing fields, the body
        // as it is, for answers no sound server gives); not at all (the
        // request is taken and the connection left waiting until the
        // client closes it, or closed at once unanswered); or framed, once
        // the test has released the server's held replies (release()).
        enum class Delivery { Framed, AsGiven, Never, Held, Close };

        Reply(int status = 200, std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = {})
            : status(status), headers(std::move(headers)), body(std::move(body)) {}
        static Reply asGiven(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body = {})
        {
            Reply reply(status, std::move(headers), std::move(body));
            reply.delivery = Delivery::AsGiven;
            return reply;
        }
        static Reply never()
        {
            Reply reply;
            reply.delivery = Delivery::Never;
            return reply;
        }
        static Reply closed()
        {
            Reply reply;
            reply.delivery = Delivery::Close;
            return reply;
        }
        static Reply held(int status, std::vector<std::pair<std::string, std::string>> headers, std::string body = {})
        {
            Reply reply(status, std::move(headers), std::move(body));
            reply.delivery = Delivery::Held;
            return reply;
        }
        // The same reply to a request whose body the server reads at this
        // many bytes a second, as a slow link would take it.
        Reply readingBodyAt(size_t bytesPerSecond) const
        {
            Reply reply = *this;
            reply.bodyBytesPerSecond = bytesPerSecond;
            return reply;
        }
        // The same reply to a request whose body is read but not recorded,
        // only its length (Request::bodyLength): for bodies of megabytes,
        // whose record would take long to pass on and to read.
        Reply withoutRecordingTheBody() const
        {
            Reply reply = *this;
            reply.recordsBody = false;
            return reply;
        }
        // This reply, of which the head and the body's first `bytes` go
        // out; the rest waits for a release.
        Reply heldAfter(size_t bytes) const
        {
            Reply reply = *this;
            reply.holdAfter = bytes;
            return reply;
        }
        // How the connection ends after a reply given as soon as the
        // request's head came, its body not read: closed cleanly (the
        // server says it sends no more and takes what still comes until
        // the client closes), or reset (closed with the body unread, as a
        // server that refuses it does).
        enum class Ending { Clean, Reset };
        // This reply, given before the request's body is read; the
        // request is recorded without its body.
        Reply beforeBody(Ending how) const
        {
            Reply reply = *this;
            reply.earlyEnding = how;
            return reply;
        }
        // This reply, given only once the test has released the server's
        // held replies (release()), in whatever framing it has: so that
        // the client is at a known point of its sending when it comes.
        Reply awaitingRelease() const
        {
            Reply reply = *this;
            reply.awaitsRelease = true;
            return reply;
        }
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        Delivery delivery = Delivery::Framed;
        size_t bodyBytesPerSecond = 0; // 0: as fast as it comes
        std::optional<size_t> holdAfter;
        bool recordsBody = true;
        std::optional<Ending> earlyEnding;
        bool awaitsRelease = false;
    };
    struct Request {
        std::string method;
        std::string path; // as sent, with its query
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
        // The client's port: requests with the same one came over the
        // same connection.
        int connection = 0;
        // The body's length as it came, also where the body is not
        // recorded.
        size_t bodyLength = 0;
    };

    explicit ScriptedHTTPServer(const std::vector<Reply>& replies);
    // 0 when the server did not start (a failure is recorded).
    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by the path.
    std::string url(const std::string& path) const;
    // The next request the server answered, in order; none when no request
    // came within the bound.
    std::optional<Request> nextRequest(std::chrono::milliseconds timeLimit = std::chrono::seconds(30));
    // Held replies go out: those waiting now and every later one.
    void release();
    // Answers from now on from another script, as a server just started
    // with it would (from its first reply, held replies held again), on
    // the same port: for tests that run many short scripts, which would
    // otherwise wait for a server to start for each. The requests answered
    // before and not read yet are let go. False (a failure recorded) when
    // the server did not take it.
    bool script(const std::vector<Reply>& replies);

private:
    void sendScript(const std::vector<Reply>& replies);

    ChildProcess m_process;
    int m_port = 0;
};

} // namespace qv::testing
