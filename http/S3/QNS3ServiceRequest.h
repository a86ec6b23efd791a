/*
 * Declares the request that lists the account's buckets and its owner. It starts with no address
 * until buildURL sets one, and its results are filled only while the reply is parsed, so the
 * accessors mean something only after it finishes.
 */
#pragma once

#include "http/S3/QNS3Bucket.h"
#include "http/S3/QNS3Request.h"

namespace qv {

// Lists the buckets of the account.
class QNS3ServiceRequest : public QNS3Request {
    QV_MAKE_REF_FRIEND;
public:
    static Ref<QNS3ServiceRequest> serviceRequest();

    const std::vector<Ref<QNS3Bucket>>& buckets() const { return m_buckets; }
    const std::string& ownerID() const { return m_ownerID; }
    const std::string& ownerName() const { return m_ownerName; }

    void buildURL() override;
    void parserDidStartElement(NSXMLParser&, const std::string& elementName, const std::optional<std::string>& namespaceURI,
        const std::optional<std::string>& qualifiedName, NSDictionary& attributes) override;
    void parserDidEndElement(NSXMLParser&, const std::string& elementName, const std::optional<std::string>& namespaceURI,
        const std::optional<std::string>& qualifiedName) override;

    std::string className() const override { return "QNS3ServiceRequest"; }

protected:
    // Copies and HEAD requests start from a fresh listing, since it names no bucket or key.
    Ref<QNS3Request> requestForSameResource() const override { return serviceRequest(); }

private:
    // The address is left null here; buildURL supplies it.
    QNS3ServiceRequest() : QNS3Request(nullptr) {}
    std::vector<Ref<QNS3Bucket>> m_buckets;
    // The bucket being read; null between Bucket elements.
    RefPtr<QNS3Bucket> m_currentBucket;
    // Read before the buckets and copied into each one as it opens.
    std::string m_ownerID;
    std::string m_ownerName;
};

} // namespace qv
