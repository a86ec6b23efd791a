#pragma once

// A source folder in which the scripts that build (scripts/ and bench/,
// copied as they are) build a CMake project of a few lines instead of the
// system: configuring it takes a moment and building it next to nothing,
// so a test walks each script's road to its end. Every target the
// scripts build (all of them are built by the tests' scripts, which build
// everything) is a small program that says it ran and on which CPUs and
// ends with status 7; springboard is the test build's own host, which
// names the devices it can be. The packages are the machine's: installing
// them is left out.
//
// What a test watches for: while the file QV_STUB_HOLD names is there, the
// first program a script runs waits (or its first build step, when
// QV_STUB_HOLD_STEP is "build"), and says so in that file's name with
// ".held"; each build step and each program run is a line of the file
// QV_STUB_LOG names, after the word QV_STUB_NAME holds ("first built
// settings", "first ran qv-install-root").

#include "testing/Process.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qv::systemtest {

// The status of a program of the stub build.
inline constexpr int stubProgramStatus = 7;

// The configure options of each kind of build, as the scripts give them.
inline std::vector<std::string> kindOptions(const std::string& kind)
{
    if (kind == "test")
        return { "-DCMAKE_BUILD_TYPE=Debug", "-DQV_SANITIZE=ON" };
    if (kind == "tsan")
        return { "-DCMAKE_BUILD_TYPE=Debug", "-DQV_SANITIZE=OFF", "-DQV_THREAD_SANITIZE=ON" };
    return { "-DCMAKE_BUILD_TYPE=Release" };
}

class StubSource {
public:
    StubSource()
    {
        const std::filesystem::path source = qv::testing::sourceDirectory();
        for (const char* folder : { "scripts", "bench" }) {
            std::filesystem::create_directory(top() / folder);
            for (const auto& entry : std::filesystem::directory_iterator(source / folder))
                if (entry.is_regular_file())
                    std::filesystem::copy_file(entry.path(), top() / folder / entry.path().filename());
        }
        write("scripts/install-packages", "#!/bin/sh\nexit 0\n", true);
        // The hold is bounded only so that a test that fails leaves no
        // script behind for long.
        write("hold.sh",
            "if [ -n \"${QV_STUB_HOLD:-}\" ] && [ -e \"$QV_STUB_HOLD\" ]; then\n"
            "    : > \"$QV_STUB_HOLD.held\"\n"
            "    waited=0\n"
            "    while [ -e \"$QV_STUB_HOLD\" ] && [ $waited -lt 12000 ]; do sleep 0.05; waited=$((waited + 1)); done\n"
            "fi\n",
            false);
        // A build step: the target's program, copied into bin/ of the
        // build, in one process (a build of every target starts one each).
        write("step",
            "#!/bin/sh\n"
            "[ -z \"${QV_STUB_LOG:-}\" ] || echo \"${QV_STUB_NAME:-} built $1\" >> \"$QV_STUB_LOG\"\n"
            "[ \"${QV_STUB_HOLD_STEP:-}\" != build ] || . \"" + path("hold.sh") + "\"\n"
            "mkdir -p bin && cp \"" + path("program") + "\" \"bin/$1\"\n",
            true);
        write("program",
            "#!/bin/sh\n"
            "[ \"${QV_STUB_HOLD_STEP:-run}\" != run ] || . \"" + path("hold.sh") + "\"\n"
            "[ -z \"${QV_STUB_LOG:-}\" ] || echo \"${QV_STUB_NAME:-} ran $(basename \"$0\")\" >> \"$QV_STUB_LOG\"\n"
            "echo \"$(basename \"$0\") ran on CPUs $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)\"\n"
            "exit 7\n",
            true);
        std::string cmake = "cmake_minimum_required(VERSION 3.25)\nproject(Stub NONE)\n"
                            "# A configure that fails after it wrote its cache, while this file is there.\n"
                            "if(EXISTS ${CMAKE_SOURCE_DIR}/configure-fails)\n    message(FATAL_ERROR \"the configure fails\")\nendif()\n"
                            "# Build files as large as the system's, while this file is there: a\n"
                            "# target of a long command, which no script builds.\n"
                            "if(EXISTS ${CMAKE_SOURCE_DIR}/large-build-files)\n"
                            "    string(REPEAT \"a-long-command \" 65536 words)\n"
                            "    add_custom_target(long-command COMMAND ${CMAKE_COMMAND} -E echo ${words})\n"
                            "endif()\n"
                            "foreach(target";
        for (const std::string& target : programTargets())
            cmake += " " + target;
        cmake += ")\n    add_custom_target(${target} ALL COMMAND ${CMAKE_SOURCE_DIR}/step ${target})\nendforeach()\n"
                 "add_custom_target(springboard COMMAND ${CMAKE_COMMAND} -E make_directory bin\n"
                 "    COMMAND ${CMAKE_COMMAND} -E create_symlink "
            + qv::testing::buildDirectory() + "/bin/springboard bin/springboard)\n";
        write("CMakeLists.txt", cmake, false);
    }

    const std::filesystem::path& top() const { return m_folder.path(); }
    std::string path(const std::string& relative) const { return (top() / relative).string(); }

    // From now on its configure writes build files as large as the
    // system's (a build.ninja that a disc of a few hundred KiB cannot
    // take), before which it writes little.
    void makeBuildFilesLarge() const { write("large-build-files", "", false); }

    // Configures a build of the kind in the folder, failing after the
    // cache was written when asked to.
    void configure(const std::filesystem::path& build, const std::string& kind, bool failing = false) const
    {
        configureWith(build, kindOptions(kind), failing);
    }

    // Configures a build with the options as they are.
    void configureWith(const std::filesystem::path& build, const std::vector<std::string>& options, bool failing = false) const
    {
        if (failing)
            std::ofstream(top() / "configure-fails") << "";
        std::vector<std::string> argv { "cmake", "-S", top().string(), "-B", build.string(), "-G", "Ninja" };
        argv.insert(argv.end(), options.begin(), options.end());
        const qv::testing::ProcessResult run = qv::testing::runProcess(argv, {}, qv::testing::programStartTimeLimit);
        std::filesystem::remove(top() / "configure-fails");
        if (run.exitCode != (failing ? 1 : 0))
            ADD_FAILURE() << "the stub's configure ended with " << run.exitCode << ": " << run.output << run.errors;
    }

private:
    // The targets the scripts build, but springboard.
    static std::vector<std::string> programTargets()
    {
        return { "settings", "quiltvane", "Quiltvane", "QuiltvanePrefs", "qv-install-root", "springboard-layout-pass", "qv_http_cookie_benchmark",
            "qv_http_gzip_benchmark", "qv_http_header_benchmark", "qv_http_throttle_benchmark", "qv_http_throttle_endings_benchmark",
            "qv_http_transfer_benchmark", "qv_preferences_contention_benchmark", "qv_property_list_reading_benchmark", "saved-tab-layout-reading" };
    }

    void write(const std::string& relative, const std::string& text, bool executable) const
    {
        std::ofstream(top() / relative, std::ios::trunc) << text;
        if (executable)
            std::filesystem::permissions(top() / relative, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    }

    qv::testing::TemporaryDirectory m_folder;
};

// The kind of build a folder's cache records, as the scripts name it
// ("release", "test", "tsan"), "other" for any other, "" without a cache.
inline std::string recordedKind(const std::filesystem::path& build)
{
    std::ifstream cache(build / "CMakeCache.txt");
    if (!cache)
        return "";
    std::map<std::string, std::string> values { { "CMAKE_BUILD_TYPE", "" }, { "QV_SANITIZE", "OFF" }, { "QV_THREAD_SANITIZE", "OFF" } };
    for (std::string line; std::getline(cache, line);) {
        const size_t colon = line.find(':'), equals = line.find('=');
        if (colon != std::string::npos && equals != std::string::npos && colon < equals && values.count(line.substr(0, colon)))
            values[line.substr(0, colon)] = line.substr(equals + 1);
    }
    const std::string settings = values["CMAKE_BUILD_TYPE"] + " " + values["QV_SANITIZE"] + " " + values["QV_THREAD_SANITIZE"];
    if (settings == "Release OFF OFF")
        return "release";
    if (settings == "Debug ON OFF")
        return "test";
    if (settings == "Debug OFF ON")
        return "tsan";
    return "other";
}

} // namespace qv::systemtest
