#pragma once

// The roads of the scripts that build, as the build folder tests walk them
// in a stub source (StubSource.h): each script with the variable naming
// its build folder, the kind of build it configures, and where its road
// ends there.

#include "StubSource.h"

#include "testing/Process.h"
#include "testing/ScopedEnvironment.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qv::systemtest {

struct Road {
    const char* script;      // from the source's top
    const char* variable;    // that names its build folder
    const char* kind;        // the build it configures
    bool takesAnyKind;       // builds in a configured build as it is
    int end;                 // its status at its end in the stub build
    const char* endSays;     // what it shows there
    std::vector<std::string> arguments {};

    std::string name() const { return std::filesystem::path(script).filename().string(); }
};

// CTest finds no test in the stub build; each other script's road ends at
// the first program of the stub build it runs.
inline const char* const ranOnCPUs = " ran on CPUs ";
inline const Road testRoad { "scripts/test", "QV_TEST_BUILD", "test", false, 0, "No tests were found" };
inline const Road tsanRoad { "scripts/test-tsan", "QV_TSAN_BUILD", "tsan", false, 0, "No tests were found" };
inline const Road deviceRootRoad { "scripts/device-root", "QV_TEST_BUILD", "test", true, stubProgramStatus, ranOnCPUs };
inline const Road demoRoad { "scripts/run-demo", "QV_RELEASE_BUILD", "release", true, stubProgramStatus, ranOnCPUs };
inline const Road springBoardRoad { "scripts/run-springboard", "QV_RELEASE_BUILD", "release", true, stubProgramStatus, ranOnCPUs, { "dump" } };
inline const Road transfersRoad { "bench/http-transfers", "QV_BENCH_BUILD", "release", false, stubProgramStatus, ranOnCPUs };
// The drag's own Python ends with 1 when a program it runs fails, and
// keeps the program's words to itself.
inline const Road gridDragRoad { "bench/editor-grid-drag", "QV_BENCH_BUILD", "release", false, 1, "bin/qv-install-root" };
inline const Road savedTabRoad { "bench/saved-tab-appearance", "QV_BENCH_BUILD", "release", false, 1, "bin/qv-install-root" };

// The words as a test's name: letters, digits and "_".
inline std::string asTestName(std::string words)
{
    for (char& c : words)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return words;
}

inline Road benchmark(const char* script)
{
    return { script, "QV_BENCH_BUILD", "release", false, stubProgramStatus, ranOnCPUs };
}

// Every road: each walked to its end in the states a script goes on in.
inline const std::vector<Road> walkedRoads { testRoad, tsanRoad, deviceRootRoad, demoRoad, springBoardRoad, transfersRoad, gridDragRoad };
// And the benchmarks that share the http-transfers' or the drag's build
// step.
inline const std::vector<Road> everyRoad { testRoad, tsanRoad, deviceRootRoad, demoRoad, springBoardRoad, transfersRoad, gridDragRoad,
    benchmark("bench/http-cookies"), benchmark("bench/http-gzip"), benchmark("bench/http-headers"), benchmark("bench/http-throttle"),
    benchmark("bench/http-throttle-endings"), benchmark("bench/preferences-contention"), benchmark("bench/property-list-reading"),
    benchmark("bench/springboard-layout-pass"), savedTabRoad };

inline void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

inline void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.script;
}

// The variables a script reads, unset but for those given.
inline std::vector<std::unique_ptr<qv::testing::ScopedEnvironment>> scriptEnvironment(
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
inline std::vector<std::string> roadCommand(const StubSource& source, const Road& road, const std::vector<std::string>& prefix = {})
{
    std::vector<std::string> argv = prefix;
    argv.push_back(source.path(road.script));
    argv.insert(argv.end(), road.arguments.begin(), road.arguments.end());
    if (road.name() == "device-root")
        argv.push_back(source.path("device"));
    return argv;
}

inline qv::testing::ProcessResult runRoad(const StubSource& source, const Road& road, const std::vector<std::string>& prefix = {})
{
    return qv::testing::runProcess(roadCommand(source, road, prefix), {}, qv::testing::programStartTimeLimit);
}

} // namespace qv::systemtest
