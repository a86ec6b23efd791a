/*
 * Tests of the login dialog on a simulated phone or pad, with requests sent to loopback servers
 * that challenge for credentials. The fixture sets a device profile, opens a key window and
 * installs the dialog, so each request that asks for a login brings the dialog up on the main
 * thread. Each test starts such requests, runs the main loop until the shared dialog appears, and
 * then drives it as a user would: it types through the UI driver, moves focus between fields and
 * taps bar items. It then checks how each request ended and how the dialog and its invisible
 * presenting controller go away. The shared dialog and its waiting list live in static state, so
 * every test waits for the dialog to be gone before it ends, and TearDown clears the presenter and
 * the session.
 */
#include "http/UI/QNAuthenticationDialog.h"
#include "platform/UIKit/UIKitTesting.h"
#include "http/UI/QNUIKitServices.h"
#include "http/tests/RequestTestSupport.h"

#include "platform/Driver/UIDriver.h"
#include "platform/Foundation/VirtualClock.h"
#include "platform/UIKit/DeviceProfile.h"
#include "platform/UIKit/UIApplication.h"
#include "platform/UIKit/UIKeyboard.h"
#include "platform/UIKit/UIScreen.h"
#include "platform/UIKit/UIDevice.h"
#include "platform/UIKit/UIWindow.h"

#include <cmath>

#include "testing/LoopbackHTTPServer.h"
#include "testing/LoopbackNTLMServer.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

// A window on an iPhone, with the dialog installed; requests against the
// Digest server ask the user through it.
class QNAuthenticationDialogTest : public LoopbackRequestTest {
protected:
    // Runs the base class set-up first so the loopback support exists before anything else. The
    // window is made key and visible so that the dialog's presenting controller, made on first use
    // in the application's first window, has a window to go into.
    void SetUp() override
    {
        LoopbackRequestTest::SetUp();
        applyDeviceProfile(*DeviceProfile::named("iphone-4"));
        m_window = makeRef<UIWindow>(CGRectMake(0, 0, 320, 568));
        m_window->setRootViewController(makeRef<UIViewController>());
        m_window->makeKeyAndVisible();
        QNAuthenticationDialog::install();
    }
    // Reverses SetUp in order: requests of later tests stop presenting the dialog, the session is
    // cleared so the next test starts from a fresh one, and only then does the base class tear
    // down.
    void TearDown() override
    {
        QNHTTPRequest::setAuthenticationDialogPresenter(nullptr);
        QNHTTPRequest::clearSession();
        LoopbackRequestTest::TearDown();
    }

    // Started; its end sets the flag until the guard goes.
    Ref<QNHTTPRequest> askingRequest(const std::string& url, bool* done, RequestsSilencedAtEnd& silenced)
    {
        // Completion and failure both set the same flag, so the flag says only that the request
        // finished; tests check error() to tell which way it ended.
        auto request = this->request(url);
        request->setShouldPresentAuthenticationDialog(true);
        request->setCompletionBlock([done] { *done = true; });
        request->setFailedBlock([done] { *done = true; });
        // The guard takes the request before it starts, so it covers every callback the request
        // can make.
        silenced.add(request);
        request->startAsynchronous();
        return request;
    }

    RefPtr<UIWindow> m_window;
    // Built after the base class, so m_serverFiles already exists; its /_/digest/ paths are the
    // Digest challenges that bring up the dialog.
    LoopbackHTTPServer m_server { m_serverFiles.path() };
};

} // namespace

TEST_F(QNAuthenticationDialogTest, CredentialsTypedInTheDialogGoToEveryRequestThatNeedsThem)
{
    bool firstDone = false, secondDone = false;
    RequestsSilencedAtEnd silenced;
    auto first = askingRequest(m_server.url("/_/digest/first"), &firstDone, silenced);
    // The request runs on its own thread and the dialog comes up on the main thread, so the test
    // runs the main loop until the dialog appears instead of checking at once.
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    auto second = askingRequest(m_server.url("/_/digest/second"), &secondDone, silenced);
    // The second waits behind the one dialog on screen.
    ASSERT_TRUE(runMainLoopUntil([] { return QNAuthenticationDialog::waitingRequestCount() == 1; }));
    auto dialog = QNAuthenticationDialog::sharedDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->request(), first.ptr());
    EXPECT_EQ(dialog->usernameField()->placeholder(), "User");
    EXPECT_TRUE(dialog->passwordField()->secureTextEntry());
    // The domain field is row 0 of section 1, and a Digest login has no such section.
    EXPECT_FALSE(dialog->domainField()) << "no domain for Digest";

    UIDriver& driver = UIDriver::shared();
    // The driver types into the first responder, which is the user name field when the dialog
    // opens.
    EXPECT_EQ(driver.execute("type user"), "{\"ok\":true,\"command\":\"type user\",\"changed\":true}");
    // Focus must move before typing, or the password would go into the user name field.
    dialog->passwordField()->becomeFirstResponder();
    EXPECT_EQ(driver.execute("type secret"), "{\"ok\":true,\"command\":\"type secret\",\"changed\":true}");
    EXPECT_EQ(driver.execute("baritem Login"), "{\"ok\":true,\"command\":\"baritem Login\"}");
    // One Login answers both requests, because both need the same server's credentials.
    ASSERT_TRUE(runMainLoopUntil([&] { return firstDone && secondDone; }));
    EXPECT_FALSE(first->error());
    EXPECT_FALSE(second->error());
    EXPECT_EQ(first->responseStatusCode(), 200);
    EXPECT_EQ(second->responseStatusCode(), 200);
    // The dialog is gone only after both requests have finished.
    ASSERT_TRUE(runMainLoopUntil([] { return !QNAuthenticationDialog::sharedDialog(); }));
}

TEST_F(QNAuthenticationDialogTest, CancellingFailsTheRequest)
{
    // The invisible presenting controller's view: zero-sized, untouchable.
    auto presenterViews = [&] {
        // Counts the window's zero-sized, non-interactive subviews, which is how the invisible
        // presenting controller's view shows up.
        const auto views = m_window->subviews();
        return std::count_if(views.begin(), views.end(), [](const auto& view) { return view->frame() == CGRectZero && !view->userInteractionEnabled(); });
    };
    bool done = false;
    RequestsSilencedAtEnd silenced;
    auto request = askingRequest(m_server.url("/_/digest/cancelled"), &done, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    // While the dialog is shown there is exactly one such view; a second one would mean a
    // presenter was left in the window.
    EXPECT_EQ(presenterViews(), 1);
    EXPECT_EQ(UIDriver::shared().execute("baritem Cancel"), "{\"ok\":true,\"command\":\"baritem Cancel\"}");
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    ASSERT_TRUE(request->error());
    // A Cancel from the dialog fails the request with an authentication error, not a cancellation
    // error.
    EXPECT_EQ(request->error()->code(), QNAuthenticationErrorType);
    // Gone with the dialog, the controller leaves the window as it was.
    ASSERT_TRUE(runMainLoopUntil([&] { return !QNAuthenticationDialog::sharedDialog() && presenterViews() == 0; }));
}

TEST_F(QNAuthenticationDialogTest, ARequestCancelledWhileItWaitsIsOfferedNoMore)
{
    // Two requests need this server's login; a third, to the same server
    // by another name, needs its own and waits behind the dialog.
    bool firstDone = false, secondDone = false, thirdDone = false;
    RequestsSilencedAtEnd silenced;
    auto first = askingRequest(m_server.url("/_/digest/first"), &firstDone, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    auto second = askingRequest(m_server.url("/_/digest/second"), &secondDone, silenced);
    // Built on localhost rather than the server's own address, so it needs a login of its own and
    // cannot share the first two.
    auto third = askingRequest("http://localhost:" + std::to_string(m_server.port()) + "/_/digest/third", &thirdDone, silenced);
    // A count of two means the second and third requests are queued behind the first.
    ASSERT_TRUE(runMainLoopUntil([] { return QNAuthenticationDialog::waitingRequestCount() == 2; }));
    auto dialog = QNAuthenticationDialog::sharedDialog();
    ASSERT_EQ(dialog->request(), first.ptr());

    // Cancelled while it waits behind the dialog, the third leaves the list.
    third->cancel();
    // Waits until the cancelled third request has finished.
    ASSERT_TRUE(runMainLoopUntil([&] { return thirdDone; }));
    // The second argument bounds the wait, so a request still listed fails the check instead of
    // hanging the test.
    EXPECT_TRUE(runMainLoopUntil([] { return QNAuthenticationDialog::waitingRequestCount() == 1; }, 5)) << "the cancelled request still waits";
    // Cancelled while the dialog is shown for it, the first is replaced by
    // the other request that needs the same login: the dialog stays.
    first->cancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return firstDone; }));
    // The same dialog object is kept; only its request changes.
    EXPECT_TRUE(runMainLoopUntil([&] { return dialog->request() == second.ptr(); }, 5)) << "the dialog still offers the cancelled request";
    EXPECT_EQ(QNAuthenticationDialog::sharedDialog(), dialog);
    // Zero, because the second request moved from the waiting list into the dialog.
    EXPECT_EQ(QNAuthenticationDialog::waitingRequestCount(), 0u);

    UIDriver& driver = UIDriver::shared();
    driver.execute("type user");
    dialog->passwordField()->becomeFirstResponder();
    driver.execute("type secret");
    EXPECT_EQ(driver.execute("baritem Login"), "{\"ok\":true,\"command\":\"baritem Login\"}");
    ASSERT_TRUE(runMainLoopUntil([&] { return secondDone; }));
    ASSERT_FALSE(second->error()) << second->error()->description();
    EXPECT_EQ(second->responseStatusCode(), 200);
    // The dialog goes, and none comes for the cancelled third.
    ASSERT_TRUE(runMainLoopUntil([] { return !QNAuthenticationDialog::sharedDialog(); }));
    // The predicate is never true, so this only lets three transitions' worth of time pass; a
    // dialog wrongly raised for the third request would appear during it.
    runMainLoopUntil([] { return false; }, 3 * UIViewController::transitionDuration);
    EXPECT_FALSE(QNAuthenticationDialog::sharedDialog()) << "a dialog came for a cancelled request";
    for (const auto& cancelled : { first, third }) {
        ASSERT_TRUE(cancelled->error());
        EXPECT_EQ(cancelled->error()->code(), QNRequestCancelledErrorType);
        // A status of 401 shows that the cancelled requests kept their challenge and got no login.
        EXPECT_EQ(cancelled->responseStatusCode(), 401) << "the login went to the cancelled request";
    }
}

TEST_F(QNAuthenticationDialogTest, ADialogWhoseLastRequestIsCancelledGoes)
{
    bool done = false;
    RequestsSilencedAtEnd silenced;
    auto request = askingRequest(m_server.url("/_/digest/alone"), &done, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    // This clears the delegates before cancelling, so the flag stays false; the test waits for the
    // error instead.
    request->clearDelegatesAndCancel();
    ASSERT_TRUE(runMainLoopUntil([&] { return static_cast<bool>(request->error()); }));
    EXPECT_TRUE(runMainLoopUntil([] { return !QNAuthenticationDialog::sharedDialog(); }, 5)) << "the dialog stays for a cancelled request";
    EXPECT_FALSE(done) << "told after clearDelegatesAndCancel";
    EXPECT_EQ(request->error()->code(), QNRequestCancelledErrorType);
}

TEST_F(QNAuthenticationDialogTest, TheActivityIndicatorShowsWhileRequestsRunAndBackgroundTimeEnds)
{
    // Installs the UIKit services that drive the activity indicator and background tasks checked
    // below.
    QNUIKitServices::install();
    auto application = UIApplication::sharedApplication();
    // The request's time-out and the indicator's delay come only when the
    // test moves the clock on: however slow the machine, the request is
    // still running when it is looked at.
    VirtualClock clock;
    bool done = false;
    auto request = this->request(m_server.url("/_/hang"));
    // The time-out of one second runs on the virtual clock, so it passes only when the test
    // advances it.
    request->setTimeOutSeconds(1);
    // This is why the running request holds exactly one background task.
    request->setShouldContinueWhenAppEntersBackground(true);
    request->setFailedBlock([&] { done = true; });
    RequestsSilencedAtEnd silenced { request };
    request->startAsynchronous();
    ASSERT_TRUE(runMainLoopUntil([&] { return application->networkActivityIndicatorVisible(); }));
    EXPECT_EQ(application->runningBackgroundTasks().size(), 1u);
    // The server has the request and says nothing: past the time-out, the
    // request fails.
    ASSERT_EQ(m_server.nextRequest(), "GET /_/hang");
    // Two seconds is past the one-second time-out.
    clock.advance(2);
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code(), QNRequestTimedOutErrorType);
    // Hidden half a second after the last request, and the task ended.
    EXPECT_TRUE(application->networkActivityIndicatorVisible());
    // One second is past the half-second delay.
    clock.advance(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !application->networkActivityIndicatorVisible() && application->runningBackgroundTasks().empty(); }));
    // The model follows the iphone-4 profile set in SetUp.
    EXPECT_EQ(QNUIKitServices().deviceModel(), "iPhone");
}

TEST_F(QNAuthenticationDialogTest, OnAPhoneTheSheetMakesRoomForTheKeyboardAndTurnsWithTheDevice)
{
    bool done = false;
    RequestsSilencedAtEnd silenced;
    auto request = askingRequest(m_server.url("/_/digest/turning"), &done, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    auto dialog = QNAuthenticationDialog::sharedDialog();
    // On a phone the dialog itself asks for orientation notifications.
    EXPECT_TRUE(dialog->didEnableRotationNotifications());
    EXPECT_TRUE(UIDevice::currentDevice().isGeneratingDeviceOrientationNotifications());

    // The user name field took the keyboard: the table scrolls above it.
    ASSERT_TRUE(UIKeyboard::isVisible());
    // The bottom inset equals the keyboard's height, so the last rows can scroll above the
    // keyboard.
    EXPECT_EQ(dialog->tableView()->contentInset().bottom, UIKeyboard::frame().size.height);
    EXPECT_EQ(dialog->tableView()->scrollIndicatorInsets().bottom, UIKeyboard::frame().size.height);
    // The navigation bar is the first subview of the dialog's view; an empty view yields no
    // prompt.
    auto prompt = [&] { return dialog->view()->subviews().empty() ? std::nullopt : dynamicRefCast<UINavigationBar>(RefPtr<UIView>(dialog->view()->subviews().front()))->topItem()->prompt(); };
    EXPECT_EQ(prompt(), "Login to this secure server.");

    struct Turn {
        const char* orientation;
        double angle;
        bool landscape;
    };
    // Each orientation maps to the angle expected from the dialog's transform: landscape right to
    // -π/2, portrait to 0, landscape left to π/2.
    const Turn turns[] = { { "landscaperight", -M_PI / 2, true }, { "portrait", 0, false }, { "landscapeleft", M_PI / 2, true } };
    UIDriver& driver = UIDriver::shared();
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.orientation);
        // Records only the animations started during this turn.
        ScopedAnimationTrace animations;
        const CGRect before = UIScreen::mainScreen().applicationFrame();
        EXPECT_EQ(driver.execute(std::string("rotate ") + turn.orientation), std::string("{\"ok\":true,\"command\":\"rotate ") + turn.orientation + "\",\"rotated\":true}");
        // The sheet follows once the interface has turned.
        ASSERT_TRUE(runMainLoopUntil([&] { return !animations.entries().empty(); }));
        // The sheet turns in a 0.3-second animation.
        EXPECT_EQ(animations.entries().back().duration, 0.3);
        const CGAffineTransform transform = dialog->view()->transform();
        // atan2(b, a) recovers the rotation angle of the transform; for example, a = 0 and b = 1
        // give π/2.
        EXPECT_NEAR(std::atan2(transform.b, transform.a), turn.angle, 1e-9);
        // Laid out upright at the application frame's size, sides swapped in
        // landscape, and turned by the transform.
        const CGRect application = UIScreen::mainScreen().applicationFrame();
        // Makes sure the turn really swapped the frame's sides, so the checks below are not
        // vacuous.
        EXPECT_NE(application.size.width, before.size.width);
        const CGSize upright = dialog->view()->bounds().size;
        // The view is laid out upright and then turned: with an application frame W wide and H
        // tall in landscape, the bounds are H wide and W tall.
        EXPECT_EQ(upright.width, turn.landscape ? application.size.height : application.size.width);
        EXPECT_EQ(upright.height, turn.landscape ? application.size.width : application.size.height);
        EXPECT_EQ(dialog->view()->frame().origin.y, application.origin.y);
        // In landscape the prompt goes; upright it is back. The table
        // stays right below the bar.
        if (turn.landscape)
            EXPECT_FALSE(prompt());
        else
            EXPECT_EQ(prompt(), "Login to this secure server.");
        auto bar = dynamicRefCast<UINavigationBar>(RefPtr<UIView>(dialog->view()->subviews().front()));
        // The table starts right at the bar's height, which changes as the prompt comes and goes,
        // and ends at the bottom of the view.
        EXPECT_EQ(dialog->tableView()->frame().origin.y, bar->frame().size.height);
        EXPECT_EQ(CGRectGetMaxY(dialog->tableView()->frame()), dialog->view()->bounds().size.height);
    }
    // Brings the device back upright before closing the dialog.
    driver.execute("rotate portrait");
    EXPECT_EQ(driver.execute("baritem Cancel"), "{\"ok\":true,\"command\":\"baritem Cancel\"}");
    ASSERT_TRUE(runMainLoopUntil([&] { return done && !QNAuthenticationDialog::sharedDialog(); }));
    // Drops the test's own reference, so nothing but the dialog's going keeps the orientation
    // request alive.
    dialog = nullptr;
    // The dialog's ask for orientation notifications ended with it.
    ASSERT_TRUE(runMainLoopUntil([] { return !UIDevice::currentDevice().isGeneratingDeviceOrientationNotifications(); }));
}

TEST_F(QNAuthenticationDialogTest, OnThePadTheSheetLeavesTheKeyboardAndTurningToUIKit)
{
    // Switches to the pad profile before the request, so the dialog is created as a pad dialog.
    applyDeviceProfile(*DeviceProfile::named("ipad"));
    bool done = false;
    RequestsSilencedAtEnd silenced;
    auto request = askingRequest(m_server.url("/_/digest/pad"), &done, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    auto dialog = QNAuthenticationDialog::sharedDialog();
    // On the pad the dialog is a form sheet, and UIKit handles its rotation.
    EXPECT_EQ(dialog->modalPresentationStyle(), UIModalPresentationFormSheet);
    EXPECT_FALSE(dialog->didEnableRotationNotifications());
    EXPECT_TRUE(UIKeyboard::isVisible());
    // A zero inset with the keyboard visible shows the sheet leaves the keyboard alone.
    EXPECT_EQ(dialog->tableView()->contentInset().bottom, 0);
    UIDriver::shared().execute("baritem Cancel");
    ASSERT_TRUE(runMainLoopUntil([&] { return done && !QNAuthenticationDialog::sharedDialog(); }));
}

TEST_F(QNAuthenticationDialogTest, AnNTLMLoginAsksForTheDomainToo)
{
    LoopbackNTLMServer server(LoopbackNTLMServer::Kind::Server);
    bool done = false;
    RequestsSilencedAtEnd silenced;
    auto request = askingRequest(server.url("/ntlm/dialog"), &done, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    auto dialog = QNAuthenticationDialog::sharedDialog();
    ASSERT_TRUE(dialog->domainField());
    EXPECT_EQ(dialog->domainField()->placeholder(), "Domain");
    EXPECT_FALSE(dialog->domainField()->secureTextEntry());
    // The footer belongs to the last section, which is section 1 when a domain is asked for.
    EXPECT_EQ(dialog->tableViewTitleForFooterInSection(dialog->tableView().get(), 0), std::nullopt) << "the footer is the last section's";
    EXPECT_EQ(dialog->tableViewTitleForFooterInSection(dialog->tableView().get(), 1), "Password will be sent securely.");

    UIDriver& driver = UIDriver::shared();
    driver.execute("type user");
    dialog->passwordField()->becomeFirstResponder();
    driver.execute("type secret");
    dialog->domainField()->becomeFirstResponder();
    EXPECT_EQ(driver.execute("type QUILT"), "{\"ok\":true,\"command\":\"type QUILT\",\"changed\":true}");
    EXPECT_EQ(driver.execute("baritem Login"), "{\"ok\":true,\"command\":\"baritem Login\"}");
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    ASSERT_FALSE(request->error()) << request->error()->description();
    EXPECT_EQ(request->domain(), "QUILT");
    // The NTLM server echoes the account it accepted, written as domain, backslash, user.
    EXPECT_NE(request->responseString().value_or("").find("account QUILT\\user"), std::string::npos) << request->responseString().value_or("");
    ASSERT_TRUE(runMainLoopUntil([] { return !QNAuthenticationDialog::sharedDialog(); }));
}

TEST_F(QNAuthenticationDialogTest, AProxyLoginNamesTheProxyAndItsDomainGoesToTheProxy)
{
    // Plain through the proxy, and https through its tunnel, whose login
    // runs on the CONNECT.
    LoopbackNTLMServer secureServer(LoopbackNTLMServer::Kind::SecureServer);
    // The same steps run for a plain URL and for an https URL tunnelled through the proxy.
    for (const std::string& url : { m_server.url("/_/echo/through"), secureServer.url("/open/through") }) {
        SCOPED_TRACE(url);
        // A fresh proxy for each URL, so nextRequest sees only this pass's traffic.
        LoopbackNTLMServer proxy(LoopbackNTLMServer::Kind::Proxy);
        auto request = this->request(url);
        request->setValidatesSecureCertificate(false);
        request->setProxyHost("127.0.0.1");
        request->setProxyPort(proxy.port());
        request->setShouldPresentProxyAuthenticationDialog(true);
        bool done = false;
        request->setCompletionBlock([&] { done = true; });
        request->setFailedBlock([&] { done = true; });
        RequestsSilencedAtEnd silenced { request };
        request->startAsynchronous();
        ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
        auto dialog = QNAuthenticationDialog::sharedDialog();
        EXPECT_EQ(dialog->type(), 1);
        auto bar = dynamicRefCast<UINavigationBar>(RefPtr<UIView>(dialog->view()->subviews().front()));
        ASSERT_TRUE(bar);
        // The title names the proxy host, not the target server.
        EXPECT_EQ(bar->topItem()->title(), "127.0.0.1");
        EXPECT_EQ(bar->topItem()->prompt(), "Login to this secure proxy server.");
        ASSERT_TRUE(dialog->domainField());

        UIDriver& driver = UIDriver::shared();
        driver.execute("type user");
        dialog->passwordField()->becomeFirstResponder();
        driver.execute("type secret");
        dialog->domainField()->becomeFirstResponder();
        driver.execute("type QUILT");
        EXPECT_EQ(driver.execute("baritem Login"), "{\"ok\":true,\"command\":\"baritem Login\"}");
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
        ASSERT_FALSE(request->error()) << request->error()->description();
        EXPECT_EQ(request->proxyUsername(), "user");
        EXPECT_EQ(request->proxyDomain(), "QUILT");
        // The login went to the proxy fields only; the server's domain stays empty.
        EXPECT_EQ(request->domain(), "") << "a proxy login leaves the server's fields";
        EXPECT_EQ(request->responseStatusCode(), 200);
        // The target echoes the headers it received, so the absence of this header shows the proxy
        // did not pass it on.
        EXPECT_EQ(request->responseString().value_or("").find("Proxy-Authorization"), std::string::npos) << "the proxy's credentials stop at the proxy";
        auto proxied = proxy.nextRequest();
        ASSERT_TRUE(proxied);
        // The first request the proxy saw was challenged, so the login really came through the
        // dialog.
        EXPECT_EQ(proxied->verdict, "challenge");
        ASSERT_TRUE(runMainLoopUntil([] { return !QNAuthenticationDialog::sharedDialog(); }));
    }
}

TEST_F(QNAuthenticationDialogTest, ADialogLeftBehindANewerOneClosesItselfAndLeavesTheNewerOne)
{
    // Two servers, two logins: the second waits behind the first dialog.
    LoopbackHTTPServer otherServer(m_serverFiles.path());
    bool firstDone = false, secondDone = false;
    RequestsSilencedAtEnd silenced;
    auto first = askingRequest(m_server.url("/_/digest/behind"), &firstDone, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    RefPtr<QNAuthenticationDialog> behind = QNAuthenticationDialog::sharedDialog();
    auto second = askingRequest(otherServer.url("/_/digest/front"), &secondDone, silenced);
    ASSERT_TRUE(runMainLoopUntil([] { return QNAuthenticationDialog::waitingRequestCount() == 1; }));

    // Covered by another screen, the first dialog disappears: the next one
    // comes up for the waiting request. Uncovered, the first is back on
    // screen beside it, no longer the shared one.
    auto cover = makeRef<UIViewController>();
    // Covering the dialog makes it disappear, and the dialog's disappearance is what lets the next
    // dialog come up for the waiting request.
    behind->presentViewController(cover, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return QNAuthenticationDialog::sharedDialog() && QNAuthenticationDialog::sharedDialog() != behind; }));
    RefPtr<QNAuthenticationDialog> front = QNAuthenticationDialog::sharedDialog();
    EXPECT_EQ(front->request(), second.ptr());
    // Uncovering puts the first dialog back on screen, no longer the shared one.
    behind->dismissViewControllerAnimated(false);
    auto onScreen = [](const RefPtr<QNAuthenticationDialog>& dialog) { return static_cast<bool>(dialog->presentingViewController()); };
    ASSERT_TRUE(onScreen(behind));
    ASSERT_TRUE(onScreen(front));

    // The Cancel of the dialog left behind closes that dialog, fails its
    // request alone, and leaves the newer one the shared one.
    auto barOf = [](const RefPtr<QNAuthenticationDialog>& dialog) {
        return dynamicRefCast<UINavigationBar>(RefPtr<UIView>(dialog->view()->subviews().front()));
    };
    // Taps the first dialog's own Cancel through its bar, so the action reaches the dialog left
    // behind.
    ASSERT_TRUE(barOf(behind)->topItem()->leftBarButtonItem()->tap());
    // The first request fails and its dialog's view leaves the window.
    ASSERT_TRUE(runMainLoopUntil([&] { return firstDone && !behind->view()->window(); }));
    // Its disappearance ends after the transition: run past it (a slow
    // machine could only make the checks below weaker, never fail them).
    runMainLoopUntil([] { return false; }, 3 * UIViewController::transitionDuration);
    // The second request is untouched, because that Cancel failed only the first dialog's request.
    EXPECT_FALSE(secondDone);
    EXPECT_TRUE(onScreen(front)) << "the newer dialog stays";
    EXPECT_EQ(QNAuthenticationDialog::sharedDialog(), front);

    // The newer one's Cancel, through the driver, closes it too.
    EXPECT_EQ(UIDriver::shared().execute("baritem Cancel"), "{\"ok\":true,\"command\":\"baritem Cancel\"}");
    ASSERT_TRUE(runMainLoopUntil([&] { return secondDone && !onScreen(front) && !QNAuthenticationDialog::sharedDialog(); }));
    for (const auto& request : { first, second }) {
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code(), QNAuthenticationErrorType);
    }

    // The shared dialog closing itself goes through the class operation.
    bool thirdDone = false;
    RequestsSilencedAtEnd thirdSilenced;
    auto third = askingRequest(m_server.url("/_/digest/third"), &thirdDone, thirdSilenced);
    ASSERT_TRUE(runMainLoopUntil([] { return static_cast<bool>(QNAuthenticationDialog::sharedDialog()); }));
    auto shared = QNAuthenticationDialog::sharedDialog();
    // Closing the shared dialog goes through the class-level dismiss.
    shared->dismissThisDialog();
    ASSERT_TRUE(runMainLoopUntil([&] { return !onScreen(shared) && !QNAuthenticationDialog::sharedDialog(); }));
    // Closing it answers nothing: the request still waits for an answer.
    EXPECT_FALSE(thirdDone);
    // Nothing answered the request, so the test cancels its authentication to let it finish.
    third->cancelAuthentication();
    ASSERT_TRUE(runMainLoopUntil([&] { return thirdDone; }));
}
