/*
 * Declares the object request. Its fields choose the bucket, the key, an optional copy source and
 * the storage class. The overrides shape the URL, the signed resource and the headers. The type
 * that is sent comes from mimeType's fallback chain.
 */
#pragma once

#include "http/S3/QNS3Request.h"

namespace qv {

// Reads, writes, copies, deletes or inspects one object.
class QNS3ObjectRequest : public QNS3Request {
    QV_MAKE_REF_FRIEND;
public:
    // An empty sub-resource adds nothing after the key path.
    static Ref<QNS3ObjectRequest> requestWithBucket(const std::string& bucket, const std::string& key,
        const std::string& subResource = {});
    static Ref<QNS3ObjectRequest> PUTRequestForData(const std::string& data, const std::string& bucket, const std::string& key);
    static Ref<QNS3ObjectRequest> PUTRequestForFile(const std::string& path, const std::string& bucket, const std::string& key);
    static Ref<QNS3ObjectRequest> DELETERequestWithBucket(const std::string& bucket, const std::string& key);
    static Ref<QNS3ObjectRequest> HEADRequestWithBucket(const std::string& bucket, const std::string& key);
    static Ref<QNS3ObjectRequest> COPYRequestFromBucket(const std::string& sourceBucket, const std::string& sourceKey,
        const std::string& toBucket, const std::string& key);

    std::string bucket;
    std::string key;
    std::string sourceBucket;
    // When not empty, a PUT becomes a copy from sourceBucket.
    std::string sourceKey;
    std::string subResource;
    // Sent as x-amz-storage-class only when not empty.
    std::string storageClass;
    // The set type; else that of the file sent; else
    // "application/octet-stream".
    std::string mimeType() const;
    void setMimeType(const std::string& type) { m_mimeType = type; }

    Ref<NSDictionary> S3Headers() const override;
    void buildURL() override;
    std::string canonicalizedResource() const override;
    void buildRequestHeaders() override;
    Ref<QNHTTPRequest> copy() const override;

    std::string className() const override { return "QNS3ObjectRequest"; }

protected:
    // Only the address is carried over; copy() adds the settings and headers.
    Ref<QNS3Request> requestForSameResource() const override { return requestWithBucket(bucket, key, subResource); }
    bool shouldReadResponseXML() const override;

private:
    // Private, so requests are made only through the factories.
    QNS3ObjectRequest() : QNS3Request(nullptr) {}
    // A PUT that carries its own body rather than copying one.
    bool isUpload() const { return requestMethod() == "PUT" && sourceKey.empty(); }
    // Empty means mimeType falls back to the body file's type.
    std::string m_mimeType;
};

} // namespace qv
