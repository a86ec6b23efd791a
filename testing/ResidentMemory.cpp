/*
 * Reads a field of /proc/self/status as its number times 1024, or -1 when no line starts with that
 * field and a colon. Resets the resident peak by writing to /proc/self/clear_refs, then checks
 * that VmHWM can still be read.
 */
#include "testing/ResidentMemory.h"

#include <cstdlib>
#include <fstream>

namespace qv::testing {

long long memoryStatus(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return -1;
}

bool resetPeakResidentMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return clear.good() && memoryStatus("VmHWM") >= 0;
}

} // namespace qv::testing
