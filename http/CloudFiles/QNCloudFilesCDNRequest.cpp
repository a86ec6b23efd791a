/*
 * Builds requests against the CDN management address of the current login and reads the CDN
 * settings back out of their replies. Every factory ends in cdnRequestWithMethod, which takes one
 * snapshot of the token and addresses, appends the query or the escaped container path to the CDN
 * address, and sets the method and token through prepare. Container factories also record the
 * unescaped container name, and HEADRequest copies it onto its HEAD. Reply readers try each header
 * under two spellings and give empty text when neither is present.
 */
#include "http/CloudFiles/QNCloudFilesCDNRequest.h"

#include "http/CloudFiles/QNCloudFilesValues.h"
#include "platform/Foundation/StringFormat.h"

namespace qv {

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::cdnRequestWithMethod(const std::string& method, const std::string& query)
{
    // One snapshot, so the token and the address come from the same login even if a login finishes
    // meanwhile.
    const LoginDetails login = loginDetails();
    // The query is appended as it stands, so it must begin with "/" or "?"; for example
    // "?format=xml" gives "<cdn address>?format=xml". Before any login the address is empty and
    // the URL is the query alone.
    auto request = makeRef<QNCloudFilesCDNRequest>(NSURL::URLWithString(login.cdnManagementURL + query));
    // prepare sets the method and adds X-Auth-Token only when the token is not empty.
    request->prepare(method, login.authToken);
    return request;
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::cdnRequestWithMethodForContainer(const std::string& method,
    const std::string& containerName)
{
    // The name is escaped only in the path, and the name as given is kept on the request for the
    // HEAD and for callers.
    auto request = cdnRequestWithMethod(method, "/" + cloudfiles::escapedName(containerName));
    request->containerName = containerName;
    return request;
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::containerInfoRequest(const std::string& containerName)
{
    return cdnRequestWithMethodForContainer("HEAD", containerName);
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::listRequest()
{
    return cdnRequestWithMethod("GET", "?format=xml");
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::listRequestWithLimit(unsigned long limit, const std::string& marker,
    bool enabledOnly)
{
    std::string query = "?format=xml";
    // A zero limit and an empty marker are left out. For example, limit 50 with no marker and
    // enabledOnly set gives "?format=xml&limit=50&enabled_only=true".
    if (limit > 0)
        query += stringWithFormat("&limit=%lu", limit);
    if (!marker.empty())
        query += "&marker=" + cloudfiles::escapedQueryValue(marker);
    if (enabledOnly)
        query += "&enabled_only=true";
    return cdnRequestWithMethod("GET", query);
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::putRequestWithContainer(const std::string& containerName)
{
    return cdnRequestWithMethodForContainer("PUT", containerName);
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::putRequestWithContainer(const std::string& containerName, unsigned long ttl)
{
    auto request = putRequestWithContainer(containerName);
    // This overload always sends the TTL, even when it is 0, unlike the POST overload below.
    request->addRequestHeader("X-Ttl", stringWithFormat("%lu", ttl));
    return request;
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::postRequestWithContainer(const std::string& containerName)
{
    return cdnRequestWithMethodForContainer("POST", containerName);
}

Ref<QNCloudFilesCDNRequest> QNCloudFilesCDNRequest::postRequestWithContainer(const std::string& containerName,
    bool cdnEnabled, unsigned long ttl)
{
    auto request = postRequestWithContainer(containerName);
    // A zero TTL sends no X-Ttl header. The enabled flag is always sent, as "True" or "False".
    if (ttl > 0)
        request->addRequestHeader("X-Ttl", stringWithFormat("%lu", ttl));
    request->addRequestHeader("X-CDN-Enabled", cdnEnabled ? "True" : "False");
    return request;
}

std::string QNCloudFilesCDNRequest::headerNamed(const std::string& name, const std::string& otherwise) const
{
    // Without reply headers, or with neither name present, the result is empty text, which the
    // readers below pass to the cloudfiles parsers.
    if (auto headers = responseHeaders()) {
        if (auto value = headers->stringForKey(name))
            return value->string();
        if (auto value = headers->stringForKey(otherwise))
            return value->string();
    }
    return {};
}

bool QNCloudFilesCDNRequest::cdnEnabled() const
{
    return cloudfiles::boolFromText(headerNamed("X-CDN-Enabled", "X-Cdn-Enabled"));
}

std::string QNCloudFilesCDNRequest::cdnURI() const
{
    return headerNamed("X-CDN-URI", "X-Cdn-Uri");
}

std::string QNCloudFilesCDNRequest::cdnSSLURI() const
{
    return headerNamed("X-CDN-SSL-URI", "X-Cdn-Ssl-Uri");
}

uint64_t QNCloudFilesCDNRequest::cdnTTL() const
{
    return cloudfiles::integerFromText(headerNamed("X-TTL", "X-Ttl"));
}

std::optional<std::vector<Ref<QNCloudFilesContainer>>> QNCloudFilesCDNRequest::containers()
{
    // The shared delegate parses the reply body, and its optional result is passed through
    // unchanged.
    return QNCloudFilesContainerXMLParserDelegate::containersOfReply(m_xmlParserDelegate, responseData());
}

Ref<QNHTTPRequest> QNCloudFilesCDNRequest::HEADRequest() const
{
    // HEADRequestOfKind builds a HEAD of this class. The names are copied so that the HEAD's
    // readers still know the account and container.
    auto head = HEADRequestOfKind<QNCloudFilesCDNRequest>();
    head->accountName = accountName;
    head->containerName = containerName;
    return head;
}

} // namespace qv
