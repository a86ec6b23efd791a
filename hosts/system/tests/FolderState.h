#pragma once

// What a command must leave as it was: every entry of a folder, as lstat
// sees it, and the bytes of its files.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace qv::systemtest {

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

// Every entry of the folder as lstat sees it (kind, inode, size, time of
// the last change) and a hash of each file's bytes, one a line: anything
// made, removed, written or replaced in it changes this. Links are not
// followed and only files are read, so that a FIFO or a link loop among
// the entries is looked at, not waited on.
inline std::set<std::string> folderState(const std::filesystem::path& folder)
{
    std::set<std::string> lines;
    auto add = [&](const std::filesystem::path& path) {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0) {
            lines.insert(path.string() + " cannot be read");
            return;
        }
        std::ostringstream line;
        line << path.lexically_relative(folder).string() << ' ' << status.st_mode << ' ' << status.st_ino << ' ' << status.st_size << ' '
             << status.st_mtim.tv_sec << '.' << status.st_mtim.tv_nsec;
        if (S_ISREG(status.st_mode))
            line << ' ' << std::hash<std::string> {}(fileBytes(path));
        lines.insert(line.str());
    };
    add(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        add(entry.path());
    return lines;
}

// The entries of a folder's state that are not in the other's, each marked
// "-" (before only) or "+" (after only); empty when nothing changed.
inline std::string changes(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::string text;
    for (const std::string& line : before)
        text += after.count(line) ? "" : "- " + line + "\n";
    for (const std::string& line : after)
        text += before.count(line) ? "" : "+ " + line + "\n";
    return text;
}

} // namespace qv::systemtest
