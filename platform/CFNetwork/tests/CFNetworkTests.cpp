/*
 * Tests the HTTP message, read stream, run-loop transport and authentication code against loopback
 * servers, reading each answer on a thread's run loop. StreamReader collects a stream's body and
 * events as the loop delivers them. openDescriptors, connectionsTo and runsDry measure what an
 * exchange leaves behind: descriptors, connections to a port, and anything still scheduled in a
 * run loop mode. Several tests compare these counts before and after a thread or a stream ends, so
 * they depend on no other part of the process opening connections to the same port meanwhile.
 */
#include "platform/CFNetwork/CFHTTPAuthentication.h"
#include "platform/CFNetwork/CFHTTPMessage.h"
#include "platform/CFNetwork/CFHTTPReadStream.h"
#include "platform/CFNetwork/HTTPRunLoopTransport.h"
#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/VirtualClock.h"

#include "testing/LoopbackHTTPServer.h"
#include "testing/LoopbackNginx.h"
#include "testing/ProcessSockets.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

using namespace qv;
using qv::testing::LoopbackHTTPServer;

namespace {

// Reads a stream to its end on the current run loop: the body, and the
// events in the order they came (bytes-available events counted once).
struct StreamReader {
    std::string body;
    std::vector<CFStreamEventType> events;
    bool ended = false;

    void attach(CFHTTPReadStream& stream)
    {
        stream.setClient(kCFStreamEventHasBytesAvailable | kCFStreamEventEndEncountered | kCFStreamEventErrorOccurred,
            [this](CFHTTPReadStream& stream, CFStreamEventType event) {
                // Compares only with the last recorded event, so a run of any repeated event is
                // recorded once, not only bytes-available; a later return to an earlier kind is
                // recorded again.
                if (events.empty() || events.back() != event)
                    events.push_back(event);
                if (event == kCFStreamEventHasBytesAvailable) {
                    // One read per event: bytes beyond the 65536 taken here stay in the stream
                    // until a later event, and a count of zero or below appends nothing.
                    uint8_t buffer[65536];
                    const long count = stream.read(buffer, sizeof buffer);
                    if (count > 0)
                        body.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(count));
                } else {
                    // Only end and error reach here, since the client registered for just those
                    // two besides bytes-available.
                    ended = true;
                }
            });
    }
    bool runUntilEnded(double seconds = 30)
    {
        // The deadline is on real time, so a test fails after that many wall-clock seconds
        // whatever its virtual clock does.
        const NSTimeInterval deadline = VirtualClock::realNow() + seconds;
        // Each pass runs the loop for at most 50 ms, so the ended flag and the deadline are
        // checked at least that often; the result is false when the deadline passes first.
        while (!ended && VirtualClock::realNow() < deadline)
            NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, VirtualClock::realNow() + 0.05);
        return ended;
    }
};

// The open descriptors of this process.
size_t openDescriptors()
{
    // Counts entries of the Linux per-process descriptor directory; before and after values are
    // taken the same way, so only their difference matters.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// The TCP connections of this process to the port on loopback.
size_t connectionsTo(int port)
{
    return qv::testing::socketsOfThisProcessTo(port).size();
}

// Whether running the mode on this thread's loop returns at once for want
// of anything in it. Should something be left there, the wait ends with a
// watchdog's perform in the mode.
bool runsDry(const std::string& mode)
{
    Ref<NSRunLoop> runLoop = NSRunLoop::currentRunLoop();
    // Captured by value in the perform below, so the flag the perform sets has its own owner
    // rather than a local of this call.
    auto watchdogRan = std::make_shared<std::atomic<bool>>(false);
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        // The predicate form returns false only when 20 s pass with done still false, that is,
        // while runMode below is still waiting.
        if (!finished.wait_for(guard, std::chrono::seconds(20), [&] { return done; }))
            runLoop->performInModes({ mode }, [watchdogRan] { *watchdogRan = true; });
    });
    // No time limit: a mode that still holds anything would keep this call waiting, and the
    // watchdog's perform after 20 s is what ends it then.
    const bool ranSomething = runLoop->runMode(mode, VirtualClock::distantFuture);
    {
        // done is set under the lock so the watchdog's predicate cannot miss it between its check
        // and its wait.
        std::lock_guard guard(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    // True only when runMode reported running nothing and the watchdog never had to step in.
    return !ranSomething && !*watchdogRan;
}

int portOf(const std::string& url)
{
    // For a URL ending in :8080/ the text after the last colon is 8080/, and stoi stops at the
    // slash, giving 8080.
    return std::stoi(url.substr(url.rfind(':') + 1));
}

Ref<CFHTTPReadStream> getStream(const std::string& url)
{
    return CFHTTPReadStream::createForHTTPRequest(CFHTTPMessage::createRequest("GET", *NSURL::URLWithString(url), kCFHTTPVersion1_1));
}

// Reads the stream's answer to its end on the calling thread's run loop.
std::string readOnThisThread(CFHTTPReadStream& stream)
{
    StreamReader reader;
    reader.attach(stream);
    // Scheduled before open, so every event of the exchange comes to this thread's loop in the
    // default mode.
    stream.scheduleWithRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    stream.open();
    reader.runUntilEnded();
    return reader.body;
}

} // namespace

TEST(CFHTTPMessageTest, FieldsKeepTheirNamesRepeatsAndOrder)
{
    auto message = CFHTTPMessage::createRequest("GET", *NSURL::URLWithString("http://127.0.0.1/"), kCFHTTPVersion1_1);
    EXPECT_TRUE(message->setHeaderFieldValue("X-Layout", "Blue"));
    EXPECT_TRUE(message->addHeaderField("Accept", "text/plain"));
    EXPECT_TRUE(message->addHeaderField("accept", "application/xml"));
    // Names compare without regard to case, and repeated fields read as one value joined by a
    // comma and space in the order they were added.
    EXPECT_EQ(message->headerFieldValue("ACCEPT"), "text/plain, application/xml");
    // The replacement keeps the spelling of the name given here and the place of the earlier
    // fields, after X-Layout.
    EXPECT_TRUE(message->setHeaderFieldValue("ACCEPT", "*/*")) << "replaces both, whatever their case";
    EXPECT_EQ(message->headerFields(), (std::vector<std::pair<std::string, std::string>> { { "X-Layout", "Blue" }, { "ACCEPT", "*/*" } }));
    // A line break or NUL in a value, and a space, colon or nothing as a name, are each refused.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>> {
             { "X-Bad", "a\r\nb" }, { "X-Bad", std::string("a\0b", 3) }, { "Bad Name", "a" }, { "", "a" }, { "X:Y", "a" } })
        EXPECT_FALSE(message->setHeaderFieldValue(name, value)) << name;
    // Refused fields leave the message as it was: still the two fields above.
    EXPECT_EQ(message->headerFields().size(), 2u);

    // A response read from the wire, in pieces, with a folded field.
    auto response = CFHTTPMessage::createEmpty(false);
    // The header arrives in pieces; it is not complete until the blank line, and the continuation
    // line starting with spaces is folded into X-Long with a single space.
    EXPECT_TRUE(response->appendBytes("HTTP/1.1 404 Not Found\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\nX-Long: one"));
    EXPECT_FALSE(response->isHeaderComplete());
    EXPECT_TRUE(response->appendBytes("\r\n  two\r\n\r\nbody"));
    EXPECT_TRUE(response->isHeaderComplete());
    EXPECT_EQ(response->responseStatusCode(), 404);
    EXPECT_EQ(response->responseStatusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(response->headerFieldValue("Set-Cookie"), "a=1, b=2");
    EXPECT_EQ(response->headerFieldValue("x-long"), "one two");
    EXPECT_EQ(response->body(), "body");
    EXPECT_EQ(response->allHeaderFields()->stringForKey("Set-Cookie")->string(), "a=1, b=2");
    // A first line that is no HTTP status line is refused at once.
    EXPECT_FALSE(CFHTTPMessage::createEmpty(false)->appendBytes("SSH-2.0-OpenSSH\r\n")) << "no HTTP";
}

TEST(CFHTTPReadStreamTest, SendsTheTargetAsWrittenAndReportsOnItsRunLoop)
{
    qv::testing::TemporaryDirectory files;
    LoopbackHTTPServer server(files.path());
    // The dot segments and percent escapes must reach the server unchanged; the echo path sends
    // the request back as the body, which the check on the request line reads.
    auto url = NSURL::URLWithString(server.url("/_/echo/a/./b/../c%20d?x=%2F&y"));
    auto message = CFHTTPMessage::createRequest("POST", *url, kCFHTTPVersion1_1);
    message->setHeaderFieldValue("Content-Type", "text/plain");
    message->setBody("hello");
    auto stream = CFHTTPReadStream::createForHTTPRequest(message);
    StreamReader reader;
    reader.attach(stream);
    stream->scheduleWithRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(reader.runUntilEnded());
    EXPECT_EQ(reader.events, (std::vector<CFStreamEventType> { kCFStreamEventHasBytesAvailable, kCFStreamEventEndEncountered }));
    EXPECT_EQ(reader.body.substr(0, reader.body.find("\r\n")), "POST /_/echo/a/./b/../c%20d?x=%2F&y HTTP/1.1");
    EXPECT_NE(reader.body.find("\r\n\r\nhello"), std::string::npos);
    // Counts the five bytes of the body, not the request line or header.
    EXPECT_EQ(stream->bytesWritten(), 5u);
    auto head = stream->responseHeader();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->responseStatusCode(), 200);
    EXPECT_EQ(stream->status(), NSStreamStatusAtEnd);

    // A refused connection is an error event with the device's code.
    auto refused = CFHTTPReadStream::createForHTTPRequest(CFHTTPMessage::createRequest("GET",
        *NSURL::URLWithString("http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/"), kCFHTTPVersion1_1));
    StreamReader failing;
    failing.attach(refused);
    refused->scheduleWithRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    refused->open();
    ASSERT_TRUE(failing.runUntilEnded());
    EXPECT_EQ(failing.events.back(), kCFStreamEventErrorOccurred);
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->domain(), "NSPOSIXErrorDomain");
    EXPECT_EQ(refused->error()->code(), 61);
}

TEST(CFHTTPReadStreamTest, AnUnscheduledStreamReportsNothingAndGoesOnWhenScheduled)
{
    qv::testing::LoopbackNginx nginx;
    ASSERT_TRUE(nginx.running());
    // 8 MiB, far more than one read or the socket buffers hold, so most bytes are still in flight
    // while the stream is unscheduled.
    std::string big(8u << 20, 'q');
    nginx.addFile("/big.bin", big);
    auto stream = CFHTTPReadStream::createForHTTPRequest(CFHTTPMessage::createRequest("GET", *NSURL::URLWithString(nginx.url("/big.bin")), kCFHTTPVersion1_1));
    StreamReader reader;
    reader.attach(stream);
    ASSERT_TRUE(stream->open());
    // Whatever time passes, an unscheduled stream reports nothing and the
    // bytes stay in the network.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A short run of the loop proves that nothing queued during the sleep is delivered to an
    // unscheduled stream.
    NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, VirtualClock::realNow() + 0.1);
    EXPECT_TRUE(reader.events.empty());
    stream->scheduleWithRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    // A longer deadline than the default 30 s for 8 MiB read through 64 KiB reads.
    ASSERT_TRUE(reader.runUntilEnded(60));
    EXPECT_EQ(reader.body.size(), big.size());
    EXPECT_TRUE(reader.body == big);
}

TEST(CFHTTPReadStreamTest, EachThreadKeepsItsOwnConnectionsAndLetsGoOfThemWhenItEnds)
{
    qv::testing::LoopbackNginx nginx;
    ASSERT_TRUE(nginx.running());
    nginx.addFile("/small.txt", std::string(1024, 's'));
    const int port = portOf(nginx.url("/"));
    const size_t descriptorsBefore = openDescriptors();
    const size_t loggedBefore = nginx.loggedRequests().size();

    // Two exchanges on the thread's own run loop, one after the other.
    std::vector<std::string> bodies;
    size_t keptWhileAlive = 0;
    // The last stream outlives its thread, as a stream kept for its
    // connection may.
    RefPtr<CFHTTPReadStream> outliving;
    std::thread worker([&] {
        for (int round = 0; round < 2; ++round) {
            auto stream = getStream(nginx.url("/small.txt"));
            bodies.push_back(readOnThisThread(stream));
            // Holds the last stream past the thread's end, so the check below shows the thread's
            // end, not the stream's, let go of the connection.
            outliving = stream;
        }
        // Measured inside the thread, after both exchanges, while its transport still lives.
        keptWhileAlive = connectionsTo(port);
    });
    worker.join();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], std::string(1024, 's'));
    EXPECT_EQ(bodies[1], bodies[0]);
    auto logged = nginx.loggedRequests(loggedBefore + 2);
    ASSERT_EQ(logged.size(), loggedBefore + 2);
    // Equal connection identifiers in the server's log show both requests went over one
    // connection.
    EXPECT_EQ(logged[loggedBefore].connection, logged[loggedBefore + 1].connection) << "the second went over the first's connection";
    EXPECT_EQ(keptWhileAlive, 1u) << "kept alive while the thread lives";
    // The thread's end closed its connection and every descriptor of its
    // transport and run loop.
    EXPECT_EQ(connectionsTo(port), 0u);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    // A read of nothing returns 0 for a stream at its end, even after the thread that read it is
    // gone.
    EXPECT_EQ(outliving->read(nullptr, 0), 0) << "read to its end";
    outliving->close();
    outliving = nullptr;

    // This thread's exchange does not take the other's connection (gone
    // anyway), nor does another thread take this one's.
    auto here = getStream(nginx.url("/small.txt"));
    EXPECT_EQ(readOnThisThread(here), bodies[0]);
    here->close();
    // Closing a stream that has ended leaves its connection kept alive for this thread.
    EXPECT_EQ(connectionsTo(port), 1u);
    std::thread([&] {
        auto there = getStream(nginx.url("/small.txt"));
        EXPECT_EQ(readOnThisThread(there), bodies[0]);
        // The new thread's stream opens a second connection rather than taking this thread's kept
        // one.
        EXPECT_FALSE(there->reusedConnection());
        EXPECT_EQ(connectionsTo(port), 2u);
    }).join();
    // The other thread's end closed its own connection, leaving only this thread's.
    EXPECT_EQ(connectionsTo(port), 1u);
}

TEST(CFHTTPReadStreamTest, AStreamClosedFromAnotherThreadWhileItsLoopWaitsLetsGoOfItsConnection)
{
    qv::testing::TemporaryDirectory files;
    LoopbackHTTPServer server(files.path());
    const std::string mode = "CFNetworkTestsCloseMode";
    // The hang path takes the request and never answers, so the transfer stays open until closed.
    auto stream = getStream(server.url("/_/hang"));
    StreamReader reader;
    reader.attach(stream);
    stream->scheduleWithRunLoop(NSRunLoop::currentRunLoop(), mode);
    ASSERT_TRUE(stream->open());
    const NSTimeInterval deadline = VirtualClock::realNow() + 30;
    std::optional<std::string> received;
    // Runs the loop in short steps and polls the server, so the request is known to be on the wire
    // before the close is tried.
    while (!received && VirtualClock::realNow() < deadline) {
        NSRunLoop::currentRunLoop()->runMode(mode, VirtualClock::realNow() + 0.05);
        received = server.nextRequest(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(received, "GET /_/hang");
    ASSERT_EQ(connectionsTo(server.port()), 1u);

    // The loop waits for the server, which never answers; the close from
    // the other thread wakes it, and the connection goes.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stream->close();
    });
    // Each run may wait up to the deadline; the loop stops once no connection to the server is
    // left.
    while (connectionsTo(server.port()) > 0 && VirtualClock::realNow() < deadline)
        NSRunLoop::currentRunLoop()->runMode(mode, deadline);
    closer.join();
    EXPECT_EQ(connectionsTo(server.port()), 0u);
    EXPECT_TRUE(reader.events.empty()) << "no event after the close";
    EXPECT_TRUE(runsDry(mode)) << "nothing of the transfer is left in the mode";
}

TEST(HTTPRunLoopTransportTest, AHandlerMayCancelItsOwnTransferAndStartAnother)
{
    qv::testing::LoopbackNginx nginx;
    ASSERT_TRUE(nginx.running());
    nginx.addFile("/big.bin", std::string(16u << 20, 'b'));
    const std::string small(5000, 'm');
    nginx.addFile("/small.txt", small);
    const std::string mode = "CFNetworkTestsHandlerMode";
    auto transport = HTTPRunLoopTransport::current();
    ASSERT_TRUE(transport);

    // Counts the first transfer's events: cancelling it from its own handler must stop every later
    // one, though 16 MiB remain to send.
    int firstEvents = 0;
    RefPtr<HTTPTransfer> first, second;
    bool secondEnded = false;
    std::string secondBody;
    HTTPTransferRequest big;
    big.url = nginx.url("/big.bin");
    first = transport->createTransfer(big, [&](HTTPTransfer::Event) {
        // From inside the event: the transfer ends here, and another
        // starts on the same transport.
        ++firstEvents;
        // The transfer is cancelled from inside its own event, and its handler then creates and
        // starts another on the same transport and mode.
        first->cancel();
        HTTPTransferRequest next;
        next.url = nginx.url("/small.txt");
        second = transport->createTransfer(next, [&](HTTPTransfer::Event event) {
            char buffer[4096];
            // Reads until a read returns nothing, on every event, so the body is whole by the time
            // the end arrives.
            while (size_t count = second->read(buffer, sizeof buffer))
                secondBody.append(buffer, count);
            // Stays true once set, so a later event cannot clear it.
            secondEnded = secondEnded || event == HTTPTransfer::Event::End || event == HTTPTransfer::Event::Error;
        }, { mode });
        second->start();
    }, { mode });
    first->start();
    const NSTimeInterval deadline = VirtualClock::realNow() + 30;
    while (!secondEnded && VirtualClock::realNow() < deadline)
        NSRunLoop::currentRunLoop()->runMode(mode, deadline);
    EXPECT_EQ(firstEvents, 1);
    // Either an error or a stream not at its end shows the first was stopped before its body was
    // complete.
    EXPECT_TRUE(first->error() || !first->atEnd()) << "the first never completed";
    ASSERT_TRUE(secondEnded);
    EXPECT_FALSE(second->error());
    EXPECT_TRUE(secondBody == small);
    EXPECT_TRUE(runsDry(mode)) << "nothing of either transfer is left in the mode";
}

TEST(CFHTTPAuthenticationTest, ChallengesOfUnknownSchemesGiveObjectsThatAreNotValid)
{
    struct Case {
        const char* field; // the challenge line, or none
        bool made;
        const char* scheme;
        const char* realm;
        long reason; // 0 when valid
    };
    const Case cases[] = {
        { "WWW-Authenticate: Basic realm=\"Quilt\"", true, kCFHTTPAuthenticationSchemeBasic, "Quilt", 0 },
        { "WWW-Authenticate: Swift realm=\"unknown\"", true, "Swift", "unknown", kCFStreamErrorHTTPAuthenticationTypeUnsupported },
        { "WWW-Authenticate: Bearer, Basic realm=\"b\"", true, kCFHTTPAuthenticationSchemeBasic, "b", 0 },
        { "X-Other: 1", false, "", "", 0 },
        { "WWW-Authenticate: ", false, "", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        auto response = CFHTTPMessage::createEmpty(false);
        ASSERT_TRUE(response->appendBytes(std::string("HTTP/1.1 401 Unauthorized\r\n") + c.field + "\r\n\r\n"));
        auto authentication = CFHTTPAuthentication::createFromResponse(*response);
        ASSERT_EQ(bool(authentication), c.made);
        if (!authentication)
            continue;
        EXPECT_EQ(authentication->method(), c.scheme);
        EXPECT_EQ(authentication->realm(), c.realm);
        // Starts at -1 so the check below also proves isValid writes the reason, 0 included for a
        // valid object.
        long reason = -1;
        EXPECT_EQ(authentication->isValid(&reason), c.reason == 0);
        EXPECT_EQ(reason, c.reason);
    }
}
