#pragma once

#include "http/QNHTTPRequest.h"

#include "platform/Foundation/NSOperationQueue.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qv {

// A group of requests run as one job: suspended until go(), at most four at
// a time, with the group's upload and download progress added up, the
// requests' events passed to one delegate through the selectors its owner
// chose, the end of the group told, and, by default, the rest of the group
// cancelled when one request fails. Callbacks arrive on the main thread.
class QNNetworkQueue : public NSOperationQueue, public QNRequestQueueDelegate {
    QV_MAKE_REF_FRIEND;
public:
    static Ref<QNNetworkQueue> queue();

    void go() { setSuspended(false); }
    // Only requests may be added: anything else raises
    // "AttemptToAddInvalidRequest".
    void addOperation(NSOperation& operation);
    void addHEADOperation(QNHTTPRequest& request);
    void cancelAllOperations();
    void reset();
    Ref<QNNetworkQueue> copy() const;

    // The delegate, its selectors and the progress delegates are read and
    // written whole, each under the queue's lock: an owner may reset the
    // queue on any thread while its requests' callbacks read them on the
    // main thread.
    WeakPtr<QNNetworkQueueDelegate> delegate() const { return setting(&QNNetworkQueue::m_delegate); }
    void setDelegate(QNNetworkQueueDelegate* delegate) { setSetting(&QNNetworkQueue::m_delegate, WeakPtr<QNNetworkQueueDelegate>(delegate)); }
    void setRequestDidStartSelector(QNRequestSelector selector) { setSetting(&QNNetworkQueue::m_requestDidStartSelector, selector); }
    void setRequestDidReceiveResponseHeadersSelector(QNHeadersSelector selector) { setSetting(&QNNetworkQueue::m_requestDidReceiveResponseHeadersSelector, selector); }
    void setRequestWillRedirectSelector(QNRedirectSelector selector) { setSetting(&QNNetworkQueue::m_requestWillRedirectSelector, selector); }
    void setRequestDidFinishSelector(QNRequestSelector selector) { setSetting(&QNNetworkQueue::m_requestDidFinishSelector, selector); }
    void setRequestDidFailSelector(QNRequestSelector selector) { setSetting(&QNNetworkQueue::m_requestDidFailSelector, selector); }
    void setQueueDidFinishSelector(QNQueueSelector selector) { setSetting(&QNNetworkQueue::m_queueDidFinishSelector, selector); }
    void setUploadProgressDelegate(QNProgressDelegate* delegate);
    void setDownloadProgressDelegate(QNProgressDelegate* delegate);
    bool shouldCancelAllRequestsOnFailure() const { return m_shouldCancelAllRequestsOnFailure; }
    void setShouldCancelAllRequestsOnFailure(bool value) { m_shouldCancelAllRequestsOnFailure = value; }
    bool showAccurateProgress() const { return m_showAccurateProgress; }
    void setShowAccurateProgress(bool value) { m_showAccurateProgress = value; }
    int requestsCount() const { return m_requestsCount; }
    unsigned long long bytesUploadedSoFar() const { return m_bytesUploadedSoFar; }
    unsigned long long totalBytesToUpload() const { return m_totalBytesToUpload; }
    unsigned long long bytesDownloadedSoFar() const { return m_bytesDownloadedSoFar; }
    unsigned long long totalBytesToDownload() const { return m_totalBytesToDownload; }
    RefPtr<NSDictionary> userInfo() const { return setting(&QNNetworkQueue::m_userInfo); }
    void setUserInfo(RefPtr<NSDictionary> info) { setSetting(&QNNetworkQueue::m_userInfo, std::move(info)); }

    // What the requests tell their queue.
    void requestStarted(QNHTTPRequest& request) override;
    void requestDidReceiveResponseHeaders(QNHTTPRequest& request, const NSDictionary& headers) override;
    void requestWillRedirectToURL(QNHTTPRequest& request, const NSURL& url) override;
    void requestFinished(QNHTTPRequest& request) override;
    void requestFailed(QNHTTPRequest& request) override;
    void authenticationNeededForRequest(QNHTTPRequest& request) override;
    void proxyAuthenticationNeededForRequest(QNHTTPRequest& request) override;
    bool respondsToAuthenticationNeeded() const override;
    bool respondsToProxyAuthenticationNeeded() const override;
    bool respondsToWillRedirect() const override;
    void requestDidReceiveBytes(QNHTTPRequest& request, long long amount) override;
    void requestDidSendBytes(QNHTTPRequest& request, long long amount) override;
    void requestIncrementDownloadSizeBy(QNHTTPRequest& request, long long amount) override;
    void requestIncrementUploadSizeBy(QNHTTPRequest& request, long long amount) override;
    void requestWithdrawn(QNHTTPRequest& request) override;

    std::string className() const override { return "QNNetworkQueue"; }
    ~QNNetworkQueue() override;

private:
    // A request the group counts, from its adding until its end is told,
    // with what it added to the totals, so that a request that fails while
    // the group goes on takes back exactly its share. Once it has ended,
    // nothing more it says counts, and nothing of it is told.
    struct Share {
        unsigned long long uploadSize = 0, uploaded = 0, downloadSize = 0, downloaded = 0;
    };
    struct Member {
        WeakPtr<QNHTTPRequest> request;
        Share share;
    };
    QNNetworkQueue();
    template<typename Setting>
    Setting setting(Setting QNNetworkQueue::*setting) const
    {
        std::lock_guard lock(m_settingsLock);
        return this->*setting;
    }
    template<typename Setting>
    void setSetting(Setting QNNetworkQueue::*setting, Setting value)
    {
        std::lock_guard lock(m_settingsLock);
        this->*setting = std::move(value);
    }
    // The delegate and one of its selectors, as they are now.
    template<typename Selector>
    std::pair<RefPtr<QNNetworkQueueDelegate>, Selector> delegateWith(Selector QNNetworkQueue::*selector) const
    {
        std::lock_guard lock(m_settingsLock);
        return { m_delegate.lock(), this->*selector };
    }
    RefPtr<QNNetworkQueueDelegate> currentDelegate() const;
    WeakPtr<QNProgressDelegate> uploadProgressDelegate() const { return setting(&QNNetworkQueue::m_uploadProgressDelegate); }
    WeakPtr<QNProgressDelegate> downloadProgressDelegate() const { return setting(&QNNetworkQueue::m_downloadProgressDelegate); }
    void resetProgressDelegate(const WeakPtr<QNProgressDelegate>& delegate);
    void countIn(QNHTTPRequest& request);
    // What the queue does to a request it took, before it may start it:
    // counts it in, makes its HEAD request and tells its known sizes.
    void prepareTakenRequest(QNHTTPRequest& request);
    void addEndedRequest(QNHTTPRequest& request);
    // Counts a request of the group off, once, its share given back from
    // the totals when it did not succeed: the requests left, or none for a
    // request the group does not count (never added, or counted off
    // already), of which nothing is told.
    std::optional<int> countOff(const QNHTTPRequest& request, bool giveBack);
    void tellQueueFinishedIfLast(int left);
    void showProgress(const WeakPtr<QNProgressDelegate>& delegate, unsigned long long done, unsigned long long total);
    void showBothBars();
    // Adds a signed change to one of the request's shares and to the
    // total it is part of; never takes more than the share holds, so that
    // no total goes below zero. A request not counted changes nothing.
    void addToShare(const QNHTTPRequest& request, unsigned long long Share::*part, std::atomic<unsigned long long>& total, long long change);
    // The member that is the request, if counted; under m_membersLock.
    Member* memberOf(const QNHTTPRequest& request);

    mutable std::mutex m_settingsLock;
    WeakPtr<QNNetworkQueueDelegate> m_delegate;
    QNRequestSelector m_requestDidStartSelector = nullptr;
    QNHeadersSelector m_requestDidReceiveResponseHeadersSelector = nullptr;
    QNRedirectSelector m_requestWillRedirectSelector = nullptr;
    QNRequestSelector m_requestDidFinishSelector = nullptr;
    QNRequestSelector m_requestDidFailSelector = nullptr;
    QNQueueSelector m_queueDidFinishSelector = nullptr;
    WeakPtr<QNProgressDelegate> m_uploadProgressDelegate;
    WeakPtr<QNProgressDelegate> m_downloadProgressDelegate;
    std::atomic<unsigned long long> m_bytesUploadedSoFar { 0 }, m_totalBytesToUpload { 0 };
    std::atomic<unsigned long long> m_bytesDownloadedSoFar { 0 }, m_totalBytesToDownload { 0 };
    // Guards the members, the count's changes and the totals' changes.
    std::mutex m_membersLock;
    std::vector<Member> m_members;
    std::atomic<bool> m_shouldCancelAllRequestsOnFailure { true };
    std::atomic<int> m_requestsCount { 0 };
    std::atomic<bool> m_showAccurateProgress { false };
    RefPtr<NSDictionary> m_userInfo;
};

} // namespace qv
