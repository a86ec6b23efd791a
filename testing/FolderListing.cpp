/*
 * Lists a folder's entry names, sorted, each followed by a line break. A folder that cannot be
 * opened gives empty text, because the error code is filled in instead of an exception being
 * thrown.
 */
#include "FolderListing.h"

#include <algorithm>
#include <vector>

namespace qv::testing {

std::string sortedEntryNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

} // namespace qv::testing
