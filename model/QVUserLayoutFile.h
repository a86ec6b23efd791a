#pragma once

#include "platform/Foundation/FileAccess.h"
#include "platform/Foundation/NSDictionary.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qv {

// A layout file of the user layouts folder as the application writes it.
// What is at its name is looked at once; a write then goes there only while
// that is still so, in one step of the file system's: a new file only where
// nothing is, a replacement only over the very file looked at. So a file
// another program puts there in between is never written over, and the
// writer decides again from what it finds.
//
// The temporary files of these writes carry the application's mark, which
// no other file of the folder has (SpringBoard keeps layouts it could not
// put back under ".NAME.plist." and six random characters, with no mark),
// so that what a write that did not end left behind can be removed and
// nothing else.
class QVUserLayoutFile {
public:
    enum class Found {
        Nothing, // no entry at the name
        MadeByApplication, // a property-list dictionary whose "QV" is true
        Other, // anything else: a file not made by the application, one
               // that cannot be read, a folder, a link
    };

    // Looks at the file NAME (with its ".plist") of the user layouts folder.
    static QVUserLayoutFile look(const std::string& fileName);

    Found found() const { return m_found; }
    // The dictionary found, when it is the application's.
    RefPtr<NSDictionary> contents() const { return m_contents; }

    // Writes the layout as a new file where nothing was found, as XML. An
    // error "file exists" when something came meanwhile.
    bool create(const NSDictionary& layout, std::error_code* error = nullptr) const;
    // Writes the layout over the application's file found, while it is
    // still that file. An error "stale file handle" when it was written
    // since or put in its place, "no such file" when it went.
    bool replace(const NSDictionary& layout, std::error_code* error = nullptr) const;

    // The end of the application's temporary file names.
    static constexpr const char* temporaryMark = "-saving";
    // Removes the leftovers of the application's writes into the user
    // layouts folder that did not end; their names.
    static std::vector<std::string> removeLeftoversOfUnfinishedWrites();

private:
    QVUserLayoutFile() = default;

    std::optional<std::filesystem::path> m_hostPath;
    Found m_found = Found::Other;
    HostFileVersion m_version;
    RefPtr<NSDictionary> m_contents;
};

} // namespace qv
