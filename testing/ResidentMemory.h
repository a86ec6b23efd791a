#pragma once

#include <string>

namespace qv::testing {

// A field of this process's status in bytes ("VmRSS", "VmHWM"); -1 when
// the system gives none.
long long memoryStatus(const std::string& field);

// Starts the peak of resident memory ("VmHWM") afresh from what is
// resident now; false where the system does not allow it. A test then
// reads how far a piece of work raised the peak, whatever came before it
// in the same process.
bool resetPeakResidentMemory();

} // namespace qv::testing
