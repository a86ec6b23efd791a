/*
 * Builds requests against the storage address of the current login, for the account as a whole and
 * for creating or deleting containers. It also reads the account totals and the container listing
 * from the reply. The three storageRequestWithMethod overloads all end in the first one. It takes
 * a single login snapshot, appends an escaped container segment when a name is given and then the
 * query, and sets the method and token through prepare.
 */
#include "http/CloudFiles/QNCloudFilesContainerRequest.h"

#include "http/CloudFiles/QNCloudFilesValues.h"
#include "platform/Foundation/StringFormat.h"

namespace qv {

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::storageRequestWithMethod(const std::string& method,
    const std::string& containerName, const std::string& queryString)
{
    const LoginDetails login = loginDetails();
    std::string address = login.storageURL;
    // An empty name addresses the account itself: "GET" with "?format=xml" gives
    // "<storage>?format=xml". A name adds "/" and its escaped form before the query.
    if (!containerName.empty())
        address += "/" + cloudfiles::escapedName(containerName);
    auto request = makeRef<QNCloudFilesContainerRequest>(NSURL::URLWithString(address + queryString));
    request->prepare(method, login.authToken);
    return request;
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::storageRequestWithMethod(const std::string& method,
    const std::string& queryString)
{
    return storageRequestWithMethod(method, "", queryString);
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::storageRequestWithMethod(const std::string& method)
{
    return storageRequestWithMethod(method, "", "");
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::accountInfoRequest()
{
    return storageRequestWithMethod("HEAD");
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::listRequest()
{
    return storageRequestWithMethod("GET", "?format=xml");
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::listRequestWithLimit(unsigned long limit,
    const std::string& marker)
{
    std::string query = "?format=xml";
    // A zero limit and an empty marker are left out, so listRequestWithLimit(0, "") asks for the
    // same thing as listRequest. Limit 20 gives "?format=xml&limit=20".
    if (limit > 0)
        query += stringWithFormat("&limit=%lu", limit);
    if (!marker.empty())
        query += "&marker=" + cloudfiles::escapedQueryValue(marker);
    return storageRequestWithMethod("GET", query);
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::createContainerRequest(const std::string& name)
{
    // The query is empty, so create and delete address the container path alone.
    return storageRequestWithMethod("PUT", name, "");
}

Ref<QNCloudFilesContainerRequest> QNCloudFilesContainerRequest::deleteContainerRequest(const std::string& name)
{
    return storageRequestWithMethod("DELETE", name, "");
}

uint64_t QNCloudFilesContainerRequest::containerCount() const
{
    // A missing header reaches integerFromText as empty text rather than failing here.
    return cloudfiles::integerFromText(responseHeader("X-Account-Container-Count").value_or(""));
}

uint64_t QNCloudFilesContainerRequest::bytesUsed() const
{
    return cloudfiles::integerFromText(responseHeader("X-Account-Bytes-Used").value_or(""));
}

std::optional<std::vector<Ref<QNCloudFilesContainer>>> QNCloudFilesContainerRequest::containers()
{
    return QNCloudFilesContainerXMLParserDelegate::containersOfReply(m_xmlParserDelegate, responseData());
}

} // namespace qv
