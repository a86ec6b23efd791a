// The build folders of the scripts that build (scripts/test, test-tsan,
// device-root, run-demo, run-springboard and the benchmarks), in each state
// a folder can be in when one starts: new, empty, what a configure left
// when Ctrl-C stopped it or it failed, configured as the script's kind of
// build or as another, the user's own files, another source's build, a
// file. A script goes on in a build of this source (and a benchmark or
// the tests only in one of their own kind, or of no kind that their
// options make one, which they configure again with their options), and
// refuses anything else with status 2 and one line, before anything is
// built: the folder stays byte for byte. Then the folder as the scripts
// share it: each holds it while it builds (run-demo for its whole run), a
// second waiting; and a disc that fills as a script configures. The
// scripts run in a stub source (StubSource.h), so each road is walked to
// its end in a moment.
#include "FolderState.h"
#include "StubSource.h"

#include "testing/ChildProcess.h"
#include "testing/ScopedEnvironment.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <thread>

using namespace qv;
using namespace qv::systemtest;

namespace {

namespace fs = std::filesystem;

struct Road {
    const char* script;      // from the source's top
    const char* variable;    // that names its build folder
    const char* kind;        // the build it configures
    bool takesAnyKind;       // builds in a configured build as it is
    int end;                 // its status at its end in the stub build
    const char* endSays;     // what it shows there
    std::vector<std::string> arguments {};

    std::string name() const { return fs::path(script).filename().string(); }
};

// CTest finds no test in the stub build; each other script's road ends at
// the first program of the stub build it runs.
const char* const ranOnCPUs = " ran on CPUs ";
const Road testRoad { "scripts/test", "QV_TEST_BUILD", "test", false, 0, "No tests were found" };
const Road tsanRoad { "scripts/test-tsan", "QV_TSAN_BUILD", "tsan", false, 0, "No tests were found" };
const Road deviceRootRoad { "scripts/device-root", "QV_TEST_BUILD", "test", true, stubProgramStatus, ranOnCPUs };
const Road demoRoad { "scripts/run-demo", "QV_RELEASE_BUILD", "release", true, stubProgramStatus, ranOnCPUs };
const Road springBoardRoad { "scripts/run-springboard", "QV_RELEASE_BUILD", "release", true, stubProgramStatus, ranOnCPUs, { "dump" } };
const Road transfersRoad { "bench/http-transfers", "QV_BENCH_BUILD", "release", false, stubProgramStatus, ranOnCPUs };
// The drag's own Python ends with 1 when a program it runs fails, and
// keeps the program's words to itself.
const Road gridDragRoad { "bench/editor-grid-drag", "QV_BENCH_BUILD", "release", false, 1, "bin/qv-install-root" };
const Road savedTabRoad { "bench/saved-tab-appearance", "QV_BENCH_BUILD", "release", false, 1, "bin/qv-install-root" };

// The words as a test's name: letters, digits and "_".
std::string asTestName(std::string words)
{
    for (char& c : words)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return words;
}

Road benchmark(const char* script)
{
    return { script, "QV_BENCH_BUILD", "release", false, stubProgramStatus, ranOnCPUs };
}

// Every road: each walked to its end in the states a script goes on in.
const std::vector<Road> walkedRoads { testRoad, tsanRoad, deviceRootRoad, demoRoad, springBoardRoad, transfersRoad, gridDragRoad };
// And the benchmarks that share the http-transfers' or the drag's build
// step.
const std::vector<Road> everyRoad { testRoad, tsanRoad, deviceRootRoad, demoRoad, springBoardRoad, transfersRoad, gridDragRoad,
    benchmark("bench/http-cookies"), benchmark("bench/http-gzip"), benchmark("bench/http-headers"), benchmark("bench/http-throttle"),
    benchmark("bench/http-throttle-endings"), benchmark("bench/preferences-contention"), benchmark("bench/property-list-reading"),
    benchmark("bench/springboard-layout-pass"), savedTabRoad };

std::string otherKind(const Road& road)
{
    return std::string(road.kind) == "release" ? "test" : std::string(road.kind) == "test" ? "tsan" : "test";
}

std::string kindName(const std::string& kind)
{
    if (kind == "release")
        return "a release build";
    if (kind == "test")
        return "a test build (with the address and undefined-behaviour sanitizers)";
    return "a thread-sanitizer build";
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// What a configure of the stub left when Ctrl-C stopped it before it wrote
// its cache: as CMake 3.25 leaves them, at once (before it found its
// tools) and in its third second (among the source's folders).
void stoppedAtOnce(const fs::path& build)
{
    fs::create_directories(build / "CMakeFiles/pkgRedirects");
}

void stoppedAmongTheFolders(const fs::path& build)
{
    writeFile(build / "CMakeFiles/3.25.1/CMakeSystem.cmake", "set(CMAKE_HOST_SYSTEM \"Linux\")\n");
    fs::create_directories(build / "CMakeFiles/3.25.1/CompilerIdC");
    fs::create_directories(build / "CMakeFiles/CMakeScratch");
    fs::create_directories(build / "CMakeFiles/pkgRedirects");
    writeFile(build / "CMakeFiles/CMakeOutput.log", "The system is: Linux\n");
    fs::create_directories(build / "bench/CMakeFiles");
    writeFile(build / "bench/qv_bench_tests[1]_include.cmake", "if(EXISTS \"x\")\nendif()\n");
}

struct FolderCase {
    const char* name;
    std::function<void(const StubSource&, const Road&, const fs::path&)> make;
    // Why the script refuses the folder; empty when it goes on.
    std::function<std::string(const Road&, const fs::path&)> refusal;
    // The kind of build the folder is when the script went on.
    std::function<std::string(const Road&)> kindAfter;
    // Whether the folder is a build of another kind than the script's
    // (configured, or failed after its cache was written), which the rows
    // that refuse it share.
    std::optional<bool> anotherKindFailed {};
};

std::string itsOwnKind(const Road& road)
{
    return road.kind;
}

std::string goesOn(const Road&, const fs::path&)
{
    return "";
}

std::string holdsFilesOfItsOwn(const Road&, const fs::path&)
{
    return "holds files of its own and is no build: the build's files would go among them";
}

// A build of another kind: a script that builds in it as it is goes on
// and leaves it that kind (configuring it again as it was when its
// configure failed); one that configures it as its own kind refuses it.
// The thread-sanitizer build's options set all three settings, so that a
// build configured with them would be one, and the other lost; any
// other's would be a mix of both.
std::string anotherKindRefused(const Road& road, const fs::path&)
{
    if (road.takesAnyKind)
        return "";
    return "is " + kindName(otherKind(road)) + ", not " + kindName(road.kind) + ": configured again as one, "
        + (std::string(road.kind) == "tsan" ? "the build it is would be lost" : "it would be neither");
}

// Builds of no kind, as their settings are recorded: one that a script's
// options make its own kind (a test build that an older benchmark
// configured as a release build, keeping its sanitizers; a plain debug
// build for a benchmark), and one that they leave a mix (the thread
// sanitizer's over a release build for the tests; the sanitizers over a
// release build for a benchmark; for the thread sanitizer's, whose options
// set every setting, none).
std::vector<std::string> mixItsOptionsMakeWhole(const Road& road)
{
    if (std::string(road.kind) == "release")
        return { "-DCMAKE_BUILD_TYPE=Debug" };
    return { "-DCMAKE_BUILD_TYPE=Release", "-DQV_SANITIZE=ON" };
}

std::vector<std::string> mixItsOptionsLeave(const Road& road)
{
    if (std::string(road.kind) == "test")
        return { "-DCMAKE_BUILD_TYPE=Release", "-DQV_THREAD_SANITIZE=ON" };
    return { "-DCMAKE_BUILD_TYPE=Release", "-DQV_SANITIZE=ON" };
}

std::string noKind(const Road& road)
{
    return road.takesAnyKind ? "other" : road.kind;
}

std::string mixRefused(const Road& road, const fs::path&)
{
    if (road.takesAnyKind || std::string(road.kind) == "tsan")
        return "";
    const std::string settings = std::string(road.kind) == "test" ? "QV_SANITIZE OFF, QV_THREAD_SANITIZE ON" : "QV_SANITIZE ON, QV_THREAD_SANITIZE OFF";
    return "is a build of CMAKE_BUILD_TYPE \"Release\", " + settings + ", not " + kindName(road.kind) + ": configured again as one, it would be neither";
}

std::string keepsAnotherKind(const Road& road)
{
    return road.takesAnyKind ? otherKind(road) : road.kind;
}

void PrintTo(const FolderCase& folder, std::ostream* out)
{
    *out << folder.name;
}

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.script;
}

// The states a script goes on in: it configures what needs it and builds.
const std::vector<FolderCase> goingOnStates {
    { "New", [](const StubSource&, const Road&, const fs::path&) {}, goesOn, itsOwnKind },
    { "Empty", [](const StubSource&, const Road&, const fs::path& build) { fs::create_directory(build); }, goesOn, itsOwnKind },
    { "ConfigureStoppedAtOnce", [](const StubSource&, const Road&, const fs::path& build) { stoppedAtOnce(build); }, goesOn, itsOwnKind },
    { "ConfigureStoppedAmongTheFolders", [](const StubSource&, const Road&, const fs::path& build) { stoppedAmongTheFolders(build); }, goesOn,
        itsOwnKind },
    { "ConfigureFailedAfterItsCache", [](const StubSource& source, const Road& road, const fs::path& build) { source.configure(build, road.kind, true); },
        goesOn, itsOwnKind },
    { "ConfiguredAsItsKind", [](const StubSource& source, const Road& road, const fs::path& build) { source.configure(build, road.kind); }, goesOn,
        itsOwnKind },
    { "ConfiguredAsNoKindThatItsOptionsMakeItsKind",
        [](const StubSource& source, const Road& road, const fs::path& build) { source.configureWith(build, mixItsOptionsMakeWhole(road)); }, goesOn,
        noKind },
};

// The states some or all scripts refuse.
const std::vector<FolderCase> refusedStates {
    { "ConfiguredAsAnotherKind",
        [](const StubSource& source, const Road& road, const fs::path& build) { source.configure(build, otherKind(road)); }, anotherKindRefused,
        keepsAnotherKind, false },
    { "ConfigureOfAnotherKindFailedAfterItsCache",
        [](const StubSource& source, const Road& road, const fs::path& build) { source.configure(build, otherKind(road), true); },
        anotherKindRefused, keepsAnotherKind, true },
    { "ConfiguredAsNoKindThatItsOptionsLeaveNoKind",
        [](const StubSource& source, const Road& road, const fs::path& build) { source.configureWith(build, mixItsOptionsLeave(road)); }, mixRefused,
        noKind },
    { "TheUsersFiles", [](const StubSource&, const Road&, const fs::path& build) { writeFile(build / "notes.txt", "my notes"); },
        holdsFilesOfItsOwn, itsOwnKind },
    { "TheUsersFilesInAFolderNamedCMakeFiles",
        [](const StubSource&, const Road&, const fs::path& build) { writeFile(build / "CMakeFiles/notes.txt", "my notes"); }, holdsFilesOfItsOwn,
        itsOwnKind },
    { "AConfiguresLeftoversAndAFileOfTheUsers",
        [](const StubSource&, const Road&, const fs::path& build) {
            stoppedAmongTheFolders(build);
            writeFile(build / "notes.txt", "my notes");
        },
        holdsFilesOfItsOwn, itsOwnKind },
    { "AConfiguresLeftoversAndAFolderOfTheUsers",
        [](const StubSource&, const Road&, const fs::path& build) {
            stoppedAtOnce(build);
            writeFile(build / "photos/CMakeFiles/cat.cmake", "my cat");
        },
        holdsFilesOfItsOwn, itsOwnKind },
    { "TheBuildOfAnotherSource",
        [](const StubSource&, const Road&, const fs::path& build) { writeFile(build / "CMakeCache.txt", "CMAKE_HOME_DIRECTORY:INTERNAL=/elsewhere\n"); },
        [](const Road&, const fs::path&) { return "is the build of another source folder (/elsewhere), not of " + std::string("SOURCE"); }, itsOwnKind },
    { "AFile", [](const StubSource&, const Road&, const fs::path& build) { writeFile(build, "my notes"); },
        [](const Road&, const fs::path&) { return std::string("is not a folder"); }, itsOwnKind },
};

// Every entry of the folder and its files' bytes; none when it is not
// there.
std::set<std::string> stateOf(const fs::path& path)
{
    if (!fs::exists(fs::symlink_status(path)))
        return {};
    if (!fs::is_directory(fs::symlink_status(path)))
        return { "a file of " + std::to_string(fs::file_size(path)) + " bytes: " + fileBytes(path) };
    return folderState(path);
}

// The variables a script reads, unset but for those given.
std::vector<std::unique_ptr<qv::testing::ScopedEnvironment>> scriptEnvironment(
    const std::vector<std::pair<std::string, std::string>>& set)
{
    std::vector<std::unique_ptr<qv::testing::ScopedEnvironment>> environment;
    for (const char* name : { "QV_TEST_BUILD", "QV_TSAN_BUILD", "QV_RELEASE_BUILD", "QV_BENCH_BUILD", "QV_ROOT", "QV_DEVICE", "QV_JOBS",
             "QV_TSAN_JOBS", "QV_BENCH_CPUS", "QV_STUB_HOLD", "QV_STUB_HOLD_STEP", "QV_STUB_LOG", "QV_STUB_NAME" })
        environment.push_back(std::make_unique<qv::testing::ScopedEnvironment>(name, std::nullopt));
    for (const auto& [name, value] : set)
        environment.push_back(std::make_unique<qv::testing::ScopedEnvironment>(name, value));
    return environment;
}

// The script's command line, after the words of the prefix.
std::vector<std::string> roadCommand(const StubSource& source, const Road& road, const std::vector<std::string>& prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.push_back(source.path(road.script));
    argv.insert(argv.end(), road.arguments.begin(), road.arguments.end());
    if (road.name() == "device-root")
        argv.push_back(source.path("device"));
    return argv;
}

qv::testing::ProcessResult runRoad(const StubSource& source, const Road& road, const std::vector<std::string>& prefix = {})
{
    return qv::testing::runProcess(roadCommand(source, road, prefix), {}, qv::testing::programStartTimeLimit);
}

// The builds of each kind a script must refuse, configured once in one
// stub source for every row that refuses them: a refusal touches nothing.
class SharedBuilds {
public:
    static SharedBuilds& instance()
    {
        static SharedBuilds shared;
        return shared;
    }

    const StubSource& source() const { return m_source; }
    fs::path build(const std::string& kind, bool failed)
    {
        const fs::path build = m_source.top() / (kind + (failed ? "-failed" : ""));
        if (!fs::exists(build))
            m_source.configure(build, kind, failed);
        return build;
    }

private:
    StubSource m_source;
};

class BuildFolder : public ::testing::TestWithParam<std::tuple<Road, FolderCase>> { };

} // namespace

TEST_P(BuildFolder, GoesOnInABuildOfThisSourceAndRefusesAnythingElseTouchingNothing)
{
    const auto& [road, folderCase] = GetParam();
    const StubSource ownSource;
    const bool shared = folderCase.anotherKindFailed && !road.takesAnyKind;
    const StubSource& source = shared ? SharedBuilds::instance().source() : ownSource;
    const fs::path build = shared ? SharedBuilds::instance().build(otherKind(road), *folderCase.anotherKindFailed) : source.top() / "build";
    if (!shared)
        folderCase.make(source, road, build);
    const std::set<std::string> before = stateOf(build);
    const auto environment = scriptEnvironment({ { road.variable, build.string() } });

    const qv::testing::ProcessResult run = runRoad(source, road);
    ASSERT_FALSE(run.timedOut) << run.output << run.errors;
    std::string refusal = folderCase.refusal(road, build);
    if (const size_t placeholder = refusal.find("SOURCE"); placeholder != std::string::npos)
        refusal.replace(placeholder, 6, source.top().string());
    if (!refusal.empty()) {
        EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
        EXPECT_EQ(run.errors, road.name() + ": " + road.variable + " \"" + build.string() + "\" " + refusal + "\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(changes(before, stateOf(build)), "") << "the build folder changed";
        return;
    }
    EXPECT_EQ(run.exitCode, road.end) << run.output << run.errors;
    EXPECT_TRUE(fs::is_regular_file(build / "build.ninja")) << "configured: " << run.output << run.errors;
    EXPECT_EQ(recordedKind(build), folderCase.kindAfter(road));
    EXPECT_NE((run.output + run.errors).find(road.endSays), std::string::npos) << "built and ran: " << run.output << run.errors;
}

namespace {

std::string caseName(const ::testing::TestParamInfo<std::tuple<Road, FolderCase>>& info)
{
    return asTestName(std::get<0>(info.param).name() + "_" + std::get<1>(info.param).name);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Walked, BuildFolder, ::testing::Combine(::testing::ValuesIn(walkedRoads), ::testing::ValuesIn(goingOnStates)), caseName);
INSTANTIATE_TEST_SUITE_P(Refused, BuildFolder, ::testing::Combine(::testing::ValuesIn(everyRoad), ::testing::ValuesIn(refusedStates)), caseName);

// A device the programs cannot be is refused before the root of an
// earlier demonstration is removed.
TEST(RunDemo, RefusesAnUnknownDeviceBeforeItTouchesTheRoot)
{
    const StubSource source;
    const fs::path build = source.top() / "build";
    source.configure(build, "release");
    writeFile(build / "demo-root/var/mobile/Library/SpringBoard/HomeScreen.plist", "an earlier run's home screen");
    const std::set<std::string> root = folderState(build / "demo-root");
    const auto environment = scriptEnvironment({ { "QV_RELEASE_BUILD", build.string() }, { "QV_DEVICE", "iPad" } });

    const qv::testing::ProcessResult run = runRoad(source, demoRoad);
    EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
    EXPECT_NE(run.errors.find("run-demo: QV_DEVICE \"iPad\" names no known device"), std::string::npos) << run.errors;
    EXPECT_EQ(changes(root, folderState(build / "demo-root")), "") << "the root was touched";
}

namespace {

// A script started beside the test, its standard error in its output as
// a terminal shows them.
std::unique_ptr<qv::testing::ChildProcess> startRoad(const StubSource& source, const Road& road)
{
    return std::make_unique<qv::testing::ChildProcess>(roadCommand(source, road, { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1" }));
}

// Everything it says up to its end, and its status.
std::pair<std::string, int> toItsEnd(qv::testing::ChildProcess& script)
{
    std::string said;
    while (const std::optional<std::string> line = script.readLine(qv::testing::programStartTimeLimit))
        said += *line + "\n";
    return { said, script.finish(qv::testing::programStartTimeLimit) };
}

// Waits until the stub holds at the file, for as long as a busy machine
// may need to get there.
bool heldAt(const fs::path& hold)
{
    const auto deadline = std::chrono::steady_clock::now() + qv::testing::programStartTimeLimit;
    while (!fs::exists(hold.string() + ".held")) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string waitingLine(const Road& road, const fs::path& build)
{
    return road.name() + ": the build folder \"" + build.string() + "\" is in use by another script that builds there; waiting until it is done "
        + "(or give this one a build folder of its own: " + road.variable + ")";
}

// The stub's log when a line of the second's (of the kind: "built", or
// "" for any) comes before the first's last; empty when they do not mix.
std::string mixedLog(const fs::path& log, const std::string& kind)
{
    const std::string text = fileBytes(log);
    const std::vector<std::string> lines = qv::testing::outputLines(text);
    std::optional<size_t> lastOfTheFirst, firstOfTheSecond;
    for (size_t index = 0; index < lines.size(); ++index) {
        if (lines[index].find(kind) == std::string::npos)
            continue;
        if (lines[index].rfind("first ", 0) == 0)
            lastOfTheFirst = index;
        else if (!firstOfTheSecond && lines[index].rfind("second ", 0) == 0)
            firstOfTheSecond = index;
    }
    if (!lastOfTheFirst || !firstOfTheSecond)
        return "the log holds no line of the first's or of the second's:\n" + text;
    return *firstOfTheSecond < *lastOfTheFirst ? text : "";
}

// The first script holds at its first build step (or its first program,
// past its build) while the second starts on the same build folder: the
// second says in one line that it waits, and goes its way only once the
// first has done its part (its steps of the kind in the log all come
// before the second's); each then ends as it does alone.
void secondWaitsForTheFirst(const Road& holder, const Road& second, const std::string& holdStep, const std::string& kind)
{
    const StubSource source;
    const fs::path build = source.top() / "build";
    const fs::path hold = source.top() / "hold";
    const fs::path log = source.top() / "log";
    writeFile(hold, "");
    std::unique_ptr<qv::testing::ChildProcess> first;
    {
        const auto environment = scriptEnvironment({ { holder.variable, build.string() }, { "QV_STUB_HOLD", hold.string() },
            { "QV_STUB_HOLD_STEP", holdStep }, { "QV_STUB_LOG", log.string() }, { "QV_STUB_NAME", "first" } });
        first = startRoad(source, holder);
    }
    ASSERT_TRUE(heldAt(hold)) << "the first never got to its " << holdStep;
    const auto environment = scriptEnvironment({ { second.variable, build.string() }, { "QV_STUB_LOG", log.string() }, { "QV_STUB_NAME", "second" } });
    const std::unique_ptr<qv::testing::ChildProcess> next = startRoad(source, second);
    std::vector<std::string> before;
    EXPECT_TRUE(next->waitForLine(waitingLine(second, build), &before, qv::testing::programStartTimeLimit))
        << "the second said no wait: " << ::testing::PrintToString(before);
    fs::remove(hold);
    const auto [firstSaid, firstEnd] = toItsEnd(*first);
    EXPECT_EQ(firstEnd, holder.end) << firstSaid;
    const auto [secondSaid, secondEnd] = toItsEnd(*next);
    EXPECT_EQ(secondEnd, second.end) << secondSaid;
    EXPECT_NE(secondSaid.find(second.endSays), std::string::npos) << secondSaid;
    EXPECT_EQ(mixedLog(log, kind), "") << "the second's steps came among the first's";
}

// Two scripts on one build folder: the first holding it as it builds, the
// second starting meanwhile.
struct SharedFolder {
    Road holder;
    Road second;
};

void PrintTo(const SharedFolder& shared, std::ostream* out)
{
    *out << shared.holder.script << " then " << shared.second.script;
}

// Whom a script shares its build folder with, as the scripts name their
// folders when no variable is set: the release build's scripts with
// run-demo (run-demo with run-springboard), the test build's with each
// other, the thread sanitizer's with itself.
Road sharesWith(const Road& road)
{
    const std::string variable = road.variable;
    if (variable == "QV_TSAN_BUILD")
        return tsanRoad;
    if (variable == "QV_TEST_BUILD")
        return road.name() == "test" ? deviceRootRoad : testRoad;
    return road.name() == "run-demo" ? springBoardRoad : demoRoad;
}

// Every script as the second; as the first, each that holds the folder in
// a way of its own (the benchmarks in bench/ share one, as they share
// their build step).
std::vector<SharedFolder> sharedFolders()
{
    std::vector<SharedFolder> pairs;
    auto add = [&](const Road& holder, const Road& second) {
        for (const SharedFolder& pair : pairs)
            if (pair.holder.script == std::string(holder.script) && pair.second.script == std::string(second.script))
                return;
        pairs.push_back({ holder, second });
    };
    for (const Road& road : everyRoad)
        add(sharesWith(road), road);
    for (const Road& road : walkedRoads)
        add(road, sharesWith(road));
    return pairs;
}

class BuildFolderHeld : public ::testing::TestWithParam<SharedFolder> { };

} // namespace

TEST_P(BuildFolderHeld, ASecondScriptWaitsUntilTheFirstHasBuilt)
{
    secondWaitsForTheFirst(GetParam().holder, GetParam().second, "build", " built ");
}

INSTANTIATE_TEST_SUITE_P(Scripts, BuildFolderHeld, ::testing::ValuesIn(sharedFolders()),
    [](const auto& info) { return asTestName(info.param.holder.name() + "_then_" + info.param.second.name()); });

// run-demo holds its build folder past its build, for its whole run: it
// removes its device root there. A second run-demo, or any script that
// builds there, waits until it has ended.
TEST(RunDemo, HoldsItsBuildFolderForItsWholeRun)
{
    for (const Road& second : { demoRoad, springBoardRoad, benchmark("bench/http-gzip") }) {
        SCOPED_TRACE(second.script);
        secondWaitsForTheFirst(demoRoad, second, "run", "");
    }
}

namespace {

// How a script gets a disc of its own: a mount namespace of its own, in
// which a small tmpfs is mounted over a folder (and, when the test is not
// root, a user namespace, in which a tmpfs may be mounted).
std::vector<std::string> ownMountNamespace()
{
    if (::geteuid() == 0)
        return { "unshare", "--mount", "--propagation", "private" };
    return { "unshare", "--map-root-user", "--mount", "--propagation", "private" };
}

// Why this machine cannot give a script a small disc of its own; empty
// when it can.
std::string noSmallDisc(const fs::path& folder)
{
    std::vector<std::string> argv = ownMountNamespace();
    argv.insert(argv.end(), { "/bin/sh", "-c", "mount -t tmpfs -o size=64k qv-small-disc \"$1\"", "sh", folder.string() });
    const qv::testing::ProcessResult run = qv::testing::runProcess(argv, {}, qv::testing::programStartTimeLimit);
    return run.exitCode == 0 ? "" : "status " + std::to_string(run.exitCode) + ": " + run.output + run.errors;
}

// In the script's own mount namespace: a disc of 8 MiB over DISC, filled
// but for ROOM KiB (a build there CONFIGURED first with that command,
// when one is given), the script run there, the filler removed, and the
// script run again. What each run said and its status go to RESULTS.
const char* const smallDiscWalk = R"SH(
disc=$1 results=$2 room=$3 configure=$4
shift 4
mount -t tmpfs -o size=8m qv-small-disc "$disc" || exit 125
# The command's words hold no spaces.
[ -z "$configure" ] || $configure >/dev/null || exit 126
head -c $(((8192 - room) * 1024)) /dev/zero >"$disc/filler" 2>/dev/null
"$@" >"$results/first.out" 2>"$results/first.errors"
echo $? >"$results/first.status"
rm "$disc/filler"
"$@" >"$results/again.out" 2>"$results/again.errors"
echo $? >"$results/again.status"
)SH";

// A road on a disc that fills as it configures: for the first time (the
// disc with room for what a configure writes first, not for its build
// files), or again over a build configured before (the disc full).
struct FullDisc {
    Road road;
    bool configuredBefore;
};

void PrintTo(const FullDisc& disc, std::ostream* out)
{
    *out << disc.road.script << (disc.configuredBefore ? " configured before" : "");
}

// Every road that configures in a way of its own, for the first time; and
// those that configure every run, again.
std::vector<FullDisc> fullDiscs()
{
    std::vector<FullDisc> discs;
    for (const Road& road : walkedRoads)
        discs.push_back({ road, false });
    for (const Road& road : walkedRoads)
        if (!road.takesAnyKind)
            discs.push_back({ road, true });
    return discs;
}

std::string lastLine(const std::string& text)
{
    const std::vector<std::string> lines = qv::testing::outputLines(text);
    return lines.empty() ? "" : lines.back();
}

class BuildFolderOnAFullDisc : public ::testing::TestWithParam<FullDisc> { };

} // namespace

// cmake ends with status 0 when the disc fills as it writes, its build
// files cut short or not written: the script says that a write there
// fails, and why, in the system's words (not ninja's of a build.ninja it
// cannot load), and once the disc has room the script goes its way.
TEST_P(BuildFolderOnAFullDisc, SaysAWriteThereFailsAndGoesOnOnceItCan)
{
    const auto& [road, configuredBefore] = GetParam();
    const StubSource source;
    source.makeBuildFilesLarge();
    const fs::path disc = source.top() / "disc";
    const fs::path results = source.top() / "results";
    fs::create_directories(disc);
    fs::create_directories(results);
    if (const std::string why = noSmallDisc(disc); !why.empty())
        GTEST_SKIP() << "this machine cannot mount a small disc (a tmpfs in a mount namespace of the script's own) for the script: " << why;
    const fs::path build = disc / "build";
    std::string configure;
    if (configuredBefore) {
        configure = "cmake -S " + source.top().string() + " -B " + build.string() + " -G Ninja";
        for (const std::string& option : kindOptions(road.kind))
            configure += " " + option;
    }
    const auto environment = scriptEnvironment({ { road.variable, build.string() } });
    std::vector<std::string> argv = ownMountNamespace();
    argv.insert(argv.end(), { "/bin/sh", "-c", smallDiscWalk, "sh", disc.string(), results.string(), configuredBefore ? "0" : "256", configure });
    const std::vector<std::string> script = roadCommand(source, road);
    argv.insert(argv.end(), script.begin(), script.end());

    const qv::testing::ProcessResult walk = qv::testing::runProcess(argv, {}, 2 * qv::testing::programStartTimeLimit);
    ASSERT_FALSE(walk.timedOut);
    ASSERT_EQ(walk.exitCode, 0) << "the disc was not laid out: " << walk.output << walk.errors;
    const std::string firstSaid = fileBytes(results / "first.errors");
    EXPECT_EQ(fileBytes(results / "first.status"), "1\n") << firstSaid;
    EXPECT_EQ(lastLine(firstSaid), road.name() + ": configuring the build in " + build.string()
            + " stopped short, though cmake ended with status 0: a write there fails with \"No space left on device\"; run this again once it does not");
    EXPECT_EQ(firstSaid.find("ninja"), std::string::npos) << firstSaid;
    EXPECT_EQ(fileBytes(results / "first.out"), "");
    const std::string again = fileBytes(results / "again.out") + fileBytes(results / "again.errors");
    EXPECT_EQ(fileBytes(results / "again.status"), std::to_string(road.end) + "\n") << again;
    EXPECT_NE(again.find(road.endSays), std::string::npos) << again;
}

INSTANTIATE_TEST_SUITE_P(Scripts, BuildFolderOnAFullDisc, ::testing::ValuesIn(fullDiscs()), [](const auto& info) {
    return asTestName(info.param.road.name() + (info.param.configuredBefore ? "_ConfiguredBefore" : "_ConfiguredForTheFirstTime"));
});

namespace {

// The CPUs this process may run on, in order.
std::vector<int> allowedCPUs()
{
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

std::string cpuList(const std::vector<int>& cpus)
{
    std::string list;
    for (int cpu : cpus)
        list += (list.empty() ? "" : ",") + std::to_string(cpu);
    return list;
}

} // namespace

// Started on some CPUs (taskset's, a container's), http-transfers pins
// itself to the last of them, never to one it was not given; a
// QV_BENCH_CPUS outside them is refused before anything is built.
TEST(HttpTransfers, PinsWithinTheCPUsItWasGiven)
{
    const std::vector<int> allowed = allowedCPUs();
    ASSERT_FALSE(allowed.empty());
    // The last CPU alone, and the last two: the pinned one is the last of
    // those given, which a count of them (nproc) does not name.
    std::vector<std::vector<int>> given { { allowed.back() } };
    if (allowed.size() > 1)
        given.push_back({ allowed[allowed.size() - 2], allowed.back() });
    for (const std::vector<int>& cpus : given) {
        SCOPED_TRACE(cpuList(cpus));
        const StubSource source;
        const auto environment = scriptEnvironment({ { "QV_BENCH_BUILD", source.path("build") } });
        const qv::testing::ProcessResult run = runRoad(source, transfersRoad, { "taskset", "-c", cpuList(cpus) });
        EXPECT_EQ(run.exitCode, stubProgramStatus) << run.output << run.errors;
        const std::string last = std::to_string(cpus.back());
        EXPECT_EQ(run.output, "CPUs: " + last + "\nqv_http_transfer_benchmark ran on CPUs " + last + "\n") << run.errors;
    }
    if (allowed.size() > 1) {
        const StubSource source;
        const auto environment = scriptEnvironment({ { "QV_BENCH_BUILD", source.path("build") }, { "QV_BENCH_CPUS", std::to_string(allowed.front()) } });
        const qv::testing::ProcessResult run = runRoad(source, transfersRoad, { "taskset", "-c", std::to_string(allowed.back()) });
        EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
        EXPECT_EQ(run.errors, "http-transfers: QV_BENCH_CPUS \"" + std::to_string(allowed.front()) + "\" is no list of the CPUs this machine lets it use ("
                + std::to_string(allowed.back()) + ", as taskset -c takes them) nor \"all\"\n");
        EXPECT_FALSE(fs::exists(source.path("build"))) << "nothing was built";
    }
    // Refused, it names the CPUs it was given as the kernel lists them,
    // whatever their shape: one, all of them, and a run of two beside one
    // apart ("4-5,7"), which taskset lists otherwise ("4,5,7").
    std::vector<std::vector<int>> shapes { { allowed.back() }, allowed };
    for (size_t at = 0; at + 1 < allowed.size(); ++at) {
        const auto apart = std::find_if(allowed.begin() + at + 2, allowed.end(), [&](int cpu) { return cpu > allowed[at] + 2; });
        if (allowed[at + 1] == allowed[at] + 1 && apart != allowed.end()) {
            shapes.push_back({ allowed[at], allowed[at + 1], *apart });
            break;
        }
    }
    for (const std::vector<int>& cpus : shapes) {
        SCOPED_TRACE(cpuList(cpus));
        const StubSource source;
        const auto environment = scriptEnvironment({ { "QV_BENCH_BUILD", source.path("build") }, { "QV_BENCH_CPUS", "99999" } });
        const qv::testing::ProcessResult listed
            = qv::testing::runProcess({ "taskset", "-c", cpuList(cpus), "sed", "-n", "s/^Cpus_allowed_list:[[:space:]]*//p", "/proc/self/status" });
        const qv::testing::ProcessResult run = runRoad(source, transfersRoad, { "taskset", "-c", cpuList(cpus) });
        EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
        EXPECT_EQ(run.errors, "http-transfers: QV_BENCH_CPUS \"99999\" is no list of the CPUs this machine lets it use ("
                + listed.output.substr(0, listed.output.find('\n')) + ", as taskset -c takes them) nor \"all\"\n");
        EXPECT_FALSE(fs::exists(source.path("build"))) << "nothing was built";
    }
}

// Every benchmark, each executable of bench/ but bench/run, refuses a
// QV_JOBS that is no number of jobs before it builds anything.
TEST(Benchmarks, EachRefusesJobsThatAreNoNumber)
{
    const StubSource source;
    size_t benchmarks = 0;
    for (const auto& entry : fs::directory_iterator(source.top() / "bench")) {
        const std::string name = entry.path().filename().string();
        if (name == "run" || (entry.status().permissions() & fs::perms::owner_exec) == fs::perms::none)
            continue;
        SCOPED_TRACE(name);
        ++benchmarks;
        const fs::path build = source.top() / ("build-" + name);
        const auto environment = scriptEnvironment({ { "QV_BENCH_BUILD", build.string() }, { "QV_JOBS", "all" } });
        const qv::testing::ProcessResult run = qv::testing::runProcess({ entry.path().string() }, {}, qv::testing::programStartTimeLimit);
        EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
        EXPECT_EQ(run.errors, name + ": QV_JOBS \"all\" is not a number of jobs from 1 to 9999\n");
        EXPECT_FALSE(fs::exists(build)) << "nothing was built";
    }
    EXPECT_GT(benchmarks, 0u);
}
