// Which proxy a request goes through: the one set on it, or what the
// user's settings say for its URL, where need be after fetching and
// evaluating a proxy auto-configuration script.
#include "QNHTTPRequest.h"

#include "http/QNHTTPRequestClassState.h"
#include "http/QNPACFileReader.h"

#include "platform/CFNetwork/CFProxySupport.h"
#include "platform/Foundation/NSRunLoop.h"

namespace qv {

bool QNHTTPRequest::configureProxies()
{
    if (m_isPACFileRequest || !m_proxyHost.empty() || m_proxyPort)
        return true;
    if (m_PACurl) {
        fetchPACFile();
        return false;
    }
    const auto proxies = CFNetworkCopyProxiesForURL(*m_url, CFNetworkCopySystemProxySettings());
    if (proxies.empty()) {
        m_readStream = nullptr;
        failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileBuildingRequestType, "Unable to obtain information on proxy servers needed for request"));
        return false;
    }
    const CFProxy& first = proxies.front();
    if (first.type == kCFProxyTypeAutoConfigurationURL) {
        m_PACurl = first.autoConfigurationURL;
        fetchPACFile();
        return false;
    }
    m_proxyHost = first.host;
    m_proxyPort = first.port;
    m_proxyType = first.type;
    return true;
}

void QNHTTPRequest::fetchPACFile()
{
    const std::string scheme = m_PACurl->scheme();
    if (m_PACurl->isFileURL()) {
        beginWaiting(Wait::ProxyScript);
        readPACFile();
        return;
    }
    if (scheme != "http" && scheme != "https") {
        startRequest();
        return;
    }
    auto scriptRequest = QNHTTPRequest::requestWithURL(m_PACurl);
    scriptRequest->m_isPACFileRequest = true;
    scriptRequest->setTimeOutSeconds(m_timeOutSeconds);
    beginWaiting(Wait::ProxyScript);
    // The script request reports to this request on its own thread. It
    // reports while holding its own lock, and this request takes its own
    // lock while it makes the script request: the report goes through this
    // request's run loop, so that the two locks are never taken one inside
    // the other the other way round.
    m_PACFileRequest = scriptRequest;
    WeakPtr<QNHTTPRequest> weakThis(*this);
    QNHTTPRequest* script = scriptRequest.ptr();
    auto finished = [weakThis, script, runLoop = NSRunLoop::currentRunLoop(), mode = m_runLoopMode] {
        runLoop->performInModes({ mode }, [weakThis, script] {
            if (auto request = weakThis.lock())
                request->finishedDownloadingPACFile(*script);
        });
    };
    scriptRequest->setCompletionBlock(finished);
    scriptRequest->setFailedBlock(finished);
    startProxyScriptRequest(scriptRequest);
}

void QNHTTPRequest::startProxyScriptRequest(QNHTTPRequest& scriptRequest)
{
    if (m_isSynchronous) {
        // Run here, in this request's mode, while this request's caller
        // waits in its loop: the request holds no lock meanwhile, so that
        // a cancel from any thread is heard at once (and the network
        // thread, where it is heard, is never held up).
        if (!scriptRequest.beginRun())
            return;
        scriptRequest.prepareSynchronousRun();
        scriptRequest.main();
        return;
    }
    // It may run beside this request although this request holds a place
    // of the shared queue.
    scriptRequest.setQueuePriority(NSOperationQueuePriorityHigh);
    scriptRequest.startAsynchronous();
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.connectionsLock);
    state.sharedQueue->setMaxConcurrentOperationCount(state.sharedQueue->maxConcurrentOperationCount() + 1);
    m_PACFileRequestWidenedSharedQueue = true;
}

void QNHTTPRequest::abandonProxyScript()
{
    // A proxy script still being read or fetched is let go, and tells
    // nobody.
    if (auto reader = std::move(m_PACFileReader))
        reader->cancel();
    if (auto scriptRequest = std::move(m_PACFileRequest)) {
        scriptRequest->setCompletionBlock(nullptr);
        scriptRequest->setFailedBlock(nullptr);
        scriptRequest->cancel();
    }
    restoreSharedQueueWidth();
}

void QNHTTPRequest::restoreSharedQueueWidth()
{
    if (!std::exchange(m_PACFileRequestWidenedSharedQueue, false))
        return;
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.connectionsLock);
    state.sharedQueue->setMaxConcurrentOperationCount(state.sharedQueue->maxConcurrentOperationCount() - 1);
}

void QNHTTPRequest::readPACFile()
{
    // The request waits on its run loop, which serves other requests
    // meanwhile, for the text or for its time-out.
    WeakPtr<QNHTTPRequest> weakThis(*this);
    m_PACFileReader = QNPACFileReader::readScriptAtPath(m_PACurl->path(), PACTimeLimit(), m_runLoopMode,
        [weakThis](const std::optional<std::string>& script) {
            if (auto request = weakThis.lock())
                request->finishedReadingPACFile(script);
        });
}

void QNHTTPRequest::finishedReadingPACFile(const std::optional<std::string>& script)
{
    m_cancelledLock->lock();
    Ref<QNHTTPRequest> protect(*this);
    m_PACFileReader = nullptr;
    // A request cancelled meanwhile waits for the script no more.
    if (stopWaiting({ Wait::ProxyScript })) {
        runPACScript(script);
        startRequest();
    }
    m_cancelledLock->unlock();
}

void QNHTTPRequest::finishedDownloadingPACFile(QNHTTPRequest& scriptRequest)
{
    m_cancelledLock->lock();
    Ref<QNHTTPRequest> protect(*this);
    if (m_PACFileRequest.get() != &scriptRequest || !stopWaiting({ Wait::ProxyScript })) {
        m_cancelledLock->unlock();
        return;
    }
    if (!scriptRequest.error())
        runPACScript(scriptRequest.responseString());
    restoreSharedQueueWidth();
    m_PACFileRequest = nullptr;
    startRequest();
    m_cancelledLock->unlock();
}

void QNHTTPRequest::runPACScript(const std::optional<std::string>& script)
{
    if (!script)
        return;
    // A script that fails, loops or takes too long names no proxy: the
    // request goes directly.
    auto proxies = CFNetworkCopyProxiesForAutoConfigurationScript(*script, *m_url, PACTimeLimit());
    if (!proxies || proxies->empty())
        return;
    const CFProxy& first = proxies->front();
    m_proxyHost = first.host;
    m_proxyPort = first.port;
    m_proxyType = first.type;
}

double QNHTTPRequest::PACTimeLimit() const
{
    return m_timeOutSeconds > 0 ? m_timeOutSeconds : 10;
}

} // namespace qv
