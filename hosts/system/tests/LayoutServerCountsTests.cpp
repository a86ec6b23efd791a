// The layout server (hosts/layoutserver/layout-server.py) as its owner runs
// it: a "downloads.json" it cannot read (cut short, mended by hand into
// something else) holds counts its owner may still want, so a download or
// an upload must not write over it; the server says so and goes on. So it
// does when a device class's folder is a file of the owner's, or a folder
// it may not read.
#include "testing/Process.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Python that runs the server (argument 2) on a folder (argument 1) laid
// out beforehand: `serve(lambda answer, address: ...)` starts it on a free
// port of 127.0.0.1 (as the user and group given, when they are),
// runs the requests (`answer` gives a request's status and body, `address`
// the address of a device class's folder, `upload` makes the application's
// upload of a layout), stops it and answers what it said on its standard
// error.
const std::string serverOnAFolder = R"PY(
import ctypes, os, plistlib, signal, subprocess, sys, urllib.error, urllib.request
folder, server_path = sys.argv[1:3]

def as_user(user):
    def start():
        if user:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])
        # After the change of user, which clears it.
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)
    return start

def answer(request):
    try:
        with urllib.request.urlopen(request, timeout=20) as reply:
            return "%d %s" % (reply.status, reply.read().decode())
    except urllib.error.HTTPError as error:
        return "%d %s" % (error.code, error.read().decode())

# The file name as the application sends it: its path without ".plist".
def upload(address, name, layout):
    boundary = "0xKhTmLbOuNdArY-01234567-89AB-CDEF-0123-456789ABCDEF"
    form = (("--%s\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\"%s\"\r\n"
             "Content-Type: application/x-plist\r\n\r\n") % (boundary, name)).encode() + layout + ("\r\n--%s--\r\n" % boundary).encode()
    return urllib.request.Request(address + "upload.asp", data=form,
                                  headers={"Content-Type": "multipart/form-data; charset=utf-8; boundary=" + boundary})

def serve(requests, user=None):
    server = subprocess.Popen([sys.executable, server_path, folder, "--port", "0"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=as_user(user))
    try:
        port = int(server.stdout.readline().split()[1])
        requests(answer, lambda collection: "http://127.0.0.1:%d/Apps/Quiltvane/Layouts/%s/" % (port, collection))
    finally:
        server.terminate()
        _, errors = server.communicate(timeout=20)
    return errors.strip()
)PY";

// Lays out a folder of the server with one layout and the counts file
// given (on the standard input), counts a download of the layout and
// uploads another as the application does. Prints each answer (status and
// body), whether the counts file is byte for byte as it was, whether the
// upload was stored, and what the server said on its standard error, one
// line each.
const std::string countsScript = serverOnAFolder + R"PY(
counts = sys.stdin.buffer.read()
collection = os.path.join(folder, "iPhone4Inch")
os.makedirs(collection)
layout = plistlib.dumps({"QV": True, "Origins-4Inch": [{"x": 20, "y": 40}]})
with open(os.path.join(collection, "Blue.plist"), "wb") as f:
    f.write(layout)
counts_path = os.path.join(collection, "downloads.json")
with open(counts_path, "wb") as f:
    f.write(counts)

def requests(answer, address):
    print("download", answer(urllib.request.Request(address("iPhone4Inch") + "DownloadManager.asp", data=b"filename=Blue")))
    print("upload", answer(upload(address("iPhone4Inch"), "/var/mobile/Library/Quiltvane/Layouts/Red", layout)))

errors = serve(requests)
with open(counts_path, "rb") as f:
    print("counts kept" if f.read() == counts else "counts changed")
print("upload stored" if os.path.exists(os.path.join(collection, "Red.plist")) else "upload not stored")
print(errors)
)PY";

struct UnreadableCounts {
    const char* name;
    const char* bytes;
};

// Names the case in test output (instead of its bytes).
void PrintTo(const UnreadableCounts& counts, std::ostream* out)
{
    *out << counts.name;
}

class LayoutServerCounts : public ::testing::TestWithParam<UnreadableCounts> { };

TEST_P(LayoutServerCounts, AnUnreadableCountsFileIsLeftAsItIs)
{
    qv::testing::TemporaryDirectory folder;
    qv::testing::ProcessResult run = qv::testing::runPython(countsScript,
        { (folder.path() / "layouts").string(), qv::testing::sourceDirectory() + "/hosts/layoutserver/layout-server.py" }, GetParam().bytes);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::vector<std::string> lines = qv::testing::outputLines(run.output);
    // The download is served and counted as ever, but not kept; so is the
    // upload's count of 0. The server says why once for each.
    ASSERT_GE(lines.size(), 4u) << run.output;
    EXPECT_EQ(lines[0], "download 200 1");
    EXPECT_EQ(lines[1], "upload 200 SUCCESS");
    EXPECT_EQ(lines[2], "counts kept");
    EXPECT_EQ(lines[3], "upload stored");
    const std::string why = (folder.path() / "layouts/iPhone4Inch/downloads.json").string() + " cannot be read as a JSON object of counts; it is left as it is";
    const std::vector<std::string> said(lines.begin() + 4, lines.end());
    EXPECT_EQ(said, std::vector<std::string>(2, "layout-server: " + why + ", and download counts are not kept until it is mended"));
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutServerCounts,
    ::testing::Values(UnreadableCounts { "CutShort", "{\n \"Blue.plist\": 7,\n \"Red" }, UnreadableCounts { "AList", "[\"Blue.plist\", 7]" },
        UnreadableCounts { "NotUTF8", "{\"Blue\xff.plist\": 7}" }),
    [](const auto& info) { return std::string(info.param.name); });

// Lays out the folder with a device class's folder that is a file of its
// owner's, asks for that class's listing and another's. Prints each answer
// (status and body), then what the server said on its standard error.
const std::string collectionFileScript = serverOnAFolder + R"PY(
os.makedirs(folder)
with open(os.path.join(folder, "iPhone4Inch"), "w") as f:
    f.write("my notes")

def requests(answer, address):
    for collection in ("iPhone4Inch", "iPad"):
        print(collection, answer(address(collection) + "DownloadCounter.asp"))

print(serve(requests))
)PY";

// Lays out the folder with a device class's folder the server may not
// read, holding a layout and its counts, and another class's folder holding
// a FIFO by a layout's name; asks the first class for its listing, the
// layout, a download's count and an upload, and the other for its listing,
// the FIFO and its count. Prints each answer (status and body), whether
// the first folder holds what it held, and what the server said.
const std::string unreadableFolderScript = serverOnAFolder + R"PY(
import pwd, shutil
blue = os.path.join(folder, "iPad", "Blue.plist")
counts = os.path.join(folder, "iPad", "downloads.json")
os.makedirs(os.path.dirname(blue))
os.makedirs(os.path.join(folder, "iPhone4Inch"))
with open(blue, "wb") as f:
    f.write(plistlib.dumps({"QV": True}))
with open(counts, "w") as f:
    f.write('{"Blue.plist": 7}')
os.mkfifo(os.path.join(folder, "iPhone4Inch", "Pipe.plist"))
def held():
    return {name: open(os.path.join(folder, "iPad", name), "rb").read() for name in sorted(os.listdir(os.path.join(folder, "iPad")))}
before = held()

user = None
if os.geteuid() == 0:
    # Root reads every folder: the server runs as a user who owns the
    # layouts but may not read the one folder, as its owner would.
    nobody = pwd.getpwnam("nobody")
    user = (nobody.pw_uid, nobody.pw_gid)
    top = os.path.dirname(folder)
    os.chmod(top, 0o755)
    server_path = shutil.copy(server_path, top)
    for place, folders, files in os.walk(folder):
        for name in [place] + [os.path.join(place, each) for each in files]:
            os.chown(name, *user)
os.chmod(os.path.dirname(blue), 0)

def requests(answer, address):
    for collection, name in (("iPad", "Blue"), ("iPhone4Inch", "Pipe")):
        print(collection, "listing", answer(address(collection) + "DownloadCounter.asp"))
        print(collection, "fetch", answer(address(collection) + "GetLayout.asp?filename=%s.plist" % name))
        print(collection, "count", answer(urllib.request.Request(address(collection) + "DownloadManager.asp", data=b"filename=" + name.encode())))
    print("iPad upload", answer(upload(address("iPad"), "/var/mobile/Library/Quiltvane/Layouts/Red", plistlib.dumps({"QV": True}))))

errors = serve(requests, user)
os.chmod(os.path.dirname(blue), 0o755)
print("iPad kept" if held() == before else "iPad changed: %s" % held())
print(errors)
)PY";

// The server run by one of the scripts above on a folder "layouts" of its
// own; what the script printed, line by line.
class LayoutServerFolders : public ::testing::Test {
protected:
    std::vector<std::string> run(const std::string& script)
    {
        const qv::testing::ProcessResult run
            = qv::testing::runPython(script, { layouts.string(), qv::testing::sourceDirectory() + "/hosts/layoutserver/layout-server.py" });
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        return qv::testing::outputLines(run.output);
    }

    qv::testing::TemporaryDirectory folder;
    const std::filesystem::path layouts = folder.path() / "layouts";
};

} // namespace

// A device class's folder the server may not read fails each of that
// class's requests with 500 and the reason on one line, not as though the
// class held no such layout (a 404, a count of 0 for a layout that is
// there), and nothing in it changes; a FIFO by a layout's name elsewhere
// is no layout, answered at once rather than waited on.
TEST_F(LayoutServerFolders, AFolderTheServerMayNotReadFailsItsRequestsAlone)
{
    const std::string iPad = (layouts / "iPad").string();
    EXPECT_EQ(run(unreadableFolderScript),
        (std::vector<std::string> { "iPad listing 500 ERROR", "iPad fetch 500 ERROR", "iPad count 500 ERROR", "iPhone4Inch listing 200 ",
            "iPhone4Inch fetch 404 not found", "iPhone4Inch count 404 0", "iPad upload 500 ERROR", "iPad kept",
            "layout-server: " + iPad + ": Permission denied", "layout-server: " + iPad + "/Blue.plist: Permission denied",
            "layout-server: " + iPad + "/Blue.plist: Permission denied", "layout-server: " + iPad + "/Red.plist: Permission denied" }));
}

// A device class's folder that is a file of the owner's fails that class's
// requests with 500 and the reason on one line, not a traceback: the file
// stays as it is, and the other classes are served on.
TEST_F(LayoutServerFolders, AFileWhereADeviceClassFolderShouldBeFailsItsRequestsAlone)
{
    EXPECT_EQ(run(collectionFileScript),
        (std::vector<std::string> { "iPhone4Inch 500 ERROR", "iPad 200 ", "layout-server: " + (layouts / "iPhone4Inch").string() + ": File exists" }));
    std::ifstream file(layouts / "iPhone4Inch");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "my notes");
}

namespace {

// Uploads a layout under each file name given (one a line, on the standard
// input) as a form's part announces it, then prints each answer, the names
// the server stored and its listing.
const std::string namesScript = serverOnAFolder + R"PY(
names = sys.stdin.read().split("\n")
layout = plistlib.dumps({"QV": True, "Origins-4Inch": [{"x": 20, "y": 40}]})

def requests(answer, address):
    for name in names:
        print(answer(upload(address("iPhone4Inch"), "/var/mobile/Library/Quiltvane/Layouts/" + name, layout)))
    print(sorted(n for n in os.listdir(os.path.join(folder, "iPhone4Inch")) if n != "downloads.json"))
    print(answer(urllib.request.Request(address("iPhone4Inch") + "DownloadCounter.asp")))

print(serve(requests))
)PY";

} // namespace

// The file names of an upload, as this application announces them ("%"
// as "%25", a quote and the line breaks as the form escapes them) and as
// an older one did (a "%" as it is): the escapes are undone in one pass,
// so a name's own "%22" stays text, and a "%" that starts none of them is
// the name's own. The names stored are listed as they are.
TEST(LayoutServerNames, EscapesAreUndoneInOnePass)
{
    const struct {
        const char* sent;
        const char* answer;
    } uploads[] = {
        { "Say %22Hi%22", "200 SUCCESS" }, // Say "Hi"
        { "100%2522 sure", "200 SUCCESS" }, // this application's 100%22 sure
        { "Line%250ABreak", "200 SUCCESS" }, // Line%0ABreak
        { "Tax 5%25", "200 SUCCESS" }, // Tax 5%
        { "50% off", "200 SUCCESS" }, // an older application's 50% off
        { "Old %22", "200 SUCCESS" }, // an older application's Old %22, a quote as it always was
        { "Break%0Ahere", "400 REFUSED" }, // a line break is no name's
    };
    std::string input;
    for (const auto& u : uploads)
        input += std::string(input.empty() ? "" : "\n") + u.sent;
    qv::testing::TemporaryDirectory folder;
    qv::testing::ProcessResult run = qv::testing::runPython(namesScript,
        { (folder.path() / "layouts").string(), qv::testing::sourceDirectory() + "/hosts/layoutserver/layout-server.py" }, input);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    std::vector<std::string> expected;
    for (const auto& u : uploads)
        expected.push_back(u.answer);
    expected.push_back("['100%22 sure.plist', '50% off.plist', 'Line%0ABreak.plist', 'Old \".plist', 'Say \"Hi\".plist', 'Tax 5%.plist']");
    expected.push_back("200 100%22 sure.plists/s/0n/n/50% off.plists/s/0n/n/Line%0ABreak.plists/s/0n/n/Old \".plists/s/0n/n/Say \"Hi\".plists/s/0n/n/"
                       "Tax 5%.plists/s/0n/n/");
    expected.push_back(""); // nothing on its standard error
    EXPECT_EQ(qv::testing::outputLines(run.output), expected);
}
