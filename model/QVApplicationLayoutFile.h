#pragma once

#include "platform/Foundation/FileAccess.h"
#include "platform/Foundation/NSDictionary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qv {

// A layout file as the application reads and writes it. What is at its
// path is looked at once; a write then goes there only while that is still
// so, in one step of the file system's: a new file only where nothing is, a
// replacement only over the very file looked at. So a file another program
// puts there, removes or renames in between is never written over nor made
// again, and the application decides anew from what it finds.
//
// The temporary files of these writes carry the application's mark, which
// no other file of the layouts folders has (SpringBoard keeps layouts it
// could not put back under ".NAME.plist." and six random characters, with
// no mark), so that what a write that did not end left behind can be
// removed and nothing else.
class QVApplicationLayoutFile {
public:
    enum class Found {
        Nothing, // no entry at the path
        MadeByApplication, // a property-list dictionary whose "QV" is true
        Other, // anything else: a dictionary not made by the application,
               // a file that cannot be read, a folder, a link
    };

    // The entry NAME (with its ".plist") of the user layouts folder, where
    // a save goes: a link there is not followed, and counts as another's.
    static QVApplicationLayoutFile inUserFolder(const std::string& fileName);
    // The layout file at a device path, links followed, as a layout list
    // reads it.
    static QVApplicationLayoutFile read(const std::string& devicePath);

    Found found() const { return m_found; }
    // The dictionary the file holds, when it holds one.
    RefPtr<NSDictionary> contents() const { return m_contents; }

    // Writes the layout as a new file where nothing was found, as XML. An
    // error "file exists" when something came meanwhile.
    bool create(const NSDictionary& layout, std::error_code* error = nullptr) const;
    // Writes the layout, as XML, over the file found, while it is still
    // that file. An error "stale file handle" when it was written since or
    // another was put in its place, "no such file" when it went.
    bool replace(const NSDictionary& layout, std::error_code* error = nullptr) const;

    // The end of the application's temporary file names.
    static constexpr const char* temporaryMark = "-saving";
    // The end of the name of every layout file the application writes.
    static constexpr const char* layoutFileNameEnding = "plist";
    // Removes the leftovers of the application's writes into the user
    // layouts folder that did not end; their names. Only unlocked files of
    // the exact form a write of a layout file gives its temporary file
    // (".NAME.XXXXXX-saving", NAME ending in "plist"): a writer holds its
    // file locked from before it has that name until it is gone, so one
    // found unlocked was left by a writer that was killed, never one
    // another instance is still writing.
    static std::vector<std::string> removeLeftoversOfUnfinishedWrites();

private:
    QVApplicationLayoutFile() = default;
    static QVApplicationLayoutFile at(std::optional<std::filesystem::path> hostPath);

    std::optional<std::filesystem::path> m_hostPath;
    Found m_found = Found::Other;
    HostFileVersion m_version;
    RefPtr<NSDictionary> m_contents;
};

} // namespace qv
