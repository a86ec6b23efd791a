// Answering a server's 401 or a proxy's 407: credentials from the session,
// the URL, the request, the saved credentials, the delegate or a block,
// applied to the request's message, which is then sent again; or the
// request fails. One request at a time looks for credentials.
#include "QNHTTPRequest.h"

#include "http/QNHTTPRequestClassState.h"

#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/NSURLCredentialStorage.h"

#include <strings.h>

namespace qv {

namespace {

using Record = QNHTTPRequestClassState::CredentialRecord;

// Returns the dictionary's string for the key, or an empty string when the key is absent, so
// callers can compare and test with empty() without checking for null.
std::string text(const NSDictionary& dictionary, const char* key)
{
    auto value = dictionary.stringForKey(key);
    return value ? value->string() : std::string();
}

// Builds the dictionary that an authentication object applies to the message. The account domain
// key is written only when a domain is given; a given but empty domain is still written as an
// empty string.
Ref<NSDictionary> credentialDictionary(const std::string& user, const std::string& password, const std::optional<std::string>& domain)
{
    auto credentials = NSDictionary::create();
    credentials->setObject(user, kCFHTTPAuthenticationUsername);
    credentials->setObject(password, kCFHTTPAuthenticationPassword);
    if (domain)
        credentials->setObject(*domain, kCFHTTPAuthenticationAccountDomain);
    return credentials;
}

// "DOMAIN\user" names the account domain with the user; anything else
// names none.
std::optional<std::pair<std::string, std::string>> splitDomain(const std::string& user)
{
    // For example, "CORP\alice" gives ("CORP", "alice"). "alice" has no backslash and "A\B\c" has
    // two, so both give no split and the user is left whole.
    const auto slash = user.find('\\');
    if (slash == std::string::npos || user.find('\\', slash + 1) != std::string::npos)
        return std::nullopt;
    return std::make_pair(user.substr(0, slash), user.substr(slash + 1));
}

// Picks the proxy list or the server list of session records by reference. Callers must hold
// sessionCredentialsLock while they use it.
std::vector<Record>& store(bool proxy)
{
    auto& state = QNHTTPRequestClassState::shared();
    return proxy ? state.sessionProxyCredentials : state.sessionCredentials;
}

// Removes the first record holding this very dictionary object. Records are matched by pointer, so
// an equal copy of the credentials is not removed. A null dictionary does nothing.
void removeFromSessionStore(bool proxy, const NSDictionary* credentials)
{
    if (!credentials)
        return;
    std::lock_guard lock(QNHTTPRequestClassState::shared().sessionCredentialsLock);
    auto& records = store(proxy);
    for (auto record = records.begin(); record != records.end(); ++record) {
        if (record->credentials.ptr() == credentials) {
            records.erase(record);
            return;
        }
    }
}

// Adds the record at the end of its list after dropping any record with the same dictionary, so
// one dictionary object is held at most once per list.
void storeInSessionStore(bool proxy, Record record)
{
    std::lock_guard lock(QNHTTPRequestClassState::shared().sessionCredentialsLock);
    removeFromSessionStore(proxy, record.credentials.ptr());
    store(proxy).push_back(std::move(record));
}

} // namespace

// Clears only the server list; the proxy list is left as it is.
void QNHTTPRequest::clearSessionCredentials()
{
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.sessionCredentialsLock);
    state.sessionCredentials.clear();
}

namespace {

// A server protection space is keyed by host, port, protocol and realm, and is marked as not a
// proxy.
NSURLProtectionSpace serverSpace(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return { host, port, protocol, realm, false };
}

// A proxy protection space has an empty protocol and is marked as a proxy, so it never matches a
// server space with the same host and port.
NSURLProtectionSpace proxySpace(const std::string& proxy, int port, const std::string& realm)
{
    return { proxy, port, "", realm, true };
}

} // namespace

// Returns whatever the shared credential storage reports for setting the default credential of
// that space.
bool QNHTTPRequest::saveCredentialsForHost(const NSURLCredential& credentials, const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return NSURLCredentialStorage::sharedCredentialStorage().setDefaultCredential(credentials, serverSpace(host, port, protocol, realm));
}

bool QNHTTPRequest::saveCredentialsForProxy(const NSURLCredential& credentials, const std::string& proxy, int port, const std::string& realm)
{
    return NSURLCredentialStorage::sharedCredentialStorage().setDefaultCredential(credentials, proxySpace(proxy, port, realm));
}

std::optional<NSURLCredential> QNHTTPRequest::savedCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    return NSURLCredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(serverSpace(host, port, protocol, realm));
}

std::optional<NSURLCredential> QNHTTPRequest::savedCredentialsForProxy(const std::string& proxy, int port, const std::string&, const std::string& realm)
{
    return NSURLCredentialStorage::sharedCredentialStorage().defaultCredentialForProtectionSpace(proxySpace(proxy, port, realm));
}

void QNHTTPRequest::removeCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm)
{
    NSURLCredentialStorage::sharedCredentialStorage().removeCredential(serverSpace(host, port, protocol, realm));
}

void QNHTTPRequest::removeCredentialsForProxy(const std::string& proxy, int port, const std::string& realm)
{
    NSURLCredentialStorage::sharedCredentialStorage().removeCredential(proxySpace(proxy, port, realm));
}

// Writes the Basic header at once and records Basic as the scheme, so a later
// applyAuthorizationHeader that sees a username, a password and the Basic scheme can send it again
// before any challenge.
void QNHTTPRequest::addBasicAuthenticationHeader(const std::string& username, const std::string& password)
{
    addRequestHeader("Authorization", "Basic " + base64forData(username + ":" + password));
    m_authenticationScheme = kCFHTTPAuthenticationSchemeBasic;
}

// The session record for this request: an exact URL first, else the first
// for the same server; the realm and the request's own credentials, when
// known, must agree.
static std::optional<Record> findSessionRecord(const QNHTTPRequest& request, bool proxy)
{
    // What the request says is read before the store's lock is taken: a
    // running request holds its own lock when it stores credentials.
    const std::string proxyHost = request.proxyHost();
    const int proxyPort = request.proxyPort();
    const auto url = request.url();
    const std::string realm = request.authenticationRealm();
    const std::string username = request.username();
    const std::string password = request.password();
    auto& state = QNHTTPRequestClassState::shared();
    std::lock_guard lock(state.sessionCredentialsLock);
    // Proxy records match on host and port alone: the realm and the request's own login play no
    // part.
    if (proxy) {
        for (const auto& record : state.sessionProxyCredentials)
            if (record.host == proxyHost && record.port == proxyPort)
                return record;
        return std::nullopt;
    }
    if (!url)
        return std::nullopt;
    std::optional<Record> close;
    for (const auto& record : state.sessionCredentials) {
        if (!record.url)
            continue;
        const bool exact = record.url->isEqual(url.get());
        if (!exact) {
            if (close)
                continue;
            if (record.url->host() != url->host() || record.url->port() != url->port() || record.url->scheme() != url->scheme())
                continue;
        }
        // The realm filters only when both sides know one; an empty realm on either side matches
        // anything.
        if (!realm.empty() && !record.realm.empty() && record.realm != realm)
            continue;
        // The request's own login filters only when it has both a username and a password; then
        // the record must hold the same pair.
        if (!username.empty() && !password.empty()
            && (text(record.credentials, kCFHTTPAuthenticationUsername) != username
                || text(record.credentials, kCFHTTPAuthenticationPassword) != password))
            continue;
        if (exact)
            return record;
        close = record;
    }
    return close;
}

// Runs only when credentials are to be sent before any challenge. A header the caller set, under
// any letter case, is left alone. The proxy record is applied whether or not a server header was
// added.
void QNHTTPRequest::applyAuthorizationHeader()
{
    if (!m_shouldPresentCredentialsBeforeChallenge)
        return;
    bool hasAuthorization = false;
    if (m_requestHeaders)
        for (const auto& key : m_requestHeaders->allKeys())
            hasAuthorization = hasAuthorization || strcasecmp(key.c_str(), "Authorization") == 0;
    if (!hasAuthorization) {
        // The request's own Basic login comes first. Otherwise the session store is tried, and
        // only when session persistence is on.
        if (!m_username.empty() && !m_password.empty() && m_authenticationScheme == kCFHTTPAuthenticationSchemeBasic) {
            addBasicAuthenticationHeader(m_username, m_password);
        } else if (m_useSessionPersistence) {
            if (auto record = findSessionRecord(*this, false)) {
                // A record that holds an authentication object is replayed through it. If that
                // fails, the record is dropped so it is not tried again.
                if (record->authentication) {
                    if (record->authentication->applyCredentials(*m_request, record->credentials))
                        m_authenticationScheme = record->scheme;
                    else
                        removeFromSessionStore(false, record->credentials.ptr());
                } else {
                    // A record with no authentication object is sent as Basic from its stored
                    // username and password.
                    addBasicAuthenticationHeader(text(record->credentials, kCFHTTPAuthenticationUsername), text(record->credentials, kCFHTTPAuthenticationPassword));
                }
            }
        }
    }
    if (m_useSessionPersistence) {
        if (auto record = findSessionRecord(*this, true)) {
            // A proxy record can only be applied through its authentication object, so one without
            // it, or one whose apply fails, is removed.
            if (!record->authentication || !record->authentication->applyCredentials(*m_request, record->credentials))
                removeFromSessionStore(true, record->credentials.ptr());
        }
    }
}

// The retry count goes up before anything else, even when the apply then fails. The NTLM limit in
// the attempt methods counts these calls. On success the credentials are saved to the keychain and
// the session store as configured, and are kept as the request's current credentials.
bool QNHTTPRequest::applyCredentials(const Ref<NSDictionary>& credentials, bool proxy)
{
    (proxy ? m_proxyAuthenticationRetryCount : m_authenticationRetryCount)++;
    auto authentication = proxy ? m_proxyAuthentication : m_requestAuthentication;
    if (!authentication || !m_request)
        return false;
    // Credentials that cannot be applied are also dropped from the session store, so the next
    // lookup does not hand them back.
    if (!authentication->applyCredentials(*m_request, credentials)) {
        removeFromSessionStore(proxy, credentials.ptr());
        return false;
    }
    const std::string user = text(credentials, kCFHTTPAuthenticationUsername);
    const std::string password = text(credentials, kCFHTTPAuthenticationPassword);
    // The keychain keeps only the username and password; any account domain in the dictionary is
    // not saved.
    if (m_useKeychainPersistence) {
        if (proxy)
            saveCredentialsForProxy({ user, password }, m_proxyHost, m_proxyPort, m_proxyAuthenticationRealm);
        else
            saveCredentialsForHost({ user, password }, m_url->host(), m_url->port(), m_url->scheme(), m_authenticationRealm);
    }
    if (m_useSessionPersistence) {
        // Proxy records are keyed by proxy host and port, server records by URL and realm,
        // matching what findSessionRecord compares.
        Record record { authentication, credentials, nullptr, proxy ? m_proxyAuthenticationScheme : m_authenticationScheme, "", "", 0 };
        if (proxy) {
            record.host = m_proxyHost;
            record.port = m_proxyPort;
        } else {
            record.url = m_url;
            record.realm = m_authenticationRealm;
        }
        storeInSessionStore(proxy, std::move(record));
    }
    (proxy ? m_proxyCredentials : m_requestCredentials) = RefPtr<NSDictionary>(credentials);
    return true;
}

// Gathers a username and password from several sources in order of precedence, then adds an
// account domain when the scheme needs one. Returns null when either part is still empty.
RefPtr<NSDictionary> QNHTTPRequest::findCredentials(bool proxy)
{
    auto mainRequest = m_mainRequest.lock();
    std::string user, password;
    // Only the first source that gives both a non-empty username and a non-empty password is
    // taken; later sources cannot override it.
    auto take = [&](const std::string& u, const std::string& p) {
        if (user.empty() && password.empty() && !u.empty() && !p.empty()) {
            user = u;
            password = p;
        }
    };
    auto authentication = proxy ? m_proxyAuthentication : m_requestAuthentication;
    const bool needsDomain = authentication && authentication->requiresAccountDomain();
    // For a server, the order is: the URL's user info, then the main request's login, then this
    // request's login, then the keychain.
    if (!proxy) {
        if (m_url)
            take(m_url->user(), m_url->password());
        // The main request's login is for its own server: a HEAD request
        // redirected to another server takes none of it.
        if (mainRequest && isSameServer(mainRequest->url(), m_url))
            take(mainRequest->m_username, mainRequest->m_password);
        take(m_username, m_password);
        // The keychain is consulted only when no earlier source gave a user and keychain
        // persistence is on.
        if (user.empty() && m_useKeychainPersistence && m_url) {
            if (auto saved = savedCredentialsForHost(m_url->host(), m_url->port(), m_url->scheme(), m_authenticationRealm)) {
                user = saved->user;
                password = saved->password;
            }
        }
    } else {
        if (mainRequest)
            take(mainRequest->m_proxyUsername, mainRequest->m_proxyPassword);
        take(m_proxyUsername, m_proxyPassword);
        // A proxy whose scheme needs an account domain may also use the server login when no proxy
        // login was found. The saved proxy credentials are then tried regardless of the keychain
        // setting.
        if (user.empty() && needsDomain)
            take(m_username, m_password);
        if (user.empty()) {
            if (auto saved = savedCredentialsForProxy(m_proxyHost, m_proxyPort, "", m_proxyAuthenticationRealm)) {
                user = saved->user;
                password = saved->password;
            }
        }
    }
    if (user.empty() || password.empty())
        return nullptr;
    std::optional<std::string> domain;
    if (needsDomain) {
        domain = proxy ? m_proxyDomain : m_domain;
        if (domain->empty()) {
            if (auto split = splitDomain(user)) {
                domain = split->first;
                user = split->second;
            } else {
                domain = proxy ? m_domain : std::string();
            }
        }
    }
    return credentialDictionary(user, password, domain);
}

// Replays a session record through applyCredentials, so a successful replay also counts as a retry
// and is stored again.
bool QNHTTPRequest::applySessionCredentials(bool proxy)
{
    if (!m_useSessionPersistence)
        return false;
    auto record = findSessionRecord(*this, proxy);
    return record && applyCredentials(record->credentials, proxy);
}

bool QNHTTPRequest::willAskDelegateForCredentials(bool proxy)
{
    // A synchronous request asks nobody: it would wait for ever. Nor does
    // a HEAD request made for another: nobody answers for it, and its
    // request, which meets the same challenge, is asked alone.
    if (m_isSynchronous || m_mainRequest.lock())
        return false;
    // The delegate is asked first and, when it is gone, the queue. A responding receiver is
    // preferred over a block.
    RefPtr<QNHTTPRequestDelegate> receiver = delegate().lock();
    if (!receiver)
        receiver = queue();
    const bool responds = receiver && (proxy ? receiver->respondsToProxyAuthenticationNeeded() : receiver->respondsToAuthenticationNeeded());
    auto all = blocks();
    const bool hasBlock = static_cast<bool>(proxy ? all.proxyAuthenticationNeeded : all.authenticationNeeded);
    if (!responds && !hasBlock)
        return false;
    const Wait wait = proxy ? Wait::ProxyCredentials : Wait::ServerCredentials;
    // The wait is begun before the call is posted, so a cancel arriving in between ends the wait
    // and the posted call then sees it and does nothing.
    beginWaiting(wait);
    Ref<QNHTTPRequest> protect(*this);
    // The question is put on the main run loop in common modes. Returning true tells the caller to
    // stop: the request resumes only through retryUsingSuppliedCredentials or
    // cancelAuthentication.
    NSRunLoop::mainRunLoop()->performInModes({ NSRunLoopCommonModes }, [protect, receiver, responds, proxy, wait] {
        // Cancelled meanwhile: nobody is asked for it.
        if (protect->waitingFor() != wait)
            return;
        if (responds) {
            if (proxy)
                receiver->proxyAuthenticationNeededForRequest(*protect);
            else
                receiver->authenticationNeededForRequest(*protect);
        } else if (auto block = proxy ? protect->blocks().proxyAuthenticationNeeded : protect->blocks().authenticationNeeded) {
            block();
        }
    });
    return true;
}

namespace {

std::mutex presenterLock;
QNHTTPRequest::DialogPresenter& dialogPresenter()
{
    // A function-local static holds the single presenter for the process. It is replaced, and
    // copied out, only under presenterLock.
    static QNHTTPRequest::DialogPresenter presenter;
    return presenter;
}

} // namespace

void QNHTTPRequest::setAuthenticationDialogPresenter(DialogPresenter presenter)
{
    std::lock_guard lock(presenterLock);
    dialogPresenter() = std::move(presenter);
}

bool QNHTTPRequest::showAuthenticationDialog(bool proxy)
{
    if (m_isSynchronous || m_mainRequest.lock() || !(proxy ? m_shouldPresentProxyAuthenticationDialog : m_shouldPresentAuthenticationDialog))
        return false;
    // The login dialog belongs to the application's interface, which this
    // library does not depend on: it is shown by whoever installed it.
    DialogPresenter presenter;
    {
        std::lock_guard lock(presenterLock);
        // The presenter is copied under the lock and called without it, so a presenter that
        // installs another one does not block.
        presenter = dialogPresenter();
    }
    if (!presenter)
        return false;
    const Wait wait = proxy ? Wait::ProxyCredentials : Wait::ServerCredentials;
    beginWaiting(wait);
    Ref<QNHTTPRequest> protect(*this);
    performOnMainThread([protect, presenter, wait] {
        if (protect->waitingFor() == wait)
            presenter(protect);
    });
    return true;
}

// With a message still built, the credentials are applied again and the request resumes; without
// one, the request starts over from main().
void QNHTTPRequest::resumeAfterAuthentication()
{
    if (m_request)
        attemptToApplyCredentialsAndResume();
    else
        main();
}

// The answer is heard on the request's thread, in turn with a cancel: only
// a request still waiting for a login takes one. Cancelled (or answered
// already), it hears nothing of it.
void QNHTTPRequest::retryUsingSuppliedCredentials()
{
    Ref<QNHTTPRequest> protect(*this);
    performOnRequestThread([protect] {
        if (protect->stopWaiting({ Wait::ServerCredentials, Wait::ProxyCredentials }))
            protect->resumeAfterAuthentication();
    });
}

void QNHTTPRequest::cancelAuthentication()
{
    Ref<QNHTTPRequest> protect(*this);
    performOnRequestThread([protect] {
        if (protect->stopWaiting({ Wait::ServerCredentials, Wait::ProxyCredentials }))
            protect->failAuthentication();
    });
}

void QNHTTPRequest::failAuthentication()
{
    failWithError(sharedError(QNAuthenticationErrorType));
}

void QNHTTPRequest::failLogin()
{
    // The load is cancelled first, so nothing more is read from the rejected response.
    cancelLoad();
    // A HEAD request made for another fails no login: its request meets
    // the challenge itself and asks whom it would ask alone. The HEAD ends
    // here, telling nothing, the size unknown until the request's answer.
    if (m_mainRequest.lock()) {
        m_complete = true;
        markAsFinished();
        return;
    }
    failAuthentication();
}

void QNHTTPRequest::attemptToApplyCredentialsAndResume()
{
    // A request that has failed or been cancelled, perhaps while waiting for a login, is not
    // resumed.
    if (m_error || isCancelled())
        return;
    // A value of 2 sends this challenge down the proxy path instead.
    if (m_authenticationNeeded == 2) {
        attemptToApplyProxyCredentialsAndResume();
        return;
    }
    auto& state = QNHTTPRequestClassState::shared();
    // The authentication object is built once from the challenge and reused on later challenges,
    // so the validity check below can see whether the last credentials were refused.
    if (!m_requestAuthentication && m_challengeResponse) {
        m_requestAuthentication = CFHTTPAuthentication::createFromResponse(*m_challengeResponse);
        if (m_requestAuthentication)
            m_authenticationScheme = m_requestAuthentication->method();
    }
    if (!m_requestAuthentication) {
        cancelLoad();
        failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileApplyingCredentialsType, "Failed to get authentication object from response headers"));
        return;
    }
    // Schemes that need an account domain keep an empty realm, which findSessionRecord treats as
    // matching any realm.
    m_authenticationRealm = m_requestAuthentication->requiresAccountDomain() ? "" : m_requestAuthentication->realm();

    long reason = 0;
    // An invalid object is always dropped. Only a bad username or password leads to a new attempt;
    // any other reason ends in failLogin.
    if (!m_requestAuthentication->isValid(&reason)) {
        m_requestAuthentication = nullptr;
        if (reason == kCFStreamErrorHTTPAuthenticationBadUserName || reason == kCFStreamErrorHTTPAuthenticationBadPassword) {
            // Lookups are taken under delegateAuthenticationLock, so error and cancellation are
            // checked again once it is held.
            std::unique_lock lock(state.delegateAuthenticationLock);
            removeFromSessionStore(false, m_requestCredentials.get());
            m_requestCredentials = nullptr;
            if (m_error || isCancelled())
                return;
            if (m_challengeResponse)
                m_requestAuthentication = CFHTTPAuthentication::createFromResponse(*m_challengeResponse);
            // The object is rebuilt from the same challenge because the old one was dropped above,
            // and applyCredentials needs one.
            if (m_requestAuthentication && applySessionCredentials(false)) {
                lock.unlock();
                startRequest();
                return;
            }
            // The activity time is reset to 0 before the delegate or dialog is asked.
            m_lastActivityTime = 0;
            if (willAskDelegateForCredentials(false) || showAuthenticationDialog(false))
                return;
        }
        failLogin();
        return;
    }

    // From here the challenge is valid and this response is abandoned; each success path below
    // starts a fresh request.
    cancelLoad();
    if (m_requestCredentials) {
        const bool ntlm = m_authenticationScheme == kCFHTTPAuthenticationSchemeNTLM;
        // Credentials already held are sent again. Under NTLM they are sent at most twice: the
        // counter reads 0 and then 1 on the allowed tries, and at 2 the login fails instead of
        // retrying.
        if ((!ntlm || m_authenticationRetryCount < 2) && applyCredentials(m_requestCredentials.toRef(), false)) {
            startRequest();
            return;
        }
        if (ntlm && m_authenticationRetryCount == 2)
            failLogin();
        else
            failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileApplyingCredentialsType, "Failed to apply credentials to request"));
        return;
    }
    // A scheme that needs no username or password leaves the request as it is, with nothing
    // applied or started.
    if (!m_requestAuthentication->requiresUserNameAndPassword())
        return;

    std::unique_lock lock(state.delegateAuthenticationLock);
    if (m_error || isCancelled())
        return;
    // Sources are tried in order: the session store, then findCredentials, then the delegate or
    // dialog. The first one that answers ends the search.
    if (applySessionCredentials(false)) {
        lock.unlock();
        startRequest();
        return;
    }
    if (auto credentials = findCredentials(false)) {
        const bool applied = applyCredentials(credentials.toRef(), false);
        // The lock is released before the request starts or fails, so the next waiting request can
        // search while this one runs.
        lock.unlock();
        if (applied)
            startRequest();
        else
            failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileApplyingCredentialsType, "Failed to apply credentials to request"));
        return;
    }
    if (willAskDelegateForCredentials(false) || showAuthenticationDialog(false))
        return;
    // When nobody will be asked, the lock is released before failing. On the paths that wait, the
    // lock is released as the method returns.
    lock.unlock();
    failLogin();
}

// Mirrors the server path for a proxy challenge, using the proxy fields, the proxy session list
// and the proxy retry count.
void QNHTTPRequest::attemptToApplyProxyCredentialsAndResume()
{
    if (m_error || isCancelled())
        return;
    auto& state = QNHTTPRequestClassState::shared();
    if (!m_proxyAuthentication && m_challengeResponse) {
        m_proxyAuthentication = CFHTTPAuthentication::createFromResponse(*m_challengeResponse);
        if (m_proxyAuthentication)
            m_proxyAuthenticationScheme = m_proxyAuthentication->method();
    }
    if (!m_proxyAuthentication) {
        cancelLoad();
        failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileApplyingCredentialsType, "Failed to get authentication object from response headers"));
        return;
    }
    m_proxyAuthenticationRealm = m_proxyAuthentication->requiresAccountDomain() ? "" : m_proxyAuthentication->realm();
    long reason = 0;
    if (!m_proxyAuthentication->isValid(&reason)) {
        m_proxyAuthentication = nullptr;
        if (reason == kCFStreamErrorHTTPAuthenticationBadUserName || reason == kCFStreamErrorHTTPAuthenticationBadPassword) {
            std::unique_lock lock(state.delegateAuthenticationLock);
            removeFromSessionStore(true, m_proxyCredentials.get());
            m_proxyCredentials = nullptr;
            if (m_error || isCancelled())
                return;
            if (m_challengeResponse)
                m_proxyAuthentication = CFHTTPAuthentication::createFromResponse(*m_challengeResponse);
            if (m_proxyAuthentication && applySessionCredentials(true)) {
                lock.unlock();
                startRequest();
                return;
            }
            m_lastActivityTime = 0;
            if (willAskDelegateForCredentials(true) || showAuthenticationDialog(true))
                return;
        }
        failLogin();
        return;
    }
    cancelLoad();
    if (m_proxyCredentials) {
        const bool ntlm = m_proxyAuthenticationScheme == kCFHTTPAuthenticationSchemeNTLM;
        if ((!ntlm || m_proxyAuthenticationRetryCount < 2) && applyCredentials(m_proxyCredentials.toRef(), true)) {
            startRequest();
            return;
        }
        if (ntlm && m_proxyAuthenticationRetryCount == 2)
            failLogin();
        else
            failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileApplyingCredentialsType, "Failed to apply proxy credentials to request"));
        return;
    }
    // Unlike the server path, there is no check here for a scheme that needs no username or
    // password: the search always runs.
    std::unique_lock lock(state.delegateAuthenticationLock);
    if (m_error || isCancelled())
        return;
    if (applySessionCredentials(true)) {
        lock.unlock();
        startRequest();
        return;
    }
    if (auto credentials = findCredentials(true)) {
        const bool applied = applyCredentials(credentials.toRef(), true);
        lock.unlock();
        if (applied)
            startRequest();
        else
            failWithError(NSError::create(NetworkRequestErrorDomain, QNInternalErrorWhileApplyingCredentialsType, "Failed to apply proxy credentials to request"));
        return;
    }
    if (willAskDelegateForCredentials(true) || showAuthenticationDialog(true))
        return;
    lock.unlock();
    failLogin();
}

} // namespace qv
