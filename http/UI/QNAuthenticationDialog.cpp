/*
 * Shows a login sheet for HTTP requests that wait for server or proxy credentials, one sheet at a
 * time. install hands QNHTTPRequest a callback. Each prompted request is watched for state changes
 * and then either shown at once or queued while a sheet is up. Login or Cancel applies to the
 * shown request and to every queued request needing the same credentials, then dismisses the
 * sheet. viewDidDisappear releases the shared slot and schedules the next queued request, and
 * state changes prune the queue or move the open sheet to another request.
 */
#include "QNAuthenticationDialog.h"

#include "platform/Foundation/NSRunLoop.h"
#include "platform/UIKit/UIApplication.h"
#include "platform/UIKit/UIBarButtonItem.h"
#include "platform/Foundation/NSNotificationCenter.h"
#include "platform/Foundation/NSValue.h"
#include "platform/UIKit/UIDevice.h"
#include "platform/UIKit/UIKeyboard.h"
#include "platform/UIKit/UIScreen.h"
#include "platform/UIKit/UINavigationItem.h"
#include "platform/UIKit/UITableViewCell.h"
#include "platform/UIKit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Main thread only, as everything here.
RefPtr<QNAuthenticationDialog>& shared()
{
    // The sheet on screen. It is set in present before show and cleared in viewDidDisappear; while
    // it is set, newly prompted requests are queued.
    static RefPtr<QNAuthenticationDialog> dialog;
    return dialog;
}

std::vector<Ref<QNHTTPRequest>>& waitingRequests()
{
    // Requests not yet shown, in arrival order; presentNextDialog takes them from the front. A
    // request offered twice appears twice, and std::erase removes every copy.
    static std::vector<Ref<QNHTTPRequest>> requests;
    return requests;
}

bool isPad()
{
    return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiomPad;
}

// A device that cannot tell its idiom is taken for a phone.
bool isPhone()
{
    return !isPad();
}

bool waitsForLogin(const QNHTTPRequest& request)
{
    // Any other wait state means the request was answered or cancelled, so it no longer needs the
    // sheet.
    const auto wait = request.waitingFor();
    return wait == QNHTTPRequest::Wait::ServerCredentials || wait == QNHTTPRequest::Wait::ProxyCredentials;
}

// What watches the requests offered, for the process: requests outlive any
// one dialog.
Object& requestWatcher()
{
    // A single observer for all requests, so that state callbacks keep arriving after any one
    // dialog has been destroyed.
    static Ref<NSObject> watcher = NSObject::create();
    return watcher;
}

} // namespace

void QNAuthenticationDialog::install()
{
    // Every credential prompt from QNHTTPRequest goes through
    // presentAuthenticationDialogForRequest.
    QNHTTPRequest::setAuthenticationDialogPresenter([](QNHTTPRequest& request) { presentAuthenticationDialogForRequest(request); });
}

size_t QNAuthenticationDialog::waitingRequestCount()
{
    return waitingRequests().size();
}

RefPtr<QNAuthenticationDialog> QNAuthenticationDialog::sharedDialog()
{
    return shared();
}

void QNAuthenticationDialog::presentAuthenticationDialogForRequest(QNHTTPRequest& request)
{
    // Cancelled on its way here: nothing to ask.
    if (!waitsForLogin(request))
        return;
    // Watching starts before presenting, so a request that stops waiting while still queued is
    // also pruned.
    watchRequest(request);
    present(request);
}

void QNAuthenticationDialog::watchRequest(QNHTTPRequest& request)
{
    request.addStateObserver(requestWatcher(), [](Object&) {
        // The pruning is posted to the main run loop in common modes, so it runs later on the main
        // thread, outside the request's own notification, and also while UI tracking is in
        // progress.
        NSRunLoop::mainRunLoop()->performInModes({ NSRunLoopCommonModes }, [] { forgetRequestsNoLongerWaiting(); });
    });
}

void QNAuthenticationDialog::forgetRequestsNoLongerWaiting()
{
    std::erase_if(waitingRequests(), [](const Ref<QNHTTPRequest>& request) { return !waitsForLogin(request); });
    auto dialog = shared();
    // A dialog already being dismissed (m_going) is left alone, so it is neither dismissed twice
    // nor handed a new request.
    if (dialog && !dialog->m_going && dialog->m_request && !waitsForLogin(*dialog->m_request))
        dialog->offerToAnotherRequestOrGo();
}

void QNAuthenticationDialog::offerToAnotherRequestOrGo()
{
    // The first request waiting for the same credentials takes the place
    // of the one that no longer waits (the sheet reads the same for it);
    // with none, the dialog goes, and a request waiting for other
    // credentials gets its own.
    auto requests = requestsRequiringTheseCredentials();
    // The current request is always appended last, so this leaves only queued matches. For
    // example, with a queue of [A same realm, B other host], the list [A, current] becomes [A]: A
    // takes over, and B stays queued for its own sheet.
    requests.pop_back();
    if (requests.empty()) {
        dismissThisDialog();
        return;
    }
    m_request = requests.front().ptr();
    // The request now shown is taken off the queue, so presentNextDialog will not offer it a
    // second time.
    std::erase(waitingRequests(), requests.front());
}

void QNAuthenticationDialog::present(QNHTTPRequest& request)
{
    if (shared()) {
        // The request is shown later by presentNextDialog, once the open sheet has disappeared.
        waitingRequests().emplace_back(request);
        return;
    }
    auto dialog = makeRef<QNAuthenticationDialog>();
    // Observers are registered before show, whose becomeFirstResponder raises the keyboard, so
    // that first keyboard notification is seen.
    dialog->startObservingNotifications();
    // The shared slot is filled before show, so any request prompted from here on is queued.
    shared() = dialog;
    dialog->m_request = &request;
    // A request whose authenticationNeeded() is 2 gets type 1, which every other method reads as
    // the proxy case (proxy host, proxy scheme, proxy setters).
    dialog->m_type = request.authenticationNeeded() == 2 ? 1 : 0;
    dialog->show();
}

void QNAuthenticationDialog::startObservingNotifications()
{
    auto center = NSNotificationCenter::defaultCenter();
    WeakPtr<QNAuthenticationDialog> weakThis(*this);
    // The observer holds only a weak pointer, so the notification center does not keep the dialog
    // alive; the destructor removes the observer.
    center->addObserver(*this, [weakThis](NSNotification& notification) {
        if (auto dialog = weakThis.lock())
            dialog->keyboardWillShow(notification);
    }, UIKeyboardWillShowNotification, nullptr);
    if (!isPhone())
        return;
    UIDevice& device = UIDevice::currentDevice();
    // Generation is begun only when it is off, and the flag records this dialog's own begin, so
    // the destructor ends only what this dialog started.
    if (!device.isGeneratingDeviceOrientationNotifications()) {
        device.beginGeneratingDeviceOrientationNotifications();
        m_didEnableRotationNotifications = true;
    }
    center->addObserver(*this, [weakThis](NSNotification& notification) {
        if (auto dialog = weakThis.lock())
            dialog->orientationChanged(notification);
    }, UIDeviceOrientationDidChangeNotification, nullptr);
}

QNAuthenticationDialog::~QNAuthenticationDialog()
{
    NSNotificationCenter::defaultCenter()->removeObserver(*this);
    // The device's orientation notifications are asked for in nested
    // pairs: the dialog's own ask ends with it.
    if (m_didEnableRotationNotifications)
        UIDevice::currentDevice().endGeneratingDeviceOrientationNotifications();
    // The zero-size host view added to the first window by presentingController is removed with
    // the dialog.
    if (m_presentingController)
        m_presentingController->view()->removeFromSuperview();
}

void QNAuthenticationDialog::keyboardWillShow(NSNotification& notification)
{
    // Only phones inset the table; on a pad the sheet is a form sheet.
    if (!isPhone() || !m_tableView)
        return;
    RefPtr<NSValue> frame = notification.userInfo() ? notification.userInfo()->objectForKey<NSValue>(UIKeyboardFrameEndUserInfoKey) : nullptr;
    if (!frame)
        return;
    // The keyboard's end height becomes the bottom content and indicator inset, so the lowest rows
    // can scroll above it. A keyboard 216 points tall gives bottom insets of 216.
    const CGFloat height = frame->CGRectValue().size.height;
    UIEdgeInsets content = m_tableView->contentInset();
    content.bottom = height;
    m_tableView->setContentInset(content);
    UIEdgeInsets indicators = m_tableView->scrollIndicatorInsets();
    indicators.bottom = height;
    m_tableView->setScrollIndicatorInsets(indicators);
}

void QNAuthenticationDialog::orientationChanged(NSNotification&)
{
    if (!isPhone())
        return;
    // The device tells of its turn before the interface has turned: the
    // sheet follows the status bar once it has.
    WeakPtr<QNAuthenticationDialog> weakThis(*this);
    NSRunLoop::mainRunLoop()->performInModes({ NSRunLoopCommonModes }, [weakThis] {
        if (auto dialog = weakThis.lock())
            dialog->turnWithInterface();
    });
}

void QNAuthenticationDialog::turnWithInterface()
{
    showTitle();
    const UIInterfaceOrientation orientation = UIApplication::sharedApplication()->statusBarOrientation();
    CGFloat angle = 0;
    // Portrait keeps angle 0, upside down turns by π, landscape right by −π/2, and landscape left
    // by π/2.
    if (orientation == UIInterfaceOrientationPortraitUpsideDown)
        angle = M_PI;
    else if (orientation == UIInterfaceOrientationLandscapeRight)
        angle = -M_PI / 2;
    else if (orientation == UIInterfaceOrientationLandscapeLeft)
        angle = M_PI / 2;
    // The view is laid out upright and turned by its transform: its size
    // is the application frame's with the sides swapped in landscape.
    const CGRect screen = UIScreen::mainScreen().applicationFrame();
    const bool landscape = orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
    // For example, an application frame of 320×460 in landscape lays the view out as 460×320,
    // before it is turned.
    const CGSize size = landscape ? CGSizeMake(screen.size.height, screen.size.width) : screen.size;
    auto view = this->view();
    const CGAffineTransform old = view->transform();
    // The frame is set with the identity transform, because UIKit's frame is not well defined
    // under a rotation. The old transform is restored afterwards, so the animation starts from the
    // previous angle.
    view->setTransform(CGAffineTransformIdentity);
    view->setFrame(CGRectMake(0, 0, size.width, size.height));
    layoutTableBelowBar();
    view->setTransform(old);
    const CGPoint origin = screen.origin;
    UIView::animateWithDuration(0.3, [view, angle, origin] {
        view->setTransform(CGAffineTransformMakeRotation(angle));
        // The turned frame moves by its center: the size stays the
        // transform's.
        const CGRect frame = view->frame();
        const CGPoint center = view->center();
        // The center shifts by the gap between the turned frame's origin and the application
        // frame's origin. A frame at (10,−20) with origin (0,20) moves by (−10,40).
        view->setCenter(CGPointMake(center.x + origin.x - frame.origin.x, center.y + origin.y - frame.origin.y));
    });
}

RefPtr<UIViewController> QNAuthenticationDialog::presentingController()
{
    // The host is created once and reused: a zero-size, non-interactive controller view on the
    // first window. With no windows, null is returned and show presents nothing.
    if (!m_presentingController) {
        auto windows = UIApplication::sharedApplication()->windows();
        if (windows.empty())
            return nullptr;
        m_presentingController = makeRef<QNAutorotatingViewController>();
        m_presentingController->view()->setFrame(CGRectZero);
        m_presentingController->view()->setUserInteractionEnabled(false);
        windows.front()->addSubview(m_presentingController->view());
    }
    return m_presentingController;
}

bool QNAuthenticationDialog::needsDomain() const
{
    const std::string& scheme = m_type == 1 ? m_request->proxyAuthenticationScheme() : m_request->authenticationScheme();
    // Only NTLM asks for a domain, which adds the second table section.
    return scheme == kCFHTTPAuthenticationSchemeNTLM;
}

void QNAuthenticationDialog::show()
{
    auto view = this->view();
    // Old subviews are cleared so that show can rebuild the sheet from scratch.
    for (const auto& subview : view->subviews())
        subview->removeFromSuperview();
    // The height of 44 is provisional: showTitle resizes the bar to its prompt and lays the table
    // out again.
    m_bar = makeRef<UINavigationBar>(CGRectMake(0, 0, view->bounds().size.width, 44));
    m_bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The title is the proxy host for type 1, otherwise the URL's host, or empty when there is no
    // URL.
    auto item = makeRef<UINavigationItem>(m_type == 1 ? m_request->proxyHost() : (m_request->url() ? m_request->url()->host() : ""));
    item->setLeftBarButtonItem(makeRef<UIBarButtonItem>(UIBarButtonSystemItemCancel, this, &QNAuthenticationDialog::cancelAuthenticationFromDialog));
    item->setRightBarButtonItem(makeRef<UIBarButtonItem>("Login", UIBarButtonItemStyleDone, this, &QNAuthenticationDialog::loginWithCredentialsFromDialog));
    m_bar->pushNavigationItem(item, false);
    view->addSubview(m_bar);
    showTitle();

    const CGFloat top = m_bar->frame().size.height;
    m_tableView = makeRef<UITableView>(CGRectMake(0, top, view->bounds().size.width, view->bounds().size.height - top), UITableViewStyleGrouped);
    m_tableView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The delegate and data source are passed as weak pointers, so the table does not keep the
    // dialog alive.
    m_tableView->setDelegate(WeakPtr<UITableViewDelegate>(static_cast<UITableViewDelegate*>(this)));
    m_tableView->setDataSource(WeakPtr<UITableViewDataSource>(static_cast<UITableViewDataSource*>(this)));
    view->addSubview(m_tableView);
    m_tableView->reloadData();

    if (isPad())
        setModalPresentationStyle(UIModalPresentationFormSheet);
    if (auto presenter = presentingController())
        presenter->presentViewController(this, true);
    // The user field takes focus, which brings the keyboard up.
    if (auto field = usernameField())
        field->becomeFirstResponder();
}

void QNAuthenticationDialog::showTitle()
{
    auto item = m_bar ? m_bar->topItem() : nullptr;
    if (!item)
        return;
    const auto orientation = UIDevice::currentDevice().orientation();
    // The prompt shows only for portrait device orientations. Landscape, face up, face down and
    // unknown orientations clear it, which makes the bar shorter.
    if (orientation == UIDeviceOrientationPortrait || orientation == UIDeviceOrientationPortraitUpsideDown)
        item->setPrompt(m_type == 1 ? "Login to this secure proxy server." : "Login to this secure server.");
    else
        item->setPrompt(std::nullopt);
    m_bar->sizeToFit();
    layoutTableBelowBar();
}

void QNAuthenticationDialog::layoutTableBelowBar()
{
    // The table keeps right below the bar, whose height the prompt decides.
    if (!m_tableView || !m_bar)
        return;
    const CGFloat top = m_bar->frame().size.height;
    const CGRect bounds = view()->bounds();
    m_tableView->setFrame(CGRectMake(0, top, bounds.size.width, bounds.size.height - top));
}

NSInteger QNAuthenticationDialog::numberOfSectionsInTableView(UITableView*)
{
    // Section 0 holds the user and password fields; section 1, the domain, exists only for NTLM.
    return needsDomain() ? 2 : 1;
}

NSInteger QNAuthenticationDialog::tableViewNumberOfRowsInSection(UITableView*, NSInteger section)
{
    return section == 0 ? 2 : 1;
}

Ref<UITableViewCell> QNAuthenticationDialog::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath)
{
    // A fresh cell is built for each call, so each cell's content view holds exactly one text
    // field as its first subview, which textFieldInRow relies on.
    auto cell = makeRef<UITableViewCell>(UITableViewCellStyleDefault, std::nullopt);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    const CGRect bounds = cell->bounds();
    // The field is inset by 10 points on every side of the cell.
    auto field = makeRef<UITextField>(CGRectMake(10, 10, bounds.size.width - 20, bounds.size.height - 20));
    field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    field->setAutocapitalizationType(UITextAutocapitalizationTypeNone);
    field->setAutocorrectionType(UITextAutocorrectionTypeNo);
    if (indexPath->section() == 0 && indexPath->row() == 0) {
        field->setPlaceholder("User");
    } else if (indexPath->section() == 0) {
        field->setPlaceholder("Password");
        field->setSecureTextEntry(true);
    } else {
        field->setPlaceholder("Domain");
    }
    cell->contentView()->addSubview(field);
    return cell;
}

std::optional<std::string> QNAuthenticationDialog::tableViewTitleForHeaderInSection(UITableView*, NSInteger section)
{
    if (section != 0)
        return std::nullopt;
    return m_request->authenticationRealm();
}

std::optional<std::string> QNAuthenticationDialog::tableViewTitleForFooterInSection(UITableView* table, NSInteger section)
{
    // The footer goes only under the last section, which is section 0 or 1 depending on
    // needsDomain.
    if (section != numberOfSectionsInTableView(table) - 1)
        return std::nullopt;
    // The password counts as sent in the clear only for the Basic scheme on a URL whose scheme is
    // not https.
    const bool clear = m_request->authenticationScheme() == kCFHTTPAuthenticationSchemeBasic && m_request->url() && m_request->url()->scheme() != "https";
    return clear ? "Password will be sent in the clear." : "Password will be sent securely.";
}

CGFloat QNAuthenticationDialog::tableViewHeightForHeaderInSection(UITableView*, NSInteger section)
{
    return section == 0 ? (isPad() ? 54 : 30) : 0;
}

CGFloat QNAuthenticationDialog::tableViewHeightForFooterInSection(UITableView* table, NSInteger section)
{
    return section == numberOfSectionsInTableView(table) - 1 ? 30 : 0;
}

RefPtr<UITextField> QNAuthenticationDialog::textFieldInRow(NSInteger row, NSInteger section) const
{
    if (!m_tableView)
        return nullptr;
    // UIKit returns cells only for visible rows, so a field scrolled out of view comes back null.
    auto cell = m_tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section).ptr());
    if (!cell || cell->contentView()->subviews().empty())
        return nullptr;
    // The result is null when the first subview is not a text field.
    return dynamicRefCast<UITextField>(RefPtr<UIView>(cell->contentView()->subviews().front()));
}

std::vector<Ref<QNHTTPRequest>> QNAuthenticationDialog::requestsRequiringTheseCredentials() const
{
    std::vector<Ref<QNHTTPRequest>> requests;
    auto url = m_request->url();
    for (const auto& waiting : waitingRequests()) {
        auto other = waiting->url();
        // A request matches only with the same authenticationNeeded, URLs on both sides, the same
        // host, port and scheme, and the same realm. Without a URL on the current request, only
        // the current request is returned.
        if (waiting->authenticationNeeded() != m_request->authenticationNeeded() || !url || !other)
            continue;
        if (other->host() != url->host() || other->port() != url->port() || other->scheme() != url->scheme())
            continue;
        if (waiting->authenticationRealm() != m_request->authenticationRealm())
            continue;
        // A request queued twice is listed only once, so it is answered once.
        if (std::find(requests.begin(), requests.end(), waiting) == requests.end())
            requests.push_back(waiting);
    }
    // The current request always goes last, which offerToAnotherRequestOrGo relies on when it pops
    // it.
    requests.emplace_back(*m_request);
    return requests;
}

void QNAuthenticationDialog::loginWithCredentialsFromDialog()
{
    auto user = usernameField();
    auto password = passwordField();
    auto domain = needsDomain() ? domainField() : nullptr;
    for (const auto& request : requestsRequiringTheseCredentials()) {
        if (m_type == 1) {
            // A missing field sends an empty string. The domain is set only when NTLM asked for
            // it.
            request->setProxyUsername(user ? user->text() : "");
            request->setProxyPassword(password ? password->text() : "");
            if (domain)
                request->setProxyDomain(domain->text());
        } else {
            request->setUsername(user ? user->text() : "");
            request->setPassword(password ? password->text() : "");
            if (domain)
                request->setDomain(domain->text());
        }
        request->retryUsingSuppliedCredentials();
        // A request that has been answered leaves the queue, so presentNextDialog does not prompt
        // for it again.
        std::erase(waitingRequests(), request);
    }
    dismissThisDialog();
}

void QNAuthenticationDialog::cancelAuthenticationFromDialog()
{
    for (const auto& request : requestsRequiringTheseCredentials()) {
        // Cancel applies to the same group of requests as Login, and each one is dequeued in the
        // same way.
        request->cancelAuthentication();
        std::erase(waitingRequests(), request);
    }
    dismissThisDialog();
}

void QNAuthenticationDialog::dismiss()
{
    if (auto dialog = shared())
        dialog->askPresenterToDismiss();
}

void QNAuthenticationDialog::dismissThisDialog()
{
    // The shared dialog goes through dismiss; a dialog that no longer holds the slot asks its own
    // presenter.
    if (shared() == this)
        dismiss();
    else
        askPresenterToDismiss();
}

void QNAuthenticationDialog::askPresenterToDismiss()
{
    // m_going is set first, so forgetRequestsNoLongerWaiting stops handling this dialog while it
    // animates out.
    m_going = true;
    RefPtr<UIViewController> presenter = presentingViewController();
    // When there is no presenting controller, the parent controller does the dismissing.
    if (!presenter)
        presenter = parentViewController();
    if (presenter)
        presenter->dismissViewControllerAnimated(true);
}

void QNAuthenticationDialog::viewDidDisappear(bool animated)
{
    // The shared slot may hold the last reference; the local reference keeps the dialog alive
    // until this method returns.
    Ref<QNAuthenticationDialog> protect(*this);
    if (shared() == this)
        shared() = nullptr;
    // The next sheet is posted to the run loop, so it is presented after this one has fully gone.
    NSRunLoop::mainRunLoop()->performInModes({ NSRunLoopCommonModes }, [] { presentNextDialog(); });
}

void QNAuthenticationDialog::presentNextDialog()
{
    // A request that no longer waits is skipped.
    auto& waiting = waitingRequests();
    // The loop stops as soon as present fills the shared slot, or when the queue runs out.
    while (!waiting.empty() && !shared()) {
        Ref<QNHTTPRequest> next = waiting.front();
        // Each request is dequeued before present, so the shown request never also waits in the
        // queue.
        waiting.erase(waiting.begin());
        if (waitsForLogin(next))
            present(next);
    }
}

} // namespace qv
