/*
 * Builds requests on a container's objects against the storage address of the current login, and
 * turns the replies into object records. Every factory ends in make, which takes one login
 * snapshot, appends an already escaped path to the storage address, sets the method and token, and
 * records the unescaped container name. Uploads add type, metadata and optional ETag headers, with
 * the body either held in memory or streamed from a file. A listing reply is parsed on the first
 * call to objects, with this class acting as its own XML delegate. object reads a single fetched
 * object from the reply headers and body.
 */
#include "http/CloudFiles/QNCloudFilesObjectRequest.h"

#include "http/CloudFiles/QNCloudFilesValues.h"
#include "platform/Foundation/StringFormat.h"

namespace qv {

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::make(const std::string& method, const std::string& containerName,
    const std::string& pathInStorage)
{
    // One snapshot, so the token and the storage address come from the same login.
    const LoginDetails login = loginDetails();
    auto request = makeRef<QNCloudFilesObjectRequest>(NSURL::URLWithString(login.storageURL + pathInStorage));
    request->prepare(method, login.authToken);
    request->containerName = containerName;
    return request;
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::storageRequestWithMethod(const std::string& method,
    const std::string& containerName)
{
    return storageRequestWithMethod(method, containerName, "");
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::storageRequestWithMethod(const std::string& method,
    const std::string& containerName, const std::string& queryString)
{
    // The query follows the container segment directly: "?format=xml" gives "<storage>/<escaped
    // container>?format=xml".
    return make(method, containerName, "/" + cloudfiles::escapedName(containerName) + queryString);
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::storageRequestWithMethodForObject(const std::string& method,
    const std::string& containerName, const std::string& objectPath)
{
    // The container goes through escapedName and the object path through escapedPath, joined as
    // "<storage>/<container>/<path>".
    return make(method, containerName, "/" + cloudfiles::escapedName(containerName) + "/" + cloudfiles::escapedPath(objectPath));
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::containerInfoRequest(const std::string& containerName)
{
    return storageRequestWithMethod("HEAD", containerName);
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::objectInfoRequest(const std::string& containerName,
    const std::string& objectPath)
{
    return storageRequestWithMethodForObject("HEAD", containerName, objectPath);
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::listRequestWithContainer(const std::string& containerName)
{
    return storageRequestWithMethod("GET", containerName, "?format=xml");
}

std::string QNCloudFilesObjectRequest::queryStringWithContainer(const std::string&, unsigned long limit,
    const std::string& marker, const std::string& prefix, const std::string& path)
{
    // Each filter that is set is appended in the fixed order limit, marker, prefix, path. For
    // example, limit 10 alone gives "?format=xml&limit=10".
    std::string query = "?format=xml";
    if (limit > 0)
        query += stringWithFormat("&limit=%lu", limit);
    if (!marker.empty())
        query += "&marker=" + cloudfiles::escapedQueryValue(marker);
    if (!prefix.empty())
        query += "&prefix=" + cloudfiles::escapedQueryValue(prefix);
    if (!path.empty())
        query += "&path=" + cloudfiles::escapedQueryValue(path);
    return query;
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::listRequestWithContainer(const std::string& containerName,
    unsigned long limit, const std::string& marker, const std::string& prefix, const std::string& path)
{
    return storageRequestWithMethod("GET", containerName,
        queryStringWithContainer(containerName, limit, marker, prefix, path));
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::getObjectRequestWithContainer(const std::string& containerName,
    const std::string& objectPath)
{
    return storageRequestWithMethodForObject("GET", containerName, objectPath);
}

void QNCloudFilesObjectRequest::addMetadata(const NSDictionary* metadata)
{
    // A null dictionary adds no headers.
    if (!metadata)
        return;
    // Each entry becomes one header, with its value's description as the text. For example, name
    // "Color" becomes "X-Object-Meta-Color".
    for (const auto& [name, value] : metadata->entries())
        addRequestHeader("X-Object-Meta-" + name, value->description());
}

void QNCloudFilesObjectRequest::addUploadHeaders(const std::string& contentType, const NSDictionary* metadata,
    const std::string& etag)
{
    // Without a type of its own, an upload is plain bytes.
    addRequestHeader("Content-Type", contentType.empty() ? "application/octet-stream" : contentType);
    addMetadata(metadata);
    // An empty etag sends no ETag header.
    if (!etag.empty())
        addRequestHeader("ETag", etag);
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::putObjectRequestWithContainer(const std::string& containerName,
    const std::string& objectPath, const std::string& contentType, const std::string& objectData,
    const NSDictionary* metadata, const std::string& etag)
{
    auto request = storageRequestWithMethodForObject("PUT", containerName, objectPath);
    request->addUploadHeaders(contentType, metadata, etag);
    // The body is the given bytes, held in memory.
    request->appendPostData(objectData);
    return request;
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::putObjectRequestWithContainerForFile(
    const std::string& containerName, const std::string& objectPath, const std::string& contentType,
    const std::string& file, const NSDictionary* metadata, const std::string& etag)
{
    auto request = storageRequestWithMethodForObject("PUT", containerName, objectPath);
    request->addUploadHeaders(contentType, metadata, etag);
    // The body is read from the file path while sending instead of being loaded into memory first.
    request->setPostBodyFilePath(file);
    request->setShouldStreamPostDataFromDisk(true);
    return request;
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::putObjectRequestWithContainer(const std::string& containerName,
    const QNCloudFilesObject& object)
{
    // The record's name serves as the object path, and no ETag is sent.
    return putObjectRequestWithContainer(containerName, object.name, object.contentType, object.data,
        object.metadata.ptr(), "");
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::postObjectRequestWithContainer(const std::string& containerName,
    const std::string& objectPath, const NSDictionary* metadata)
{
    auto request = storageRequestWithMethodForObject("POST", containerName, objectPath);
    request->addMetadata(metadata);
    return request;
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::postObjectRequestWithContainer(const std::string& containerName,
    const QNCloudFilesObject& object)
{
    return postObjectRequestWithContainer(containerName, object.name, object.metadata.ptr());
}

Ref<QNCloudFilesObjectRequest> QNCloudFilesObjectRequest::deleteObjectRequestWithContainer(
    const std::string& containerName, const std::string& objectPath)
{
    return storageRequestWithMethodForObject("DELETE", containerName, objectPath);
}

uint64_t QNCloudFilesObjectRequest::containerObjectCount() const
{
    return cloudfiles::integerFromText(responseHeader("X-Container-Object-Count").value_or(""));
}

uint64_t QNCloudFilesObjectRequest::containerBytesUsed() const
{
    return cloudfiles::integerFromText(responseHeader("X-Container-Bytes-Used").value_or(""));
}

const std::vector<Ref<QNCloudFilesObject>>& QNCloudFilesObjectRequest::objects()
{
    // Later calls return the first result without parsing again, even if the reply has changed
    // since.
    if (m_objects)
        return *m_objects;
    // The vector must exist before parsing because parserDidEndElement pushes into it. A missing
    // body is parsed as empty text, which leaves the vector empty.
    m_objects.emplace();
    const std::string body = responseData().value_or("");
    // This request is the delegate, so the parser callbacks below fill m_objects.
    cloudfiles::readXML(body, *this);
    return *m_objects;
}

Ref<QNCloudFilesObject> QNCloudFilesObjectRequest::object() const
{
    auto object = QNCloudFilesObject::object();
    // The name is the path after exactly "<storage path>/<container>/";
    // a request elsewhere names no object.
    if (auto address = url()) {
        // Both paths come back decoded once already: a name that itself
        // holds "%41" stays so.
        const std::string& path = address->path();
        std::string storagePath;
        if (auto storage = NSURL::URLWithString(storageURL()))
            storagePath = storage->path();
        // For example, storage path "/v1/acct", container "c" and path "/v1/acct/c/d/e.txt" give
        // the name "d/e.txt". The path "/v1/acct/c" lacks the trailing "/" and gives no name.
        const std::string start = storagePath + "/" + containerName + "/";
        // rfind from position 0 is a prefix test that only ever checks the start of the path.
        if (path.rfind(start, 0) == 0)
            object->name = path.substr(start.size());
    }
    object->hash = responseHeader("ETag").value_or("");
    // A missing Content-Length reaches integerFromText as empty text.
    object->bytes = cloudfiles::integerFromText(responseHeader("Content-Length").value_or(""));
    object->contentType = responseHeader("Content-Type").value_or("");
    // Without Last-Modified, the date stays as a fresh object has it.
    if (auto modified = responseHeader("Last-Modified"))
        object->lastModified = dateFromRFC1123String(*modified);
    if (auto headers = responseHeaders()) {
        const std::string prefix = "X-Object-Meta-";
        // The prefix match is exact, case included. "X-Object-Meta-Color" is stored under "Color".
        for (const auto& [name, value] : headers->entries())
            if (name.rfind(prefix, 0) == 0)
                object->metadata->setObject(value->description(), name.substr(prefix.size()));
    }
    // The body is copied into the record as well, so a HEAD reply gives whatever body it carries.
    object->data = responseData().value_or("");
    return object;
}

void QNCloudFilesObjectRequest::parserDidStartElement(NSXMLParser&, const std::string& elementName,
    const std::optional<std::string>&, const std::optional<std::string>&, NSDictionary&)
{
    // Any text gathered so far belonged to the previous element, so each start tag clears it.
    m_currentElement = elementName;
    m_currentContent.clear();
    // Each object element starts a fresh record, which its child elements then fill.
    if (elementName == "object")
        m_currentObject = QNCloudFilesObject::object();
}

void QNCloudFilesObjectRequest::parserDidEndElement(NSXMLParser&, const std::string& elementName,
    const std::optional<std::string>&, const std::optional<std::string>&)
{
    if (elementName == "object") {
        // The record joins the list only when its element closes.
        if (m_currentObject)
            m_objects->push_back(*m_currentObject);
        // With no current record, child elements outside any object element are ignored by the
        // check below.
        m_currentObject = nullptr;
        return;
    }
    if (!m_currentObject)
        return;
    auto& object = *m_currentObject;
    // The field is chosen by element name, and unknown names are skipped. The text is everything
    // parserFoundCharacters joined since the start tag.
    if (elementName == "name")
        object.name = m_currentContent;
    else if (elementName == "hash")
        object.hash = m_currentContent;
    else if (elementName == "content_type")
        object.contentType = m_currentContent;
    else if (elementName == "bytes")
        object.bytes = cloudfiles::integerFromText(m_currentContent);
    else if (elementName == "last_modified")
        object.lastModified = dateFromString(m_currentContent);
}

void QNCloudFilesObjectRequest::parserFoundCharacters(NSXMLParser&, const std::string& characters)
{
    // The parser may deliver one element's text in several pieces, so they are joined here.
    m_currentContent += characters;
}

Ref<QNHTTPRequest> QNCloudFilesObjectRequest::HEADRequest() const
{
    // The names are copied so that the HEAD still knows its account and container.
    auto head = HEADRequestOfKind<QNCloudFilesObjectRequest>();
    head->accountName = accountName;
    head->containerName = containerName;
    return head;
}

} // namespace qv
