// A save in the application, as a process of its own, while another program
// works in the user layouts folder: a file put at the name while the
// overwrite question is up, and a save killed in the middle of its write.
// The files are read by plistlib afterwards.
#include "QuiltVaneTestSupport.h"
#include "model/QVLayoutKeys.h"
#include "testing/ChildProcess.h"
#include "testing/DrivenProcess.h"
#include "testing/FolderListing.h"
#include "testing/Process.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SystemCallStop.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qv;

namespace {

std::string userPath(const std::string& fileName)
{
    return std::string(QVUserLayoutsFolder) + "/" + fileName;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// What plistlib reads of a user layout: "QV", the number of portrait icons
// and the hand-made mark, as JSON; "none" when there is no such file.
std::string layoutAsRead(const qv::testing::TemporaryDeviceRoot& root, const std::string& fileName, const std::string& origins)
{
    qv::testing::ProcessResult result = qv::testing::runPython(
        "import json, os, plistlib, sys\n"
        "if not os.path.lexists(sys.argv[1]):\n    print('none')\n    sys.exit(0)\n"
        "layout = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(json.dumps([layout.get('QV'), len(layout.get(sys.argv[2], [])), layout.get('HandMade')]))",
        { root.hostPath(userPath(fileName)).string(), origins });
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    return trimmed(result.output);
}

// A layout made by hand (no "QV"), written by plistlib.
void writeHandMadeLayout(const qv::testing::TemporaryDeviceRoot& root, const std::string& fileName, const std::string& origins)
{
    qv::testing::ProcessResult result = qv::testing::runPython(
        "import plistlib, sys\n"
        "plistlib.dump({sys.argv[2]: [{'x': 5, 'y': 7, 'LockedIndex': -1}] * 3, 'HandMade': True}, open(sys.argv[1], 'wb'))",
        { root.hostPath(userPath(fileName)).string(), origins });
    ASSERT_EQ(result.exitCode, 0) << result.errors;
}

// The names in the user layouts folder, sorted, one a line.
std::string folderNames(const qv::testing::TemporaryDeviceRoot& root)
{
    return qv::testing::sortedEntryNames(root.hostPath(QVUserLayoutsFolder));
}

// The title and message of the alert on top, as JSON.
const char* topAlert = "modal = json.loads(sys.stdin.read())['dump']['modalViews'][-1]\nprint(json.dumps([modal['title'], modal.get('message')]))";

struct Device {
    const char* profile;
    const char* suffix;
};

void PrintTo(const Device& device, std::ostream* out)
{
    *out << device.profile;
}

class QuestionWindowProcessTest : public ::testing::TestWithParam<Device> {
protected:
    void SetUp() override
    {
        root.writeFile(qv::quiltvanetest::preferencesPath, qv::quiltvanetest::preferencesWithTutorialSeen());
        std::filesystem::create_directories(root.hostPath(QVUserLayoutsFolder));
        app = std::make_unique<qv::testing::DrivenProcess>(std::vector<std::string> { qv::testing::buildDirectory() + "/bin/Quilt Vane" });
        app->expectOk("wait 300");
    }

    // Save, "Save Portrait", the name typed, Save: the alert that answers.
    std::string save(const std::string& name)
    {
        app->expectOk("button Save");
        app->expectOk("sheet Save Portrait");
        app->expectOk("type " + name);
        app->expectOk("alert Save");
        return app->answerThroughPython(topAlert, "dump");
    }

    const std::string origins = std::string("Origins") + GetParam().suffix;
    qv::testing::TemporaryDeviceRoot root;
    qv::testing::ScopedEnvironment device { "QV_DEVICE", GetParam().profile };
    qv::testing::ScopedEnvironment driver { "QV_DRIVER", "stdin" };
    std::unique_ptr<qv::testing::DrivenProcess> app;
};

} // namespace

// The overwrite question is up for the application's own "A"; then another
// program puts something at "A.plist". "Overwrite" goes where a save would
// have gone had that been there before Save: a hand-made file or a folder
// is kept and the layout goes to "A(1)" ("Renamed"), a layout the
// application made is overwritten, and where nothing is left the layout is
// saved anew.
TEST_P(QuestionWindowProcessTest, OverwriteFollowsWhatIsThereWhenItIsTapped)
{
    enum class Written { InPlace, Numbered };
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        const char* alert;
        Written written;
        const char* kept; // "A.plist" afterwards when the layout went elsewhere
    };
    const std::string renamed = "[\"Renamed\", \"The layout: A already exists, but could not be overwritten because it was not created by this "
                                "app. It was renamed to: A(1)\"]";
    const std::filesystem::path file = root.hostPath(userPath("A.plist"));
    const Case cases[] = {
        { "a hand-made file written", [&] { writeHandMadeLayout(root, "A.plist", origins); }, renamed.c_str(), Written::Numbered, "[null, 3, true]" },
        { "a folder made", [&] { std::filesystem::remove(file); std::filesystem::create_directories(file / "inside"); }, renamed.c_str(),
            Written::Numbered, "folder" },
        { "the file removed", [&] { std::filesystem::remove(file); },
            "[\"Saved\", \"The layout: A has been successfully saved! To manage it, press the \\\"Saved\\\" tab at the bottom\"]", Written::InPlace,
            nullptr },
        { "saved anew by the application", [&] { root.writeFile(userPath("A.plist"), "<plist><dict><key>QV</key><true/></dict></plist>"); },
            "[\"Overwritten\", \"The layout: A has been successfully overwritten! To manage it, press the \\\"Saved\\\" tab at the bottom\"]",
            Written::InPlace, nullptr },
    };
    app->expectOk("button +");
    int icons = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        std::filesystem::remove(root.hostPath(userPath("A(1).plist")));
        ASSERT_EQ(save("A").rfind("[\"Saved\"", 0), 0u);
        app->expectOk("alert Ok");
        // The layout on the screen gets an icon more than the one saved.
        app->expectOk("button +");
        ++icons;
        ASSERT_EQ(save("A"), "[\"A\", \"File already exists, are you sure you want to overwrite?\"]");
        c.meanwhile();
        app->expectOk("alert Overwrite");
        EXPECT_EQ(app->answerThroughPython(topAlert, "dump"), c.alert);
        app->expectOk("alert Ok");
        const std::string saved = "[true, " + std::to_string(icons) + ", null]";
        if (c.written == Written::InPlace) {
            EXPECT_EQ(layoutAsRead(root, "A.plist", origins), saved);
            EXPECT_EQ(layoutAsRead(root, "A(1).plist", origins), "none");
        } else {
            EXPECT_EQ(std::filesystem::is_directory(file) ? std::string(std::filesystem::exists(file / "inside") ? "folder" : "emptied")
                                                          : layoutAsRead(root, "A.plist", origins),
                c.kept);
            EXPECT_EQ(layoutAsRead(root, "A(1).plist", origins), saved);
        }
        EXPECT_EQ(("\n" + folderNames(root)).find("\n."), std::string::npos) << "no temporary file is left: " << folderNames(root);
    }
    EXPECT_EQ(app->quit(), 0);
}

// The question says what the file holds that a portrait save does not: its
// landscape half and another device's layout; "Cancel" keeps it byte for
// byte. Beside a hand-made file whose name is as long as a file name may
// be, the layout goes under the numbered name shortened to fit.
TEST_P(QuestionWindowProcessTest, TheQuestionSaysWhatWillBeLostAndNumberedNamesFit)
{
    const bool iPad = std::string(GetParam().profile) == "ipad";
    const std::string other = iPad ? "Origins-4Inch" : "Origins-iPad";
    qv::testing::ProcessResult written = qv::testing::runPython(
        "import plistlib, sys\nicons = [{'x': 5, 'y': 7, 'LockedIndex': -1}]\n"
        "plistlib.dump({'QV': True, sys.argv[2]: icons, sys.argv[2] + '-Landscape': icons, sys.argv[3]: icons}, open(sys.argv[1], 'wb'))",
        { root.hostPath(userPath("Wide.plist")).string(), origins, other });
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    const std::string before = root.readFile(userPath("Wide.plist"));
    EXPECT_EQ(save("Wide"), std::string("[\"Wide\", \"File already exists, are you sure you want to overwrite? Its landscape half and its layout for ")
            + (iPad ? "the 4-inch iPhone" : "the iPad") + " will be lost.\"]");
    app->expectOk("alert Cancel");
    EXPECT_EQ(root.readFile(userPath("Wide.plist")), before);

    const std::string name(249, 'N');
    writeHandMadeLayout(root, name + ".plist", origins);
    const std::string numbered = std::string(246, 'N') + "(1)";
    EXPECT_EQ(save(name), "[\"Renamed\", \"The layout: " + name + " already exists, but could not be overwritten because it was not created by this "
            + "app. It was renamed to: " + numbered + "\"]");
    app->expectOk("alert Ok");
    EXPECT_EQ(layoutAsRead(root, name + ".plist", origins), "[null, 3, true]");
    EXPECT_EQ(layoutAsRead(root, numbered + ".plist", origins), "[true, 1, null]");
    EXPECT_EQ(app->quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, QuestionWindowProcessTest, ::testing::Values(Device { "iphone-4", "-4Inch" }, Device { "ipad", "-iPad" }),
    [](const auto& info) { return std::string(info.param.profile) == "ipad" ? "iPad" : "iPhone4"; });

namespace {

// Where the save is stopped and killed: at the write of its file's bytes,
// or as the written file is to take its name.
enum class KillPoint { WritingItsFile, PuttingItInPlace };

struct KillCase {
    KillPoint point;
    bool overwrite; // the save replaces the application's own "A"
    const char* name;
};

void PrintTo(const KillCase& killCase, std::ostream* out)
{
    *out << killCase.name;
}

// The application's own temporary file of a save of "A": hidden, the
// file's name, a random end, the application's mark.
const std::regex temporaryOfA(R"(\.A\.plist\.[A-Za-z0-9]{6}-saving)");

bool hasTemporaryOfA(const std::filesystem::path& folder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (std::regex_match(entry.path().filename().string(), temporaryOfA))
            return true;
    }
    return false;
}

// The system calls that give a written file its name.
bool putsInPlace(uint64_t call)
{
#ifdef SYS_link
    if (call == SYS_link)
        return true;
#endif
    return call == SYS_renameat2 || call == SYS_linkat;
}

// The file a descriptor of the process is open on.
std::string openFile(pid_t pid, uint64_t descriptor)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error).string();
}

// Sends `line` to the program and follows it, stopped at the entry of each
// of its main thread's system calls, until `stopHere` picks one; there it
// is killed with SIGKILL, in the middle of what it was doing, whatever the
// machine's load. Whether that system call came (within a bound).
bool killAtSystemCall(qv::testing::ChildProcess& program, const std::string& line,
    const std::function<bool(const __ptrace_syscall_info&)>& stopHere)
{
    const pid_t pid = program.pid();
    if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ADD_FAILURE() << "the application cannot be traced: " << std::strerror(errno);
        return false;
    }
    int status = 0;
    if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 || waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "the application did not stop: " << std::strerror(errno);
        return false;
    }
    EXPECT_TRUE(program.send(line));
    if (!qv::testing::runToSystemCall(pid, stopHere))
        return false;
    program.kill();
    return true;
}

class KilledSaveProcessTest : public ::testing::TestWithParam<KillCase> {
protected:
    qv::testing::TemporaryDeviceRoot root;
    qv::testing::ScopedEnvironment device { "QV_DEVICE", "iphone-4" };
    qv::testing::ScopedEnvironment driver { "QV_DRIVER", "stdin" };
};

} // namespace

// A save killed with SIGKILL in the middle leaves its temporary file; the
// application's next start removes it, and nothing else: the layout as it
// was before the save, a layout SpringBoard kept beside it under a hidden
// name of its own, another writer's temporary file and a hand-made layout
// all stay.
TEST_P(KilledSaveProcessTest, TheNextStartRemovesWhatTheSaveLeft)
{
    const KillCase& killCase = GetParam();
    const std::string origins = "Origins-4Inch";
    root.writeFile(qv::quiltvanetest::preferencesPath, qv::quiltvanetest::preferencesWithTutorialSeen());
    std::filesystem::create_directories(root.hostPath(QVUserLayoutsFolder));
    if (killCase.overwrite)
        root.writeFile(userPath("A.plist"), "<plist><dict><key>QV</key><true/><key>" + origins
                + "</key><array><dict><key>x</key><integer>1</integer><key>y</key><integer>2</integer></dict></array></dict></plist>");
    const std::string before = layoutAsRead(root, "A.plist", origins);
    const std::filesystem::path folder = root.hostPath(QVUserLayoutsFolder);
    {
        qv::testing::ChildProcess app({ qv::testing::buildDirectory() + "/bin/Quilt Vane" });
        for (const char* line : { "wait 300", "button +", "button Save", "sheet Save Portrait", "type A" }) {
            ASSERT_TRUE(app.send(line));
            const std::optional<std::string> answer = app.readLine(qv::testing::programStartTimeLimit);
            ASSERT_TRUE(answer && answer->rfind("{\"ok\":true", 0) == 0) << line << ": " << answer.value_or("no answer");
        }
        std::string last = "alert Save";
        if (killCase.overwrite) {
            ASSERT_TRUE(app.send(last));
            ASSERT_TRUE(app.readLine());
            last = "alert Overwrite";
        }
        const pid_t pid = app.pid();
        ASSERT_TRUE(killAtSystemCall(app, last, [&](const __ptrace_syscall_info& call) {
            if (killCase.point == KillPoint::WritingItsFile)
                return call.entry.nr == SYS_write && std::regex_match(std::filesystem::path(openFile(pid, call.entry.args[0])).filename().string(), temporaryOfA);
            return putsInPlace(call.entry.nr) && hasTemporaryOfA(folder);
        }));
    }
    ASSERT_TRUE(hasTemporaryOfA(folder)) << "killed in the middle of the save: " << folderNames(root);
    EXPECT_EQ(layoutAsRead(root, "A.plist", origins), before);

    // Hidden files of others beside it: a layout SpringBoard could not put
    // back, and a temporary file of a writer without the mark.
    root.writeFile(userPath(".A.plist.Ab12Cd"), "<plist><dict><key>QV</key><true/></dict></plist>");
    root.writeFile(userPath(".A.plist.Zz9Yy8"), "partial");
    writeHandMadeLayout(root, "Hand.plist", origins);
    qv::testing::DrivenProcess again({ qv::testing::buildDirectory() + "/bin/Quilt Vane" });
    again.expectOk("wait 300");
    again.expectOk("tab Saved");
    EXPECT_EQ(folderNames(root), std::string(".A.plist.Ab12Cd\n.A.plist.Zz9Yy8\n") + (killCase.overwrite ? "A.plist\n" : "") + "Hand.plist\n");
    EXPECT_EQ(layoutAsRead(root, "A.plist", origins), before);
    EXPECT_EQ(root.readFile(userPath(".A.plist.Zz9Yy8")), "partial");
    EXPECT_EQ(layoutAsRead(root, "Hand.plist", origins), "[null, 3, true]");
    EXPECT_EQ(again.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Saves, KilledSaveProcessTest,
    ::testing::Values(KillCase { KillPoint::WritingItsFile, false, "NewWhileWriting" }, KillCase { KillPoint::PuttingItInPlace, false, "NewAsItTakesItsName" },
        KillCase { KillPoint::WritingItsFile, true, "OverwriteWhileWriting" }, KillCase { KillPoint::PuttingItInPlace, true, "OverwriteAsItTakesItsName" }),
    [](const auto& info) { return std::string(info.param.name); });
