// Starting, running and cancelling requests: the shared queue, the network
// thread and the run of one request.
#include "QNHTTPRequest.h"

#include "http/QNApplicationServices.h"
#include "http/QNHTTPRequestClassState.h"
#include "http/QNHeaderFields.h"

#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/RunLoopSource.h"
#include "platform/Foundation/VirtualClock.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace qv {

namespace {

// A download path with ".." in it may lead anywhere: it is refused.
bool leavesItsFolder(const std::string& path)
{
    size_t at = 0;
    while (at <= path.size()) {
        const auto end = path.find('/', at);
        if (path.compare(at, end == std::string::npos ? std::string::npos : end - at, "..") == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

} // namespace

Ref<NSOperationQueue> QNHTTPRequest::sharedQueue()
{
    return QNHTTPRequestClassState::shared().sharedQueue;
}

NSThread& QNHTTPRequest::threadForRequest(QNHTTPRequest*)
{
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.classLock);
    if (!state.networkThread) {
        state.networkThread = NSThread::create([] {
            // A source that never fires keeps the run loop from running
            // dry; the loop handles one source per pass, for ever.
            auto keepAlive = RunLoopSource::create(std::function<void()>());
            auto runLoop = NSRunLoop::currentRunLoop();
            runLoop->addSource(keepAlive, NSDefaultRunLoopMode);
            for (;;)
                runLoop->runMode(NSDefaultRunLoopMode, VirtualClock::distantFuture);
        });
        state.networkThread->start();
    }
    return *state.networkThread;
}

QNCacheDelegate* QNHTTPRequest::defaultCache()
{
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.classLock);
    return state.defaultCache.get();
}

void QNHTTPRequest::setDefaultCache(QNCacheDelegate* cache)
{
    auto& state = QNHTTPRequestClassState::shared();
    RefPtr<QNCacheDelegate> old;
    std::lock_guard lock(state.classLock);
    old = std::move(state.defaultCache);
    state.defaultCache = cache;
}

bool QNHTTPRequest::isNetworkInUse()
{
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.connectionsLock);
    return state.runningRequestCount > 0;
}

void QNHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update)
{
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.connectionsLock);
    state.shouldUpdateNetworkActivityIndicator = update;
}

bool QNHTTPRequest::isMultitaskingSupported()
{
    return QNApplicationServices::current().isMultitaskingSupported();
}

void QNHTTPRequest::showNetworkActivityIndicator()
{
    QNApplicationServices::current().setNetworkActivityIndicatorVisible(true);
}

void QNHTTPRequest::hideNetworkActivityIndicatorAfterDelay()
{
    // Hidden only when no request started meanwhile, so that back-to-back
    // requests do not make it flicker.
    auto timer = NSTimer::timerWithTimeInterval(0.5, [](NSTimer&) {
        auto& state = QNHTTPRequestClassState::shared();
        std::unique_lock lock(state.connectionsLock);
        const bool idle = state.runningRequestCount == 0;
        lock.unlock();
        if (idle)
            QNApplicationServices::current().setNetworkActivityIndicatorVisible(false);
    }, false);
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
}

bool QNHTTPRequest::beginRun()
{
    // A queue that holds the request starts it, and nobody else; and it
    // is started once.
    return claimStart();
}

bool QNHTTPRequest::isFreeToStart() const
{
    return !isStartClaimed() && !isInQueue();
}

bool QNHTTPRequest::endedBeforeStarting() const
{
    if (isStartClaimed())
        return false;
    m_cancelledLock->lock();
    const bool ended = m_cancelDecided || (m_complete && m_error);
    m_cancelledLock->unlock();
    return ended;
}

void QNHTTPRequest::prepareSynchronousRun()
{
    // Under the lock: a login, a give-up or a confirmation from another
    // thread reads where the request runs as it starts.
    m_cancelledLock->lock();
    m_isSynchronous = true;
    m_runLoopMode = QNHTTPRequestRunLoopMode;
    m_inProgress = true;
    m_cancelledLock->unlock();
}

void QNHTTPRequest::startSynchronous()
{
    // A request runs once: one started before, or held by a queue, returns
    // at once and is left as it is (the thread that runs or ran it may
    // still be on its way out of its run loop). One cancelled before it
    // ran only ends.
    if (!beginRun())
        return;
    prepareSynchronousRun();
    main();
    auto runLoop = NSRunLoop::currentRunLoop();
    while (!m_complete)
        runLoop->runMode(QNHTTPRequestRunLoopMode, VirtualClock::distantFuture);
    finishSynchronousRun();
}

void QNHTTPRequest::finishSynchronousRun()
{
    // The request's end may be carried out on another thread (a cancel on
    // the network thread), which marks it finished under the request's
    // lock: it has, once the lock is free. An end that did not mark it
    // finished leaves that to this thread, which never clears inProgress
    // before the end has read it.
    m_cancelledLock->lock();
    const bool unfinished = m_inProgress;
    m_cancelledLock->unlock();
    if (unfinished)
        markAsFinished();
}

void QNHTTPRequest::startAsynchronous()
{
    // A request runs once: one queued, running or run already is left as
    // it is, and nothing is told of it.
    if (!isFreeToStart())
        return;
    sharedQueue()->addOperation(*this, [this] { enterQueue(); });
}

void QNHTTPRequest::enterQueue(RefPtr<QNHTTPRequest> HEADRequest)
{
    // The HEAD request sends nothing once this request's cancel is
    // decided, as this one does not.
    bool decided = false;
    {
        std::lock_guard decision(m_cancelDecisionLock);
        m_HEADRequestCancelledWithThis = HEADRequest.get();
        decided = m_cancelDecided;
    }
    if (decided && HEADRequest)
        HEADRequest->decideToCancel();
    m_cancelledLock->lock();
    // A cancelled request waits for nothing: started, it only ends. One
    // that runs already waits for what it waited for.
    if (!m_cancelled && !m_cancelDecided && !m_inProgress) {
        m_wait = HEADRequest ? Wait::HEADRequest : Wait::Queue;
        m_HEADRequest = std::move(HEADRequest);
    }
    m_cancelledLock->unlock();
}

QNHTTPRequest::Wait QNHTTPRequest::waitingFor() const
{
    m_cancelledLock->lock();
    const Wait wait = m_wait;
    m_cancelledLock->unlock();
    return wait;
}

void QNHTTPRequest::beginWaiting(Wait wait)
{
    m_cancelledLock->lock();
    m_wait = wait;
    m_cancelledLock->unlock();
}

bool QNHTTPRequest::stopWaiting(std::initializer_list<Wait> waits)
{
    m_cancelledLock->lock();
    const bool waiting = std::find(waits.begin(), waits.end(), m_wait) != waits.end();
    if (waiting)
        m_wait = Wait::Nothing;
    m_cancelledLock->unlock();
    return waiting;
}

void QNHTTPRequest::performOnRequestThread(std::function<void()> block)
{
    m_cancelledLock->lock();
    RefPtr<NSRunLoop> runLoop = m_requestRunLoop ? m_requestRunLoop : RefPtr<NSRunLoop>(threadForRequest(this).runLoop());
    const std::string mode = m_runLoopMode;
    m_cancelledLock->unlock();
    runLoop->performInModes({ mode }, std::move(block));
}

void QNHTTPRequest::start()
{
    // Once, and by the queue that holds it, if one does.
    if (!beginRun())
        return;
    m_inProgress = true;
    didChangeState();
    Ref<QNHTTPRequest> protect(*this);
    threadForRequest(this).runLoop()->performInModes({ NSDefaultRunLoopMode }, [protect] { protect->main(); });
}

void QNHTTPRequest::main()
{
    m_cancelledLock->lock();
    Ref<QNHTTPRequest> protect(*this);
    m_requestRunLoop = NSRunLoop::currentRunLoop();
    // Started: its queue and its HEAD request are behind it.
    m_wait = Wait::Nothing;
    m_HEADRequest = nullptr;
    try {
        auto& services = QNApplicationServices::current();
        if (isMultitaskingSupported() && m_shouldContinueWhenAppEntersBackground && m_backgroundTask == QNApplicationServices::invalidBackgroundTask) {
            WeakPtr<QNHTTPRequest> weakThis(*this);
            m_backgroundTask = services.beginBackgroundTask([weakThis] {
                if (auto request = weakThis.lock()) {
                    if (request->m_backgroundTask != QNApplicationServices::invalidBackgroundTask) {
                        QNApplicationServices::current().endBackgroundTask(request->m_backgroundTask);
                        request->m_backgroundTask = QNApplicationServices::invalidBackgroundTask;
                        request->cancel();
                    }
                }
            });
        }
        do {
            // Cancelled or failed before it ran.
            if (m_error) {
                m_complete = true;
                markAsFinished();
                break;
            }
            // Cancelled on another thread: it goes no further.
            if (carryOutDecidedCancel())
                break;
            m_complete = false;
            m_didUseCachedResponse = false;
            if (!m_url) {
                failWithError(sharedError(QNUnableToCreateRequestErrorType));
                break;
            }
            if (leavesItsFolder(m_downloadDestinationPath) || leavesItsFolder(m_temporaryFileDownloadPath)) {
                failWithError(NSError::create(NetworkRequestErrorDomain, QNFileManagementError,
                    "Failed to move file from '" + m_temporaryFileDownloadPath + "' to '" + m_downloadDestinationPath + "'"));
                break;
            }
            if (!m_mainRequest.lock())
                buildPostBody();
            // A body that could not be built ends the request here.
            if (m_error)
                break;
            if (m_requestMethod != "GET")
                m_downloadCache = nullptr;
            if (!buildHTTPMessage()) {
                if (!m_error)
                    failWithError(sharedError(QNUnableToCreateRequestErrorType));
                break;
            }
            if (auto mainRequest = m_mainRequest.lock())
                mainRequest->buildRequestHeaders();
            buildRequestHeaders();
            if (m_error)
                break;
            if (auto cache = m_downloadCache.lock()) {
                if (m_cachePolicy == 0)
                    m_cachePolicy = cache->defaultCachePolicy();
                if (cache->canUseCachedDataForRequest(*this)) {
                    useDataFromCache();
                    break;
                }
                if (m_cachePolicy & 12) {
                    if (auto headers = cache->cachedResponseHeadersForURL(*m_url)) {
                        if (auto etag = headerFieldValue(*headers, "Etag"))
                            addRequestHeader("If-None-Match", *etag);
                        if (auto modified = headerFieldValue(*headers, "Last-Modified"))
                            addRequestHeader("If-Modified-Since", *modified);
                    }
                }
            }
            applyAuthorizationHeader();
            if (m_error)
                break;
            if (m_requestHeaders) {
                for (const auto& [name, value] : m_requestHeaders->entries()) {
                    if (!m_request->setHeaderFieldValue(name, headerValueForMessage(name, value->description()))) {
                        // A header that would break the message is never sent.
                        failWithError(sharedError(QNUnableToCreateRequestErrorType));
                        break;
                    }
                }
                if (m_error)
                    break;
            }
            // The connection starts now, or once a proxy script has come.
            if (configureProxies())
                startRequest();
        } while (false);
    } catch (const std::exception& exception) {
        auto underlying = NSError::create(NetworkRequestErrorDomain, QNUnhandledExceptionError, exception.what());
        failWithError(NSError::create(NetworkRequestErrorDomain, QNUnhandledExceptionError, "std::exception", underlying));
    }
    m_cancelledLock->unlock();
}

void QNHTTPRequest::cancel()
{
    decideToCancel();
    Ref<QNHTTPRequest> protect(*this);
    threadForRequest(this).runLoop()->performInModes({ NSDefaultRunLoopMode }, [protect] { protect->cancelOnRequestThread(); });
}

void QNHTTPRequest::decideToCancel()
{
    RefPtr<QNHTTPRequest> HEADRequest;
    {
        // Waits for a connection being opened now: it was opened before
        // the cancel, and none is opened after it.
        std::lock_guard decision(m_cancelDecisionLock);
        m_cancelDecided = true;
        HEADRequest = m_HEADRequestCancelledWithThis.lock();
    }
    if (HEADRequest)
        HEADRequest->decideToCancel();
}

std::optional<bool> QNHTTPRequest::openUnlessCancelDecided()
{
    // Only the decision and the opening under the lock: the request's own
    // lock is taken before this one, never after it.
    std::lock_guard decision(m_cancelDecisionLock);
    if (m_cancelDecided)
        return std::nullopt;
    return m_readStream->open();
}

bool QNHTTPRequest::carryOutDecidedCancel()
{
    if (!m_cancelDecided)
        return false;
    m_cancelledLock->lock();
    // Wherever it stands, even between two attempts (complete, and about
    // to start again): a decided cancel ends it.
    if (!m_cancelled)
        endCancelled();
    m_cancelledLock->unlock();
    return true;
}

bool QNHTTPRequest::isCancellable() const
{
    // Complete means the answer waited on has ended; a request that still
    // waits for someone after it (a login, a confirmation) has not.
    return !m_cancelled && (!m_complete || m_wait != Wait::Nothing);
}

void QNHTTPRequest::cancelOnRequestThread()
{
    m_cancelledLock->lock();
    if (isCancellable())
        endCancelled();
    m_cancelledLock->unlock();
}

void QNHTTPRequest::endCancelled()
{
    Ref<QNHTTPRequest> protect(*this);
    const Wait wait = std::exchange(m_wait, Wait::Nothing);
    RefPtr<QNHTTPRequest> HEADRequest = std::move(m_HEADRequest);
    failWithError(sharedError(QNRequestCancelledErrorType));
    m_complete = true;
    cancelLoad();
    m_cancelled = true;
    // A synchronous request's thread waits in its loop for the end: woken
    // now rather than at its next timer.
    RefPtr<NSRunLoop> waiting = m_isSynchronous ? m_requestRunLoop : nullptr;
    const std::string mode = m_runLoopMode;
    // The lock is recursive: held once more by whoever runs this, it stays
    // held until they let it go.
    m_cancelledLock->unlock();
    abandonWait(wait, std::move(HEADRequest));
    didChangeState();
    if (waiting && waiting != NSRunLoop::currentRunLoop())
        waiting->performInModes({ mode }, [] { });
    m_cancelledLock->lock();
}

void QNHTTPRequest::abandonWait(Wait wait, RefPtr<QNHTTPRequest> HEADRequest)
{
    switch (wait) {
    case Wait::HEADRequest:
        // The size of a download that will not come is asked no more. The
        // HEAD request runs on this thread: cancelled here, in the same
        // turn, before anyone told of this request's end can answer what
        // the HEAD request was waiting for (its login).
        if (HEADRequest)
            HEADRequest->cancelOnRequestThread();
        break;
    case Wait::ProxyScript:
        // Let go of with the connection (cancelLoad).
    case Wait::ServerCredentials:
    case Wait::ProxyCredentials:
    case Wait::RedirectConfirmation:
        // Whoever was asked may still answer: the answer is not heard, the
        // wait having ended (a login dialog drops the request when it sees
        // it change).
    case Wait::Queue:
        // The queue starts it, to end at once.
    case Wait::Nothing:
        break;
    }
}

void QNHTTPRequest::clearDelegatesAndCancel()
{
    // Cleared before the cancel is decided: a cancel carried out on the
    // request's thread meanwhile would be told to them. (Waiting for the
    // lock, the request may still open a connection: before the call
    // returns.)
    m_cancelledLock->lock();
    m_delegate = nullptr;
    RefPtr<QNRequestQueueDelegate> queue = std::move(m_queue);
    m_queue = nullptr;
    m_downloadProgressDelegate = nullptr;
    m_uploadProgressDelegate = nullptr;
    releaseBlocksOnMainThread();
    m_cancelledLock->unlock();
    // Its queue counts it off, and hears nothing else of it.
    if (queue) {
        Ref<QNHTTPRequest> protect(*this);
        performOnMainThread([queue, protect] { queue->requestWithdrawn(*protect); });
    }
    cancel();
}

void QNHTTPRequest::markAsFinished()
{
    Ref<QNHTTPRequest> protect(*this);
    m_cancelledLock->lock();
    // Ended: it waits for nobody.
    m_wait = Wait::Nothing;
    m_HEADRequest = nullptr;
    m_cancelledLock->unlock();
    m_request = nullptr;
    const bool wasFinished = m_finished.exchange(true);
    const bool wasInProgress = m_inProgress.exchange(false);
    // Told again when started after its end, so that the queue that
    // started it lets it go.
    if (!wasFinished || wasInProgress)
        didChangeState();
    if (isMultitaskingSupported() && m_shouldContinueWhenAppEntersBackground) {
        performOnMainThread([protect] {
            if (protect->m_backgroundTask != QNApplicationServices::invalidBackgroundTask) {
                QNApplicationServices::current().endBackgroundTask(protect->m_backgroundTask);
                protect->m_backgroundTask = QNApplicationServices::invalidBackgroundTask;
            }
        });
    }
}

} // namespace qv
