// The answer: stream events, the response head, and the body into memory,
// a file or the caller's hands, inflated on the way when asked.
#include "QNHTTPRequest.h"

#include "http/QNConnectionReuse.h"
#include "http/QNContentRange.h"
#include "http/QNDataDecompressor.h"
#include "http/QNHTTPRequestClassState.h"

#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/NSTemporaryDirectory.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/Foundation/VirtualClock.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <cstdlib>

namespace qv {

namespace {

unsigned long long responseSizeLimitInMemory()
{
    return QNHTTPRequestClassState::shared().maximumResponseSizeInMemory;
}

Ref<NSError> responseTooLargeForMemoryError()
{
    auto underlying = NSError::create(NSPOSIXErrorDomain, 27,
        stringWithFormat("The answer is larger than %llu bytes, the most kept in memory; download it to a file", responseSizeLimitInMemory()));
    return NSError::create(NetworkRequestErrorDomain, QNConnectionFailureErrorType, "A connection failure occurred", underlying);
}

// The length a Content-Length gives: its text read with its base as
// written ("0x" hexadecimal, "0" octal), the same length given more than
// once (the field sent twice, joined) being one length. None for text that
// is no length, or a length no file can have (2^63 or more).
std::optional<unsigned long long> contentLengthOf(const std::string& field)
{
    std::optional<unsigned long long> length;
    for (size_t at = 0; at <= field.size();) {
        const size_t comma = std::min(field.find(',', at), field.size());
        std::string item = field.substr(at, comma - at);
        item.erase(0, std::min(item.find_first_not_of(" \t"), item.size()));
        item.erase(item.find_last_not_of(" \t") + 1);
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(item.c_str(), &end, 0);
        if (item.empty() || item.find('-') != std::string::npos || errno || *end != '\0'
            || value > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) || (length && *length != value))
            return std::nullopt;
        length = value;
        at = comma + 1;
    }
    return length;
}

} // namespace

void QNHTTPRequest::handleNetworkEvent(CFStreamEventType type)
{
    m_cancelledLock->lock();
    if (m_complete || m_cancelled) {
        m_cancelledLock->unlock();
        return;
    }
    Ref<QNHTTPRequest> protect(*this);
    // A cancel decided on another thread comes before what came meanwhile.
    if (carryOutDecidedCancel()) {
        m_cancelledLock->unlock();
        return;
    }
    switch (type) {
    case kCFStreamEventHasBytesAvailable:
        handleBytesAvailable();
        break;
    case kCFStreamEventEndEncountered:
        handleStreamComplete();
        break;
    case kCFStreamEventErrorOccurred:
        handleStreamError();
        break;
    default:
        break;
    }
    performThrottling();
    m_cancelledLock->unlock();
    // A redirect or a challenge goes on once its answer's body has ended,
    // after the lock.
    if (m_downloadComplete && m_needsRedirect && !m_error) {
        if (!willAskDelegateToConfirmRedirect())
            performRedirect();
    } else if (m_downloadComplete && m_authenticationNeeded && !m_error) {
        attemptToApplyCredentialsAndResume();
    }
}

void QNHTTPRequest::readResponseHeaders()
{
    if (!m_readStream)
        return;
    auto message = m_readStream->responseHeader();
    if (!message || !message->isHeaderComplete())
        return;
    m_authenticationNeeded = 0;
    m_responseHeaders = message->allHeaderFields();
    m_responseStatusCode = message->responseStatusCode();
    m_responseStatusMessage = message->responseStatusLine();

    // The cache may answer instead (a "not modified" answer, or a stored
    // copy still current): the response is dropped, nothing of it is told.
    if (answerFromCache())
        return;

    // A challenge: met once the whole answer has come. An object that was
    // answered before reads whether its credentials were refused.
    if (m_responseStatusCode == 401 || m_responseStatusCode == 407) {
        m_authenticationNeeded = m_responseStatusCode == 401 ? 1 : 2;
        m_challengeResponse = message;
        if (auto authentication = m_responseStatusCode == 401 ? m_requestAuthentication : m_proxyAuthentication)
            authentication->updateFromResponse(*message);
    } else if (!m_requestAuthentication && m_authenticationScheme == kCFHTTPAuthenticationSchemeBasic && !m_username.empty() && !m_password.empty()
        && m_useSessionPersistence) {
        // Basic credentials sent before any challenge worked: kept for the
        // session.
        auto credentials = NSDictionary::create();
        credentials->setObject(m_username, kCFHTTPAuthenticationUsername);
        credentials->setObject(m_password, kCFHTTPAuthenticationPassword);
        auto& state = QNHTTPRequestClassState::shared();
        std::lock_guard lock(state.sessionCredentialsLock);
        // One record per URL and user: a request sent again adds none.
        std::erase_if(state.sessionCredentials, [&](const QNHTTPRequestClassState::CredentialRecord& record) {
            return !record.authentication && record.url && record.url->isEqual(m_url.get())
                && record.credentials->isEqual(credentials.ptr());
        });
        state.sessionCredentials.push_back({ nullptr, credentials, m_url, kCFHTTPAuthenticationSchemeBasic, "", "", 0 });
    }

    m_responseEncoding = m_defaultResponseEncoding;
    parseMimeType(nullptr, &m_responseEncoding, responseHeader("Content-Type"));

    // Each "Set-Cookie" field as it came (a joined value would split dates).
    m_responseCookies = NSHTTPCookie::cookiesWithResponseHeaderFields(message->headerFieldsNamed("Set-Cookie"), *m_url);
    if (m_useCookiePersistence) {
        for (const auto& cookie : m_responseCookies) {
            NSHTTPCookieStorage::sharedHTTPCookieStorage().setCookie(cookie);
            addSessionCookie(cookie);
        }
    }

    // The length to expect is the download's: a redirect's or a
    // challenge's page (chunked or not) says nothing of it.
    if (!willRedirect() && !m_authenticationNeeded) {
        auto mainRequest = m_mainRequest.lock();
        QNHTTPRequest& target = mainRequest ? *mainRequest : *this;
        std::optional<unsigned long long> length;
        if (auto field = responseHeader("Content-Length")) {
            length = contentLengthOf(*field);
            // Text that is no length, or a length no file can have, makes
            // the answer a bad one.
            if (!length) {
                failWithBadAnswer(stringWithFormat("The answer's Content-Length \"%s\" is no length a body can have", field->c_str()));
                return;
            }
        }
        // So does a part of a body no file can have, whose length (or the
        // end of the part) would be told as the download's size.
        if (m_responseStatusCode == 206) {
            if (auto field = responseHeader("Content-Range")) {
                if (auto range = QNContentRange::parse(*field); range && !range->fitsAFile()) {
                    failWithBadAnswer(stringWithFormat("The answer's Content-Range \"%s\" is no range a body can have", field->c_str()));
                    return;
                }
            }
        }
        if (length)
            target.m_contentLength = *length;
        if (mainRequest)
            countDownloadSizeFromHEAD(*mainRequest, length);
        else
            countDownloadSizeOfAnswer(length);
    }

    if (m_shouldAttemptPersistentConnection) {
        // Never set back: a YES of an earlier attempt stays. (The transport
        // has closed a connection this response does not allow keeping.)
        const QNConnectionReuse reuse = QNConnectionReuse::forResponse(*message);
        if (reuse.reusable) {
            m_connectionCanBeReused = true;
            if (reuse.timeoutSeconds)
                m_persistentConnectionTimeoutSeconds = *reuse.timeoutSeconds;
        }
    }

    // Told on the main thread, each with a copy of the headers as they are
    // now.
    Ref<QNHTTPRequest> protect(*this);
    RefPtr<NSDictionary> headers;
    if (!NSThread::isMainThread())
        headers = m_responseHeaders->mutableCopy();
    performOnMainThread([protect, headers] { protect->reportResponseHeaders(headers); });
}

void QNHTTPRequest::reportResponseHeaders(RefPtr<NSDictionary> headers)
{
    if (error() || m_mainRequest.lock())
        return;
    // In place, nothing has run since the headers were read: a copy made
    // before the first one told is the same copy.
    auto copy = [&]() -> Ref<NSDictionary> {
        if (!headers)
            headers = m_responseHeaders->mutableCopy();
        return *headers;
    };
    // The delegate, the block, then the queue.
    if (auto delegate = this->delegate().lock(); delegate && m_didReceiveResponseHeadersSelector)
        ((*delegate).*m_didReceiveResponseHeadersSelector)(*this, copy());
    if (auto block = blockOf(&Blocks::headersReceived))
        block(copy());
    if (auto queue = this->queue())
        queue->requestDidReceiveResponseHeaders(*this, copy());
}

void QNHTTPRequest::handleBytesAvailable()
{
    // The cache may take over while the head is read: this attempt's
    // stream is then gone (or another attempt's has come).
    const RefPtr<CFHTTPReadStream> stream = m_readStream;
    if (!m_responseHeaders)
        readResponseHeaders();
    if (m_complete || !m_readStream || m_readStream != stream)
        return;
    if (askAgainForWholeDownload())
        return;
    size_t readSize = 16384;
    if (m_contentLength > 262144)
        readSize = 262144;
    else if (m_contentLength > 65536)
        readSize = 65536;
    readSize = readSizeUnderBudget(readSize);
    if (m_readBufferSize < readSize) {
        m_readBuffer = std::make_unique_for_overwrite<char[]>(readSize);
        m_readBufferSize = readSize;
    }
    const long count = m_readStream->read(reinterpret_cast<uint8_t*>(m_readBuffer.get()), readSize);
    if (count < 0) {
        handleStreamError();
        return;
    }
    if (count == 0)
        return;
    const std::string_view buffer(m_readBuffer.get(), static_cast<size_t>(count));
    m_receivedAnyBytes = true;

    const BodySink sink = responseBodySink();
    const bool keptInMemory = sink == BodySink::Memory;
    // Of the answer that ends the request a subclass may read only a first
    // part. It is kept inflated: a part of the compressed bytes does not
    // tell how far its inflated bytes would go.
    const std::optional<size_t> part = keptInMemory && !m_needsRedirect && !m_authenticationNeeded ? responseBodyPartKeptInMemory() : std::nullopt;
    const unsigned long long limit = part ? std::min<unsigned long long>(*part, responseSizeLimitInMemory()) : responseSizeLimitInMemory();
    const bool keptInflated = part && isResponseCompressed() && m_shouldWaitToInflateCompressedResponses;
    std::string& body = keptInflated ? (m_inflatedResponseData ? *m_inflatedResponseData : m_inflatedResponseData.emplace()) : m_rawResponseData;

    std::optional<std::string> inflated;
    bool cut = false;
    // A gzip part that continues a partial file cannot be inflated alone.
    const bool inflatesAsItComes = !m_shouldWaitToInflateCompressedResponses && downloadAnswer() != PartialDownloadAnswer::Continues;
    if (isResponseCompressed() && (inflatesAsItComes || part)) {
        if (!m_dataDecompressor)
            m_dataDecompressor = QNDataDecompressor::decompressor();
        // Inflated into memory, a chunk stops at what the limit leaves.
        const size_t room = keptInMemory ? static_cast<size_t>(limit - std::min<unsigned long long>(limit, body.size())) : SIZE_MAX;
        RefPtr<NSError> failure;
        inflated = m_dataDecompressor->uncompressBytes(buffer.data(), buffer.size(), &failure, room, part ? &cut : nullptr);
        if (failure && QNDataDecompressor::isInflatedTooLargeError(*failure)) {
            failWithResponseTooLargeForMemory();
            return;
        }
        if (failure) {
            cancelLoad();
            failWithError(failure);
            return;
        }
        if (!inflated)
            inflated = std::string();
    }
    m_totalBytesRead += static_cast<unsigned long long>(count);
    m_lastActivityTime = VirtualClock::now();
    countBytesRead(static_cast<NSUInteger>(count));
    // A redirect's body is not kept while a file download may resume.
    if (m_needsRedirect && m_shouldRedirect && m_allowResumeForFileDownloads)
        return;

    if (sink == BodySink::Handler) {
        Ref<QNHTTPRequest> protect(*this);
        std::string chunk = inflated ? std::move(*inflated) : std::string(buffer);
        performOnMainThread([protect, chunk = std::move(chunk)] { protect->passOnReceivedData(chunk); });
    } else if (sink == BodySink::File) {
        // The body of an answer that stands for another (a redirect, a
        // challenge) is not the download, and never reaches its files.
        if (m_needsRedirect || m_authenticationNeeded)
            return;
        writeDownloadedBytes(buffer);
        if (inflated && m_inflatedFileDownloadOutputStream)
            m_inflatedFileDownloadOutputStream->write(reinterpret_cast<const uint8_t*>(inflated->data()), inflated->size());
    } else {
        const std::string_view kept = inflated ? std::string_view(*inflated) : buffer;
        if (!cut && body.size() + kept.size() <= limit) {
            body += kept;
        } else if (part) {
            body += kept.substr(0, static_cast<size_t>(limit - body.size()));
            failWithResponseCutShort();
        } else {
            failWithResponseTooLargeForMemory();
        }
    }
}

void QNHTTPRequest::failWithBadAnswer(const std::string& reason)
{
    cancelLoad();
    failWithError(connectionFailureError(reason));
}

void QNHTTPRequest::failWithResponseCutShort()
{
    // The rest is not read, however long it is: the connection is given up
    // (never left for reuse in the middle of an answer), and the part kept
    // says why the request failed.
    cancelLoad();
    failWithError(errorForResponseCutShort());
}

Ref<NSError> QNHTTPRequest::errorForResponseCutShort()
{
    return NSError::create(NetworkRequestErrorDomain, QNConnectionFailureErrorType,
        stringWithFormat("The answer (status %d) is longer than the %zu bytes read of it", m_responseStatusCode, responseBodyPartKeptInMemory().value_or(0)));
}

void QNHTTPRequest::failWithResponseTooLargeForMemory()
{
    // Nothing of it is kept: the memory goes at once.
    std::string().swap(m_rawResponseData);
    cancelLoad();
    failWithError(responseTooLargeForMemoryError());
}

RefPtr<NSError> QNHTTPRequest::inflateResponseKeptInMemory()
{
    // Once, here on the request's thread, so that every caller reads the
    // same bytes, and held to the limit of any answer kept in memory: a
    // small answer may inflate a thousandfold.
    RefPtr<NSError> failure;
    m_inflatedResponseData = QNDataDecompressor::uncompressData(m_rawResponseData, &failure, static_cast<size_t>(responseSizeLimitInMemory()));
    if (failure && QNDataDecompressor::isInflatedTooLargeError(*failure)) {
        std::string().swap(m_rawResponseData);
        return responseTooLargeForMemoryError();
    }
    return failure;
}

QNHTTPRequest::BodySink QNHTTPRequest::responseBodySink()
{
    if (!m_responseBodySink) {
        auto delegate = this->delegate().lock();
        const bool delegateTakesData = delegate && m_didReceiveDataSelector && delegate->respondsToDidReceiveData();
        if (delegateTakesData || blockOf(&Blocks::dataReceived))
            m_responseBodySink = BodySink::Handler;
        else if (!m_downloadDestinationPath.empty() && !shouldKeepResponseBodyInMemory())
            m_responseBodySink = BodySink::File;
        else
            m_responseBodySink = BodySink::Memory;
    }
    return *m_responseBodySink;
}

QNHTTPRequest::PartialDownloadAnswer QNHTTPRequest::partialDownloadAnswer()
{
    if (m_partialDownloadAnswer)
        return *m_partialDownloadAnswer;
    // The file as it is now, not the size a Range asked from: appending
    // goes on from its end.
    const unsigned long long partialSize = resumablePartialFileSize().value_or(0);
    m_partialDownloadAnswer = readPartialDownloadAnswer(partialSize);
    // Nothing of the partial file comes into the download: its size is
    // told without it (decided, with the size, when the head comes).
    if (*m_partialDownloadAnswer == PartialDownloadAnswer::StartsAfresh || *m_partialDownloadAnswer == PartialDownloadAnswer::NoBody)
        m_partialDownloadSize = 0;
    return *m_partialDownloadAnswer;
}

QNHTTPRequest::PartialDownloadAnswer QNHTTPRequest::readPartialDownloadAnswer(unsigned long long partialSize)
{
    // An answer without a body is no download, whatever its status.
    if (responseHasNoBody())
        return PartialDownloadAnswer::NoBody;
    const bool isPart = m_responseStatusCode == 206;
    const bool restAsked = m_rangeAsked == RangeAsked::RestOfPartialFile;
    // A part the caller asked for is the caller's download, as it comes;
    // so is a whole answer where the partial file's rest was not asked for
    // (set aside, or begun beside this request after it asked).
    if (!isPart || m_rangeAsked == RangeAsked::CallersPart) {
        if (partialSize == 0)
            return PartialDownloadAnswer::NoPartial;
        if (!restAsked)
            return PartialDownloadAnswer::StartsAfresh;
    }
    const auto field = responseHeader("Content-Range");
    std::optional<QNContentRange> range;
    if (field)
        range = QNContentRange::parse(*field);
    const std::string given = field ? "\"" + *field + "\"" : "no Content-Range";
    if (isPart) {
        // A part makes the download whole only from where the partial file
        // it continues ends (the start, when it continues none) to the
        // download's end, and only in the form the partial file holds.
        const unsigned long long from = restAsked ? partialSize : 0;
        if (range && range->first == from && range->last) {
            if (auto reason = from ? whyAnswerCannotJoinPartialFile(partialSize, true) : std::nullopt) {
                m_partialDownloadRefusal = *reason;
                return PartialDownloadAnswer::AsksForWholeDownload;
            }
            m_downloadPart = DownloadPart { given, from, *range->last + 1, range->completeLength };
            if (from)
                return PartialDownloadAnswer::Continues;
            return partialSize ? PartialDownloadAnswer::StartsAfresh : PartialDownloadAnswer::NoPartial;
        }
        m_partialDownloadRefusal = from
            ? stringWithFormat("The server sent a part of the download (%s) that does not start where the %llu bytes already downloaded end", given.c_str(), partialSize)
            : stringWithFormat("The server sent a part of the download (%s) that was not asked for, and not its start", given.c_str());
        return PartialDownloadAnswer::Refused;
    }
    if (m_responseStatusCode == 416) {
        // Nothing lies after the partial file: it is whole when the body's
        // length is its size, and put in place in the form it holds.
        if (range && !range->first && range->completeLength == partialSize) {
            if (auto reason = whyAnswerCannotJoinPartialFile(partialSize, false)) {
                m_partialDownloadRefusal = *reason;
                return PartialDownloadAnswer::AsksForWholeDownload;
            }
            return PartialDownloadAnswer::IsWhole;
        }
        m_partialDownloadRefusal = stringWithFormat("The server has no part of the download after the %llu bytes already downloaded (%s)",
            partialSize, given.c_str());
        return PartialDownloadAnswer::Refused;
    }
    return PartialDownloadAnswer::StartsAfresh;
}

std::optional<std::string> QNHTTPRequest::whyAnswerCannotJoinPartialFile(unsigned long long partialSize, bool answerCarriesDownload) const
{
    const std::optional<bool> compressed = partialFileIsCompressed();
    if (!compressed)
        return stringWithFormat("Whether the %llu bytes already downloaded are the download or its gzip form cannot be told", partialSize);
    if (answerCarriesDownload && *compressed != isResponseCompressed()) {
        auto form = [](bool gzip) { return gzip ? "in gzip form" : "without compression"; };
        return stringWithFormat("The server sent the rest of the download %s, but the %llu bytes already downloaded are %s",
            form(isResponseCompressed()), partialSize, form(*compressed));
    }
    return std::nullopt;
}

std::optional<bool> QNHTTPRequest::partialFileIsCompressed() const
{
    if (m_partialDownloadIsCompressed)
        return m_partialDownloadIsCompressed;
    // A partial file from elsewhere: only one of a request that asked for
    // gzip, and that starts as gzip does, may hold an answer's gzip form,
    // or be a file that is gzip itself; which, nothing tells.
    if (!m_allowCompressedResponse)
        return false;
    auto input = NSInputStream::inputStreamWithFileAtPath(m_temporaryFileDownloadPath);
    input->open();
    uint8_t start[2] = {};
    const bool startsAsGzip = input->read(start, sizeof start) == 2 && start[0] == 0x1f && start[1] == 0x8b;
    input->close();
    if (!startsAsGzip)
        return false;
    return std::nullopt;
}

std::optional<std::string> QNHTTPRequest::downloadPartShortfall() const
{
    if (!m_downloadPart)
        return std::nullopt;
    const DownloadPart& part = *m_downloadPart;
    const unsigned long long end = part.first + part.written;
    if (part.overran)
        return stringWithFormat("The server sent more than its part of the download (%s) holds", part.contentRange.c_str());
    // The file itself, not only what this request wrote to it, must end
    // there: another request sharing the path may have written to it too.
    const unsigned long long onDisk = temporaryDownloadFileSize().value_or(0);
    if (onDisk != end) {
        return stringWithFormat("The file the download was written to holds %llu bytes, where with the server's part (%s) it should end after %llu",
            onDisk, part.contentRange.c_str(), end);
    }
    if (end == part.end && (!part.total || *part.total == part.end))
        return std::nullopt;
    return stringWithFormat("The download is not whole: with the server's part of it (%s) it ends after %llu bytes", part.contentRange.c_str(), end);
}

Ref<NSError> QNHTTPRequest::connectionFailureError(const std::string& reason) const
{
    auto underlying = NSError::create(NetworkRequestErrorDomain, QNConnectionFailureErrorType, reason);
    return NSError::create(NetworkRequestErrorDomain, QNConnectionFailureErrorType, "A connection failure occurred", underlying);
}

std::optional<QNHTTPRequest::PartialDownloadAnswer> QNHTTPRequest::downloadAnswer()
{
    // Only the answer that ends the request, into a file, says anything of
    // the partial file.
    if (answerStandsForAnother() || m_didUseCachedResponse || responseBodySink() != BodySink::File)
        return std::nullopt;
    return partialDownloadAnswer();
}

bool QNHTTPRequest::askAgainForWholeDownload()
{
    if (downloadAnswer() != PartialDownloadAnswer::AsksForWholeDownload)
        return false;
    // Failing would leave the partial file to meet the same answer at
    // every later try; the whole download is the one answer that makes it
    // sound. The partial file stays as it was until an answer starts it
    // afresh, and nothing more of this answer is read.
    m_partialFileSetAside = true;
    cancelLoad();
    forgetConnectionEntry();
    startRequest();
    return true;
}

void QNHTTPRequest::openDownloadFiles()
{
    // Appended to only where the answer continues the partial file.
    const bool append = partialDownloadAnswer() == PartialDownloadAnswer::Continues;
    if (m_temporaryFileDownloadPath.empty())
        m_temporaryFileDownloadPath = uniqueTemporaryFilePath();
    // What a partial file holds is known from the answer that began it,
    // and one begun afresh may be continued again.
    if (!append) {
        m_partialDownloadIsCompressed = isResponseCompressed();
        m_partialFileSetAside = false;
    }
    m_fileDownloadOutputStream = NSOutputStream::outputStreamToFileAtPath(m_temporaryFileDownloadPath, append);
    m_fileDownloadOutputStream->open();
    if (isResponseCompressed() && !m_shouldWaitToInflateCompressedResponses && !append) {
        if (m_temporaryUncompressedDataDownloadPath.empty())
            m_temporaryUncompressedDataDownloadPath = uniqueTemporaryFilePath();
        m_inflatedFileDownloadOutputStream = NSOutputStream::outputStreamToFileAtPath(m_temporaryUncompressedDataDownloadPath, append);
        m_inflatedFileDownloadOutputStream->open();
    }
}

void QNHTTPRequest::writeDownloadedBytes(std::string_view bytes)
{
    // An answer that does not continue the partial file never touches it.
    const PartialDownloadAnswer answer = partialDownloadAnswer();
    if (answer == PartialDownloadAnswer::IsWhole || answer == PartialDownloadAnswer::Refused || answer == PartialDownloadAnswer::NoBody
        || answer == PartialDownloadAnswer::AsksForWholeDownload)
        return;
    if (m_downloadPart) {
        // Nothing past the part's end reaches the file: a later attempt
        // goes on from where the part truly ends.
        DownloadPart& part = *m_downloadPart;
        const unsigned long long room = part.end - part.first - part.written;
        if (bytes.size() > room) {
            part.overran = true;
            bytes = bytes.substr(0, static_cast<size_t>(room));
        }
        part.written += bytes.size();
    }
    if (!m_fileDownloadOutputStream)
        openDownloadFiles();
    if (m_fileDownloadOutputStream->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) < 0 && !m_error) {
        // A download that cannot be stored is never reported whole.
        cancelLoad();
        failWithError(NSError::create(NetworkRequestErrorDomain, QNFileManagementError,
            stringWithFormat("Failed to move file from '%s' to '%s'", m_temporaryFileDownloadPath.c_str(), m_downloadDestinationPath.c_str()),
            m_fileDownloadOutputStream ? m_fileDownloadOutputStream->streamError() : nullptr));
    }
}

RefPtr<NSError> QNHTTPRequest::placeDownload(bool writtenThisAttempt)
{
    const PartialDownloadAnswer answer = partialDownloadAnswer();
    switch (answer) {
    case PartialDownloadAnswer::NoBody:
        // Nothing came for the download: the destination and any partial
        // file stay as they were.
        return nullptr;
    case PartialDownloadAnswer::Refused:
    case PartialDownloadAnswer::AsksForWholeDownload:
        // The partial file stays for a later try; the destination as it was.
        discardDownloadFiles();
        return connectionFailureError(m_partialDownloadRefusal);
    case PartialDownloadAnswer::IsWhole:
        return placeWholePartialFile();
    case PartialDownloadAnswer::Continues:
    case PartialDownloadAnswer::NoPartial:
    case PartialDownloadAnswer::StartsAfresh:
        break;
    }
    // A part is put in place only when it ends the download; short of
    // that, what came of it waits in the partial file for a later try.
    if (auto shortfall = downloadPartShortfall()) {
        discardDownloadFiles();
        return connectionFailureError(*shortfall);
    }
    if (answer == PartialDownloadAnswer::Continues)
        return moveDownloadIntoPlace();
    // No byte of the answer came: an empty body, which replaces whatever
    // file the temporary path held before.
    return writtenThisAttempt ? moveDownloadIntoPlace() : placeEmptyDownload();
}

RefPtr<NSError> QNHTTPRequest::placeWholePartialFile()
{
    // Put in place as a whole download would be: its gzip form inflated.
    // (A partial file whose form cannot be told is never said to be whole.)
    if (partialFileIsCompressed().value_or(false))
        return placeInflatedDownload();
    return replaceDestinationWith(m_temporaryFileDownloadPath);
}

RefPtr<NSError> QNHTTPRequest::moveDownloadIntoPlace()
{
    // A gzip part that continued a partial file inflates only together
    // with it.
    if (isResponseCompressed() && (m_shouldWaitToInflateCompressedResponses || partialDownloadAnswer() == PartialDownloadAnswer::Continues))
        return placeInflatedDownload();
    if (isResponseCompressed()) {
        // Inflated while it came: its end must have come too.
        removeTemporaryDownloadFile();
        if (m_dataDecompressor && !m_dataDecompressor->streamEnded()) {
            removeTemporaryUncompressedDownloadFile();
            return QNDataDecompressor::truncatedDataError();
        }
        return replaceDestinationWith(m_temporaryUncompressedDataDownloadPath);
    }
    return replaceDestinationWith(m_temporaryFileDownloadPath);
}

RefPtr<NSError> QNHTTPRequest::placeInflatedDownload()
{
    // Inflated into a file of its own first: only a whole answer takes
    // the destination's place.
    m_temporaryUncompressedDataDownloadPath = uniqueTemporaryFilePath();
    RefPtr<NSError> failure;
    const bool inflated = QNDataDecompressor::uncompressDataFromFile(m_temporaryFileDownloadPath, m_temporaryUncompressedDataDownloadPath, &failure);
    removeTemporaryDownloadFile();
    if (!inflated) {
        removeTemporaryUncompressedDownloadFile();
        return failure;
    }
    return replaceDestinationWith(m_temporaryUncompressedDataDownloadPath);
}

RefPtr<NSError> QNHTTPRequest::placeEmptyDownload()
{
    // An answer without a body still makes a file, empty, put in place as
    // any other.
    if (m_temporaryFileDownloadPath.empty())
        m_temporaryFileDownloadPath = uniqueTemporaryFilePath();
    auto output = NSOutputStream::outputStreamToFileAtPath(m_temporaryFileDownloadPath, false);
    output->open();
    output->close();
    return replaceDestinationWith(m_temporaryFileDownloadPath);
}

RefPtr<NSError> QNHTTPRequest::replaceDestinationWith(std::string& file)
{
    // In one step: a file already at the destination stays whole until
    // the new one is, and stays as it was when the new one cannot go.
    RefPtr<NSError> moveError;
    if (NSFileManager::defaultManager()->replaceItemAtPath(m_downloadDestinationPath, file, &moveError)) {
        file.clear();
        return nullptr;
    }
    auto failure = NSError::create(NetworkRequestErrorDomain, QNFileManagementError,
        stringWithFormat("Failed to move file from '%s' to '%s'", file.c_str(), m_downloadDestinationPath.c_str()), moveError);
    discardDownloadFiles();
    return failure;
}

void QNHTTPRequest::closeDownloadFiles()
{
    for (RefPtr<NSOutputStream>* output : { &m_fileDownloadOutputStream, &m_inflatedFileDownloadOutputStream }) {
        if (*output) {
            (*output)->close();
            *output = nullptr;
        }
    }
}

void QNHTTPRequest::discardDownloadFiles()
{
    closeDownloadFiles();
    // A partial download is kept only when it may be resumed; what was
    // inflated of it never is.
    if (!m_allowResumeForFileDownloads)
        removeTemporaryDownloadFile();
    removeTemporaryUncompressedDownloadFile();
}

void QNHTTPRequest::handleStreamComplete()
{
    setStatusTimer(nullptr);
    m_downloadComplete = true;
    const RefPtr<CFHTTPReadStream> stream = m_readStream;
    if (!m_responseHeaders)
        readResponseHeaders();
    if (m_readStream != stream)
        return;

    // What the answer that ends the request says of a partial file is
    // decided before the last progress is told: one without a body, or
    // with all of it again, has nothing of the partial file.
    const bool endsRequest = !m_needsRedirect && m_authenticationNeeded == 0 && !m_didUseCachedResponse;
    if (endsRequest && responseBodySink() == BodySink::File)
        partialDownloadAnswer();
    if (askAgainForWholeDownload())
        return;

    auto& state = QNHTTPRequestClassState::shared();
    RefPtr<NSError> fileError;
    if (m_readStream)
        m_totalBytesSent = m_readStream->bytesWritten();
    m_complete = true;
    // The whole announced body must have come: a short body is no success.
    // (An answer that has no body announces the length of the one it
    // stands for; one given before the request was sent, whose connection
    // then ended, is what came of it.)
    const bool answerEndedWithConnection = m_readStream && m_readStream->answerEndedWithConnection();
    if (m_contentLength && m_totalBytesRead < m_contentLength && !responseHasNoBody() && !isResponseCompressed() && !answerEndedWithConnection)
        fileError = NSError::create(NetworkRequestErrorDomain, QNConnectionFailureErrorType, "A connection failure occurred");
    if (m_contentLength == 0)
        m_contentLength = m_totalBytesRead;
    // What came is told now, short of full: whether the request succeeds
    // is decided below.
    updateProgressIndicators();
    if (m_postBodyReadStream) {
        m_postBodyReadStream->close();
        m_postBodyReadStream = nullptr;
    }
    // A body inflated as it came must have reached its end; one kept
    // compressed in memory is inflated now, before anyone reads it.
    const bool keptInMemory = responseBodySink() == BodySink::Memory;
    if (!fileError && m_dataDecompressor && keptInMemory && !m_dataDecompressor->streamEnded() && m_totalBytesRead > 0)
        fileError = QNDataDecompressor::truncatedDataError();
    if (!fileError && keptInMemory && isResponseCompressed() && m_shouldWaitToInflateCompressedResponses && !m_rawResponseData.empty())
        fileError = inflateResponseKeptInMemory();

    const bool writtenThisAttempt = m_fileDownloadOutputStream != nullptr;
    closeDownloadFiles();
    // The destination changes only at the end of the answer that ends the
    // request, never for one that stands for another (a redirect, a
    // challenge); a partial download that may resume waits for the next.
    if (endsRequest && responseBodySink() == BodySink::File) {
        if (fileError)
            discardDownloadFiles();
        else
            fileError = placeDownload(writtenThisAttempt);
    }
    m_dataDecompressor = nullptr;

    if (auto cache = m_downloadCache.lock(); cache && !m_didUseCachedResponse && !fileError)
        cache->storeResponseForRequest(*this, m_secondsToCache);

    {
        std::lock_guard lock(state.connectionsLock);
        if (!m_connectionCanBeReused)
            unscheduleReadStream();
        if (m_connectionInfo) {
            m_connectionInfo->request.reset();
            m_connectionInfo->expires = VirtualClock::now() + m_persistentConnectionTimeoutSeconds;
        }
    }
    if (m_authenticationNeeded == 0)
        destroyReadStream();

    if (!m_needsRedirect && m_authenticationNeeded == 0 && !m_didUseCachedResponse) {
        // Reading the reply may start the request again on a new connection:
        // that attempt finishes the request, not this one.
        const int attempt = m_retryCount;
        // The bars are full only once the request has succeeded: a failure
        // found at the end (a short part, a cut gzip stream, a file that
        // cannot be put in place) never shows them full first.
        if (fileError) {
            failWithError(fileError);
        } else {
            reportProgressComplete();
            requestFinished();
        }
        if (m_retryCount == attempt)
            markAsFinished();
    }
}

} // namespace qv
