#include "QNNetworkQueue.h"

#include "http/QNNamedException.h"

#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/NSThread.h"

#include <algorithm>
#include <cmath>

namespace qv {

Ref<QNNetworkQueue> QNNetworkQueue::queue()
{
    return makeRef<QNNetworkQueue>();
}

QNNetworkQueue::QNNetworkQueue()
{
    setMaxConcurrentOperationCount(4);
    setSuspended(true);
}

QNNetworkQueue::~QNNetworkQueue()
{
    // No request reports to a queue that is gone.
    for (const auto& operation : operations())
        if (auto request = dynamicRefCast<QNHTTPRequest>(RefPtr<NSOperation>(operation)))
            request->setQueue(nullptr);
}

void QNNetworkQueue::addOperation(NSOperation& operation)
{
    auto* request = dynamic_cast<QNHTTPRequest*>(&operation);
    if (!request)
        throw QNNamedException("AttemptToAddInvalidRequest", "Attempted to add an object that was not an QNHTTPRequest to an QNNetworkQueue");
    // A request runs once: one held by a queue (this one or another),
    // running or run already is refused, as the platform's queue refuses
    // an operation executing or finished, and nothing is told of it. Of
    // two threads giving it at once, only the one whose add the request
    // takes counts it in and prepares it.
    if (!request->isFreeToStart())
        return;
    if (request->endedBeforeStarting()) {
        addEndedRequest(*request);
        return;
    }
    NSOperationQueue::addOperation(*request, [this, request] { prepareTakenRequest(*request); });
}

void QNNetworkQueue::prepareTakenRequest(QNHTTPRequest& request)
{
    countIn(request);
    RefPtr<QNHTTPRequest> head;
    if (m_showAccurateProgress) {
        request.buildPostBody();
        if (request.requestMethod() == "GET" && isSuspended()) {
            head = request.HEADRequest();
            // Whatever kind of request made it, the HEAD request is its
            // request's: it tells its size and fails as it, and ends with
            // it.
            head->setMainRequest(&request);
            addHEADOperation(*head);
            request.addDependency(*head);
            if (request.shouldResetDownloadProgressValue()) {
                resetProgressDelegate(downloadProgressDelegate());
                request.setShouldResetDownloadProgress(false);
            }
        }
        request.buildPostBody();
    }
    if (request.shouldResetUploadProgressValue()) {
        resetProgressDelegate(uploadProgressDelegate());
        request.setShouldResetUploadProgress(false);
    }
    request.setShowAccurateProgress(m_showAccurateProgress);
    request.setQueue(this);
    // The request tells the sizes it knows now (its body's length, or a
    // unit each way without accurate progress), each counted in its share
    // of the totals.
    request.countSizesKnownBeforeRunning();
    request.enterQueue(head);
}

void QNNetworkQueue::addEndedRequest(QNHTTPRequest& request)
{
    // Cancelled before it was added: its end was told when it came (and is
    // not told again), it sends nothing (no HEAD request either) and adds
    // nothing to the totals. It is one of the group for a moment, so that
    // the group's end is told, and the queue starts it only to end it.
    if (!NSOperationQueue::addOperation(request, [this, &request] { countIn(request); }))
        return;
    // Counted off on the main thread's next turn, never in place: requests
    // added with it are counted in first, and the group's end is told once
    // for them all.
    Ref<QNNetworkQueue> protect(*this);
    Ref<QNHTTPRequest> ended(request);
    NSRunLoop::mainRunLoop()->performInModes({ NSRunLoopCommonModes }, [protect, ended] { protect->requestWithdrawn(ended); });
}

void QNNetworkQueue::countIn(QNHTTPRequest& request)
{
    std::lock_guard lock(m_membersLock);
    if (memberOf(request))
        return;
    m_members.push_back({ WeakPtr<QNHTTPRequest>(request), {} });
    ++m_requestsCount;
}

QNNetworkQueue::Member* QNNetworkQueue::memberOf(const QNHTTPRequest& request)
{
    // A request gone uncounted leaves its entry; it can never match.
    std::erase_if(m_members, [](const Member& member) { return !member.request; });
    auto found = std::find_if(m_members.begin(), m_members.end(), [&request](const Member& member) { return member.request.unsafeGet() == &request; });
    return found == m_members.end() ? nullptr : &*found;
}

std::optional<int> QNNetworkQueue::countOff(const QNHTTPRequest& request, bool giveBack)
{
    std::lock_guard lock(m_membersLock);
    Member* member = memberOf(request);
    if (!member)
        return std::nullopt;
    if (giveBack) {
        const Share& share = member->share;
        const std::pair<std::atomic<unsigned long long>*, unsigned long long> parts[] = {
            { &m_totalBytesToUpload, share.uploadSize },
            { &m_bytesUploadedSoFar, share.uploaded },
            { &m_totalBytesToDownload, share.downloadSize },
            { &m_bytesDownloadedSoFar, share.downloaded },
        };
        for (const auto& [total, amount] : parts)
            *total -= std::min(total->load(), amount);
    }
    m_members.erase(m_members.begin() + (member - m_members.data()));
    return --m_requestsCount;
}

void QNNetworkQueue::tellQueueFinishedIfLast(int left)
{
    if (left != 0)
        return;
    if (auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_queueDidFinishSelector); delegate && selector)
        ((*delegate).*selector)(*this);
}

void QNNetworkQueue::addHEADOperation(QNHTTPRequest& request)
{
    request.setRequestMethod("HEAD");
    request.setQueuePriority(static_cast<NSOperationQueuePriority>(10));
    request.setShowAccurateProgress(true);
    request.setQueue(this);
    NSOperationQueue::addOperation(request);
}

void QNNetworkQueue::cancelAllOperations()
{
    {
        // The shares go with the totals: a cancelled request has nothing
        // left to take back.
        std::lock_guard lock(m_membersLock);
        m_bytesUploadedSoFar = 0;
        m_totalBytesToUpload = 0;
        m_bytesDownloadedSoFar = 0;
        m_totalBytesToDownload = 0;
        for (Member& member : m_members)
            member.share = {};
    }
    // Every request's cancel is decided before any is carried out: the end
    // of one frees a place, and the request the queue starts in it must
    // find its cancel decided already.
    const auto operations = this->operations();
    for (const auto& operation : operations)
        if (auto* request = dynamic_cast<QNHTTPRequest*>(operation.ptr()))
            request->decideToCancel();
    NSOperationQueue::cancelAllOperations();
}

void QNNetworkQueue::reset()
{
    cancelAllOperations();
    {
        std::lock_guard lock(m_settingsLock);
        m_delegate = nullptr;
        m_downloadProgressDelegate = nullptr;
        m_uploadProgressDelegate = nullptr;
        m_requestDidStartSelector = nullptr;
        m_requestDidReceiveResponseHeadersSelector = nullptr;
        m_requestDidFailSelector = nullptr;
        m_requestDidFinishSelector = nullptr;
        m_queueDidFinishSelector = nullptr;
    }
    setSuspended(true);
}

Ref<QNNetworkQueue> QNNetworkQueue::copy() const
{
    auto copy = queue();
    {
        std::scoped_lock lock(m_settingsLock, copy->m_settingsLock);
        copy->m_delegate = m_delegate;
        copy->m_requestDidStartSelector = m_requestDidStartSelector;
        copy->m_requestDidReceiveResponseHeadersSelector = m_requestDidReceiveResponseHeadersSelector;
        copy->m_requestWillRedirectSelector = m_requestWillRedirectSelector;
        copy->m_requestDidFinishSelector = m_requestDidFinishSelector;
        copy->m_requestDidFailSelector = m_requestDidFailSelector;
        copy->m_queueDidFinishSelector = m_queueDidFinishSelector;
    }
    copy->setUploadProgressDelegate(uploadProgressDelegate().lock().get());
    copy->setDownloadProgressDelegate(downloadProgressDelegate().lock().get());
    copy->m_shouldCancelAllRequestsOnFailure = m_shouldCancelAllRequestsOnFailure.load();
    copy->m_showAccurateProgress = m_showAccurateProgress.load();
    auto info = userInfo();
    copy->setUserInfo(info ? RefPtr<NSDictionary>(info->mutableCopy()) : nullptr);
    return copy;
}

RefPtr<QNNetworkQueueDelegate> QNNetworkQueue::currentDelegate() const
{
    return setting(&QNNetworkQueue::m_delegate).lock();
}

void QNNetworkQueue::setUploadProgressDelegate(QNProgressDelegate* delegate)
{
    setSetting(&QNNetworkQueue::m_uploadProgressDelegate, WeakPtr<QNProgressDelegate>(delegate));
    resetProgressDelegate(uploadProgressDelegate());
}

void QNNetworkQueue::setDownloadProgressDelegate(QNProgressDelegate* delegate)
{
    setSetting(&QNNetworkQueue::m_downloadProgressDelegate, WeakPtr<QNProgressDelegate>(delegate));
    resetProgressDelegate(downloadProgressDelegate());
}

void QNNetworkQueue::showProgress(const WeakPtr<QNProgressDelegate>& delegate, unsigned long long done, unsigned long long total)
{
    // Full only once no request of the group is left: a request whose
    // size is not known yet (no head come, no HEAD asked) is in no total.
    float fraction = QNHTTPRequest::progressFraction(done, total);
    if (m_requestsCount > 0)
        fraction = std::min(fraction, std::nextafter(1.0f, 0.0f));
    auto show = [delegate, fraction] {
        if (auto receiver = delegate.lock(); receiver && receiver->respondsToSetProgress())
            receiver->setProgress(fraction);
    };
    if (NSThread::isMainThread())
        show();
    else
        NSRunLoop::mainRunLoop()->performInModes({ NSRunLoopCommonModes }, show);
}

void QNNetworkQueue::resetProgressDelegate(const WeakPtr<QNProgressDelegate>& delegate)
{
    showProgress(delegate, 0, 1);
}

void QNNetworkQueue::showBothBars()
{
    showProgress(uploadProgressDelegate(), m_bytesUploadedSoFar, m_totalBytesToUpload);
    showProgress(downloadProgressDelegate(), m_bytesDownloadedSoFar, m_totalBytesToDownload);
}

void QNNetworkQueue::addToShare(const QNHTTPRequest& request, unsigned long long Share::*part, std::atomic<unsigned long long>& total, long long change)
{
    std::lock_guard lock(m_membersLock);
    Member* member = memberOf(request);
    if (!member)
        return;
    unsigned long long& held = member->share.*part;
    if (change >= 0) {
        held += static_cast<unsigned long long>(change);
        total += static_cast<unsigned long long>(change);
        return;
    }
    const unsigned long long taken = std::min(held, static_cast<unsigned long long>(-(change + 1)) + 1);
    held -= taken;
    total -= std::min(total.load(), taken);
}

void QNNetworkQueue::requestStarted(QNHTTPRequest& request)
{
    if (auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_requestDidStartSelector); delegate && selector)
        ((*delegate).*selector)(request);
}

void QNNetworkQueue::requestDidReceiveResponseHeaders(QNHTTPRequest& request, const NSDictionary& headers)
{
    if (auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_requestDidReceiveResponseHeadersSelector); delegate && selector)
        ((*delegate).*selector)(request, headers);
}

void QNNetworkQueue::requestWillRedirectToURL(QNHTTPRequest& request, const NSURL& url)
{
    if (auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_requestWillRedirectSelector); delegate && selector)
        ((*delegate).*selector)(request, url);
}

void QNNetworkQueue::requestFinished(QNHTTPRequest& request)
{
    const auto left = countOff(request, false);
    if (!left)
        return;
    showBothBars();
    if (auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_requestDidFinishSelector); delegate && selector)
        ((*delegate).*selector)(request);
    tellQueueFinishedIfLast(*left);
}

void QNNetworkQueue::requestFailed(QNHTTPRequest& request)
{
    // What the request added to the totals goes with it: the group that
    // goes on ends full.
    const auto left = countOff(request, true);
    if (!left)
        return;
    showBothBars();
    if (auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_requestDidFailSelector); delegate && selector)
        ((*delegate).*selector)(request);
    tellQueueFinishedIfLast(*left);
    if (m_shouldCancelAllRequestsOnFailure && *left > 0)
        cancelAllOperations();
}

void QNNetworkQueue::requestWithdrawn(QNHTTPRequest& request)
{
    // Told nobody, but no longer one of the group, nor in its totals.
    const auto left = countOff(request, true);
    if (!left)
        return;
    showBothBars();
    tellQueueFinishedIfLast(*left);
}

void QNNetworkQueue::authenticationNeededForRequest(QNHTTPRequest& request)
{
    if (auto delegate = currentDelegate(); delegate && delegate->respondsToAuthenticationNeeded())
        delegate->authenticationNeededForRequest(request);
}

void QNNetworkQueue::proxyAuthenticationNeededForRequest(QNHTTPRequest& request)
{
    if (auto delegate = currentDelegate(); delegate && delegate->respondsToProxyAuthenticationNeeded())
        delegate->proxyAuthenticationNeededForRequest(request);
}

bool QNNetworkQueue::respondsToAuthenticationNeeded() const
{
    auto delegate = currentDelegate();
    return delegate && delegate->respondsToAuthenticationNeeded();
}

bool QNNetworkQueue::respondsToProxyAuthenticationNeeded() const
{
    auto delegate = currentDelegate();
    return delegate && delegate->respondsToProxyAuthenticationNeeded();
}

bool QNNetworkQueue::respondsToWillRedirect() const
{
    auto [delegate, selector] = delegateWith(&QNNetworkQueue::m_requestWillRedirectSelector);
    return selector && delegate && delegate->respondsToWillRedirect();
}

void QNNetworkQueue::requestDidReceiveBytes(QNHTTPRequest& request, long long amount)
{
    addToShare(request, &Share::downloaded, m_bytesDownloadedSoFar, amount);
    showProgress(downloadProgressDelegate(), m_bytesDownloadedSoFar, m_totalBytesToDownload);
}

void QNNetworkQueue::requestDidSendBytes(QNHTTPRequest& request, long long amount)
{
    addToShare(request, &Share::uploaded, m_bytesUploadedSoFar, amount);
    showProgress(uploadProgressDelegate(), m_bytesUploadedSoFar, m_totalBytesToUpload);
}

void QNNetworkQueue::requestIncrementDownloadSizeBy(QNHTTPRequest& request, long long amount)
{
    addToShare(request, &Share::downloadSize, m_totalBytesToDownload, amount);
}

void QNNetworkQueue::requestIncrementUploadSizeBy(QNHTTPRequest& request, long long amount)
{
    addToShare(request, &Share::uploadSize, m_totalBytesToUpload, amount);
}

} // namespace qv
