#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The places a layout is applied to (the whole home screen, a page, a
// folder) name it by its reference in the shared preference domain. A
// screen that renames or deletes a layout file tells them here, so that no
// key is left naming a file that is gone: SpringBoard would fall back to
// the stock layout at its next reload after a rename, and a later layout
// saved under the old name would be applied without being chosen after a
// delete. The application's saved layouts tab and the Settings bundle's
// layout picker both go through here.
class QVAppliedLayoutReferences {
public:
    // Every key naming the layout under its old file name (and folder) now
    // names it under the new one; then the domain is synchronised and the
    // extension told (SETTINGS_CHANGED).
    static void layoutRenamed(std::string_view oldFileName, bool wasDefault, std::string_view newFileName, bool isDefault);
    // Every key naming the layout is set back to the bare default value,
    // "Default.plist" for the home screen and its pages, "Default Folder.plist"
    // for a folder; then synchronised and told as above.
    static void layoutDeleted(std::string_view fileName, bool isDefault);

    // The keys that may name a layout for the home screen: "CurrentLayout",
    // then "Page%luLayout" of every page.
    static std::vector<std::string> homeScreenKeys();
    // Every "Folder_%@_Layout" key the domain holds now. Read from the
    // domain itself rather than from SpringBoard's "FolderList": that list
    // is written only when the Settings app asks for it and tells the
    // folders SpringBoard has at that moment, while a key naming the layout
    // stays whether or not its folder is on the home screen today.
    static std::vector<std::string> folderKeys();

private:
    // Sets every key naming `reference` to the home-screen or folder value.
    static void replace(const std::string& reference, const std::string& homeScreenValue, const std::string& folderValue);
};

} // namespace qv
