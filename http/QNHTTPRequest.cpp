/*
 * Sets up the state that every QNHTTPRequest shares and implements the request's simpler members.
 * These are construction, the URL, method, delegate and queue accessors, the order in which
 * request headers were added, response-header lookup and body access. It also holds static helpers
 * for dates, cache expiry and Content-Type parsing. Fields that other threads touch are read and
 * written under m_cancelledLock through underLock and setUnderLock, which copy the value so the
 * caller never holds the lock. The shared state (queue, errors, defaults) is built on first use
 * and never freed.
 */
#include "QNHTTPRequest.h"

#include "http/QNDataDecompressor.h"
#include "http/QNHTTPRequestClassState.h"
#include "http/QNPACFileReader.h"

#include "platform/Foundation/Base64.h"
#include "platform/Foundation/HTTPDate.h"
#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/VirtualClock.h"


#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qv {

const std::string NetworkRequestErrorDomain = "QNHTTPRequestErrorDomain";
const std::string& QNHTTPRequestRunLoopMode = *new std::string("QNHTTPRequestRunLoopMode");

QNHTTPRequestClassState& QNHTTPRequestClassState::shared()
{
    // Made on first use by any request class; lives as long as the process.
    static QNHTTPRequestClassState& state = *new QNHTTPRequestClassState;
    return state;
}

QNHTTPRequestClassState::QNHTTPRequestClassState()
    : sharedQueue(NSOperationQueue::create())
    , maximumResponseSizeInMemory(QNHTTPRequest::maximumResponseSizeInMemory)
    , reachabilityObserver(NSObject::create())
{
    // sharedError can find only these five codes, since no other code is put into sharedErrors.
    const std::pair<int, const char*> errors[] = {
        { QNRequestTimedOutErrorType, "The request timed out" },
        { QNAuthenticationErrorType, "Authentication needed" },
        { QNRequestCancelledErrorType, "The request was cancelled" },
        { QNUnableToCreateRequestErrorType, "Unable to create request (bad url?)" },
        { QNTooMuchRedirectionErrorType, "The request failed because it redirected too many times" },
    };
    for (const auto& [code, description] : errors)
        sharedErrors.emplace(code, NSError::create(NetworkRequestErrorDomain, code, description));
    // The shared queue runs at most four operations at a time.
    sharedQueue->setMaxConcurrentOperationCount(4);
}

Ref<NSError> QNHTTPRequest::sharedError(QNNetworkErrorType code)
{
    return QNHTTPRequestClassState::shared().sharedErrors.at(code);
}

Ref<QNHTTPRequest> QNHTTPRequest::requestWithURL(RefPtr<NSURL> url)
{
    return makeRef<QNHTTPRequest>(std::move(url));
}

Ref<QNHTTPRequest> QNHTTPRequest::requestWithURL(RefPtr<NSURL> url, QNCacheDelegate* usingCache, int andCachePolicy)
{
    auto request = requestWithURL(std::move(url));
    request->setDownloadCache(usingCache);
    request->setCachePolicy(andCachePolicy);
    return request;
}

QNHTTPRequest::QNHTTPRequest(RefPtr<NSURL> url)
    : m_cancelledLock(NSRecursiveLock::create())
{
    auto& state = QNHTTPRequestClassState::shared();
    m_runLoopMode = NSDefaultRunLoopMode;
    // The class-wide default is read with load() when the request is created. Changing the default
    // later does not affect requests that already exist.
    m_timeOutSeconds = state.defaultTimeOutSeconds.load();
    setURL(std::move(url));
    // Each request starts with the cache that is the default when it is made. The cache is held
    // through a weak pointer.
    m_downloadCache = defaultCache();
}

QNHTTPRequest::~QNHTTPRequest()
{
    m_authenticationNeeded = 0;
    cancelLoad();
    // A request that goes before its end was told (one never started)
    // still takes its body file with it.
    removeTemporaryUploadFiles();
    if (m_statusTimer)
        m_statusTimer->invalidate();
    releaseBlocksOnMainThread();
}

RefPtr<NSURL> QNHTTPRequest::url() const
{
    return underLock(m_url);
}

void QNHTTPRequest::setURL(RefPtr<NSURL> newURL)
{
    m_cancelledLock->lock();
    // Two URLs are equal when both are null, or when both are present and isEqual holds. A
    // different URL drops the built message and any redirect target, so the next run builds them
    // for the new URL. Setting an equal URL keeps both.
    const bool equal = (!newURL && !m_url) || (newURL && m_url && newURL->isEqual(m_url.get()));
    if (!equal) {
        m_url = std::move(newURL);
        m_request = nullptr;
        m_redirectURL = nullptr;
    }
    m_cancelledLock->unlock();
}

std::string QNHTTPRequest::requestMethod() const
{
    return underLock(m_requestMethod);
}

void QNHTTPRequest::setRequestMethod(const std::string& method)
{
    m_cancelledLock->lock();
    // Persistence is only ever turned off here. For example, setRequestMethod("POST") followed by
    // setRequestMethod("GET") still leaves it off.
    if (method != m_requestMethod) {
        m_requestMethod = method;
        // A request with a body is not sent on a kept-alive connection: the
        // server may have closed it, and a body cannot be sent twice safely.
        if (method == "POST" || method == "PUT" || !m_postBody.empty() || !m_postBodyFilePath.empty())
            m_shouldAttemptPersistentConnection = false;
    }
    m_cancelledLock->unlock();
}

WeakPtr<QNHTTPRequestDelegate> QNHTTPRequest::delegate() const
{
    return underLock(m_delegate);
}

void QNHTTPRequest::setDelegate(QNHTTPRequestDelegate* delegate)
{
    setUnderLock(m_delegate, WeakPtr<QNHTTPRequestDelegate>(delegate));
}

WeakPtr<QNProgressDelegate> QNHTTPRequest::uploadProgressDelegate() const
{
    return underLock(m_uploadProgressDelegate);
}

void QNHTTPRequest::setUploadProgressDelegate(QNProgressDelegate* delegate)
{
    setUnderLock(m_uploadProgressDelegate, WeakPtr<QNProgressDelegate>(delegate));
}

WeakPtr<QNProgressDelegate> QNHTTPRequest::downloadProgressDelegate() const
{
    return underLock(m_downloadProgressDelegate);
}

void QNHTTPRequest::setDownloadProgressDelegate(QNProgressDelegate* delegate)
{
    setUnderLock(m_downloadProgressDelegate, WeakPtr<QNProgressDelegate>(delegate));
}

RefPtr<QNRequestQueueDelegate> QNHTTPRequest::queue() const
{
    return underLock(m_queue);
}

void QNHTTPRequest::setQueue(QNRequestQueueDelegate* queue)
{
    m_cancelledLock->lock();
    // The previous queue is held in a local until the function returns. Any release it triggers
    // therefore runs after the unlock.
    RefPtr<QNRequestQueueDelegate> old = std::move(m_queue);
    m_queue = queue;
    m_cancelledLock->unlock();
}

bool QNHTTPRequest::isCancelled() const
{
    return m_cancelled;
}

RefPtr<NSError> QNHTTPRequest::error() const
{
    return underLock(m_error);
}

void QNHTTPRequest::addRequestHeader(const std::string& header, const std::string& value)
{
    if (!m_requestHeaders)
        m_requestHeaders = NSDictionary::create();
    m_requestHeaders->setObject(value, header);
    // Names taken out of the dictionary meanwhile are forgotten once they
    // would make the record much larger than it.
    auto& additions = m_requestHeaderAdditions;
    // With 3 headers in the dictionary, pruning starts once the record holds more than 14 names.
    // Only names no longer in the dictionary are removed.
    if (additions.addedAt.size() > 2 * m_requestHeaders->count() + 8)
        std::erase_if(additions.addedAt, [&](const auto& added) { return !m_requestHeaders->objectForKey(added.first); });
    // The counter is pre-incremented, so the first addition is stamped 1. Stamp 0 is left for
    // names never passed through here, which then sort first.
    additions.addedAt[header] = ++additions.count;
}

std::vector<std::string> QNHTTPRequest::requestHeaderNamesInOrderAdded() const
{
    if (!m_requestHeaders)
        return {};
    const auto addedAt = [this](const std::string& name) {
        const auto found = m_requestHeaderAdditions.addedAt.find(name);
        return found == m_requestHeaderAdditions.addedAt.end() ? uint64_t { 0 } : found->second;
    };
    std::vector<std::string> names = m_requestHeaders->allKeys();
    // stable_sort keeps allKeys' own order among names with equal stamps, that is, the names never
    // added through addRequestHeader.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return addedAt(a) < addedAt(b); });
    return names;
}

std::string QNHTTPRequest::headerValueForMessage(const std::string&, const std::string& value) const
{
    // The base class passes the value through unchanged. Subclasses may override this virtual to
    // transform it.
    return value;
}

std::optional<std::string> QNHTTPRequest::responseHeader(const std::string& name) const
{
    if (!m_responseHeaders)
        return std::nullopt;
    // The usual spelling first: the fields of one answer differ by more
    // than case, so an exact match is the only match.
    if (auto value = m_responseHeaders->objectForKey(name))
        return value->description();
    if (auto key = m_responseHeaders->keyEqualIgnoringCase(name))
        if (auto value = m_responseHeaders->objectForKey(*key))
            return value->description();
    return std::nullopt;
}

bool QNHTTPRequest::isResponseCompressed() const
{
    // The field's name in any case; "gzip" anywhere in its value ("x-gzip").
    auto encoding = responseHeader("Content-Encoding");
    return encoding && encoding->find("gzip") != std::string::npos;
}

bool QNHTTPRequest::responseHasNoBody() const
{
    const int status = m_responseStatusCode;
    // requestMethod() takes the lock for this comparison.
    return (status >= 100 && status < 200) || status == 204 || status == 304 || requestMethod() == "HEAD";
}

std::optional<std::string> QNHTTPRequest::responseData() const
{
    // m_inflatedResponseData is used only for a compressed body whose inflating waited for its
    // end. In every other case the raw buffer is returned as it is.
    if (isResponseCompressed() && m_shouldWaitToInflateCompressedResponses)
        return m_inflatedResponseData;
    return m_rawResponseData;
}

std::optional<std::string> QNHTTPRequest::responseString() const
{
    auto data = responseData();
    if (!data)
        return std::nullopt;
    return stringFromBytes(*data, m_responseEncoding);
}

std::optional<int> QNHTTPRequest::connectionID() const
{
    // connectionsLock is shared by all requests and also covers m_connectionInfo, so the entry's
    // identifier is read while no other request can change it.
    std::lock_guard lock(QNHTTPRequestClassState::shared().connectionsLock);
    if (!m_connectionInfo)
        return std::nullopt;
    return m_connectionInfo->identifier;
}

std::string QNHTTPRequest::base64forData(const std::string& bytes)
{
    return base64EncodedString(bytes);
}

RefPtr<NSDate> QNHTTPRequest::dateFromRFC1123String(const std::string& text)
{
    auto date = qv::dateFromRFC1123String(text);
    if (!date)
        return nullptr;
    return NSDate::dateWithTimeIntervalSinceReferenceDate(*date);
}

RefPtr<NSDate> QNHTTPRequest::expiryDateForRequest(const QNHTTPRequest& request, double maxAge)
{
    // A maxAge of 0 means none was given, so Cache-Control is consulted. For "public, Max-Age =
    // 600", lowering and finding "max-age" puts at just past the name. The loop skips the spaces
    // and "=", and strtod reads 600.
    if (maxAge == 0) {
        if (auto cacheControl = request.responseHeader("Cache-Control")) {
            std::string lowered = *cacheControl;
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto found = lowered.find("max-age");
            if (found != std::string::npos) {
                size_t at = found + 7;
                while (at < lowered.size() && (lowered[at] == ' ' || lowered[at] == '='))
                    ++at;
                maxAge = std::strtod(lowered.c_str() + at, nullptr);
            }
        }
    }
    // When there are no digits, strtod gives 0, so the expiry falls back to the Expires header.
    // With neither header there is no date.
    if (maxAge == 0) {
        auto expires = request.responseHeader("Expires");
        return expires ? dateFromRFC1123String(*expires) : nullptr;
    }
    // The expiry is maxAge seconds after the current time on the virtual clock.
    return NSDate::dateWithTimeIntervalSinceReferenceDate(VirtualClock::now() + maxAge);
}

void QNHTTPRequest::parseMimeType(std::string* mimeType, NSStringEncoding* encoding, const std::optional<std::string>& contentType)
{
    if (!contentType)
        return;
    // trim returns an empty string when the text is all whitespace.
    auto trim = [](std::string text) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    };
    const std::string& value = *contentType;
    const auto semicolon = value.find(';');
    // With no ';' the whole value, trimmed, is the MIME type. A value that starts with ';' is also
    // taken whole, and no charset is read from it.
    if (semicolon == std::string::npos || semicolon == 0) {
        if (mimeType)
            *mimeType = trim(value);
        return;
    }
    if (mimeType)
        *mimeType = trim(value.substr(0, semicolon));
    // The search starts at the first ';', so only the parameters are searched for the charset.
    const auto charset = value.find("charset=", semicolon);
    if (charset == std::string::npos)
        return;
    // 8 is the length of "charset=". For `text/html; charset="utf-8"; x=1`, this takes `"utf-8";
    // x=1`, cuts it at the ';', trims it, and strips the quotes to leave utf-8.
    std::string name = value.substr(charset + 8);
    name = name.substr(0, name.find(';'));
    name = trim(name);
    // A quoted name (charset="utf-8") names the charset between the quotes.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (name.empty())
        return;
    const NSStringEncoding found = encodingForIANACharSetName(name);
    // A name with no known encoding leaves *encoding as the caller set it.
    if (found != kCFStringEncodingInvalidId && encoding)
        *encoding = found;
}

} // namespace qv
