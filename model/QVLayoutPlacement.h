#pragma once

#include "platform/Foundation/NSDictionary.h"

#include <functional>
#include <optional>
#include <string>

namespace qv {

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

// The numbered file name to try the n-th time beside another's file (n from
// 1 on), or none where that name could not be a layout's.
using QVNumberedFileName = std::function<std::optional<std::string>(int number)>;

// Writes a layout into the user layouts folder under FILENAME, whole or not
// at all, and never over the user's work without the user's word: a new
// file where nothing is; over the application's own file at the name only
// once the user has said so (else AskFirst, and nothing is written); beside
// any other file (one made by hand, one that cannot be read, a folder, a
// link), which is never touched, under the first free numbered name. The
// look and the write are one step of the file system's (the write fails
// when the name no longer holds what was looked at), so a file another
// program puts at the name in between is never written over: the
// placement looks again.
QVLayoutPlacement placeLayoutInUserFolder(const NSDictionary& layout, const std::string& fileName, bool overwriteConfirmed,
    const QVNumberedFileName& numberedFileName);

} // namespace qv
