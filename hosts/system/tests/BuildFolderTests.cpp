// The build folders of the scripts that build (scripts/test, test-tsan,
// device-root, run-demo, run-springboard and the benchmarks), in each state
// a folder can be in when one starts: new, empty, what a configure left
// when Ctrl-C stopped it or it failed, configured as the script's kind of
// build or as another, the user's own files, another source's build, a
// file. A script goes on in a build of this source (and a benchmark or
// the tests only in one of their own kind, or of no kind that their
// options make one, which they configure again with their options), and
// refuses anything else with status 2 and one line, before anything is
// built: the folder stays byte for byte. The scripts run in a stub source
// (StubSource.h), so each road (BuildFolderRoads.h) is walked to its end
// in a moment.
#include "BuildFolderRoads.h"
#include "FolderState.h"
#include "StubSource.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

using namespace qv;
using namespace qv::systemtest;

namespace {

namespace fs = std::filesystem;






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

// A device root as run-demo and run-springboard find it in QV_ROOT: where
// it lies (under the stub source's top), and how it was laid out; whether
// the script refuses it, and on which of its files.
struct RootCase {
    const char* name;
    const char* where;
    std::function<void(const fs::path& build, const fs::path& root)> make;
    const char* refusedOn;
};

const char* const rootApplication = "Applications/Quilt Vane.app/Quilt Vane";
const char* const rootExtension = "Library/MobileSubstrate/DynamicLibraries/Quiltvane.dylib";

// The build's application and extension, copied into the root as its
// install program lays them out.
void laidOutByTheBuild(const fs::path& build, const fs::path& root)
{
    fs::create_directories((root / rootApplication).parent_path());
    fs::copy_file(build / "bin/Quilt Vane", root / rootApplication);
    fs::create_directories((root / rootExtension).parent_path());
    fs::copy_file(build / "deliverables" / rootExtension, root / rootExtension);
}

const RootCase rootCases[] = {
    { "NeverLaidOut", "root", [](const fs::path&, const fs::path& root) { fs::create_directories(root); }, nullptr },
    { "LaidOutByTheBuild", "root", laidOutByTheBuild, nullptr },
    { "OfAnotherBuildsApplication", "root",
        [](const fs::path& build, const fs::path& root) {
            laidOutByTheBuild(build, root);
            writeFile(root / rootApplication, "the test build's application");
        },
        rootApplication },
    { "OfAnotherBuildsExtension", "root",
        [](const fs::path& build, const fs::path& root) {
            laidOutByTheBuild(build, root);
            writeFile(root / rootExtension, "the test build's extension");
        },
        rootExtension },
    // The build's own roots are its, whatever built the build since.
    { "InTheBuildFolderOfAnEarlierBuild", "build/device-root",
        [](const fs::path& build, const fs::path& root) {
            laidOutByTheBuild(build, root);
            writeFile(root / rootApplication, "the application the build made before");
        },
        nullptr },
};

} // namespace

// A QV_ROOT that another build laid out keeps that build's programs: the
// scripts that lay a root out with the release build before they run on
// it refuse it with one line before anything is built, the root as it
// was; a root never laid out, or laid out by the build, they lay out and
// run on.
TEST(DeviceRootOfAnotherBuild, IsRefusedByTheScriptsThatLayOutTheirOwn)
{
    for (const Road& road : { demoRoad, springBoardRoad }) {
        for (const RootCase& rootCase : rootCases) {
            SCOPED_TRACE(road.name() + ", " + rootCase.name);
            const StubSource source;
            const fs::path build = source.top() / "build";
            source.configure(build, "release");
            writeFile(build / "bin/Quilt Vane", "the release build's application");
            writeFile(build / "deliverables" / rootExtension, "the release build's extension");
            const fs::path root = source.top() / rootCase.where;
            rootCase.make(build, root);
            const std::set<std::string> before = folderState(root);
            const auto environment = scriptEnvironment({ { "QV_RELEASE_BUILD", build.string() }, { "QV_ROOT", root.string() } });

            const qv::testing::ProcessResult run = runRoad(source, road);
            ASSERT_FALSE(run.timedOut) << run.output << run.errors;
            if (!rootCase.refusedOn) {
                EXPECT_EQ(run.exitCode, road.end) << run.output << run.errors;
                EXPECT_NE((run.output + run.errors).find(road.endSays), std::string::npos) << "built and ran: " << run.output << run.errors;
                continue;
            }
            EXPECT_EQ(run.exitCode, 2) << run.output << run.errors;
            EXPECT_EQ(run.errors, road.name() + ": QV_ROOT \"" + root.string() + "\" was laid out by another build than \"" + build.string()
                    + "\" (its \"/" + rootCase.refusedOn + "\" is not that build's): run that build's programs on it, or unset QV_ROOT for a root of "
                    + road.name() + "'s own\n");
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(changes(before, folderState(root)), "") << "the root changed";
        }
    }
}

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
