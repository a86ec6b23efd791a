/*
 * Declares the request on a container's objects, which also serves as the XML parser delegate for
 * its own listing reply. The constructor is private, so requests come only from the static
 * factories, which share the private make. The parser callbacks write into the private parsing
 * state during the parse that objects starts, and objects then returns the collected records.
 */
#pragma once

#include "http/CloudFiles/QNCloudFilesObject.h"
#include "http/CloudFiles/QNCloudFilesRequest.h"

#include "platform/Foundation/NSXMLParser.h"

#include <optional>
#include <vector>

namespace qv {

// Requests on a container's objects.
class QNCloudFilesObjectRequest : public QNCloudFilesRequest, public NSXMLParserDelegate {
    QV_MAKE_REF_FRIEND;
public:
    static Ref<QNCloudFilesObjectRequest> storageRequestWithMethod(const std::string& method, const std::string& containerName);
    static Ref<QNCloudFilesObjectRequest> storageRequestWithMethod(const std::string& method, const std::string& containerName,
        const std::string& queryString);
    static Ref<QNCloudFilesObjectRequest> storageRequestWithMethodForObject(const std::string& method,
        const std::string& containerName, const std::string& objectPath);
    static Ref<QNCloudFilesObjectRequest> containerInfoRequest(const std::string& containerName);
    static Ref<QNCloudFilesObjectRequest> objectInfoRequest(const std::string& containerName, const std::string& objectPath);
    static Ref<QNCloudFilesObjectRequest> listRequestWithContainer(const std::string& containerName);
    // The prefix and path narrow the listing; empty ones are left out.
    static Ref<QNCloudFilesObjectRequest> listRequestWithContainer(const std::string& containerName, unsigned long limit,
        const std::string& marker, const std::string& prefix, const std::string& path);
    // Returns only the query part, which begins with "?format=xml". A zero limit is left out, as
    // are an empty marker, prefix or path.
    static std::string queryStringWithContainer(const std::string& containerName, unsigned long limit,
        const std::string& marker, const std::string& prefix, const std::string& path);
    static Ref<QNCloudFilesObjectRequest> getObjectRequestWithContainer(const std::string& containerName,
        const std::string& objectPath);
    // The entity tag, when given, is the checksum the store verifies the
    // content against.
    static Ref<QNCloudFilesObjectRequest> putObjectRequestWithContainer(const std::string& containerName,
        const std::string& objectPath, const std::string& contentType, const std::string& objectData,
        const NSDictionary* metadata, const std::string& etag);
    // The same as the in-memory upload, except that the body is read from the file at `file` while
    // sending.
    static Ref<QNCloudFilesObjectRequest> putObjectRequestWithContainerForFile(const std::string& containerName,
        const std::string& objectPath, const std::string& contentType, const std::string& file,
        const NSDictionary* metadata, const std::string& etag);
    // Uploads from a record, using its name, type, body and metadata, with no ETag.
    static Ref<QNCloudFilesObjectRequest> putObjectRequestWithContainer(const std::string& containerName,
        const QNCloudFilesObject& object);
    // Sends only the metadata, as X-Object-Meta- headers, with no body.
    static Ref<QNCloudFilesObjectRequest> postObjectRequestWithContainer(const std::string& containerName,
        const std::string& objectPath, const NSDictionary* metadata);
    static Ref<QNCloudFilesObjectRequest> postObjectRequestWithContainer(const std::string& containerName,
        const QNCloudFilesObject& object);
    static Ref<QNCloudFilesObjectRequest> deleteObjectRequestWithContainer(const std::string& containerName,
        const std::string& objectPath);

    // Not set by the factories here, but copied onto the HEAD together with containerName.
    std::string accountName;
    // Set by every factory through make, exactly as given and not escaped.
    std::string containerName;

    // The HEAD names the same container.
    Ref<QNHTTPRequest> HEADRequest() const override;

    // From the reply.
    uint64_t containerObjectCount() const;
    // Read from a container HEAD reply. A missing header reaches integerFromText as empty text.
    uint64_t containerBytesUsed() const;
    // The listing's records, read on the first call.
    const std::vector<Ref<QNCloudFilesObject>>& objects();
    // The fetched object: its name, headers, metadata and body.
    Ref<QNCloudFilesObject> object() const;

    void parserDidStartElement(NSXMLParser&, const std::string& elementName, const std::optional<std::string>& namespaceURI,
        const std::optional<std::string>& qualifiedName, NSDictionary& attributes) override;
    // Appends to m_objects, which must already exist; objects makes sure it does before parsing.
    void parserDidEndElement(NSXMLParser&, const std::string& elementName, const std::optional<std::string>& namespaceURI,
        const std::optional<std::string>& qualifiedName) override;
    void parserFoundCharacters(NSXMLParser&, const std::string& characters) override;

    std::string className() const override { return "QNCloudFilesObjectRequest"; }

private:
    explicit QNCloudFilesObjectRequest(RefPtr<NSURL> url) : QNCloudFilesRequest(std::move(url)) {}
    // Addressed at the storage address followed by the path given.
    static Ref<QNCloudFilesObjectRequest> make(const std::string& method, const std::string& containerName,
        const std::string& pathInStorage);
    // A null dictionary adds nothing.
    void addMetadata(const NSDictionary* metadata);
    // An empty content type becomes application/octet-stream.
    void addUploadHeaders(const std::string& contentType, const NSDictionary* metadata, const std::string& etag);

    std::string m_currentElement;
    // The text of the element being read, cleared at each start tag.
    std::string m_currentContent;
    // The record being filled, which is null outside an object element.
    RefPtr<QNCloudFilesObject> m_currentObject;
    // Stays empty until objects first runs, then holds the cached listing.
    std::optional<std::vector<Ref<QNCloudFilesObject>>> m_objects;
};

} // namespace qv
