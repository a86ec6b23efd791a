/*
 * Keeps the shared preference keys that name a layout in step when its file is renamed or deleted.
 * layoutRenamed and layoutDeleted build the old reference string and pass it to replace. replace
 * synchronises, then walks the fixed home-screen keys and the folder keys the domain holds at that
 * moment. It rewrites only the keys whose string equals the reference, then synchronises again and
 * posts the settings-changed notification.
 */
#include "QVAppliedLayoutReferences.h"

#include "model/QVLayoutReference.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSharedPreferences.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "platform/Foundation/NSString.h"

namespace qv {

namespace {

constexpr std::string_view folderKeyStart = "Folder_";
constexpr std::string_view folderKeyEnd = "_Layout";

bool isFolderKey(std::string_view key)
{
    // The size check stops the prefix and suffix from sharing characters: "Folder_Layout" has 13
    // characters and both starts with "Folder_" and ends with "_Layout", but 13 is less than 7 +
    // 7, so it is rejected.
    return key.size() >= folderKeyStart.size() + folderKeyEnd.size() && key.starts_with(folderKeyStart) && key.ends_with(folderKeyEnd);
}

} // namespace

std::vector<std::string> QVAppliedLayoutReferences::homeScreenKeys()
{
    // CurrentLayout comes first, then one key for each page index from 0 up to
    // QVPageLayoutKeyCount - 1.
    std::vector<std::string> keys { QVCurrentLayoutKey };
    for (uint64_t page = 0; page < QVPageLayoutKeyCount; ++page)
        keys.push_back(QVPageLayoutPreferenceKey(page));
    return keys;
}

std::vector<std::string> QVAppliedLayoutReferences::folderKeys()
{
    std::vector<std::string> keys;
    // Each matching key is moved out of the list the domain returned, which is not used again.
    for (std::string& key : CFPreferencesCopyKeyList(QVPreferenceDomain)) {
        if (isFolderKey(key))
            keys.push_back(std::move(key));
    }
    return keys;
}

void QVAppliedLayoutReferences::replace(const std::string& reference, const std::string& homeScreenValue, const std::string& folderValue)
{
    // Compared with what other processes stored last.
    QVSharedPreferences::synchronize();
    // Keys holding any other value, or none, are left as they are.
    auto replaceIfNaming = [&](const std::string& key, const std::string& value) {
        // Only the exact reference: the same file name in the other folder
        // is another layout.
        if (QVSharedPreferences::stringForKey(key) == reference)
            QVSharedPreferences::setValue(key, NSString::create(value));
    };
    for (const std::string& key : homeScreenKeys())
        replaceIfNaming(key, homeScreenValue);
    for (const std::string& key : folderKeys())
        replaceIfNaming(key, folderValue);
    QVSharedPreferences::synchronizeAndPost(QVSettingsChangedNotification);
}

void QVAppliedLayoutReferences::layoutRenamed(std::string_view oldFileName, bool wasDefault, std::string_view newFileName, bool isDefault)
{
    const std::string renamed = QVLayoutReference::referenceString(newFileName, isDefault);
    // A renamed layout gets the same new reference for both home-screen and folder keys.
    replace(QVLayoutReference::referenceString(oldFileName, wasDefault), renamed, renamed);
}

void QVAppliedLayoutReferences::layoutDeleted(std::string_view fileName, bool isDefault)
{
    // A deleted layout's keys fall back to different bare values, depending on whether the key is
    // a home-screen key or a folder key.
    replace(QVLayoutReference::referenceString(fileName, isDefault), QVBareDefaultLayoutValue, QVBareDefaultFolderLayoutValue);
}

} // namespace qv
