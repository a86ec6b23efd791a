/*
 * Builds the account-level listing: its address holds only the scheme and host, and the reply
 * document is read into buckets as the parser reports elements. Each Bucket start opens a bucket
 * carrying the owner ID and name read so far; Name and CreationDate fill that open bucket, and its
 * end appends it to the list. Handled element ends pop the element stack here; all others go to
 * the base handler.
 */
#include "http/S3/QNS3ServiceRequest.h"

namespace qv {

Ref<QNS3ServiceRequest> QNS3ServiceRequest::serviceRequest()
{
    return makeRef<QNS3ServiceRequest>();
}

void QNS3ServiceRequest::buildURL()
{
    setURL(NSURL::URLWithString(requestScheme() + "://" + S3Host()));
}

void QNS3ServiceRequest::parserDidStartElement(NSXMLParser& parser, const std::string& elementName,
    const std::optional<std::string>& namespaceURI, const std::optional<std::string>& qualifiedName, NSDictionary& attributes)
{
    // The owner comes before the buckets in the reply.
    if (elementName == "Bucket")
        m_currentBucket = QNS3Bucket::bucketWithOwnerID(m_ownerID, m_ownerName);
    QNS3Request::parserDidStartElement(parser, elementName, namespaceURI, qualifiedName, attributes);
}

void QNS3ServiceRequest::parserDidEndElement(NSXMLParser& parser, const std::string& elementName,
    const std::optional<std::string>& namespaceURI, const std::optional<std::string>& qualifiedName)
{
    const std::string& text = currentXMLElementContent();
    if (elementName == "Bucket") {
        // Name or CreationDate met while no bucket is open find it null and are dropped.
        if (m_currentBucket)
            m_buckets.push_back(*m_currentBucket);
        m_currentBucket = nullptr;
    } else if (elementName == "Name") {
        if (m_currentBucket)
            m_currentBucket->name = text;
    } else if (elementName == "CreationDate") {
        if (m_currentBucket)
            m_currentBucket->creationDate = S3ResponseDateFormatter()->dateFromString(text);
    } else if (elementName == "ID") {
        m_ownerID = text;
    } else if (elementName == "DisplayName") {
        m_ownerName = text;
    } else {
        // The base handler pops the stack itself, so returning here keeps each end popped once.
        QNS3Request::parserDidEndElement(parser, elementName, namespaceURI, qualifiedName);
        return;
    }
    // Every element end pops the stack, handled here or not.
    popElement();
}

} // namespace qv
