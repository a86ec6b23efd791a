#include "QVLayoutPlacement.h"

#include "QVApplicationLayoutFile.h"
#include "QVDeviceType.h"
#include "QVLayoutKeys.h"
#include "platform/Foundation/PathUtilities.h"
#include "platform/Foundation/StringFormat.h"

#include <cctype>
#include <cerrno>
#include <vector>

namespace qv {

namespace {

// Another program may write or remove the file at the name between a look
// and a write; the placement looks again that often before it gives up.
constexpr int placementAttempts = 8;

// The first free numbered name: each taken only where nothing is at the
// moment of writing.
QVLayoutPlacement placeUnderNumberedName(const NSDictionary& layout, const std::string& fileName)
{
    for (int number = 1;; ++number) {
        const std::optional<std::string> candidate = numberedLayoutFileName(fileName, number);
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

// Whether a layout holds a half of the running device's layout: under the
// device's key, or in an older form that the reader moves there.
bool holdsThisDevicesHalf(const NSDictionary& layout, bool landscape)
{
    const std::string ending = landscape ? QVLandscapeSuffix : "";
    for (const std::string& key : { currentDeviceKey(QVOriginsStem, landscape), QVOriginsStem + ending,
             std::string(QVOriginsStem) + QVTallSuffix + ending }) {
        if (layout.objectForKey(key))
            return true;
    }
    return false;
}

bool holdsHalfOf(const NSDictionary& layout, QVDeviceType type, bool landscape)
{
    return layout.objectForKey(QVOriginsStem + deviceSuffix(type) + (landscape ? QVLandscapeSuffix : "")) != nullptr;
}

// "A", "A and B", "A, B and C".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// What the existing file holds that the replacement does not, as the
// parts of a sentence: "its landscape half", "its layouts for the iPad
// and the 4.7-inch iPhone". The origins say whether a half is there.
std::vector<std::string> partsLostByReplacing(const NSDictionary& existing, const NSDictionary& replacement)
{
    static constexpr std::pair<QVDeviceType, const char*> devices[] = { { QVDeviceTypeiPhone3_5Inch, "the 3.5-inch iPhone" },
        { QVDeviceTypeiPhone4Inch, "the 4-inch iPhone" }, { QVDeviceTypeiPhone4_7Inch, "the 4.7-inch iPhone" },
        { QVDeviceTypeiPhone5_5Inch, "the 5.5-inch iPhone" }, { QVDeviceTypeiPad, "the iPad" } };
    std::vector<std::string> parts;
    for (const bool landscape : { false, true }) {
        if (holdsThisDevicesHalf(existing, landscape) && !holdsThisDevicesHalf(replacement, landscape))
            parts.push_back(landscape ? "its landscape half" : "its portrait half");
    }
    std::vector<std::string> wholeLayouts;
    const QVDeviceType running = currentDeviceType();
    for (const auto& [type, name] : devices) {
        if (type == running)
            continue;
        const bool portraitLost = holdsHalfOf(existing, type, false) && !holdsHalfOf(replacement, type, false);
        const bool landscapeLost = holdsHalfOf(existing, type, true) && !holdsHalfOf(replacement, type, true);
        // The device's whole layout is lost when every half the file holds
        // for it is; else the half that is.
        const bool portraitGoes = portraitLost || !holdsHalfOf(existing, type, false);
        const bool landscapeGoes = landscapeLost || !holdsHalfOf(existing, type, true);
        if (portraitGoes && landscapeGoes && (portraitLost || landscapeLost))
            wholeLayouts.push_back(name);
        else if (portraitLost || landscapeLost)
            parts.push_back(stringWithFormat("its %@ half for %@", portraitLost ? "portrait" : "landscape", name));
    }
    if (!wholeLayouts.empty())
        parts.push_back((wholeLayouts.size() == 1 ? "its layout for " : "its layouts for ") + listed(wholeLayouts));
    return parts;
}

} // namespace

QVLayoutPlacement placeLayoutInUserFolder(const NSDictionary& layout, const std::string& fileName, bool overwriteConfirmed)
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
            return placeUnderNumberedName(layout, fileName);
        }
    }
    return {};
}

std::optional<std::string> numberedLayoutFileName(const std::string& fileName, int number)
{
    const std::string extension = pathExtension(fileName);
    const std::string ending = stringWithFormat("(%i)", number) + (extension.empty() ? std::string() : "." + extension);
    if (ending.size() > QVMaximumFileNameLength)
        return std::nullopt;
    std::string stem = stringByDeletingPathExtension(fileName);
    const size_t room = QVMaximumFileNameLength - ending.size();
    if (stem.size() > room) {
        // Cut before the character the limit falls in, not inside it.
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem + ending;
}

std::string overwriteQuestionMessage(const RefPtr<NSDictionary>& existing, const NSDictionary& replacement)
{
    std::string question = "File already exists, are you sure you want to overwrite?";
    const std::vector<std::string> lost = existing ? partsLostByReplacing(*existing, replacement) : std::vector<std::string>();
    if (lost.empty())
        return question;
    std::string sentence = listed(lost);
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return question + " " + sentence + " will be lost.";
}

} // namespace qv
