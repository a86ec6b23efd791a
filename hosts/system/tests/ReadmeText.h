#pragma once

// The README as a newcomer reads it: its text, and the commands of its code
// blocks, run as pasted into a shell in the source folder. Tests that take
// their commands from here break when the README goes wrong.

#include "testing/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The code blocks of the README's section of the heading ("## Running
// SpringBoard"), in order; a failure when there is no such section.
inline std::vector<std::string> readmeCodeBlocksOfSection(const std::string& heading)
{
    const std::string text = readme();
    const size_t start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) {
        ADD_FAILURE() << "the README has no section " << heading;
        return {};
    }
    const size_t end = std::min(text.find("\n## ", start + heading.size()), text.size());
    std::vector<std::string> blocks;
    for (size_t open = text.find("\n```\n", start); open < end; open = text.find("\n```\n", open)) {
        const size_t close = text.find("\n```", open + 5);
        if (close == std::string::npos || close > end)
            break;
        blocks.push_back(text.substr(open + 5, close - open - 5));
        open = close + 4;
    }
    return blocks;
}

// The first code block of the README's section that holds the words; a
// failure, and a command that fails, when there is none.
inline std::string readmeCodeBlockOfSectionHolding(const std::string& heading, const std::string& words)
{
    for (const std::string& block : readmeCodeBlocksOfSection(heading)) {
        if (block.find(words) != std::string::npos)
            return block;
    }
    ADD_FAILURE() << "the README's section " << heading << " shows no code block holding " << words;
    return "false";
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
