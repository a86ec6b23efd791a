#include "QVLayoutPlacement.h"

#include "QVApplicationLayoutFile.h"

#include <cerrno>

namespace qv {

namespace {

// Another program may write or remove the file at the name between a look
// and a write; the placement looks again that often before it gives up.
constexpr int placementAttempts = 8;

// The first free numbered name: each taken only where nothing is at the
// moment of writing.
QVLayoutPlacement placeUnderNumberedName(const NSDictionary& layout, const QVNumberedFileName& numberedFileName)
{
    for (int number = 1;; ++number) {
        const std::optional<std::string> candidate = numberedFileName(number);
        if (!candidate)
            return {};
        QVApplicationLayoutFile file = QVApplicationLayoutFile::inUserFolder(*candidate);
        if (file.found() != QVApplicationLayoutFile::Found::Nothing)
            continue;
        std::error_code error;
        if (file.create(layout, &error))
            return { QVPlaced::Renamed, *candidate, nullptr };
        if (error != std::errc::file_exists)
            return {};
    }
}

} // namespace

QVLayoutPlacement placeLayoutInUserFolder(const NSDictionary& layout, const std::string& fileName, bool overwriteConfirmed,
    const QVNumberedFileName& numberedFileName)
{
    for (int attempt = 0; attempt < placementAttempts; ++attempt) {
        QVApplicationLayoutFile file = QVApplicationLayoutFile::inUserFolder(fileName);
        std::error_code error;
        switch (file.found()) {
        case QVApplicationLayoutFile::Found::Nothing:
            if (file.create(layout, &error))
                return { QVPlaced::Saved, fileName, nullptr };
            if (error != std::errc::file_exists)
                return {};
            break;
        case QVApplicationLayoutFile::Found::MadeByApplication:
            if (!overwriteConfirmed)
                return { QVPlaced::AskFirst, fileName, file.contents() };
            if (file.replace(layout, &error))
                return { QVPlaced::Overwritten, fileName, nullptr };
            // Written since, put in its place or gone: looked at again.
            if (error.value() != ESTALE && error.value() != ENOENT)
                return {};
            break;
        case QVApplicationLayoutFile::Found::Other:
            return placeUnderNumberedName(layout, numberedFileName);
        }
    }
    return {};
}

} // namespace qv
