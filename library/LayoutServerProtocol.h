#pragma once

#include "http/QNFormDataRequest.h"
#include "model/QVDevice.h"
#include "model/QVLayoutPlacement.h"
#include "platform/Foundation/StringEncoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// What the application and the layout server say to each other, apart from
// the addresses (QVDevice): the grammar of a listing, the reading of a count
// reply, the count request, what becomes of a downloaded file, and the
// alerts an upload's reply gives.

// A listing record: a layout name followed by "s/s/", its download count in
// decimal, then "n/n/". Whatever follows the last "n/n/" is no record.
inline constexpr std::string_view layoutListingNameSeparator = "s/s/";
inline constexpr std::string_view layoutListingRecordSeparator = "n/n/";

struct LayoutListingRecord {
    std::string name;
    int32_t downloads = 0;
    bool operator==(const LayoutListingRecord&) const = default;
};

// The longest file name the file system takes, in bytes.
inline constexpr size_t maximumLayoutFileNameLength = QVMaximumFileNameLength;

// Whether a layout name may be listed, downloaded or uploaded: a single
// entry of whatever folder it is joined to (not empty, not "." or "..", no
// "/", no NUL) that the file system takes as a file name (at most
// maximumLayoutFileNameLength bytes). Anything else is a file name like any
// other.
bool isShareableLayoutName(std::string_view name);

// The records of a listing's body, read in the reply's encoding, in reply
// order. A name loses the line break a server may end the record before it
// with; a count is read as an integer value (leading white space, a sign,
// digits; 0 when there are none). A record that does not read as one (no
// "s/s/", a name that may not be listed or that is not text in the reply's
// encoding) is left out: the others are still listed. An empty body, or
// one of white space only, lists no layouts; a body that holds something
// else but not one record ("name s/s/ count n/n/"), such as an error page,
// is no listing at all, and gives none.
std::optional<std::vector<LayoutListingRecord>> readLayoutListing(const std::optional<std::string>& body, NSStringEncoding encoding);

// The new download count a count reply gives: its text read as a leading
// integer (" 7" and "12abc" give 7 and 12), when that is above 0.
std::optional<int32_t> readDownloadCount(const std::optional<std::string>& text);

// The count request of a listed layout: POST to "DownloadManager.asp" of the
// base address, a url-encoded form of one field "filename", the layout's
// name without its last extension.
Ref<QNFormDataRequest> downloadCountRequest(const QVDevice& device, const std::string& layoutName);

// A fetched layout's reply read and made the application's own, in memory:
// marked "QV" (unless it says already), repaired and upgraded for this
// device. Only a success status whose body reads as a property-list
// dictionary is a layout; for anything else (an error page, bytes that are
// no layout, a layout larger than a property list may be) there is none,
// and the failure says why, for the user.
struct FetchedLayout {
    RefPtr<NSDictionary> layout;
    std::string failure;
};
FetchedLayout readFetchedLayout(int statusCode, const std::optional<std::string>& body);

// Writes a downloaded layout into the user layouts folder as a save does
// (never over the user's work without the user's word), the numbered names
// beside another's file being "NAME(1).plist", "NAME(2).plist", ...
QVLayoutPlacement placeDownloadedLayout(const NSDictionary& layout, const std::string& name, bool overwriteConfirmed);

// The file name an upload announces for a layout file: its path without
// the ".plist" (which the server puts back), each "%" written "%25". The
// form writes a quote and the line breaks as "%22", "%0D" and "%0A", and
// the server undoes those and this escape in one pass: a name that holds
// such text itself ("100%22 sure") reaches the server as it is.
std::string uploadFileName(const std::string& path);

// The messages of the alerts "Saved", of a download that brought no layout
// and of an upload.
std::string layoutSavedMessage(const std::string& name);
std::string layoutDownloadErrorMessage(const std::string& name, const std::string& reason);
struct LayoutServerAlert {
    std::string title;
    std::string message;
};
// The alert telling where a download went (not for AskFirst).
LayoutServerAlert downloadPlacementAlert(const QVLayoutPlacement& placed, const std::string& name);
// The button of the question asked before a download replaces the
// application's own layout of its name: the editor's question
// (overwriteQuestionMessage), with its buttons.
inline constexpr const char* overwriteButtonTitle = "Overwrite";
// Why a listing or a count answered with an error status brought nothing.
std::string serverErrorStatusReason(int statusCode);
// Whether a reply's status is the server's error, not an answer.
inline bool isErrorStatus(int statusCode) { return statusCode >= 400; }
// The message of a listing that brought no list: answered with that error
// status, or (none) with something that is no listing (readLayoutListing).
std::string layoutListingErrorMessage(std::optional<int> errorStatus);
// Why a download ended at a count reply that is no new count above 0.
inline constexpr const char* noDownloadCountReason = "The server sent no download count.";
// The alert for an upload's reply: its status, and its body as the library
// delivers it (inflated when it came compressed) read as UTF-8 (none when
// it is not). An error status is an error, whatever the body says; the
// body of any other is judged by its whole text.
LayoutServerAlert uploadReplyAlert(int statusCode, const std::optional<std::string>& replyText, const std::string& name);

} // namespace qv
