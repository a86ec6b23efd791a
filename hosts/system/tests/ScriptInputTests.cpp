// The scripts a person runs by hand, given what a person mistypes or what
// their disc holds: a name of the logs that leads to a FIFO, a folder, a
// loop or nowhere, a device no program can be, a folder that is a file, a
// port that is none or taken, a word no benchmark's name holds, an answer
// that is not as the host writes them. Each script says why in one line on
// its standard error and ends at once with a failing status, and every
// file of its user (a laid-out device root with its preferences, a folder
// of theirs) stays as it was: nothing made, written or replaced.
#include "FolderState.h"
#include "PreferenceFileFixtures.h"
#include "SystemTestSupport.h"

#include "testing/ChildProcess.h"
#include "testing/ObjectStore.h"
#include "testing/TemporaryDirectory.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

using namespace qv;
using namespace qv::systemtest;

namespace {

// A port another program listens on, for as long as the object lives.
class TakenPort {
public:
    TakenPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_socket, 1) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no port could be taken";
        m_port = ntohs(address.sin_port);
    }
    ~TakenPort()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;

    std::string number() const { return std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

// What the user has when a script starts: a device root this build laid
// out, its preference file holding a layout applied (which the
// demonstration would set back first), a folder of their own, and a port
// another of their programs listens on.
class UsersFiles {
public:
    UsersFiles() { preferencesWithALayoutApplied(device); }

    std::string root() const { return device.root.path().string(); }
    std::string inFolder(const std::string& name) const { return (folder.path() / name).string(); }
    std::string logs() const { return inFolder("logs"); }

    // Every entry of the root and the folder, and each file's bytes.
    std::set<std::string> state() const
    {
        std::set<std::string> lines = folderState(device.root.path());
        for (const std::string& line : folderState(folder.path()))
            lines.insert("folder " + line);
        return lines;
    }

    SimulatedDevice device { "iphone-4" };
    qv::testing::TemporaryDirectory folder;
    TakenPort takenPort;
};

using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct BadInput {
    const char* name;
    // Lays the bad input among the user's files; none when it is all in
    // the command.
    std::function<void(const UsersFiles&)> prepare;
    std::function<std::vector<std::string>(const UsersFiles&)> command;
    std::function<Environment(const UsersFiles&)> environment;
    int status;
    // What the script says on its standard error, line by line.
    std::function<std::string(const UsersFiles&)> said;
    std::string input {};
    // What it shows on its standard output; none means nothing began.
    std::function<std::string(const UsersFiles&)> shown {};
};

void PrintTo(const BadInput& bad, std::ostream* out)
{
    *out << bad.name;
}

std::string inSource(const std::string& path)
{
    return qv::testing::sourceDirectory() + "/" + path;
}

std::function<Environment(const UsersFiles&)> none()
{
    return [](const UsersFiles&) { return Environment {}; };
}

// scripts/demo.py as scripts/run-demo runs it: this build, the device
// root, and the user's folder of logs.
std::vector<std::string> demo(const UsersFiles& users)
{
    return { inSource("scripts/demo.py"), qv::testing::buildDirectory(), users.root(), users.logs() };
}

std::string logsRefused(const UsersFiles& users, const std::string& why)
{
    return "run-demo: LOGS \"" + users.logs() + "\" cannot take the programs' logs: " + why;
}

// Lays out the logs folder with an earlier run's logs, one of them
// replaced by what `make` leaves at its path.
std::function<void(const UsersFiles&)> logsWith(const std::string& log, const std::function<void(const std::filesystem::path&)>& make)
{
    return [log, make](const UsersFiles& users) {
        std::filesystem::create_directory(users.logs());
        for (const char* program : { "springboard", "quiltvane", "settings" })
            std::ofstream(users.logs() + "/" + program + ".log") << program << " of an earlier run\n";
        const std::filesystem::path path = users.logs() + "/" + log;
        std::filesystem::remove(path);
        make(path);
    };
}

// The device's preference file replaced by a FIFO, on a device the
// demonstration ran on before (its logs folder is there).
void preferencesFileAFifo(const UsersFiles& users)
{
    std::filesystem::create_directory(users.logs());
    const std::filesystem::path file = users.device.root.hostPath(sharedPreferencesPath);
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
}

std::string preferencesNoFile(const UsersFiles& users)
{
    return users.device.root.hostPath(sharedPreferencesPath).string() + " is a FIFO, not a file, which the system's programs neither read nor write";
}

const char* const unknownDevice = "QV_DEVICE \"iphone-99\" names no known device (iphone-3.5, iphone-4, iphone-4.7, iphone-5.5, ipad)";

std::vector<std::string> layoutServer(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { inSource("hosts/layoutserver/layout-server.py") };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// The benchmarks bench/run knows, in the order of their names.
std::string benchmarks()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(inSource("bench"))) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (entry.status().permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none
            && name != "run")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// What the SpringBoard host writes: a log line, a dump without the fields
// the host always writes, and an answer as it writes them.
const std::string hostLog = "SpringBoard: locked\n";
const std::string dumpWithoutFields
    = "{\"ok\":true,\"command\":\"dump\",\"dump\":{\"device\":\"iphone-4\",\"screen\":[0,0,320,568],\"springboard\":{\"pages\":[]}}}\n";
const std::string unlockAnswer = "{\"ok\":true,\"command\":\"unlock\"}\n";

// A script of the source, run as the user runs it.
std::function<std::vector<std::string>(const UsersFiles&)> script(const std::string& path, const std::vector<std::string>& arguments = {})
{
    return [path, arguments](const UsersFiles&) {
        std::vector<std::string> argv { inSource(path) };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    };
}

// A file of the user's notes at the name in their folder.
std::function<void(const UsersFiles&)> notesAt(const std::string& name)
{
    return [name](const UsersFiles& users) { std::ofstream(users.inFolder(name)) << "my notes"; };
}

// A folder of the user's own, no build: their notes and a ninja file of
// theirs that a build run in the folder would take for its own.
void usersWorkFolder(const UsersFiles& users)
{
    std::filesystem::create_directory(users.inFolder("work"));
    std::ofstream(users.inFolder("work/notes.txt")) << "my notes";
    std::ofstream(users.inFolder("work/build.ninja")) << "rule note\n  command = touch noted\nbuild noted: note\n";
}

// A build folder that CMake made for another source: the user's folder.
void buildOfAnotherSource(const UsersFiles& users)
{
    std::filesystem::create_directory(users.inFolder("other-build"));
    std::ofstream(users.inFolder("other-build/CMakeCache.txt")) << "CMAKE_HOME_DIRECTORY:INTERNAL=" << users.folder.string() << "\n";
}

// The CPUs this process may run on, and so the scripts it starts, as the
// kernel lists them ("4-5,7", where taskset writes "4,5,7").
std::string allowedCPUs()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Cpus_allowed_list:", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
    return "";
}

std::string storeRefused(const UsersFiles& users)
{
    return "FOLDER \"" + users.inFolder("store") + "\" holds files and is no store's (it has no \".object-store\"): the store lays itself "
           "out only in a new or empty folder, or in one it laid out before";
}

// What a script said, but the line saying it waited for the tests' own
// build folder: other test programs run scripts there at the same time.
std::string withoutAWaitForTheTestsBuild(const std::string& said)
{
    const std::string waited = "the build folder \"" + qv::testing::buildDirectory() + "\" is in use by another script that builds there; waiting";
    std::string kept;
    for (const std::string& line : qv::testing::outputLines(said))
        if (line.find(waited) == std::string::npos)
            kept += line + "\n";
    return kept;
}

class ScriptBadInput : public ::testing::TestWithParam<BadInput> { };

// What one argument of a benchmark program is a number of (or, for a
// time in seconds, what the time is), and its bounds: a count's from its
// least to its most, a time's above 0 and at most its most.
struct BenchmarkCount {
    const char* unit;
    unsigned long long least;
    unsigned long long most;
    bool seconds = false;
};

// A benchmark program of the build as bench/ runs it: its usage, the words
// it takes before its counts, its counts in order, and whether it takes as
// many counts as are given (the last repeated; up to 1000).
struct BenchmarkProgram {
    const char* name;
    const char* usage;
    std::vector<std::string> leading;
    std::vector<BenchmarkCount> counts;
    bool repeatsTheLast = false;

    std::vector<std::string> argv(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv { qv::testing::buildDirectory() + "/bin/" + name };
        argv.insert(argv.end(), leading.begin(), leading.end());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    std::string usageLine() const { return std::string("usage: ") + name + (*usage ? " " : "") + usage; }
    // The counts before `position`, each at its least.
    std::vector<std::string> leastCountsBefore(size_t position) const
    {
        std::vector<std::string> words;
        for (size_t before = 0; before < position; ++before)
            words.push_back(std::to_string(counts[before].least));
        return words;
    }
};

const std::vector<BenchmarkProgram> benchmarkPrograms {
    { "qv_http_gzip_benchmark", "[MiB]", {}, { { "MiB", 1, 4096 } } },
    { "qv_http_cookie_benchmark", "[cookies] [answers]", {}, { { "cookies", 1, 1000000 }, { "answers", 1, 1000 } } },
    { "qv_http_header_benchmark", "[fields] [rounds]", {}, { { "fields", 1, 1000000 }, { "rounds", 1, 1000 } } },
    { "qv_http_throttle_benchmark", "[MiB] [KiB/s]", {}, { { "MiB", 1, 65536 }, { "KiB per second", 1, 1048576 } } },
    { "qv_http_throttle_endings_benchmark", "[downloads] [MiB] [KiB/s] [time-out] [at a time]", {},
        { { "downloads", 1, 100000 }, { "MiB", 1, 65536 }, { "KiB per second", 1, 1048576 }, { "a time-out", 1, 3600, true },
            { "downloads at a time", 1, 256 } } },
    { "qv_http_transfer_benchmark", "[MiB] [count] [rounds]", {}, { { "MiB", 1, 65536 }, { "GETs", 1, 1000000 }, { "rounds", 1, 1000 } } },
    { "qv_preferences_contention_benchmark", "[SETS [WRITERS...]]", {}, { { "sets", 1, 100000 }, { "writers", 1, 1024 } }, true },
    { "qv_property_list_reading_benchmark", "", {}, {} },
    { "springboard-layout-pass", "[passes]", {}, { { "passes", 1, 1000000 } } },
    { "saved-tab-layout-reading", "FOLDER [rounds]", { "." }, { { "rounds", 1, 100000 } } },
};

const BenchmarkProgram& benchmarkProgram(const std::string& name)
{
    return *std::find_if(benchmarkPrograms.begin(), benchmarkPrograms.end(), [&](const BenchmarkProgram& program) { return program.name == name; });
}

// The row's name from words that may hold anything.
std::string rowName(const std::string& words)
{
    std::string name;
    for (char c : words)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// A benchmark program given arguments it refuses, and the line it says.
struct BenchmarkRefusal {
    std::string name;
    std::vector<std::string> argv;
    std::string said;
};

void PrintTo(const BenchmarkRefusal& refusal, std::ostream* out)
{
    *out << refusal.name;
}

BenchmarkRefusal benchmarkRefusal(const std::string& name, const BenchmarkProgram& program, const std::vector<std::string>& arguments,
    const std::string& said)
{
    return { rowName(std::string(program.name) + "_" + name), program.argv(arguments), said };
}

std::string notACount(const BenchmarkProgram& program, const BenchmarkCount& count, const std::string& word)
{
    const std::string what = count.seconds
        ? std::string(count.unit) + " in seconds above 0 and at most " + std::to_string(count.most)
        : std::string("a number of ") + count.unit + " from " + std::to_string(count.least) + " to " + std::to_string(count.most);
    return std::string(program.name) + ": \"" + word + "\" is not " + what + " (" + program.usageLine() + ")";
}

// Every count of every benchmark program given a word, and one more word
// than it takes; the first count given every form a number can be mistyped
// in; the throttle endings' time-out given every form a number of seconds
// can be mistyped in. Each is refused in one line with status 2 before the
// benchmark does anything: read as atoi reads it, "abc" was 0.
std::vector<BenchmarkRefusal> benchmarkArgumentRefusals()
{
    std::vector<BenchmarkRefusal> rows;
    for (const BenchmarkProgram& program : benchmarkPrograms) {
        for (size_t position = 0; position < program.counts.size(); ++position) {
            std::vector<std::string> arguments = program.leastCountsBefore(position);
            arguments.push_back("abc");
            rows.push_back(benchmarkRefusal("count" + std::to_string(position + 1) + "_abc", program, arguments,
                notACount(program, program.counts[position], "abc")));
        }
        if (!program.repeatsTheLast) {
            std::vector<std::string> arguments = program.leastCountsBefore(program.counts.size());
            arguments.push_back("1");
            rows.push_back(benchmarkRefusal("one_argument_too_many", program, arguments, program.usageLine()));
        }
    }
    const BenchmarkProgram& gzip = benchmarkProgram("qv_http_gzip_benchmark");
    const std::pair<const char*, std::string> mistypedCounts[] = { { "negative", "-5" }, { "zero", "0" }, { "one_beyond_the_most", "4097" },
        { "beyond_any_number_of_its_type", "99999999999999999999" }, { "with_a_letter_after", "12x" }, { "empty", "" }, { "with_a_sign", "+5" },
        { "with_a_space_before", " 5" }, { "hexadecimal", "0x10" }, { "with_decimals", "1.5" } };
    for (const auto& [name, word] : mistypedCounts)
        rows.push_back(benchmarkRefusal(name, gzip, { word }, notACount(gzip, gzip.counts.front(), word)));
    const BenchmarkProgram& endings = benchmarkProgram("qv_http_throttle_endings_benchmark");
    const std::pair<const char*, std::string> mistypedSeconds[] = { { "time_out_zero", "0" }, { "time_out_negative", "-1" },
        { "time_out_not_a_number", "nan" }, { "time_out_infinite", "inf" }, { "time_out_with_letters_after", "2.5s" },
        { "time_out_beyond_the_most", "3600.5" }, { "time_out_empty", "" } };
    for (const auto& [name, word] : mistypedSeconds) {
        std::vector<std::string> arguments = endings.leastCountsBefore(3);
        arguments.push_back(word);
        rows.push_back(benchmarkRefusal(name, endings, arguments, notACount(endings, endings.counts[3], word)));
    }
    const BenchmarkProgram& reading = benchmarkProgram("saved-tab-layout-reading");
    rows.push_back({ "saved_tab_layout_reading_without_its_folder", { reading.argv({}).front() }, reading.usageLine() });
    return rows;
}

class BenchmarkArguments : public ::testing::TestWithParam<BenchmarkRefusal> { };

} // namespace

TEST_P(ScriptBadInput, SaysWhyInOneLineAndLeavesTheUsersFilesAsTheyWere)
{
    const BadInput& bad = GetParam();
    const UsersFiles users;
    if (bad.prepare)
        bad.prepare(users);
    const std::set<std::string> before = users.state();
    std::vector<std::unique_ptr<qv::testing::ScopedEnvironment>> environment;
    for (const auto& [name, value] : bad.environment(users))
        environment.push_back(std::make_unique<qv::testing::ScopedEnvironment>(name, value));

    const qv::testing::ProcessResult run = qv::testing::runProcess(bad.command(users), bad.input, qv::testing::programStartTimeLimit);
    ASSERT_FALSE(run.timedOut) << "it hung: " << run.output << run.errors;
    EXPECT_EQ(run.exitCode, bad.status) << run.output << run.errors;
    EXPECT_EQ(withoutAWaitForTheTestsBuild(run.errors), bad.said(users) + "\n");
    EXPECT_EQ(run.output, bad.shown ? bad.shown(users) : "");
    EXPECT_EQ(changes(before, users.state()), "") << "the user's files changed";
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptBadInput,
    ::testing::Values(
        // Opened for writing, a FIFO waits for a reader that never comes.
        BadInput { "DemoWithALogThatIsAFifo",
            logsWith("springboard.log", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }), demo, none(), 1,
            [](const UsersFiles& users) { return logsRefused(users, "springboard.log is a FIFO, not a file"); } },
        BadInput { "DemoWithALogThatIsAFolder",
            logsWith("quiltvane.log", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }), demo, none(), 1,
            [](const UsersFiles& users) { return logsRefused(users, "quiltvane.log is a folder, not a file"); } },
        BadInput { "DemoWithALogThatIsALinkToItself",
            logsWith("settings.log", [](const std::filesystem::path& path) { std::filesystem::create_symlink(path.filename(), path); }), demo, none(),
            1, [](const UsersFiles& users) { return logsRefused(users, "settings.log: Too many levels of symbolic links"); } },
        BadInput { "DemoWithALogThatLeadsIntoNoFolder",
            logsWith("springboard.log", [](const std::filesystem::path& path) { std::filesystem::create_symlink("../gone/springboard.log", path); }),
            demo, none(), 1,
            [](const UsersFiles& users) {
                return logsRefused(users, "springboard.log leads to " + users.inFolder("gone/springboard.log") + ", which cannot be made: No such file or directory");
            } },
        // Opened for reading, a FIFO waits for a writer: the system's
        // programs read no preference file that is no file.
        BadInput { "DemoOnAPreferenceFileThatIsAFifo", preferencesFileAFifo, demo, none(), 1,
            [](const UsersFiles& users) { return "run-demo: " + preferencesNoFile(users); } },
        BadInput { "LayoutServerHostOnAPreferenceFileThatIsAFifo", preferencesFileAFifo,
            [](const UsersFiles&) { return std::vector<std::string> { inSource("scripts/layout-server-host"), "127.0.0.1:8080" }; },
            [](const UsersFiles& users) { return Environment { { "QV_ROOT", users.root() } }; }, 1,
            [](const UsersFiles& users) { return "layout-server-host: " + preferencesNoFile(users) + "; nothing is written"; } },
        BadInput { "DemoOnAnUnknownDevice", {}, demo,
            [](const UsersFiles&) { return Environment { { "QV_DEVICE", "iphone-99" } }; }, 1,
            [](const UsersFiles&) { return std::string("run-demo: ") + unknownDevice; } },
        // Asked before the root is laid out; the build's own progress comes
        // first.
        BadInput { "RunSpringBoardOnAnUnknownDevice",
            [](const UsersFiles& users) { std::filesystem::create_directory(users.inFolder("new-root")); },
            [](const UsersFiles&) { return std::vector<std::string> { inSource("scripts/run-springboard"), "dump" }; },
            [](const UsersFiles& users) {
                return Environment { { "QV_DEVICE", "iphone-99" }, { "QV_ROOT", users.inFolder("new-root") },
                    { "QV_RELEASE_BUILD", qv::testing::buildDirectory() } };
            },
            2,
            [](const UsersFiles&) {
                return "run-springboard: building the SpringBoard host in " + qv::testing::buildDirectory() + "\nrun-springboard: " + unknownDevice;
            } },
        BadInput { "RunSpringBoardWithJobsThatAreNoNumber", {},
            [](const UsersFiles&) { return std::vector<std::string> { inSource("scripts/run-springboard"), "dump" }; },
            [](const UsersFiles& users) {
                return Environment { { "QV_JOBS", "all" }, { "QV_ROOT", users.root() }, { "QV_RELEASE_BUILD", qv::testing::buildDirectory() } };
            },
            2, [](const UsersFiles&) { return std::string("run-springboard: QV_JOBS \"all\" is not a number of jobs from 1 to 9999"); } },
        BadInput { "DeviceRootGivenTwoFolders", {},
            [](const UsersFiles& users) { return std::vector<std::string> { inSource("scripts/device-root"), users.root(), users.inFolder("other") }; },
            [](const UsersFiles&) { return Environment { { "QV_TEST_BUILD", qv::testing::buildDirectory() } }; }, 2,
            [](const UsersFiles&) { return std::string("usage: device-root [root-folder]"); } },
        // Each variable a script builds with is looked at before anything
        // is installed or built: cmake's own words came after a
        // configuration made in the user's folder, or a ninja file of
        // theirs was run.
        BadInput { "TestUnderTheThreadSanitizerWithJobsThatAreNoNumber", {}, script("scripts/test-tsan"),
            [](const UsersFiles& users) { return Environment { { "QV_TSAN_JOBS", "all" }, { "QV_TSAN_BUILD", users.inFolder("tsan") } }; }, 2,
            [](const UsersFiles&) { return std::string("test-tsan: QV_TSAN_JOBS \"all\" is not a number of jobs from 1 to 9999"); } },
        BadInput { "TestUnderTheThreadSanitizerInTheBuildOfAnotherSource", buildOfAnotherSource, script("scripts/test-tsan"),
            [](const UsersFiles& users) { return Environment { { "QV_TSAN_BUILD", users.inFolder("other-build") } }; }, 2,
            [](const UsersFiles& users) {
                return "test-tsan: QV_TSAN_BUILD \"" + users.inFolder("other-build") + "\" is the build of another source folder ("
                    + users.folder.string() + "), not of " + qv::testing::sourceDirectory();
            } },
        BadInput { "TestInABuildFolderThatIsAFile", notesAt("build"), script("scripts/test"),
            [](const UsersFiles& users) { return Environment { { "QV_TEST_BUILD", users.inFolder("build") } }; }, 2,
            [](const UsersFiles& users) { return "test: QV_TEST_BUILD \"" + users.inFolder("build") + "\" is not a folder"; } },
        BadInput { "DeviceRootWithABuildFolderOfTheUsersFiles", usersWorkFolder, script("scripts/device-root", { "root" }),
            [](const UsersFiles& users) { return Environment { { "QV_TEST_BUILD", users.inFolder("work") } }; }, 2,
            [](const UsersFiles& users) {
                return "device-root: QV_TEST_BUILD \"" + users.inFolder("work") + "\" holds files of its own and is no build: the build's files would go among them";
            } },
        BadInput { "RunDemoWithABuildFolderThatCannotBeMade", notesAt("notes"), script("scripts/run-demo"),
            [](const UsersFiles& users) {
                return Environment { { "QV_RELEASE_BUILD", users.inFolder("notes/release") }, { "QV_ROOT", users.root() } };
            },
            2,
            [](const UsersFiles& users) {
                return "run-demo: QV_RELEASE_BUILD \"" + users.inFolder("notes/release") + "\" cannot be made: \"" + users.inFolder("notes")
                    + "\" is not a folder";
            } },
        BadInput { "RunDemoOnARootThatIsAFile", notesAt("root"), script("scripts/run-demo"),
            [](const UsersFiles& users) {
                return Environment { { "QV_ROOT", users.inFolder("root") }, { "QV_RELEASE_BUILD", qv::testing::buildDirectory() } };
            },
            2, [](const UsersFiles& users) { return "run-demo: QV_ROOT \"" + users.inFolder("root") + "\" is not a folder"; } },
        BadInput { "RunDemoGivenADevice", {}, script("scripts/run-demo", { "ipad" }),
            [](const UsersFiles& users) { return Environment { { "QV_ROOT", users.root() }, { "QV_RELEASE_BUILD", qv::testing::buildDirectory() } }; },
            2, [](const UsersFiles&) { return std::string("usage: [QV_DEVICE=<device>] [QV_ROOT=<device root>] run-demo"); } },
        BadInput { "DeviceRootOnThisMachinesRoot", {}, script("scripts/device-root", { "/" }),
            [](const UsersFiles&) { return Environment { { "QV_TEST_BUILD", qv::testing::buildDirectory() } }; }, 2,
            [](const UsersFiles&) { return std::string("device-root: the root folder \"/\" is this machine's own root"); } },
        // An unset variable in `scripts/device-root "$ROOT"` laid out the
        // build's own root instead.
        BadInput { "DeviceRootGivenAnEmptyFolderName", {}, script("scripts/device-root", { "" }),
            [](const UsersFiles&) { return Environment { { "QV_TEST_BUILD", qv::testing::buildDirectory() } }; }, 2,
            [](const UsersFiles&) { return std::string("usage: device-root [root-folder]"); } },
        BadInput { "BenchmarkOnCPUsThatAreNone", {}, script("bench/http-transfers"),
            [](const UsersFiles& users) { return Environment { { "QV_BENCH_CPUS", "99999" }, { "QV_BENCH_BUILD", users.inFolder("release") } }; }, 2,
            [](const UsersFiles&) {
                return "http-transfers: QV_BENCH_CPUS \"99999\" is no list of the CPUs this machine lets it use (" + allowedCPUs()
                    + ", as taskset -c takes them) nor \"all\"";
            } },
        BadInput { "GridDragOfMovesThatAreNoNumber", {}, script("bench/editor-grid-drag", { "many" }),
            [](const UsersFiles& users) { return Environment { { "QV_BENCH_BUILD", users.inFolder("release") } }; }, 2,
            [](const UsersFiles&) { return std::string("editor-grid-drag: the moves \"many\" are not a number from 1 to 999999 (bench/editor-grid-drag [moves])"); } },
        BadInput { "LayoutServerOnAFolderThatIsAFile",
            [](const UsersFiles& users) { std::ofstream(users.inFolder("layouts")) << "my notes"; },
            [](const UsersFiles& users) { return layoutServer({ users.inFolder("layouts"), "--port", "0" }); }, none(), 2,
            [](const UsersFiles& users) { return "layout-server: FOLDER \"" + users.inFolder("layouts") + "\" is not a folder"; } },
        // Refused before the folder is made.
        BadInput { "LayoutServerOnAPortBeyondTheLast", {},
            [](const UsersFiles& users) { return layoutServer({ users.inFolder("layouts"), "--port", "70000" }); }, none(), 2,
            [](const UsersFiles&) {
                return std::string("layout-server: argument --port: \"70000\" is not a port from 0 to 65535 (layout-server.py --help says more)");
            } },
        BadInput { "LayoutServerOnAPortThatIsNoNumber", {},
            [](const UsersFiles& users) { return layoutServer({ users.inFolder("layouts"), "--port", "http" }); }, none(), 2,
            [](const UsersFiles&) {
                return std::string("layout-server: argument --port: \"http\" is not a port from 0 to 65535 (layout-server.py --help says more)");
            } },
        BadInput { "LayoutServerOnATakenPort", {},
            [](const UsersFiles& users) { return layoutServer({ users.inFolder("layouts"), "--port", users.takenPort.number() }); }, none(), 1,
            [](const UsersFiles& users) { return "layout-server: cannot listen on 127.0.0.1 port " + users.takenPort.number() + ": Address already in use"; } },
        // An address of the documentation's, which no interface has.
        BadInput { "LayoutServerOnAnAddressNotHere", {},
            [](const UsersFiles& users) { return layoutServer({ users.inFolder("layouts"), "--host", "192.0.2.1", "--port", "0" }); }, none(), 1,
            [](const UsersFiles&) { return std::string("layout-server: cannot listen on 192.0.2.1 port 0: Cannot assign requested address"); } },
        // Listening on every address is asked for by name.
        BadInput { "LayoutServerOnAnEmptyHost", {},
            [](const UsersFiles& users) { return layoutServer({ users.inFolder("layouts"), "--host", "", "--port", "0" }); }, none(), 2,
            [](const UsersFiles&) {
                return std::string("layout-server: argument --host: \"\" is no address to listen on (0.0.0.0 for every one) (layout-server.py --help says more)");
            } },
        BadInput { "BenchmarksOfAWordNoNameHolds", {},
            [](const UsersFiles&) { return std::vector<std::string> { inSource("bench/run"), "http", "layot" }; },
            // The names in the order of the C locale's, as this test sorts them.
            [](const UsersFiles&) { return Environment { { "LC_ALL", "C" } }; }, 2,
            [](const UsersFiles&) {
                return "bench/run: no benchmark's name holds every word of \"http layot\"; the benchmarks are: " + benchmarks();
            } },
        // Shown as it came, between the lines around it.
        BadInput { "SpringBoardAnswersWithADumpNotAsTheHostWritesThem", {},
            [](const UsersFiles&) { return std::vector<std::string> { qv::testing::pythonInterpreter(), inSource("scripts/springboard-answers.py") }; },
            none(), 1,
            [](const UsersFiles&) {
                return std::string("springboard-answers: the answer to \"dump\" is not as the host writes them (KeyError: 'orientation'); it is "
                                   "shown as it came");
            },
            hostLog + dumpWithoutFields + unlockAnswer, [](const UsersFiles&) { return hostLog + dumpWithoutFields + "> unlock: ok\n"; } },
        BadInput { "NTLMServerWithoutItsKind", {},
            [](const UsersFiles&) { return std::vector<std::string> { inSource("testing/ntlm-server.py") }; }, none(), 2,
            [](const UsersFiles&) { return std::string("usage: ntlm-server.py server [CERT KEY] | proxy"); } },
        BadInput { "NTLMServerWithACertificateThatIsNotThere", {},
            [](const UsersFiles& users) {
                return std::vector<std::string> { inSource("testing/ntlm-server.py"), "server", users.inFolder("server.pem"), users.inFolder("server.key") };
            },
            none(), 1,
            [](const UsersFiles& users) {
                return "ntlm-server: the certificate " + users.inFolder("server.pem") + " and key " + users.inFolder("server.key")
                    + " cannot be used: No such file or directory";
            } },
        BadInput { "ObjectStoreOnAFolderThatIsAFile", [](const UsersFiles& users) { std::ofstream(users.inFolder("store")) << "my notes"; },
            [](const UsersFiles& users) { return std::vector<std::string> { inSource("testing/object-store.py"), users.inFolder("store") }; }, none(),
            1, [](const UsersFiles& users) { return "object-store: FOLDER \"" + users.inFolder("store") + "\" is not a folder"; }, "",
            // Its supervisor reads why on the standard output.
            [](const UsersFiles& users) { return "FAILED FOLDER \"" + users.inFolder("store") + "\" is not a folder\n"; } },
        // Its files would go over the user's of the same names.
        BadInput { "ObjectStoreInAFolderOfOtherFiles",
            [](const UsersFiles& users) {
                std::filesystem::create_directory(users.inFolder("store"));
                std::ofstream(users.inFolder("store/swift.conf")) << "[swift-hash]\nswift_hash_path_suffix = mine\n";
            },
            [](const UsersFiles& users) { return std::vector<std::string> { inSource("testing/object-store.py"), users.inFolder("store") }; }, none(),
            1, [](const UsersFiles& users) { return "object-store: " + storeRefused(users); }, "",
            [](const UsersFiles& users) { return "FAILED " + storeRefused(users) + "\n"; } }),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is begun: no line on the standard output, and the status of a
// mistake.
TEST_P(BenchmarkArguments, AreRefusedInOneLineBeforeAnythingIsDone)
{
    const BenchmarkRefusal& refusal = GetParam();
    const qv::testing::ProcessResult run = qv::testing::runProcess(refusal.argv, {}, qv::testing::programStartTimeLimit);
    ASSERT_FALSE(run.timedOut) << "it ran: " << run.output << run.errors;
    EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
    EXPECT_EQ(run.errors, refusal.said + "\n");
    EXPECT_EQ(run.output, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, BenchmarkArguments, ::testing::ValuesIn(benchmarkArgumentRefusals()),
    [](const auto& info) { return info.param.name; });

// The layout server's fixture mode takes a command only when it can carry
// it out; any other is answered "UNKNOWN" and changes nothing, rather than
// failing every answer after it (a wait no thread can sleep) or sending
// an answer no client can read (a status of no three digits, or one that
// is not final).
TEST(LayoutServerFixture, AnswersUnknownToACommandItCannotCarryOut)
{
    const qv::testing::TemporaryDirectory folder;
    const std::vector<std::string> refused { "delay 1e300", "delay 86401", "delay 1e300 DownloadManager.asp", "fetch 0 00", "fetch 99999 00",
        "fetch 101 00", "fetch \xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x90 00", "count 600 00", "upload 199 00", "upload 500 0g", "garbage on",
        "normal please" };
    const std::vector<std::string> taken { "delay 86400", "fetch 599 00", "count 200 616263", "upload 500", "normal" };
    std::string input;
    std::vector<std::string> answers;
    for (const std::string& command : refused) {
        input += command + "\n";
        answers.push_back("UNKNOWN " + command);
    }
    for (const std::string& command : taken) {
        input += command + "\n";
        answers.push_back("OK " + command);
    }

    const qv::testing::ProcessResult run = qv::testing::runProcess(layoutServer({ (folder.path() / "layouts").string(), "--port", "0", "--fixture" }),
        input, qv::testing::programStartTimeLimit);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    std::vector<std::string> lines = qv::testing::outputLines(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("PORT ", 0), 0u) << lines.front();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), answers);
}

// The layout server listens on an IPv6 address as layout-server-host
// offers it to the application ("[::1]:8080"), bare or in brackets, and
// answers there.
TEST(LayoutServerListening, ListensOnAnIPv6Address)
{
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback {};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    const bool ipv6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
    if (probe >= 0)
        ::close(probe);
    if (!ipv6)
        GTEST_SKIP() << "this machine has no IPv6 loopback";
    for (const char* host : { "::1", "[::1]" }) {
        SCOPED_TRACE(host);
        const qv::testing::TemporaryDirectory folder;
        qv::testing::ChildProcess server(layoutServer({ (folder.path() / "layouts").string(), "--host", host, "--port", "0", "--fixture" }));
        const std::optional<std::string> listening = server.readLine(qv::testing::programStartTimeLimit);
        ASSERT_TRUE(listening && listening->rfind("PORT ", 0) == 0) << listening.value_or("(its end)");
        const std::string port = listening->substr(5);
        // What a client on ::1 is answered: the status line, and the
        // request the server saw.
        const qv::testing::ProcessResult client = qv::testing::runPython(
            "import socket, sys\n"
            "with socket.create_connection(('::1', int(sys.argv[1])), timeout=30) as connection:\n"
            "    connection.sendall(b'GET /Apps/Quiltvane/Layouts/iPhone4Inch/DownloadCounter.asp HTTP/1.1\\r\\nHost: [::1]\\r\\n\\r\\n')\n"
            "    print(connection.makefile('rb').readline().decode().split(' ')[0])\n",
            { port });
        EXPECT_EQ(client.output, "HTTP/1.1\n") << client.errors;
        const std::optional<std::string> request = server.readLine(qv::testing::programStartTimeLimit);
        EXPECT_TRUE(request && request->rfind("REQUEST ", 0) == 0) << request.value_or("(its end)");
        EXPECT_EQ(server.finish(), 0);
    }
}

// A second store on the folder of a running one is refused with the
// reason, before it writes anything there; the first answers on.
TEST(ObjectStoreFolder, ASecondStoreOnARunningStoresFolderIsRefused)
{
    qv::testing::ObjectStore store;
    ASSERT_TRUE(store.isRunning()) << store.logs();
    auto configuration = [&] {
        std::string text;
        for (const char* file : { ".object-store", "swift.conf", "proxy-server.conf", "account-server.conf" })
            text += std::string(file) + ": " + fileBytes(store.folder() / file) + "\n";
        return text;
    };
    const std::string before = configuration();

    const qv::testing::ProcessResult second
        = qv::testing::runProcess({ inSource("testing/object-store.py"), store.folder().string() }, "", qv::testing::programStartTimeLimit);
    const std::string refused = "FOLDER \"" + store.folder().string()
        + "\" is the folder of a running store: a second would lay it out anew under the first and stop it with its own";
    EXPECT_EQ(second.exitCode, 1) << second.output << second.errors;
    EXPECT_EQ(second.errors, "object-store: " + refused + "\n");
    EXPECT_EQ(second.output, "FAILED " + refused + "\n");
    EXPECT_EQ(configuration(), before) << "the store's files were written";
    const qv::testing::ProcessResult health = qv::testing::runPython(
        "import sys, urllib.request\n"
        "print(urllib.request.build_opener(urllib.request.ProxyHandler({})).open(sys.argv[1], timeout=30).status)\n",
        { store.url("/healthcheck") });
    EXPECT_EQ(health.output, "200\n") << health.errors << store.logs();
}
