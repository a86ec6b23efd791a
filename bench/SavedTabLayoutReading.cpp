// Reads and parses every ".plist" file of a folder as the layout lists read
// a layout file (the file whole, within the property-list size limit, then
// the project's property-list parse), and nothing more: no upgrade, no
// thumbnail, no write. The peer of bench/saved-tab-appearance, which sets
// the Saved tab's appearance beside this time.
//   build/release/bin/saved-tab-layout-reading FOLDER [rounds]
// Prints, on one line: the median seconds of a round, the dictionaries
// read in a round, and the process's memory peak in KiB.

#include "bench/BenchmarkArguments.h"
#include "platform/Foundation/FileAccess.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSPropertyListSerialization.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qv;

namespace {

// The resident memory peak of this process, in KiB (VmHWM).
long memoryPeakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The layouts read in one round: the folder listed, each ".plist" entry
// read (links followed) and parsed; what holds no dictionary is not
// counted.
size_t readLayouts(const std::filesystem::path& folder)
{
    size_t dictionaries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 5 || name.compare(name.size() - 5, 5, "plist") != 0)
            continue;
        std::error_code error;
        const std::filesystem::path file = std::filesystem::canonical(entry.path(), error);
        std::optional<std::string> bytes = error ? std::nullopt : readHostFile(file, NSPropertyListSerialization::maximumSize);
        if (bytes && dynamicRefCast<NSDictionary>(NSPropertyListSerialization::propertyListWithData(*bytes)))
            ++dictionaries;
    }
    return dictionaries;
}

} // namespace

int main(int argc, char** argv)
{
    const qv::bench::BenchmarkArguments arguments(argc, argv, "FOLDER [rounds]", 1, 2);
    const std::filesystem::path folder = arguments.word(1);
    const int rounds = static_cast<int>(arguments.count(2, "rounds", 5, 1, 100000));
    std::vector<double> seconds;
    size_t dictionaries = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        dictionaries = readLayouts(folder);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f %zu %ld\n", seconds[seconds.size() / 2], dictionaries, memoryPeakKiB());
    return 0;
}
