/*
 * Tells whether a layout's file still sits, as a file, directly inside the layouts folder of its
 * kind, and words the messages shown when it does not. listedLayoutStillThere first checks the
 * file through isLayoutFile, then swaps the layout for the list's current entry of the same kind
 * and path through indexOfLayoutFile. removeLayoutFile repeats the file check before deleting, so
 * a missing entry or a folder in its place is reported rather than removed.
 */
#include "ListedLayoutFiles.h"

#include "model/QVLayoutKeys.h"
#include "platform/Foundation/NSError.h"
#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/PathUtilities.h"

namespace qv {

namespace {

// A file name as the platform's messages quote it.
std::string quotedFileName(const std::string& name)
{
    return "\u201c" + name + "\u201d";
}

} // namespace

bool isLayoutFileAtPath(const std::string& path, bool isDefaultLayout)
{
    bool isDirectory = false;
    const std::string folder = isDefaultLayout ? QVDefaultLayoutsFolder : QVUserLayoutsFolder;
    // The parent path is compared as text, so a file in a subfolder of the layouts folder does not
    // count; the existence check runs only once the folder matches, and it is what sets
    // isDirectory.
    return stringByDeletingLastPathComponent(path) == folder && NSFileManager::defaultManager()->fileExistsAtPath(path, isDirectory) && !isDirectory;
}

bool isLayoutFile(const QVLayout& layout)
{
    const std::optional<std::string> path = layout.layoutPath();
    return path && isLayoutFileAtPath(*path, layout.defaultLayout());
}

std::optional<size_t> indexOfLayoutFile(const std::vector<Ref<QVLayout>>& layouts, const QVLayout& layout)
{
    for (size_t index = 0; index < layouts.size(); ++index) {
        const QVLayout& listed = layouts[index];
        // Kind and path must both match. Two layouts without a path compare equal here, since two
        // empty optionals are equal.
        if (listed.defaultLayout() == layout.defaultLayout() && listed.layoutPath() == layout.layoutPath())
            return index;
    }
    return std::nullopt;
}

RefPtr<QVLayout> listedLayoutStillThere(const std::vector<Ref<QVLayout>>& layouts, const Ref<QVLayout>& layout, const std::string& undone,
    std::string& gone)
{
    if (!isLayoutFile(layout)) {
        gone = layoutFileGoneMessage(layout->layoutName(), undone);
        return nullptr;
    }
    // The list's own entry is returned rather than the argument, so the action works on the object
    // the list shows now.
    if (std::optional<size_t> index = indexOfLayoutFile(layouts, layout))
        return layouts[*index];
    return layout;
}

std::string layoutFileGoneMessage(const std::string& layoutName, const std::string& undone)
{
    return quotedFileName(layoutName) + " couldn\u2019t be " + undone + ": the layout file is no longer there.";
}

std::optional<std::string> removeLayoutFile(const QVLayout& layout)
{
    const std::optional<std::string> path = layout.layoutPath();
    Ref<NSFileManager> files = NSFileManager::defaultManager();
    bool isDirectory = false;
    if (!path || !isLayoutFile(layout)) {
        // A folder standing where the file was gets its own message; anything else that fails the
        // check reads as gone.
        if (path && files->fileExistsAtPath(*path, isDirectory) && isDirectory)
            return quotedFileName(layout.layoutName()) + " couldn\u2019t be removed: it is a folder, not a layout file.";
        return layoutFileGoneMessage(layout.layoutName(), "removed");
    }
    RefPtr<NSError> error;
    if (files->removeItemAtPath(*path, &error))
        return std::nullopt;
    // The removal can fail without filling in an error, so a plain message stands in.
    if (!error)
        return quotedFileName(layout.layoutName()) + " couldn\u2019t be removed.";
    const std::string reason = error->localizedFailureReason();
    // With a failure reason "R" the text is the description followed by " R."; an empty reason
    // adds nothing.
    return error->localizedDescription() + (reason.empty() ? std::string() : " " + reason + ".");
}

} // namespace qv
