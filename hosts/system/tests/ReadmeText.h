#pragma once

// The README as a newcomer reads it: its text, and the commands of its code
// blocks, run as pasted into a shell in the source folder. Tests that take
// their commands from here break when the README goes wrong.

#include "testing/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qv::systemtest {

inline std::string readme()
{
    std::ifstream file(qv::testing::sourceDirectory() + "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The first code block of the README after the words; a failure, and a
// command that fails, when there is none.
inline std::string readmeCodeBlockAfter(const std::string& words)
{
    const std::string text = readme();
    const size_t named = text.find(words);
    const size_t start = named == std::string::npos ? named : text.find("```\n", named);
    const size_t end = start == std::string::npos ? start : text.find("\n```", start + 4);
    if (end == std::string::npos) {
        ADD_FAILURE() << "the README shows no code block after " << words;
        return "false";
    }
    return text.substr(start + 4, end - start - 4);
}

// Runs commands as pasted into a shell in the source folder, after the
// shell commands given; the environment is the test's.
inline qv::testing::ProcessResult runInSourceFolder(const std::string& commands, const std::string& before = {},
    std::chrono::milliseconds timeLimit = std::chrono::seconds(60))
{
    return qv::testing::runProcess(
        { "/bin/bash", "-c", before + "\ncd \"$1\" && eval \"$2\"", "bash", qv::testing::sourceDirectory(), commands }, {}, timeLimit);
}

} // namespace qv::systemtest
