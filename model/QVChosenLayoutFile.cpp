/*
 * Snapshots a layout file's contents when it is chosen, and only keeps them if the application
 * made the file. refusal reads the file again and turns each found state into a user message. It
 * lets the action go on only when the application still made the file and its contents equal the
 * snapshot.
 */
#include "QVChosenLayoutFile.h"

#include "model/ListedLayoutFiles.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSFileManager.h"

namespace qv {

namespace {

std::string couldNotBe(const std::string& layoutName, const std::string& undone, const std::string& why)
{
    return "\u201c" + layoutName + "\u201d couldn\u2019t be " + undone + ": " + why;
}

bool isFolder(const std::string& path)
{
    bool isDirectory = false;
    // This is true only when something exists at the path and that thing is a directory.
    return NSFileManager::defaultManager()->fileExistsAtPath(path, isDirectory) && isDirectory;
}

} // namespace

QVChosenLayoutFile::QVChosenLayoutFile(const QVLayout& layout)
    : m_layoutName(layout.layoutName())
    , m_path(layout.layoutPath().value_or(""))
{
    const QVApplicationLayoutFile file = QVApplicationLayoutFile::read(m_path);
    // In any other case the snapshot stays null, so every later refusal reports the file as
    // changed.
    if (file.found() == QVApplicationLayoutFile::Found::MadeByApplication)
        m_chosenContents = file.contents();
}

std::optional<std::string> QVChosenLayoutFile::refusal(const std::string& undone) const
{
    const QVApplicationLayoutFile now = QVApplicationLayoutFile::read(m_path);
    switch (now.found()) {
    case QVApplicationLayoutFile::Found::Nothing:
        return layoutFileGoneMessage(m_layoutName, undone);
    case QVApplicationLayoutFile::Found::Other:
        if (isFolder(m_path))
            return couldNotBe(m_layoutName, undone, "it is a folder, not a layout file.");
        return couldNotBe(m_layoutName, undone, "the file there now was not made by Quilt Vane.");
    case QVApplicationLayoutFile::Found::MadeByApplication:
        break;
    }
    // Another layout saved under the name since is not the one chosen.
    RefPtr<NSDictionary> contents = now.contents();
    // If either side is null, the action is refused rather than treated as a match.
    if (!m_chosenContents || !contents || !m_chosenContents->isEqual(contents.get()))
        return couldNotBe(m_layoutName, undone, "the file was changed since it was chosen.");
    return std::nullopt;
}

} // namespace qv
