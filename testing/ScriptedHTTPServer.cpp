/*
 * Runs a Python HTTP server as a child process and drives it through the child's standard input
 * and output. The constructor and script() write each Reply as a block of text lines ending in
 * END, and the whole script ends with GO. The child answers READY with its port once it listens,
 * or SCRIPTED once a new script has replaced the old one. Each answered request comes back as one
 * line of space-separated hexadecimal fields, which nextRequest() decodes into a Request. The
 * child keeps one count of served requests and one release flag for all connections, and a new
 * script resets both.
 */
#include "testing/ScriptedHTTPServer.h"

#include "testing/HexText.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace qv::testing {

namespace {

// Replies come on standard input as lines "STATUS", "HEADER name value"...,
// "BODY hex", "DELIVERY framed|as-given|never|held|close", "READRATE bytes",
// "HOLD bytes", "UNRECORDEDBODY", "EARLY clean|reset", "AWAIT",
// "END"; then "GO", and later "RELEASE"
// lines, or "SCRIPT" and another script's replies up to "GO", answered with
// the line "SCRIPTED" once they are in use. Requests go out as lines of
// hexadecimal fields: the client's port, method, path, then header name
// and value pairs, then the body's length (its decimal text) and the body
// (empty where it is not recorded).
constexpr const char* serverScript = R"PY(
import fcntl, http.server, os, queue, socket, struct, sys, termios, threading, time

def read_script(lines):
    replies, current = [], None
    for line in lines:
        words = line.rstrip('\n').split(' ', 2)
        if words[0] == 'GO':
            break
        if words[0] == 'STATUS':
            current = {'status': int(words[1]), 'headers': [], 'body': b'', 'delivery': 'framed', 'rate': 0, 'hold': None, 'record_body': True, 'early': None, 'await': False}
        elif words[0] == 'HEADER':
            current['headers'].append((bytes.fromhex(words[1]).decode(), bytes.fromhex(words[2]).decode()))
        elif words[0] == 'BODY':
            current['body'] = bytes.fromhex(words[1]) if len(words) > 1 else b''
        elif words[0] == 'DELIVERY':
            current['delivery'] = words[1]
        elif words[0] == 'READRATE':
            current['rate'] = int(words[1])
        elif words[0] == 'HOLD':
            current['hold'] = int(words[1])
        elif words[0] == 'UNRECORDEDBODY':
            current['record_body'] = False
        elif words[0] == 'EARLY':
            current['early'] = words[1]
        elif words[0] == 'AWAIT':
            current['await'] = True
        elif words[0] == 'END':
            replies.append(current)
    return replies

replies = read_script(sys.stdin)
lock = threading.Lock()
served = [0]
released = threading.Event()
records = queue.Queue()

def write_records():
    while True:
        line, written = records.get()
        print(line, flush=True)
        if written:
            written.set()

threading.Thread(target=write_records, daemon=True).start()

def read_slowly(stream, length, rate):
    pieces, got, start = [], 0, time.monotonic()
    while got < length:
        piece = stream.read(min(length - got, max(1, rate // 20)))
        if not piece:
            break
        pieces.append(piece)
        got += len(piece)
        delay = got / rate - (time.monotonic() - start)
        if delay > 0:
            time.sleep(delay)
    return b''.join(pieces)

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *arguments):
        pass

    def answer(self):
        length = int(self.headers.get('Content-Length') or 0)
        with lock:
            upcoming = replies[min(served[0], len(replies) - 1)]
            rate, early = upcoming['rate'], upcoming['early']
        if early:
            body = b''
        elif rate and length:
            body = read_slowly(self.rfile, length, rate)
        else:
            body = self.rfile.read(length) if length else b''
        with lock:
            reply = replies[min(served[0], len(replies) - 1)]
            served[0] += 1
            fields = [str(self.client_address[1]), self.command, self.path]
            for name, value in self.headers.raw_items():
                fields += [name.lower(), value]
            fields.append(str(len(body)))
            recorded = body if reply['record_body'] else b''
            line = ' '.join(f.encode('utf-8', 'surrogateescape').hex() or '-' for f in fields) + ' ' + (recorded.hex() or '-')
            # A body read slowly is megabytes long: its report does not
            # hold the answer back until the test reads it.
            written = None if reply['rate'] else threading.Event()
            records.put((line, written))
        if written:
            written.wait()
        if reply['delivery'] == 'close':
            self.close_connection = True
            return
        if reply['delivery'] == 'never':
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        if reply['delivery'] == 'held' or reply['await']:
            released.wait()
        self.send_response(reply['status'])
        for name, value in reply['headers']:
            self.send_header(name, value)
        if reply['delivery'] in ('framed', 'held'):
            self.send_header('Content-Length', str(len(reply['body'])))
        self.end_headers()
        if self.command != 'HEAD' or reply['delivery'] == 'as-given':
            body, hold = reply['body'], reply['hold']
            if hold is not None:
                self.wfile.write(body[:hold])
                self.wfile.flush()
                released.wait()
                body = body[hold:]
            self.wfile.write(body)
        if reply['early']:
            self.end_early(reply['early'])

    def end_early(self, how):
        self.wfile.flush()
        self.close_connection = True
        if how == 'reset':
            # Closed with the body unread, no end of the answer said: the
            # client's sending meets a reset. The answer has left first (a
            # reset throws away what has not), as the test expects it.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                unsent = fcntl.ioctl(self.connection.fileno(), termios.TIOCOUTQ, b'\0\0\0\0')
                if not struct.unpack('i', unsent)[0]:
                    break
                time.sleep(0.001)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            os.close(self.connection.detach())
            return
        # Nothing more is sent; what the client still sends is taken until
        # it closes, so that the close is a clean one.
        self.connection.shutdown(socket.SHUT_WR)
        self.connection.settimeout(30)
        try:
            while self.connection.recv(65536):
                pass
        except OSError:
            pass

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = answer

class Server(http.server.ThreadingHTTPServer):
    # A client that lets a connection go in the middle (a reset) is no
    # fault of the script's: nothing is printed for it.
    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)

server = Server(('127.0.0.1', 0), Handler)
print('READY %d' % server.server_address[1], flush=True)
# Polled often: the server stops at once when the test ends.
threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
for line in sys.stdin:
    if line.strip() == 'RELEASE':
        released.set()
    elif line.strip() == 'SCRIPT':
        script = read_script(sys.stdin)
        with lock:
            replies[:] = script
            served[0] = 0
            released.clear()
        # After the records of the requests answered before.
        records.put(('SCRIPTED', None))
released.set()
server.shutdown()
)PY";

// Gives the value of one hexadecimal digit. Digits up to '9' count from '0'; anything else has bit
// 0x20 set, which turns an upper-case letter into lower case, and counts from 'a', so 'B' gives 11
// just as 'b' does.
int hexDigitValue(char digit)
{
    return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

// Decodes one field of a request line. The child writes an empty field as "-", because an empty
// word would disappear when the line is split at spaces (empty words are skipped at the split
// below) and the field positions would shift.
std::string unhex(std::string_view text)
{
    if (text == "-")
        return {};
    // Read digit by digit: a body may be megabytes long.
    std::string out(text.size() / 2, '\0');
    // The output holds half as many bytes as there are digits, each byte built from a high and a
    // low digit: "4142" gives "AB".
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>(hexDigitValue(text[2 * i]) << 4 | hexDigitValue(text[2 * i + 1]));
    return out;
}

} // namespace

// The script is passed inline with -c. The child reads its replies from standard input before it
// binds, so the script is sent before the READY line can come.
ScriptedHTTPServer::ScriptedHTTPServer(const std::vector<Reply>& replies)
    : m_process({ pythonInterpreter(), "-c", serverScript })
{
    sendScript(replies);
    auto line = m_process.readLine();
    // When no line comes, or the line does not start with "READY ", m_port stays 0, and port()
    // reports that the server did not start.
    if (!line || line->rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the scripted server did not start";
        return;
    }
    // The port follows the six characters of "READY ": "READY 41237" gives 41237.
    m_port = std::stoi(line->substr(6));
}

// Replaces the script without restarting the child. After SCRIPT the child reads replies up to GO,
// counts served requests from 0 again so the first reply answers next, and clears its release flag
// so held replies wait again.
bool ScriptedHTTPServer::script(const std::vector<Reply>& replies)
{
    m_process.send("SCRIPT");
    sendScript(replies);
    // The child queues SCRIPTED behind the records of requests answered before, so this line comes
    // only after those records on the pipe.
    if (!m_process.waitForLine("SCRIPTED")) {
        ADD_FAILURE() << "the scripted server did not take the new script";
        return false;
    }
    return true;
}

// Writes each reply as STATUS, then HEADER lines, BODY, DELIVERY and optional lines, closed by
// END. The child begins a reply at STATUS, adds it to the script only at END, and stops reading at
// GO.
void ScriptedHTTPServer::sendScript(const std::vector<Reply>& replies)
{
    for (const auto& reply : replies) {
        m_process.send("STATUS " + std::to_string(reply.status));
        for (const auto& [name, value] : reply.headers)
            m_process.send("HEADER " + hexText(name) + " " + hexText(value));
        m_process.send("BODY " + hexText(reply.body));
        // Indexed by the enum's value, so this array's order must follow the declaration of
        // Delivery: Framed, AsGiven, Never, Held, Close.
        static const char* const deliveries[] = { "framed", "as-given", "never", "held", "close" };
        m_process.send(std::string("DELIVERY ") + deliveries[static_cast<int>(reply.delivery)]);
        // A rate of 0, no hold, a recorded body, no early ending and no await are the defaults the
        // child sets at STATUS, so their lines are sent only when a reply differs.
        if (reply.bodyBytesPerSecond)
            m_process.send("READRATE " + std::to_string(reply.bodyBytesPerSecond));
        if (reply.holdAfter)
            m_process.send("HOLD " + std::to_string(*reply.holdAfter));
        if (!reply.recordsBody)
            m_process.send("UNRECORDEDBODY");
        if (reply.earlyEnding)
            m_process.send(std::string("EARLY ") + (*reply.earlyEnding == Reply::Ending::Reset ? "reset" : "clean"));
        if (reply.awaitsRelease)
            m_process.send("AWAIT");
        m_process.send("END");
    }
    m_process.send("GO");
}

// Sets the child's single release flag, which stays set until the next script. It therefore frees
// the replies waiting now and every later held, awaiting or part-sent reply.
void ScriptedHTTPServer::release()
{
    m_process.send("RELEASE");
}

std::string ScriptedHTTPServer::url(const std::string& path) const
{
    // Uses m_port as it stands, so the URL has port 0 when the server did not start.
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::optional<ScriptedHTTPServer::Request> ScriptedHTTPServer::nextRequest(std::chrono::milliseconds timeLimit)
{
    // Each line holds: client port, method, path, header name and value pairs, the body's length,
    // and the body.
    auto line = m_process.readLine(timeLimit);
    if (!line)
        return std::nullopt;
    // Split by hand: a body's field may be megabytes long.
    std::vector<std::string> words;
    const std::string_view fields = *line;
    for (size_t at = 0; at < fields.size();) {
        // find gives npos for the last word. min turns that into the line's end, and stepping one
        // past it ends the loop.
        const size_t end = std::min(fields.find(' ', at), fields.size());
        // Skips empty words between doubled spaces; a field that is really empty comes as "-".
        if (end > at)
            words.push_back(unhex(fields.substr(at, end - at)));
        at = end + 1;
    }
    // A request line has at least port, method, path, length and body. A shorter line, such as the
    // single word SCRIPTED decoded as hex, gives no request.
    if (words.size() < 5)
        return std::nullopt;
    // Fields are taken from both ends: the body is last and its decimal length second last.
    // words[0] is the client's port as decimal text once decoded.
    Request request { words[1], words[2], {}, words.back(), std::atoi(words[0].c_str()),
        std::strtoull(words[words.size() - 2].c_str(), nullptr, 10) };
    // Header pairs lie between index 3 and the length field. With 9 words (two pairs), i takes 3
    // and 5 and stops at 7, since 7 + 3 is not below 9. A repeated name keeps its last value.
    for (size_t i = 3; i + 3 < words.size(); i += 2)
        request.headers[words[i]] = words[i + 1];
    return request;
}

} // namespace qv::testing
