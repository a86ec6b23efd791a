// The README's commands as a newcomer pastes them: the command that sets
// "LayoutServerHost" on a device root and every walk of the README, in its
// order, are taken from the README itself and run in the source folder; and
// every script the README names can be run as the README shows it.
#include "PreferenceFileFixtures.h"
#include "ReadmeText.h"
#include "SystemTestSupport.h"

#include "testing/ChildProcess.h"
#include "testing/LoopbackLayoutServer.h"
#include "testing/TemporaryDirectory.h"

#include <sched.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

using namespace qv;
using namespace qv::systemtest;

namespace {

const char* const profile = "iphone-4";

// The README's command for "LayoutServerHost": the first code block after
// the setting is first named.
std::string layoutServerHostCommand()
{
    return readmeCodeBlockAfter("\"LayoutServerHost\"");
}

// Runs the README's command as pasted into a shell in the source folder,
// with QV_ROOT naming the device's root, after the shell commands given.
qv::testing::ProcessResult runLayoutServerHostCommand(const std::string& before = {})
{
    return runInSourceFolder(layoutServerHostCommand(), before);
}

// The preference file as plistlib reads it: its form ("binary", "xml"),
// its "LayoutServerHost" and its other values.
struct PreferenceFile {
    std::string form;
    std::string host;
    std::string otherValues;
};

PreferenceFile readPreferenceFile(const SimulatedDevice& device)
{
    const std::vector<std::string> lines = qv::testing::outputLines(python(R"(
import plistlib, sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
values = plistlib.loads(data)
print("binary" if data.startswith(b"bplist") else "xml")
print(values.pop("LayoutServerHost", None))
print(sorted(values.items()))
)",
        { device.root.hostPath(sharedPreferencesPath).string() }));
    if (lines.size() != 3)
        return {};
    return { lines[0], lines[1], lines[2] };
}

} // namespace

class LayoutServerHostCommand : public ::testing::TestWithParam<const char*> { };

// The host is added and every other value kept, in the file's own form: a
// binary file holding text XML cannot carry stays binary. On a device root
// without preferences, the file is made, as the system starts it.
TEST_P(LayoutServerHostCommand, AddsTheHostAndKeepsEveryValueInTheFilesForm)
{
    SimulatedDevice device(profile);
    const std::string form = GetParam();
    PreferenceFile before { "xml", "None", "[]" };
    if (form == "none") {
        std::filesystem::remove_all(device.root.hostPath(sharedPreferencesPath).parent_path());
    } else {
        python(makePreferenceFile, { device.root.hostPath(sharedPreferencesPath).string(), form });
        before = readPreferenceFile(device);
        ASSERT_EQ(before.form, form);
        ASSERT_EQ(before.host, "None");
    }
    qv::testing::ProcessResult command = runLayoutServerHostCommand();
    ASSERT_FALSE(command.timedOut);
    EXPECT_EQ(command.exitCode, 0) << command.output << command.errors;
    const PreferenceFile after = readPreferenceFile(device);
    EXPECT_EQ(after.form, before.form);
    EXPECT_EQ(after.host, "127.0.0.1:8080");
    EXPECT_EQ(after.otherValues, before.otherValues);
    EXPECT_EQ(filesBesidePreferences(device), std::set<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Forms, LayoutServerHostCommand, ::testing::Values("binary", "xml", "none"));

class LayoutServerHostRefusal : public ::testing::TestWithParam<UnwritablePreferences> { };

// A file the command cannot read, or cannot write back with every value it
// holds, is refused with the reason and left byte for byte as it was.
TEST_P(LayoutServerHostRefusal, AFileThatCannotBeWrittenBackIsLeftAsItWas)
{
    SimulatedDevice device(profile);
    python(makePreferenceFile, { device.root.hostPath(sharedPreferencesPath).string(), GetParam().damage });
    const std::string before = device.root.readFile(sharedPreferencesPath);
    qv::testing::ProcessResult command = runLayoutServerHostCommand();
    expectLeftAsItWas(device, before, command, command.errors, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutServerHostRefusal, ::testing::ValuesIn(unwritablePreferenceFiles),
    [](const auto& info) { return std::string(info.param.name); });

// A disk that fills while the new file is written: the file stays whole as
// it was, and the command says why it failed.
TEST(LayoutServerHostCommandOnAFullDisk, LeavesTheFileAsItWas)
{
    SimulatedDevice device(profile);
    python("import plistlib, sys\nplistlib.dump({'Other': 'x' * 4000}, open(sys.argv[1], 'wb'))", { device.root.hostPath(sharedPreferencesPath).string() });
    const std::string before = device.root.readFile(sharedPreferencesPath);
    // No file of the command's may grow beyond two kilobytes.
    qv::testing::ProcessResult command = runLayoutServerHostCommand("ulimit -f 2");
    ASSERT_FALSE(command.timedOut);
    EXPECT_NE(command.exitCode, 0) << command.output;
    EXPECT_NE(command.errors.find(device.root.hostPath(sharedPreferencesPath).string() + " cannot be written: File too large; it is left as it was"),
        std::string::npos)
        << command.errors;
    EXPECT_TRUE(device.root.readFile(sharedPreferencesPath) == before) << "the preference file changed";
    EXPECT_EQ(filesBesidePreferences(device), std::set<std::string>());
}

// Without a device root the command writes nowhere: the preference file's
// path would otherwise be this machine's own /var.
TEST(LayoutServerHostCommandWithoutRoot, IsRefused)
{
    for (const std::optional<std::string>& root : { std::optional<std::string>(), std::optional<std::string>("") }) {
        qv::testing::ScopedEnvironment noRoot("QV_ROOT", root);
        qv::testing::ProcessResult command = runLayoutServerHostCommand();
        ASSERT_FALSE(command.timedOut);
        EXPECT_NE(command.exitCode, 0) << command.output;
        EXPECT_NE(command.errors.find("usage: QV_ROOT=<device root>"), std::string::npos) << command.errors;
    }
}

namespace {

// The answers of a walk (on the standard input), and what it promises:
// prints the commands that failed with their errors (one JSON list), then
// what the expression given makes of `answers` (every answer, in order)
// and `screen` (the last dump's or look's screen).
const char* const walkAnswers = R"PY(
import json, sys
answers, failed, screen = [], [], None
for line in sys.stdin:
    try:
        answer = json.loads(line)
    except ValueError:
        failed.append("not an answer: %r" % line)
        continue
    answers.append(answer)
    if not answer.get("ok"):
        failed.append("%s: %s" % (answer.get("command"), answer.get("error")))
    screen = answer.get("dump", answer.get("look", screen))
if not answers:
    failed.append("no answer")
print(json.dumps(failed))
print(eval(sys.argv[1]) if screen is not None or "screen" not in sys.argv[1] else "no dump")
)PY";

// A walk of the README: the section and the words that find its code
// block, and what it promises, as a Python expression (see walkAnswers)
// and the text it must print.
struct ReadmeWalk {
    const char* section;
    const char* words;
    const char* promise;
    const char* promised;
};

// In the README's order. The SpringBoard host turns and Maps is dropped
// where it was dragged; Settings' walk is checked in its preference file
// (below); the application's example shows the grid; the theme browser
// takes Amber.png as the icon image and goes away; the layout-server walk
// downloads the user's own "Blue" back, answers the question "Overwrite", and
// ends with the alert "Overwritten" and the dump's library section showing
// the "Uploaded" tab.
const ReadmeWalk readmeWalks[] = {
    { "## Running SpringBoard", "scripts/run-springboard \"",
        "[a.get('released') for a in answers if a['command'] == 'release'], screen['orientation']", "(['Maps'], 3)" },
    { "## Running Settings", "'open Quiltvane'", "[a['command'] for a in answers][-1]", "quit" },
    { "## Running the application", "button Grid", "screen['editor']['grid']['shown'], answers[-1]['command']", "(True, 'quit')" },
    { "## Running the application", "button Image",
        "screen['popovers'], screen['library']['themes'], screen['library']['images']['iconReset'], answers[-1]['command']",
        "([], None, False, 'quit')" },
    { "## The layout server", "scripts/layout-server-host", "", "" },
    { "## The layout server", "'sheet Upload'",
        "[modal.get('title') for modal in screen['modalViews']], screen['library']['uploaded'] is not None, answers[-1]['command']",
        "(['Overwritten'], True, 'quit')" },
};

struct WalkDevice {
    const char* profile;
    const char* collection; // the device class's folder on the server
};

void PrintTo(const WalkDevice& device, std::ostream* out)
{
    *out << device.profile;
}

const WalkDevice walkDevices[] = { { "iphone-4", "iPhone4Inch" }, { "ipad", "iPad" } };

// The text with every `from` replaced by `to`.
std::string replacedEverywhere(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What stands, in the walks' shell, for what the test cannot run as
// printed. scripts/run-springboard builds a release build; here it is a
// function that does what the script does with the test build's programs:
// lays out the root QV_ROOT names (build/release/device-root when unset,
// which is QV_SPRINGBOARD_ROOT here) and sends the SpringBoard host there
// its commands, one a line. `export` exports as the shell does, but the
// test's device stands for the README's iPad. Each block runs in a shell
// of its own that first takes what the blocks before it exported, and
// leaves what it exports for the next: one shell, as a reader pastes them.
const char* const walkShell = R"SH(
function scripts/run-springboard {
    local root="${QV_ROOT:-$QV_SPRINGBOARD_ROOT}"
    case "$root" in /*) ;; *) root="$PWD/$root" ;; esac
    "$QV_TEST_PROGRAMS/qv-install-root" "$root" >/dev/null &&
        printf '%s\n' "$@" | QV_ROOT="$root" "$QV_TEST_PROGRAMS/springboard"
}
export() {
    local assignment
    for assignment; do
        case "$assignment" in QV_DEVICE=*) builtin export QV_DEVICE="$QV_WALK_DEVICE" ;; *) builtin export "$assignment" ;; esac
    done
}
[ ! -f "$3" ] || . "$3"
cd "$1" && eval "$2"
status=$?
builtin export -p >"$3"
exit $status
)SH";

// The README's walks, in its order, on one device root fresh from the
// install program as scripts/device-root lays it out and exported as
// QV_ROOT (nothing saved, no preference set), with "LayoutServerHost" set
// by the README's scripts/layout-server-host to a new layout server: every
// command must succeed, each walk must do what it promises, and at the end
// the server must have been sent the layout and counted its download. On
// a CPU given, every program of the walks runs pinned to it beside four
// busy loops, and each block may take as long as such a CPU needs.
void runTheReadmesWalks(const WalkDevice& device, std::optional<int> cpu = std::nullopt)
{
    qv::testing::LoopbackLayoutServer server;
    ASSERT_NE(server.port(), 0);
    qv::testing::TemporaryDeviceRoot root;
    qv::testing::installDeviceRoot(root);
    qv::testing::ScopedEnvironment profile("QV_DEVICE", device.profile);
    qv::testing::ScopedEnvironment walkDevice("QV_WALK_DEVICE", device.profile);
    qv::testing::ScopedEnvironment driver("QV_DRIVER", std::nullopt);
    qv::testing::ScopedEnvironment programs("QV_TEST_PROGRAMS", qv::testing::buildDirectory() + "/bin");
    qv::testing::TemporaryDirectory springBoardRoot;
    qv::testing::ScopedEnvironment springBoardRootNamed("QV_SPRINGBOARD_ROOT", springBoardRoot.path().string());
    qv::testing::TemporaryDirectory shell;
    const std::string exported = (shell.path() / "exported").string();
    std::vector<std::unique_ptr<qv::testing::ChildProcess>> busyLoops;
    std::vector<std::string> pinned;
    if (cpu) {
        pinned = { "taskset", "-c", std::to_string(*cpu) };
        for (int loop = 0; loop < 4; ++loop) {
            std::vector<std::string> busyLoop = pinned;
            busyLoop.insert(busyLoop.end(), { "/bin/sh", "-c", "while :; do :; done" });
            busyLoops.push_back(std::make_unique<qv::testing::ChildProcess>(busyLoop));
        }
    }
    const auto blockTimeLimit = cpu ? std::chrono::minutes(15) : std::chrono::duration_cast<std::chrono::minutes>(qv::testing::programStartTimeLimit);

    for (const ReadmeWalk& walk : readmeWalks) {
        SCOPED_TRACE(std::string(walk.section) + ": " + walk.words);
        std::string commands = readmeCodeBlockOfSectionHolding(walk.section, walk.words);
        commands = replacedEverywhere(commands, "build/test/bin/", "\"$QV_TEST_PROGRAMS\"/");
        commands = replacedEverywhere(commands, "$PWD/build/test/device-root", root.path().string());
        commands = replacedEverywhere(commands, "build/release/device-root", "\"$QV_SPRINGBOARD_ROOT\"");
        commands = replacedEverywhere(commands, "127.0.0.1:8080", server.host());
        std::vector<std::string> argv = pinned;
        for (const std::string& word : { std::string("/bin/bash"), std::string("-c"), std::string(walkShell), std::string("bash"),
                 qv::testing::sourceDirectory(), commands, exported })
            argv.push_back(word);
        qv::testing::ProcessResult run = qv::testing::runProcess(argv, {}, blockTimeLimit);
        ASSERT_FALSE(run.timedOut) << commands << "\n" << run.output;
        EXPECT_EQ(run.exitCode, 0) << commands << "\n" << run.errors;
        if (!*walk.promise)
            continue;
        const std::vector<std::string> answers = qv::testing::outputLines(python(walkAnswers, { walk.promise }, run.output));
        ASSERT_EQ(answers.size(), 2u) << run.output;
        EXPECT_EQ(answers[0], "[]") << "the commands that failed, of\n" << commands;
        EXPECT_EQ(answers[1], walk.promised) << run.output.substr(0, 2000);
    }

    // Settings' walk switched Quiltvane on and applied "Default.plist" to
    // the home screen.
    EXPECT_EQ(python("import plistlib, sys\nvalues = plistlib.load(open(sys.argv[1], 'rb'))\n"
                     "print(values.get('Enable'), values.get('CurrentLayout', '').split('//')[0])",
                  { root.hostPath(sharedPreferencesPath).string() }),
        "True Default.plist");
    EXPECT_TRUE(server.layoutFile(device.collection, "Blue.plist")) << "the server was sent no \"Blue.plist\"";
    EXPECT_EQ(server.downloads(device.collection, "Blue.plist"), std::optional<int>(1));
    EXPECT_EQ(python("import plistlib, sys\nprint(type(plistlib.load(open(sys.argv[1], 'rb'))).__name__)",
                  { root.hostPath(std::string(userLayoutsFolder) + "/Blue.plist").string() }),
        "dict");
}

class ReadmeWalks : public ::testing::TestWithParam<WalkDevice> { };
class ReadmeWalksOnABusyCPU : public ::testing::TestWithParam<WalkDevice> { };

// The CPU the walks run on beside busy loops: the last this process may use.
int lastAllowedCPU()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int last = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                last = cpu;
        }
    }
    return last;
}

} // namespace

// Every walk of the README, from its own text, as printed and in its order.
TEST_P(ReadmeWalks, RunAsPrintedInTheReadmesOrderOnOneFreshRoot)
{
    runTheReadmesWalks(GetParam());
}

// The same on a machine too busy to run the walks' programs when they are
// due: pinned to one CPU beside four busy loops, QV_BUSY_WALKS times in a
// row. It takes minutes a run, so the default test run leaves it out.
TEST_P(ReadmeWalksOnABusyCPU, RunAsPrintedAgainAndAgain)
{
    const char* runs = std::getenv("QV_BUSY_WALKS");
    if (!runs || !*runs)
        GTEST_SKIP() << "set QV_BUSY_WALKS to the number of runs (10, say) to run the README's walks on a busy CPU";
    const int count = std::atoi(runs);
    ASSERT_GT(count, 0) << "QV_BUSY_WALKS \"" << runs << "\" is no number of runs";
    const int cpu = lastAllowedCPU();
    for (int run = 1; run <= count && !HasFatalFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(count) + " on CPU " + std::to_string(cpu));
        runTheReadmesWalks(GetParam(), cpu);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadmeWalksOnABusyCPU, ::testing::ValuesIn(walkDevices),
    [](const auto& info) { return std::string(info.param.collection); });

INSTANTIATE_TEST_SUITE_P(Devices, ReadmeWalks, ::testing::ValuesIn(walkDevices),
    [](const auto& info) { return std::string(info.param.collection); });

// Every script of the tree the README names (scripts, servers, benchmarks)
// is a program a newcomer can start as the README shows it: a file with
// the run bit and a "#!" line.
TEST(ReadmeScripts, EveryScriptNamedIsAProgram)
{
    const std::string text = readme();
    const std::regex named(R"(\b((?:scripts|testing|bench|hosts/\w+)/[\w.-]+))");
    std::set<std::string> scripts;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), named); match != std::sregex_iterator(); ++match) {
        const std::string path = (*match)[1];
        const std::string extension = std::filesystem::path(path).extension().string();
        if ((extension.empty() || extension == ".py") && std::filesystem::is_regular_file(qv::testing::sourceDirectory() + "/" + path))
            scripts.insert(path);
    }
    EXPECT_GT(scripts.size(), 10u) << "the README names too few scripts to be read right";
    for (const std::string& script : scripts) {
        const std::string path = qv::testing::sourceDirectory() + "/" + script;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0) << script;
        EXPECT_TRUE(status.st_mode & S_IXUSR) << script << " has no run bit";
        std::ifstream file(path);
        std::string firstLine;
        std::getline(file, firstLine);
        EXPECT_EQ(firstLine.rfind("#!", 0), 0u) << script << " starts with no \"#!\" line: " << firstLine;
    }
}
