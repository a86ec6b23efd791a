#pragma once

#include "model/QVLayout.h"

#include <optional>
#include <string>
#include <vector>

namespace qv {

// What the screens that list layouts (the application's saved layouts tab,
// the Settings bundle's layout picker) need to act on a layout by its file.
// Another program may delete, rename or add layouts while a sheet, a prompt
// or an apply screen is up, and the list may be read again meanwhile: a row
// number taken earlier can name another layout by then, so a layout is
// found by its file, and an action whose file is gone is not done.

// Whether the path is a file, not a folder, right inside the layouts folder
// of its kind.
bool isLayoutFileAtPath(const std::string& path, bool isDefaultLayout);
// Whether the layout's file is still there as a file of its folder.
bool isLayoutFile(const QVLayout& layout);

// The position in the list of the entry that lists the same file, or none.
std::optional<size_t> indexOfLayoutFile(const std::vector<Ref<QVLayout>>& layouts, const QVLayout& layout);

// What an action of a sheet or prompt opened for the layout acts on: the
// entry that lists its file now (the layout itself when the list does not
// have it), or, when its file is gone, nothing, and `gone` tells the user
// that it could not be `undone` ("renamed", "applied" ...).
RefPtr<QVLayout> listedLayoutStillThere(const std::vector<Ref<QVLayout>>& layouts, const Ref<QVLayout>& layout, const std::string& undone,
    std::string& gone);

// "“NAME” couldn’t be UNDONE: the layout file is no longer there."
std::string layoutFileGoneMessage(const std::string& layoutName, const std::string& undone);

// Removes the layout's file, and nothing but a file of its folder (not a
// folder that came in its place); when it cannot, why, for the user.
std::optional<std::string> removeLayoutFile(const QVLayout& layout);

} // namespace qv
