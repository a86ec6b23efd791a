// Progress: bytes sent and received, the sizes expected, and indicators
// showing a fraction. Every receiver is told on the main thread, and only
// while it and the request are still there; a request that failed tells
// nothing more (its queue takes its share back).
//
// Each direction keeps what it told: the size (a change of it is told as
// the difference from what was told before, so that what is taken back is
// what was told) and the progress. Across the attempts of one request
// (redirects, challenges, retries) progress never goes backwards: only
// what goes beyond what was told before is told; but an answer no larger
// than what was told of an earlier one (the resource changed between the
// attempts) is counted afresh, what was told taken back, so that the size
// told ends as that of the answer that completed the request. Short of
// success the last unit is held back, and told with the rest when the
// request succeeds: a bar is full only for a request that succeeded, and
// the amounts told add up to the size told. The body of a redirect or a
// challenge is never the download's progress.
#include "QNHTTPRequest.h"

#include "http/QNContentRange.h"

#include <cmath>

namespace qv {

namespace {

using ProgressCall = void (QNProgressDelegate::*)(QNHTTPRequest&, long long);

unsigned long long addClamped(unsigned long long value, long long change)
{
    if (change >= 0)
        return value + static_cast<unsigned long long>(change);
    return value - std::min(value, static_cast<unsigned long long>(-(change + 1)) + 1);
}

} // namespace

float QNHTTPRequest::progressFraction(unsigned long long progress, unsigned long long total)
{
    // A total of 0 shows 0; nothing past 1, and 1 only when all of it is
    // done, however close a large total's fraction rounds to it.
    if (total == 0)
        return 0.0f;
    if (progress >= total)
        return 1.0f;
    const float fraction = static_cast<float>(static_cast<double>(progress) / static_cast<double>(total));
    return std::min(fraction, std::nextafter(1.0f, 0.0f));
}

QNHTTPRequest::ProgressCount& QNHTTPRequest::progressCount(ProgressDirection direction)
{
    return direction == ProgressDirection::Upload ? m_uploadProgress : m_downloadProgress;
}

WeakPtr<QNProgressDelegate> QNHTTPRequest::progressIndicator(ProgressDirection direction) const
{
    return direction == ProgressDirection::Upload ? uploadProgressDelegate() : downloadProgressDelegate();
}

bool QNHTTPRequest::announcesSizes(ProgressDirection direction) const
{
    // A queue adds up its requests' sizes: it is always told. Otherwise
    // the caller may keep the receivers' totals itself.
    if (queue())
        return true;
    return direction == ProgressDirection::Upload ? m_shouldResetUploadProgress : m_shouldResetDownloadProgress;
}

void QNHTTPRequest::tellSizeChange(ProgressDirection direction, long long change)
{
    // A request that failed tells nothing more: its queue has taken back
    // its share. (What it told before reaches everyone first.)
    if (change == 0 || error())
        return;
    const bool download = direction == ProgressDirection::Download;
    WeakPtr<QNHTTPRequest> weakThis(*this);
    performOnMainThread([weakThis, download, change] {
        auto request = weakThis.lock();
        if (!request)
            return;
        const ProgressCall call = download ? &QNProgressDelegate::requestIncrementDownloadSizeBy : &QNProgressDelegate::requestIncrementUploadSizeBy;
        if (auto queue = request->queue())
            (static_cast<QNProgressDelegate&>(*queue).*call)(*request, change);
        if (auto receiver = request->progressIndicator(download ? ProgressDirection::Download : ProgressDirection::Upload).lock())
            ((*receiver).*call)(*request, change);
        if (auto block = request->blockOf(download ? &Blocks::downloadSizeIncremented : &Blocks::uploadSizeIncremented))
            block(change);
    });
}

void QNHTTPRequest::tellProgressAmount(ProgressDirection direction, long long amount, unsigned long long total)
{
    if (error())
        return;
    const bool download = direction == ProgressDirection::Download;
    WeakPtr<QNHTTPRequest> weakThis(*this);
    performOnMainThread([weakThis, download, amount, total] {
        auto request = weakThis.lock();
        if (!request)
            return;
        const ProgressCall call = download ? &QNProgressDelegate::requestDidReceiveBytes : &QNProgressDelegate::requestDidSendBytes;
        if (auto queue = request->queue())
            (static_cast<QNProgressDelegate&>(*queue).*call)(*request, amount);
        if (auto receiver = request->progressIndicator(download ? ProgressDirection::Download : ProgressDirection::Upload).lock())
            ((*receiver).*call)(*request, amount);
        // A block's amount is unsigned: one taken back wraps around, and
        // the amounts still add up.
        if (auto block = request->blockOf(download ? &Blocks::bytesReceived : &Blocks::bytesSent))
            block(static_cast<unsigned long long>(amount), total);
    });
}

void QNHTTPRequest::updateProgressIndicator(const WeakPtr<QNProgressDelegate>& indicator, unsigned long long progress, unsigned long long total)
{
    if (!indicator)
        return;
    // Worked out from the values given, and shown with no lock held: the
    // receiver may start another request's progress at once.
    const float fraction = progressFraction(progress, total);
    WeakPtr<QNProgressDelegate> weakIndicator = indicator;
    performOnMainThread([weakIndicator, fraction] {
        if (auto receiver = weakIndicator.lock(); receiver && receiver->respondsToSetProgress())
            receiver->setProgress(fraction);
    });
}

void QNHTTPRequest::incrementDownloadSizeBy(long long amount)
{
    m_downloadProgress.sizeKnown = true;
    m_downloadProgress.size = addClamped(m_downloadProgress.size, amount);
    m_downloadProgress.announced = addClamped(m_downloadProgress.announced, amount);
    tellSizeChange(ProgressDirection::Download, amount);
}

void QNHTTPRequest::incrementUploadSizeBy(long long amount)
{
    m_uploadProgress.sizeKnown = true;
    m_uploadProgress.size = addClamped(m_uploadProgress.size, amount);
    m_uploadProgress.announced = addClamped(m_uploadProgress.announced, amount);
    tellSizeChange(ProgressDirection::Upload, amount);
}

void QNHTTPRequest::setProgressSize(ProgressDirection direction, unsigned long long size)
{
    ProgressCount& count = progressCount(direction);
    if (count.whole)
        return;
    // An answer no larger than what was told of an earlier one: what was
    // told is taken back, and this answer's bytes count from nothing.
    const bool afresh = count.told && size <= count.told;
    if (afresh) {
        tellProgressAmount(direction, -static_cast<long long>(count.told), count.size);
        count.told = 0;
    }
    // Progress told stays told: the size stays beyond it, so that what
    // success tells is never nothing.
    count.size = std::max(size, count.told + 1);
    count.sizeKnown = true;
    if (afresh)
        updateProgressIndicator(progressIndicator(direction), 0, count.size);
    if (!announcesSizes(direction))
        return;
    const long long change = static_cast<long long>(count.size) - static_cast<long long>(count.announced);
    count.announced = count.size;
    tellSizeChange(direction, change);
}

void QNHTTPRequest::countUploadSize()
{
    // The body as the first attempt sends it; a redirect that drops it
    // (a POST turned GET) leaves the upload that was made.
    const unsigned long long size = m_uploadProgress.sizeKnown ? m_uploadProgress.size : (m_showAccurateProgress && m_postLength ? m_postLength : 1);
    setProgressSize(ProgressDirection::Upload, size);
}

void QNHTTPRequest::countSizesKnownBeforeRunning()
{
    countUploadSize();
    if (!m_showAccurateProgress)
        setProgressSize(ProgressDirection::Download, 1);
}

unsigned long long QNHTTPRequest::partialDownloadBytesCounted() const
{
    if (!m_partialDownloadAnswer)
        return 0;
    const bool kept = *m_partialDownloadAnswer == PartialDownloadAnswer::Continues || *m_partialDownloadAnswer == PartialDownloadAnswer::IsWhole;
    return kept ? m_partialDownloadSize : 0;
}

void QNHTTPRequest::countDownloadSizeOfAnswer(std::optional<unsigned long long> length)
{
    // What the answer says of a partial file is known before its size is
    // told: all of the download again, or nothing for it, leaves the
    // partial file out.
    if (m_partialDownloadSize && responseBodySink() == BodySink::File)
        partialDownloadAnswer();
    unsigned long long bytes = 0;
    if (m_partialDownloadAnswer == PartialDownloadAnswer::IsWhole)
        bytes = m_partialDownloadSize;
    else if (responseHasNoBody() || m_partialDownloadAnswer == PartialDownloadAnswer::NoBody)
        bytes = 0;
    // A part of the download gives the whole's length, when it has it; a
    // part the caller asked for is itself the download.
    else if (auto whole = m_rangeAsked != RangeAsked::CallersPart ? completeLengthOfPart() : std::nullopt)
        bytes = *whole;
    else if (length)
        bytes = *length + partialDownloadBytesCounted();
    setProgressSize(ProgressDirection::Download, m_showAccurateProgress && bytes ? bytes : 1);
}

std::optional<unsigned long long> QNHTTPRequest::completeLengthOfPart() const
{
    if (m_responseStatusCode != 206)
        return std::nullopt;
    auto field = responseHeader("Content-Range");
    auto range = field ? QNContentRange::parse(*field) : std::nullopt;
    return range ? range->completeLength : std::nullopt;
}

void QNHTTPRequest::countDownloadSizeFromHEAD(QNHTTPRequest& mainRequest, std::optional<unsigned long long> length)
{
    // Only an answer the GET would get says its size; a compressed one's
    // length (an empty gzip stream's 20 bytes) says nothing of it. A part
    // (the HEAD asks the Range of the GET's partial file) is the rest of
    // the download. The GET's own answer tells the size it has in the end.
    unsigned long long size = 0;
    if (length && *length && m_responseStatusCode / 100 == 2 && !(m_allowCompressedResponse && *length == 20))
        size = m_responseStatusCode == 206 ? completeLengthOfPart().value_or(*length + mainRequest.m_partialDownloadSize) : *length;
    mainRequest.setProgressSize(ProgressDirection::Download, mainRequest.m_showAccurateProgress && size ? size : 1);
}

void QNHTTPRequest::resetProgressForAttempt()
{
    if (m_mainRequest.lock() && requestMethod() == "HEAD")
        return;
    countUploadSize();
    // A later attempt shows what was told already: progress does not go
    // back.
    if (m_shouldResetUploadProgress)
        updateProgressIndicator(uploadProgressDelegate(), m_uploadProgress.told, m_uploadProgress.size);
    if (m_shouldResetDownloadProgress && !m_partialDownloadSize)
        updateProgressIndicator(downloadProgressDelegate(), m_downloadProgress.told, m_downloadProgress.sizeKnown ? m_downloadProgress.size : 1);
}

bool QNHTTPRequest::answerStandsForAnother() const
{
    // The request goes on with another answer (or fails): what this one
    // brings is not what the request is for.
    return m_needsRedirect || m_authenticationNeeded;
}

void QNHTTPRequest::updateProgressIndicators()
{
    if (m_mainRequest.lock())
        return;
    updateUploadProgress();
    updateDownloadProgress();
}

void QNHTTPRequest::updateUploadProgress()
{
    if (isCancelled() || m_totalBytesSent == 0)
        return;
    if (m_uploadBufferSize == 0 && m_totalBytesSent < m_postLength)
        m_uploadBufferSize = m_totalBytesSent;
    // Every byte written counts, the part the transport took at once too:
    // the amounts add up to the body's length.
    tellProgressUpTo(ProgressDirection::Upload, m_totalBytesSent, false);
}

void QNHTTPRequest::updateDownloadProgress()
{
    if (!m_responseHeaders || answerStandsForAnother())
        return;
    // An answer saying the partial file is whole brings a page that is no
    // part of the download.
    const bool whole = m_partialDownloadAnswer == PartialDownloadAnswer::IsWhole;
    tellProgressUpTo(ProgressDirection::Download, partialDownloadBytesCounted() + (whole ? 0 : m_totalBytesRead), false);
}

void QNHTTPRequest::tellProgressUpTo(ProgressDirection direction, unsigned long long done, bool succeeded)
{
    ProgressCount& count = progressCount(direction);
    if (!count.sizeKnown)
        return;
    // Short of success the last unit stays untold: without accurate
    // progress, where the size is one unit, nothing is told before.
    const unsigned long long limit = succeeded ? count.size : count.size - std::min<unsigned long long>(count.size, 1);
    done = std::min(done, limit);
    if (done <= count.told)
        return;
    const unsigned long long amount = done - count.told;
    count.told = done;
    count.whole = succeeded;
    tellProgressAmount(direction, static_cast<long long>(amount), count.size);
    updateProgressIndicator(progressIndicator(direction), count.told, count.size);
}

void QNHTTPRequest::reportProgressComplete()
{
    if (m_mainRequest.lock())
        return;
    countUploadSize();
    if (!m_downloadProgress.sizeKnown)
        setProgressSize(ProgressDirection::Download, 1);
    tellProgressUpTo(ProgressDirection::Upload, m_uploadProgress.size, true);
    tellProgressUpTo(ProgressDirection::Download, m_downloadProgress.size, true);
}

} // namespace qv
