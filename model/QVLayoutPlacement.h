#pragma once

#include "platform/Foundation/NSDictionary.h"

#include <cstddef>
#include <optional>
#include <string>

namespace qv {

// The longest file name the file system takes, in bytes.
inline constexpr size_t QVMaximumFileNameLength = 255;

// Where a layout written into the user layouts folder went.
enum class QVPlaced {
    Saved, // under its name, where nothing was
    Overwritten, // over the application's own layout of that name, as the user said
    Renamed, // under a free numbered name, beside a file the application did not make
    AskFirst, // the application's own layout is at the name: nothing written yet
    Failed,
};

struct QVLayoutPlacement {
    QVPlaced how = QVPlaced::Failed;
    std::string fileName; // the file name it went under, or would go under
    RefPtr<NSDictionary> existing; // with AskFirst, what the file at the name holds
};

// Writes a layout into the user layouts folder under FILENAME, whole or not
// at all, and never over the user's work without the user's word: a new
// file where nothing is; over the application's own file at the name only
// once the user has said so (else AskFirst, and nothing is written); beside
// any other file (one made by hand, one that cannot be read, a folder, a
// link), which is never touched, under the first free numbered name
// (numberedLayoutFileName). The look and the write are one step of the file
// system's (the write fails when the name no longer holds what was looked
// at), so a file another program puts at the name in between is never
// written over: the placement looks again.
QVLayoutPlacement placeLayoutInUserFolder(const NSDictionary& layout, const std::string& fileName, bool overwriteConfirmed);

// The numbered file name to try the n-th time beside another's file (n from
// 1 on): "Blue.plist" and 2 give "Blue(2).plist", "Notes.plist.plist" and 1
// "Notes.plist(1).plist". A name too long for the number to fit gives up
// whole UTF-8 characters from the end of its stem, so that it fits the file
// system; the extension stays. None where not even that fits.
std::optional<std::string> numberedLayoutFileName(const std::string& fileName, int number);

// The question asked before a layout replaces the application's own layout
// of its name, saying what the file holds that the layout does not and
// that would be lost with it: a half of this device's layout, the layouts
// it holds for other devices.
std::string overwriteQuestionMessage(const RefPtr<NSDictionary>& existing, const NSDictionary& replacement);

} // namespace qv
