// The build folder as the scripts that build share it: each holds it while
// it builds (run-demo for its whole run), and a second script on it says
// so in one line and waits until the first is done; and a disc that fills
// as a script configures, which cmake takes for a configure done. The
// scripts run in a stub source (StubSource.h), their roads as the build
// folder tests walk them (BuildFolderRoads.h).
#include "BuildFolderRoads.h"
#include "FolderState.h"
#include "StubSource.h"

#include "testing/ChildProcess.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

using namespace qv;
using namespace qv::systemtest;

namespace {

namespace fs = std::filesystem;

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

