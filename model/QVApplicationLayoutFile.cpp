/*
 * Looks once, in at(), at what sits at a layout's host path, recording what it found, the file's
 * version and its dictionary. create and replace then serialize the layout to XML at each call and
 * write only against that record: create only where nothing was, replace only over the version
 * read. Paths come from DeviceRoot, through resolveEntry for an entry of the user folder and
 * resolve for a device path. A serialization failure is reported as EINVAL and an unresolved path
 * as EACCES. Cleanup removes files carrying the same temporaryMark that the writes pass on.
 */
#include "QVApplicationLayoutFile.h"

#include "model/LayoutReaderBase.h"
#include "model/QVLayoutKeys.h"
#include "platform/Foundation/DeviceRoot.h"
#include "platform/Foundation/NSPropertyListSerialization.h"

#include <cerrno>

namespace qv {

namespace {

// The error pointer may be null; the failure then shows only as an absent document.
std::optional<std::string> documentOf(const NSDictionary& layout, std::error_code* error)
{
    std::optional<std::string> document = NSPropertyListSerialization::XMLDataWithPropertyList(layout);
    if (!document && error)
        *error = std::error_code(EINVAL, std::generic_category());
    return document;
}

// Returns false so that the writers can hand its result straight back.
bool noPath(std::error_code* error)
{
    if (error)
        *error = std::error_code(EACCES, std::generic_category());
    return false;
}

} // namespace

QVApplicationLayoutFile QVApplicationLayoutFile::inUserFolder(const std::string& fileName)
{
    return at(DeviceRoot::resolveEntry(std::string(QVUserLayoutsFolder) + "/" + fileName));
}

QVApplicationLayoutFile QVApplicationLayoutFile::read(const std::string& devicePath)
{
    return at(DeviceRoot::resolve(devicePath));
}

QVApplicationLayoutFile QVApplicationLayoutFile::at(std::optional<std::filesystem::path> hostPath)
{
    QVApplicationLayoutFile file;
    file.m_hostPath = std::move(hostPath);
    // Without a resolved path, found() stays Other and there is neither a version nor contents.
    if (!file.m_hostPath)
        return file;
    std::error_code error;
    // The version recorded here is the one replace later checks against.
    std::optional<std::string> bytes = readHostFile(*file.m_hostPath, NSPropertyListSerialization::maximumSize, &error, &file.m_version);
    if (!bytes) {
        // Something that cannot be read is there, or nothing is (also where
        // the folder itself is missing or no folder: a write then says why).
        std::error_code ignored;
        // symlink_status does not follow links, so a link that points nowhere counts as Other
        // rather than Nothing.
        file.m_found = std::filesystem::symlink_status(*file.m_hostPath, ignored).type() == std::filesystem::file_type::not_found
            ? Found::Nothing
            : Found::Other;
        return file;
    }
    // Bytes that parse to no dictionary, or that do not parse at all, leave the contents null and
    // the state Other.
    file.m_contents = dynamicRefCast<NSDictionary>(NSPropertyListSerialization::propertyListWithData(*bytes));
    // A missing key or null contents reads as NO, so only a true "QV" value marks the file as the
    // application's own.
    if (boolValueForKey(file.m_contents, QVMadeByApplicationKey))
        file.m_found = Found::MadeByApplication;
    return file;
}

bool QVApplicationLayoutFile::create(const NSDictionary& layout, std::error_code* error) const
{
    if (!m_hostPath)
        return noPath(error);
    std::optional<std::string> document = documentOf(layout, error);
    return document && createHostFile(*m_hostPath, *document, error, 0644, temporaryMark);
}

bool QVApplicationLayoutFile::replace(const NSDictionary& layout, std::error_code* error) const
{
    if (!m_hostPath)
        return noPath(error);
    std::optional<std::string> document = documentOf(layout, error);
    return document && replaceHostFile(*m_hostPath, *document, m_version, error, temporaryMark);
}

std::vector<std::string> QVApplicationLayoutFile::removeLeftoversOfUnfinishedWrites()
{
    std::optional<std::filesystem::path> folder = DeviceRoot::resolve(QVUserLayoutsFolder);
    // Only what the application's writes leave: every layout file it
    // writes has a name ending in "plist", as the lists of layouts take.
    return folder ? removeTemporaryFilesLeftBy(*folder, temporaryMark, layoutFileNameEnding) : std::vector<std::string>();
}

} // namespace qv
