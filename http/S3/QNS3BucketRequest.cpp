/*
 * Builds requests on a whole bucket and reads its listing replies. The factories set the bucket,
 * sub-resource and method. buildURL names the bucket in the host and appends the listing query,
 * while the signed resource keeps only the sub-resource. The parser callbacks fill one object per
 * Contents element and collect common prefixes and the truncation flag. Every other element goes
 * to the base class.
 */
#include "http/S3/QNS3BucketRequest.h"

#include "platform/CoreFoundation/CFURLEscaping.h"
#include "platform/Foundation/StringFormat.h"

namespace qv {

namespace {

// A query value keeps only the characters that cannot change the query's
// meaning, so "a+b" or "x&marker=y" stay one value.
std::string escapedQueryValue(const std::string& value)
{
    return CFURLCreateStringByAddingPercentEscapes(value, "", "!*'();/?:@&=+$,");
}

} // namespace

Ref<QNS3BucketRequest> QNS3BucketRequest::requestWithBucket(const std::string& bucket, const std::string& subResource)
{
    auto request = makeRef<QNS3BucketRequest>();
    request->bucket = bucket;
    request->subResource = subResource;
    return request;
}

Ref<QNS3BucketRequest> QNS3BucketRequest::PUTRequestWithBucket(const std::string& bucket)
{
    auto request = requestWithBucket(bucket);
    request->setRequestMethod("PUT");
    return request;
}

Ref<QNS3BucketRequest> QNS3BucketRequest::DELETERequestWithBucket(const std::string& bucket)
{
    auto request = requestWithBucket(bucket);
    request->setRequestMethod("DELETE");
    return request;
}

// Only the request's own fields are copied: the objects, prefixes and truncation flag the new
// request parses start empty.
Ref<QNS3Request> QNS3BucketRequest::requestForSameResource() const
{
    auto request = requestWithBucket(bucket, subResource);
    request->prefix = prefix;
    request->marker = marker;
    request->maxResultCount = maxResultCount;
    request->delimiter = delimiter;
    return request;
}

// The listing parameters are left out of the signed resource: bucket "b" with sub-resource "acl"
// signs "/b/?acl" whatever prefix or marker is sent.
std::string QNS3BucketRequest::canonicalizedResource() const
{
    if (!subResource.empty())
        return "/" + bucket + "/?" + subResource;
    return "/" + bucket + "/";
}

void QNS3BucketRequest::buildURL()
{
    std::string address = requestScheme() + "://" + bucket + "." + S3Host();
    if (!subResource.empty())
        address += "/?" + subResource;
    std::vector<std::string> parts;
    if (!prefix.empty())
        parts.push_back("prefix=" + escapedQueryValue(prefix));
    if (!marker.empty())
        parts.push_back("marker=" + escapedQueryValue(marker));
    if (!delimiter.empty())
        parts.push_back("delimiter=" + escapedQueryValue(delimiter));
    // A count of 0 or less sends no max-keys, so the service's own limit applies.
    if (maxResultCount > 0)
        parts.push_back(stringWithFormat("max-keys=%i", maxResultCount));
    if (!parts.empty()) {
        std::string query;
        for (const auto& part : parts)
            query += (query.empty() ? "" : "&") + part;
        // After a sub-resource the URL already has a "?", so with sub-resource "acl" and prefix
        // "p" the address ends "/?acl&prefix=p".
        address += (subResource.empty() ? "?" : "&") + query;
    }
    setURL(NSURL::URLWithString(address));
}

void QNS3BucketRequest::parserDidStartElement(NSXMLParser& parser, const std::string& elementName,
    const std::optional<std::string>& namespaceURI, const std::optional<std::string>& qualifiedName, NSDictionary& attributes)
{
    // The elements that follow, up to this Contents element's end, fill this object.
    if (elementName == "Contents")
        m_currentObject = QNS3BucketObject::objectWithBucket(bucket);
    // The base class pushes the element and clears the collected text.
    QNS3Request::parserDidStartElement(parser, elementName, namespaceURI, qualifiedName, attributes);
}

void QNS3BucketRequest::parserDidEndElement(NSXMLParser& parser, const std::string& elementName,
    const std::optional<std::string>& namespaceURI, const std::optional<std::string>& qualifiedName)
{
    // The text is read before the base class or popElement changes the stack.
    const std::string text = currentXMLElementContent();
    if (elementName == "Contents") {
        // Outside a Contents element m_currentObject is null, so Key, Size and the like are
        // ignored there.
        if (m_currentObject)
            m_objects.push_back(*m_currentObject);
        m_currentObject = nullptr;
    } else if (elementName == "Key" || elementName == "ETag" || elementName == "ID" || elementName == "DisplayName") {
        if (m_currentObject) {
            // Inside Contents, an owner's ID and DisplayName fill the object's owner fields.
            auto& field = elementName == "Key" ? m_currentObject->key
                : elementName == "ETag"       ? m_currentObject->ETag
                : elementName == "ID"         ? m_currentObject->ownerID
                                              : m_currentObject->ownerName;
            field = text;
        }
    } else if (elementName == "LastModified") {
        if (m_currentObject)
            m_currentObject->lastModified = S3ResponseDateFormatter()->dateFromString(text);
    } else if (elementName == "Size") {
        if (m_currentObject)
            m_currentObject->size = uint64_t(std::strtoll(text.c_str(), nullptr, 10));
    } else if (elementName == "Prefix" && enclosingElement() == "CommonPrefixes") {
        m_commonPrefixes.push_back(text);
    } else if (elementName == "IsTruncated") {
        // Any text other than exactly "true" reads as not truncated.
        m_isTruncated = text == "true";
    } else {
        QNS3Request::parserDidEndElement(parser, elementName, namespaceURI, qualifiedName);
        // The base class pops the element itself, so this return avoids a second pop.
        return;
    }
    // The elements handled above are popped here, since the base class was not called for them.
    popElement();
}

} // namespace qv
