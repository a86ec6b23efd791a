#include "LayoutServerProtocol.h"

#include "model/LayoutReaderBase.h"
#include "model/QVLayoutKeys.h"
#include "model/QVReader.h"
#include "platform/Foundation/NSData.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/NSNumber.h"
#include "platform/Foundation/NSPropertyListSerialization.h"
#include "platform/Foundation/PathUtilities.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/Foundation/ValueConversions.h"

namespace qv {

namespace {

std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    for (size_t at = 0;;) {
        const size_t next = text.find(separator, at);
        pieces.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos)
            return pieces;
        at = next + separator.size();
    }
}

// A server that ends its records with a line break leaves it at the start
// of the next record's name, where it is no part of the name.
std::string_view withoutLeadingLineBreaks(std::string_view name)
{
    const size_t start = name.find_first_not_of("\r\n");
    return start == std::string_view::npos ? std::string_view() : name.substr(start);
}

std::optional<LayoutListingRecord> readRecord(std::string_view bytes, NSStringEncoding encoding)
{
    const std::optional<std::string> text = stringFromBytes(bytes, encoding);
    if (!text)
        return std::nullopt;
    const std::vector<std::string_view> parts = splitAt(*text, layoutListingNameSeparator);
    if (parts.size() < 2)
        return std::nullopt;
    const std::string_view name = withoutLeadingLineBreaks(parts[0]);
    if (!isShareableLayoutName(name))
        return std::nullopt;
    // Any further parts are not the record's. A count read as an integer
    // value ("nan" and "" are 0) harms nothing, so it never costs a record.
    return LayoutListingRecord { std::string(name), intValueOfString(parts[1]) };
}

} // namespace

bool isShareableLayoutName(std::string_view name)
{
    return !name.empty() && name.size() <= maximumLayoutFileNameLength && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

std::optional<std::vector<LayoutListingRecord>> readLayoutListing(const std::optional<std::string>& body, NSStringEncoding encoding)
{
    std::vector<LayoutListingRecord> records;
    if (!body)
        return records;
    // The separators are ASCII, so a body whose text does not decode as a
    // whole is split first and each record decoded alone: one bad record
    // costs only itself. An encoding that is not ASCII's superset is decoded
    // whole.
    const bool asciiBased = encoding != NSUnicodeStringEncoding && encoding != NSUTF16BigEndianStringEncoding
        && encoding != NSUTF16LittleEndianStringEncoding && encoding != NSUTF32StringEncoding
        && encoding != NSUTF32BigEndianStringEncoding && encoding != NSUTF32LittleEndianStringEncoding;
    std::optional<std::string> text = asciiBased ? std::optional<std::string>(*body) : stringFromBytes(*body, encoding);
    // No text where a body came, or text that is not one record in the
    // grammar, is no list with no layouts in it: an error page, a word.
    if (!text)
        return std::nullopt;
    std::vector<std::string_view> pieces = splitAt(*text, layoutListingRecordSeparator);
    // What follows the last separator is never a record.
    pieces.pop_back();
    bool anyRecord = false;
    for (std::string_view piece : pieces) {
        anyRecord = anyRecord || piece.find(layoutListingNameSeparator) != std::string_view::npos;
        if (std::optional<LayoutListingRecord> record = readRecord(piece, asciiBased ? encoding : NSUTF8StringEncoding))
            records.push_back(std::move(*record));
    }
    if (!anyRecord && text->find_first_not_of(" \t\r\n") != std::string::npos)
        return std::nullopt;
    return records;
}

std::optional<int32_t> readDownloadCount(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    const int count = intValueOfString(*text);
    return count > 0 ? std::optional<int32_t>(count) : std::nullopt;
}

Ref<QNFormDataRequest> downloadCountRequest(const QVDevice& device, const std::string& layoutName)
{
    Ref<QNFormDataRequest> request = QNFormDataRequest::requestWithURL(NSURL::URLWithString(device.urlBasePath() + "/DownloadManager.asp"));
    request->setPostValue(stringByDeletingPathExtension(layoutName), "filename");
    return request;
}

FetchedLayout readFetchedLayout(int statusCode, const std::optional<std::string>& body)
{
    if (statusCode < 200 || statusCode > 299)
        return { nullptr, serverErrorStatusReason(statusCode) };
    // A layout larger than any layout file may be is not read at all.
    if (body && body->size() > NSPropertyListSerialization::maximumSize)
        return { nullptr,
            stringWithFormat("The layout is too large: layouts of more than %lu MB cannot be read.",
                static_cast<unsigned long>(NSPropertyListSerialization::maximumSize >> 20)) };
    RefPtr<NSDictionary> layout = body ? NSDictionary::dictionaryWithData(*body) : nullptr;
    if (!layout)
        return { nullptr, "The server sent no layout." };
    if (!layout->objectForKey(QVMadeByApplicationKey))
        layout->setObject(NSNumber::numberWithBool(true), QVMadeByApplicationKey);
    // Upgraded in memory: the file is written once, whole, where the user's
    // word lets it go.
    QVReader::create()->convertLayoutIfNecessary(layout, std::nullopt, boolValueForKey(layout, QVFolderLayoutKey));
    return { layout, std::string() };
}

QVLayoutPlacement placeDownloadedLayout(const NSDictionary& layout, const std::string& name, bool overwriteConfirmed)
{
    if (!isShareableLayoutName(name))
        return {};
    NSFileManager::defaultManager()->createDirectoryAtPath(QVUserLayoutsFolder, true);
    return placeLayoutInUserFolder(layout, name, overwriteConfirmed);
}

std::string uploadFileName(const std::string& path)
{
    std::string fileName;
    for (const char c : stringByDeletingPathExtension(path))
        fileName += c == '%' ? std::string("%25") : std::string(1, c);
    return fileName;
}

std::string layoutSavedMessage(const std::string& name)
{
    return stringWithFormat("The layout: %@ has been successfully saved! To manage it, press the \"Saved\" tab at the bottom", name);
}

std::string layoutDownloadErrorMessage(const std::string& name, const std::string& reason)
{
    return stringWithFormat("Error downloading layout: %@\n%@", name, reason);
}

LayoutServerAlert downloadPlacementAlert(const QVLayoutPlacement& placed, const std::string& name)
{
    switch (placed.how) {
    case QVPlaced::Saved:
        return { "Saved", layoutSavedMessage(name) };
    case QVPlaced::Overwritten:
        return { "Overwritten",
            stringWithFormat("The layout: %@ has been successfully overwritten! To manage it, press the \"Saved\" tab at the bottom", name) };
    case QVPlaced::Renamed:
        return { "Renamed",
            stringWithFormat("The layout: %@ already exists, but could not be overwritten because it was not created by this app. It was renamed to: %@",
                name, placed.fileName) };
    case QVPlaced::AskFirst:
    case QVPlaced::Failed:
        break;
    }
    return { "Error", layoutDownloadErrorMessage(name, "The layout could not be saved.") };
}

std::string serverErrorStatusReason(int statusCode)
{
    if (statusCode == 404)
        return "The layout is no longer on the server.";
    return stringWithFormat("The server answered %i.", statusCode);
}

std::string layoutListingErrorMessage(std::optional<int> errorStatus)
{
    if (!errorStatus)
        return "The layouts could not be listed: the server sent no list of layouts.";
    return stringWithFormat("The layouts could not be listed: the server answered %i.", *errorStatus);
}

LayoutServerAlert uploadReplyAlert(int statusCode, const std::optional<std::string>& replyText, const std::string& name)
{
    // The server's word counts only where its status is no error: a failing
    // server's page may say anything, "SUCCESS" too.
    if (isErrorStatus(statusCode))
        return { "Error", stringWithFormat("Error uploading layout: %@\nThe server answered %i.", name, statusCode) };
    if (!replyText)
        return { "Error", stringWithFormat("Error uploading layout: %@\nServer connection timed out.", name) };
    if (*replyText == "EXISTS")
        return { "File Exists", stringWithFormat("Error uploading layout: %@\nFile already exists.", name) };
    if (*replyText == "SUCCESS")
        return { "Uploaded",
            stringWithFormat("The layout: %@ has been successfully uploaded! Press the \"Uploaded\" tab at the bottom to search for your, and other "
                             "peoples layouts.",
                name) };
    return { "Error",
        stringWithFormat("Error uploading layout: %@\nError saving file. Please use Cydia to contact the developer if this error persists.", name) };
}

} // namespace qv
