#pragma once

#include <filesystem>
#include <string>

namespace qv::testing {

// The names of a folder's entries, sorted, one a line: what a test shows
// of a folder when it compares it whole.
std::string sortedEntryNames(const std::filesystem::path& folder);

} // namespace qv::testing
