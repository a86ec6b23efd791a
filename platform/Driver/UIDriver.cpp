/*
 * Lets an outside program drive the application with one-line text commands read from standard
 * input or a Unix stream socket, and answers each with one line of JSON on the same channel.
 * execute splits a line into a name and words and runs the registered handler. If the handler
 * reports that what it acts on is not on screen, execute runs the main run loop and retries for up
 * to ten real seconds, unless a virtual clock is installed. Handlers search the key window's
 * visible views front-most first. A channel's run-loop source is detached while its lines are
 * answered, so answers keep command order.
 */
#include "UIDriver.h"

#include "UIScreenDump.h"

#include "platform/UIKit/UIActionSheet.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIApplication.h"
#include "platform/UIKit/UIButton.h"
#include "platform/UIKit/UIInterfaceRotation.h"
#include "platform/UIKit/UIKeyboard.h"
#include "platform/UIKit/UIModalView.h"
#include "platform/UIKit/UINavigationBar.h"
#include "platform/UIKit/UIPopoverController.h"
#include "platform/UIKit/UIRefreshControl.h"
#include "platform/UIKit/UIScreen.h"
#include "platform/UIKit/UISearchBar.h"
#include "platform/UIKit/UISegmentedControl.h"
#include "platform/UIKit/UITabBarController.h"
#include "platform/UIKit/UITableView.h"
#include "platform/UIKit/UITextField.h"
#include "platform/UIKit/UIToolbar.h"
#include "platform/UIKit/UITouchDriver.h"
#include "platform/UIKit/UIViewController.h"
#include "platform/UIKit/UIWindow.h"

#include "platform/Foundation/DeviceRoot.h"
#include "platform/Foundation/NSRunLoop.h"
#include "platform/Foundation/RunLoopSource.h"
#include "platform/Foundation/VirtualClock.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qv {

namespace {

// The longest command line the channels take, far beyond any real one.
constexpr size_t maxCommandLength = 64 * 1024;

// How much of an overlong line its answer names.
constexpr size_t overlongNameLength = 64;

// How long a command waits for what it acts on to come on screen, in real
// seconds: far beyond what a busy machine takes to show what an earlier
// command started.
constexpr NSTimeInterval onScreenPatience = 10;

// How long the run loop may wait for something to happen before a waiting
// command looks again. Work other threads queue wakes the loop at once;
// this only bounds a look while nothing at all is attached to it.
constexpr NSTimeInterval lookInterval = 0.05;

// Answers a line that was dropped for exceeding maxCommandLength with a failure that names its
// first characters followed by an ellipsis, so the peer can tell which command was lost. For
// example, a 70 000-byte line starting "type abc" is answered with command "type abc..." and an
// error naming 65536 bytes.
std::string overlongLineAnswer(const std::string& start)
{
    UIDriverResponse response(start + "...");
    response.fail("the command is longer than " + std::to_string(maxCommandLength) + " bytes");
    return response.line();
}

// Strips spaces, tabs and carriage returns from both ends, so a line ended by CR LF parses like
// one ended by LF; an all-blank string gives an empty one.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Keeps writing until every byte is out, resuming after a partial write and retrying after an
// interrupting signal. Any other error, or a write of zero bytes, returns false so the caller can
// close the channel.
bool writeAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

// Returns the key window, or null after marking the response failed, so callers only need to test
// the pointer.
RefPtr<UIWindow> keyWindowOrFail(UIDriverResponse& response)
{
    RefPtr<UIWindow> window = UIWindow::keyWindow();
    if (!window)
        response.fail("there is no key window");
    return window;
}

// The visible views of the key window, front-most first, after a layout
// pass (which also makes tables read their data).
std::vector<Ref<UIView>> visibleViews()
{
    // No key window yields an empty list, which the searching handlers turn into a not-on-screen
    // failure that execute keeps retrying.
    RefPtr<UIWindow> window = UIWindow::keyWindow();
    if (!window)
        return {};
    window->layoutIfNeeded();
    return UIScreenDump::visibleViewsFrontToBack(*window);
}

// Keeps the visible views whose dynamic type is T or derives from it, in front-to-back order, so
// the first element is the front-most match.
template<typename T>
std::vector<Ref<T>> visibleViewsOfKind()
{
    std::vector<Ref<T>> found;
    for (const Ref<UIView>& view : visibleViews()) {
        if (RefPtr<T> match = dynamicRefCast<T>(view))
            found.push_back(match.toRef());
    }
    return found;
}

// Picks the front-most visible table; with none it fails as not on screen, so execute waits for
// one to appear.
RefPtr<UITableView> frontTable(UIDriverResponse& response)
{
    std::vector<Ref<UITableView>> tables = visibleViewsOfKind<UITableView>();
    if (tables.empty()) {
        response.failNotOnScreen("no table is on screen");
        return nullptr;
    }
    return tables.front();
}

// Reads the section from the first word and the row from the second, and passes them to
// indexPathForRow as row then section; for example "row 1 3" names row 3 of section 1.
RefPtr<NSIndexPath> rowOf(const UIDriverCommand& command, UIDriverResponse& response)
{
    std::optional<long long> section = command.integer(0);
    std::optional<long long> row = command.integer(1);
    if (!section || !row) {
        response.fail("give the section and the row as numbers");
        return nullptr;
    }
    return NSIndexPath::indexPathForRow(*row, *section);
}

std::optional<UIInterfaceOrientation> orientationNamed(const std::string& name)
{
    // Each orientation is accepted by its lower-case name or by its number 1 to 4; anything else,
    // a different case included, is unknown.
    const std::pair<const char*, UIInterfaceOrientation> names[] = {
        { "portrait", UIInterfaceOrientationPortrait }, { "1", UIInterfaceOrientationPortrait },
        { "upsidedown", UIInterfaceOrientationPortraitUpsideDown }, { "2", UIInterfaceOrientationPortraitUpsideDown },
        { "landscaperight", UIInterfaceOrientationLandscapeRight }, { "3", UIInterfaceOrientationLandscapeRight },
        { "landscapeleft", UIInterfaceOrientationLandscapeLeft }, { "4", UIInterfaceOrientationLandscapeLeft },
    };
    for (const auto& entry : names) {
        if (name == entry.first)
            return entry.second;
    }
    return std::nullopt;
}

// Turns a false result from an action into a plain failure, which, unlike a not-on-screen failure,
// is never retried.
void failUnless(bool done, UIDriverResponse& response, const std::string& why)
{
    if (!done)
        response.fail(why);
}

// The point the command's first two words give.
std::optional<CGPoint> pointOrFail(const UIDriverCommand& command, UIDriverResponse& response)
{
    // Both words must parse fully as finite numbers, so "tap 10" and "tap 10 x" both fail.
    std::optional<double> x = command.number(0), y = command.number(1);
    if (!x || !y) {
        response.fail("give the point as two numbers");
        return std::nullopt;
    }
    return CGPointMake(*x, *y);
}

// Touches

void touchCommands(UIDriver& driver)
{
    // tap x y: a complete tap at a window point through the shared touch driver. The point is
    // parsed only once a key window exists, so a missing window gives that error alone.
    driver.registerCommand("tap", [](const UIDriverCommand& command, UIDriverResponse& response) {
        RefPtr<UIWindow> window = keyWindowOrFail(response);
        std::optional<CGPoint> point = window ? pointOrFail(command, response) : std::nullopt;
        if (point)
            failUnless(UITouchDriver::shared().tap(*window, *point), response, "the tap was refused");
    });
    driver.registerCommand("down", [](const UIDriverCommand& command, UIDriverResponse& response) {
        RefPtr<UIWindow> window = keyWindowOrFail(response);
        std::optional<CGPoint> point = window ? pointOrFail(command, response) : std::nullopt;
        // The finger index is the optional third word and defaults to 0; an unparsable third word
        // also gives 0.
        const int finger = static_cast<int>(command.integer(2).value_or(0));
        if (point)
            failUnless(UITouchDriver::shared().touchDown(*window, *point, finger), response, "the finger cannot go down");
    });
    // move x y [finger] needs no key window and fails when the touch driver refuses the move.
    driver.registerCommand("move", [](const UIDriverCommand& command, UIDriverResponse& response) {
        std::optional<CGPoint> point = pointOrFail(command, response);
        const int finger = static_cast<int>(command.integer(2).value_or(0));
        if (point)
            failUnless(UITouchDriver::shared().touchMove(*point, finger), response, "the finger cannot move");
    });
    // up [finger] takes the finger from the first word, default 0, since no point precedes it.
    driver.registerCommand("up", [](const UIDriverCommand& command, UIDriverResponse& response) {
        const int finger = static_cast<int>(command.integer(0).value_or(0));
        failUnless(UITouchDriver::shared().touchUp(finger), response, "the finger is not down");
    });
    // cancel never fails; it asks the touch driver to end every touch it holds.
    driver.registerCommand("cancel", [](const UIDriverCommand&, UIDriverResponse&) {
        UITouchDriver::shared().cancelAllTouches();
    });
}

// Taps on things by their titles

void tapCommands(UIDriver& driver)
{
    // button TITLE compares the whole rest of the line with the current title and the
    // accessibility label of each visible button, front-most first, and taps only the first match.
    driver.registerCommand("button", [](const UIDriverCommand& command, UIDriverResponse& response) {
        for (const Ref<UIButton>& button : visibleViewsOfKind<UIButton>()) {
            if (button->currentTitle() == command.rest() || button->accessibilityLabel() == command.rest())
                return failUnless(UITouchDriver::shared().tapView(button), response, "the tap was refused");
        }
        response.failNotOnScreen("no button titled \"" + command.rest() + "\" is on screen");
    });
    // baritem gathers the items of every visible navigation bar and toolbar in front-to-back
    // order, then taps the first item whose matches accepts the rest of the line.
    driver.registerCommand("baritem", [](const UIDriverCommand& command, UIDriverResponse& response) {
        std::vector<Ref<UIBarButtonItem>> items;
        for (const Ref<UIView>& view : visibleViews()) {
            std::vector<Ref<UIBarButtonItem>> barItems;
            // Views that are neither kind of bar contribute an empty list, so the insert below
            // adds nothing for them.
            if (auto* bar = dynamic_cast<UINavigationBar*>(view.ptr()))
                barItems = bar->barButtonItems();
            else if (auto* toolbar = dynamic_cast<UIToolbar*>(view.ptr()))
                barItems = toolbar->items();
            items.insert(items.end(), barItems.begin(), barItems.end());
        }
        for (const Ref<UIBarButtonItem>& item : items) {
            if (item->matches(command.rest()))
                return failUnless(item->tap(), response, "the item cannot be tapped");
        }
        response.failNotOnScreen("no bar button item \"" + command.rest() + "\" is on screen");
    });
    // back taps the back button of the front-most navigation bar that has a back-button title.
    driver.registerCommand("back", [](const UIDriverCommand&, UIDriverResponse& response) {
        for (const Ref<UINavigationBar>& bar : visibleViewsOfKind<UINavigationBar>()) {
            if (bar->backButtonTitle())
                return failUnless(bar->tapBackButton(), response, "the back button cannot be tapped");
        }
        response.failNotOnScreen("no back button is on screen");
    });
    driver.registerCommand("tab", [](const UIDriverCommand& command, UIDriverResponse& response) {
        for (const Ref<UITabBar>& bar : visibleViewsOfKind<UITabBar>()) {
            const std::vector<Ref<UITabBarItem>>& items = bar->items();
            for (size_t i = 0; i < items.size(); ++i) {
                // A single integer word also selects by index, so "tab 1" taps the first item that
                // is either at index 1 or titled "1", while "tab 1 2" matches only a title "1 2".
                const bool byIndex = command.integer(0) && command.words().size() == 1 && static_cast<long long>(i) == *command.integer(0);
                if (byIndex || items[i]->title() == command.rest())
                    return failUnless(bar->tapItemAtIndex(i), response, "the tab cannot be tapped");
            }
        }
        response.failNotOnScreen("no tab \"" + command.rest() + "\" is on screen");
    });
    // segment TITLE taps the first segment, over all visible segmented controls front-most first,
    // whose title equals the whole rest of the line.
    driver.registerCommand("segment", [](const UIDriverCommand& command, UIDriverResponse& response) {
        for (const Ref<UISegmentedControl>& control : visibleViewsOfKind<UISegmentedControl>()) {
            for (size_t i = 0; i < control->numberOfSegments(); ++i) {
                if (control->titleForSegmentAtIndex(i) == command.rest())
                    return failUnless(control->tapSegment(i), response, "the segment cannot be tapped");
            }
        }
        response.failNotOnScreen("no segment \"" + command.rest() + "\" is on screen");
    });
    // outside dismisses by tapping beyond the top-most sheet or, with no sheet on top, beyond the
    // last visible popover.
    driver.registerCommand("outside", [](const UIDriverCommand&, UIDriverResponse& response) {
        // A sheet shows over everything, popovers included.
        if (RefPtr<UIActionSheet> sheet = dynamicRefCast<UIActionSheet>(UIModalView::topmostModalView()))
            return failUnless(sheet->tapOutside(), response, "the sheet has no outside to tap");
        // The last popover in the visible list gets the tap. The answer carries whether it was
        // dismissed rather than failing when it stays.
        std::vector<Ref<UIPopoverController>> popovers = UIPopoverController::visiblePopovers();
        if (popovers.empty())
            return response.failNotOnScreen("no popover is on screen");
        response.members().member("dismissed", popovers.back()->tapOutside());
    });
}

// Tables

void tableCommands(UIDriver& driver)
{
    // row SECTION ROW taps a row of the front-most table. The table is looked up only once both
    // numbers parse, so bad numbers fail at once and are not retried.
    driver.registerCommand("row", [](const UIDriverCommand& command, UIDriverResponse& response) {
        RefPtr<NSIndexPath> path = rowOf(command, response);
        RefPtr<UITableView> table = path ? frontTable(response) : nullptr;
        if (table)
            failUnless(table->tapRowAtIndexPath(path.get()), response, "the row cannot be tapped");
    });
    // rowtitle compares the whole rest of the line with the text label of each visible cell in
    // each visible table; cells without a loaded text label are skipped.
    driver.registerCommand("rowtitle", [](const UIDriverCommand& command, UIDriverResponse& response) {
        for (const Ref<UITableView>& table : visibleViewsOfKind<UITableView>()) {
            for (const Ref<UITableViewCell>& cell : table->visibleCells()) {
                RefPtr<UILabel> text = cell->loadedTextLabel();
                if (text && text->text() == command.rest())
                    return failUnless(table->tapRowAtIndexPath(table->indexPathForCell(cell.ptr()).get()), response, "the row cannot be tapped");
            }
        }
        response.failNotOnScreen("no row \"" + command.rest() + "\" is on screen");
    });
    // swipedelete SECTION ROW swipes that row of the front-most table to delete; it parses its
    // words like row.
    driver.registerCommand("swipedelete", [](const UIDriverCommand& command, UIDriverResponse& response) {
        RefPtr<NSIndexPath> path = rowOf(command, response);
        RefPtr<UITableView> table = path ? frontTable(response) : nullptr;
        if (table)
            failUnless(table->swipeToDeleteRowAtIndexPath(path.get()), response, "the row cannot be swiped to delete");
    });
    // editcontrol SECTION ROW taps the editing control of that row in the front-most table.
    driver.registerCommand("editcontrol", [](const UIDriverCommand& command, UIDriverResponse& response) {
        RefPtr<NSIndexPath> path = rowOf(command, response);
        RefPtr<UITableView> table = path ? frontTable(response) : nullptr;
        if (table)
            failUnless(table->tapEditingControlForRowAtIndexPath(path.get()), response, "the row has no editing control to tap");
    });
    // pull pulls the front-most refresh control. A control that refuses gives a plain failure,
    // which is not retried.
    driver.registerCommand("pull", [](const UIDriverCommand&, UIDriverResponse& response) {
        std::vector<Ref<UIRefreshControl>> controls = visibleViewsOfKind<UIRefreshControl>();
        if (controls.empty())
            return response.failNotOnScreen("no table on screen can be pulled to refresh");
        failUnless(controls.front()->pullToRefresh(), response, "the table is refreshing already");
    });
    // confirmdelete taps the delete button of the first visible table that shows a delete
    // confirmation.
    driver.registerCommand("confirmdelete", [](const UIDriverCommand&, UIDriverResponse& response) {
        for (const Ref<UITableView>& table : visibleViewsOfKind<UITableView>()) {
            if (table->indexPathShowingDeleteConfirmation())
                return failUnless(table->tapDeleteConfirmationButton(), response, "the delete button cannot be tapped");
        }
        response.failNotOnScreen("no delete confirmation is on screen");
    });
}

// Alerts and sheets

void modalCommands(UIDriver& driver)
{
    // A tap on a button of the top-most modal view that `fits`.
    auto tapIn = [](bool (*fits)(UIModalView&), std::string kindName) {
        // Walks the visible modal views from the end of the list and takes the first that fits as
        // the top-most. A missing button on that view fails without looking at the views below,
        // while no fitting view at all fails as not on screen and is retried.
        return [fits, kindName](const UIDriverCommand& command, UIDriverResponse& response) {
            std::vector<Ref<UIModalView>> views = UIModalView::visibleModalViews();
            for (auto view = views.rbegin(); view != views.rend(); ++view) {
                if (fits(*view))
                    return failUnless((*view)->tapButtonWithTitle(command.rest()), response, "no button \"" + command.rest() + "\" on the top one");
            }
            response.failNotOnScreen("no " + kindName + " is on screen");
        };
    };
    // modal accepts any modal view, alert only alert views, and sheet only action sheets.
    driver.registerCommand("modal", tapIn([](UIModalView&) { return true; }, "alert or sheet"));
    driver.registerCommand("alert", tapIn([](UIModalView& view) { return dynamic_cast<UIAlertView*>(&view) != nullptr; }, "alert"));
    driver.registerCommand("sheet", tapIn([](UIModalView& view) { return dynamic_cast<UIActionSheet*>(&view) != nullptr; }, "sheet"));
}

// The keyboard

RefPtr<UITextField> typingField(UIDriverResponse& response)
{
    // Typing goes to the first responder when it is a text field, or to the search field when it
    // is a search bar. Anything else is a plain failure, not retried.
    RefPtr<UIResponder> responder = UIResponder::firstResponder();
    if (RefPtr<UITextField> field = dynamicRefCast<UITextField>(responder))
        return field;
    if (RefPtr<UISearchBar> bar = dynamicRefCast<UISearchBar>(responder))
        return bar->searchField();
    response.fail("no text field is the first responder");
    return nullptr;
}

void keyboardCommands(UIDriver& driver)
{
    // type TEXT sends the whole rest of the line, inner spaces included but leading and trailing
    // ones trimmed away. It answers with whether the field changed rather than failing.
    driver.registerCommand("type", [](const UIDriverCommand& command, UIDriverResponse& response) {
        if (RefPtr<UITextField> field = typingField(response))
            response.members().member("changed", field->typeText(command.rest()));
    });
    driver.registerCommand("return", [](const UIDriverCommand&, UIDriverResponse& response) {
        if (RefPtr<UITextField> field = typingField(response))
            response.members().member("accepted", field->pressReturnKey());
    });
    driver.registerCommand("backspace", [](const UIDriverCommand&, UIDriverResponse& response) {
        if (RefPtr<UITextField> field = typingField(response))
            response.members().member("changed", field->deleteBackward());
    });
    // searchcancel works only when the typing field's direct superview is a search bar.
    driver.registerCommand("searchcancel", [](const UIDriverCommand&, UIDriverResponse& response) {
        RefPtr<UITextField> field = typingField(response);
        RefPtr<UISearchBar> bar = field ? dynamicRefCast<UISearchBar>(field->superview()) : nullptr;
        // When typingField has already failed, field is null and no second error is added.
        if (field && !bar)
            return response.fail("the first responder is no search bar");
        if (bar)
            failUnless(bar->pressCancelButton(), response, "the search bar shows no Cancel button");
    });
}

// The device and the application

void deviceCommands(UIDriver& driver)
{
    // rotate NAME reports in its answer whether the rotation happened; only an unknown name fails.
    driver.registerCommand("rotate", [](const UIDriverCommand& command, UIDriverResponse& response) {
        std::optional<UIInterfaceOrientation> orientation = orientationNamed(command.rest());
        if (!orientation)
            return response.fail("no orientation \"" + command.rest() + "\"");
        response.members().member("rotated", UIInterfaceRotation::rotateToInterfaceOrientation(*orientation));
    });
    // Builds a handler that calls one argument-less application life-cycle method; these commands
    // never fail.
    auto lifeCommand = [](void (UIApplication::*call)()) {
        return [call](const UIDriverCommand&, UIDriverResponse&) { ((*UIApplication::sharedApplication()).*call)(); };
    };
    driver.registerCommand("activate", lifeCommand(&UIApplication::becomeActive));
    driver.registerCommand("resign", lifeCommand(&UIApplication::resignActive));
    driver.registerCommand("background", lifeCommand(&UIApplication::enterBackground));
    driver.registerCommand("foreground", lifeCommand(&UIApplication::enterForeground));
    // wait MS runs the main run loop through VirtualClock::now plus the given time, so "wait 250"
    // runs it through now plus 0.25 seconds. Negative or unparsable times fail.
    driver.registerCommand("wait", [](const UIDriverCommand& command, UIDriverResponse& response) {
        std::optional<double> milliseconds = command.number(0);
        if (!milliseconds || *milliseconds < 0)
            return response.fail("give the time in milliseconds");
        // Everything due within the time runs before the answer, however
        // little of it the machine gave the process.
        NSRunLoop::mainRunLoop()->runThroughDate(VirtualClock::now() + *milliseconds / 1000);
    });
    // dump writes the whole screen description as the value of the answer's dump member.
    driver.registerCommand("dump", [](const UIDriverCommand&, UIDriverResponse& response) {
        response.members().key("dump");
        UIDriver::shared().writeDump(response.members());
    });
    // quit terminates the application with the status in the first word, or 0 when it is missing
    // or not an integer.
    driver.registerCommand("quit", [](const UIDriverCommand& command, UIDriverResponse&) {
        UIApplication::sharedApplication()->terminate(static_cast<int>(command.integer(0).value_or(0)));
    });
}

} // namespace

// Commands and answers

UIDriverCommand::UIDriverCommand(const std::string& line)
{
    // Splits the trimmed line at its first space or tab. The name is what comes before; rest is
    // everything after, trimmed but with inner spacing kept; words is rest split on whitespace.
    // For example, "  tap  10 20 " gives name "tap", rest "10 20", and the words "10" and "20".
    const std::string text = trimmed(line);
    const size_t end = text.find_first_of(" \t");
    m_name = text.substr(0, end);
    m_rest = end == std::string::npos ? std::string() : trimmed(text.substr(end));
    std::istringstream words(m_rest);
    for (std::string word; words >> word;)
        m_words.push_back(word);
}

// Accepts a word only if strtod consumes all of it, sets no error and gives a finite value, so
// "1e400", "12px", "nan" and "inf" all give nothing.
std::optional<double> UIDriverCommand::number(size_t index) const
{
    if (index >= m_words.size())
        return std::nullopt;
    const std::string& word = m_words[index];
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end || errno || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Parses in base 10 only, and the whole word must be consumed. "3.5", "0x10" and values outside
// the long long range give nothing.
std::optional<long long> UIDriverCommand::integer(size_t index) const
{
    if (index >= m_words.size())
        return std::nullopt;
    const std::string& word = m_words[index];
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (end == word.c_str() || *end || errno)
        return std::nullopt;
    return value;
}

// On failure the answer holds only ok false, the command and the error, and any members the
// handler added are dropped. On success the members' text is spliced after a comma and before the
// closing brace added by hand, so it must hold bare members, not an object.
std::string UIDriverResponse::line() const
{
    JSONWriter writer;
    writer.beginObject();
    if (m_error) {
        writer.member("ok", false).member("command", m_command).member("error", *m_error);
        writer.endObject();
        return writer.text();
    }
    writer.member("ok", true).member("command", m_command);
    std::string text = writer.text();
    if (!m_members.text().empty())
        text += "," + m_members.text();
    return text + "}";
}

// The driver

UIDriver& UIDriver::shared()
{
    static UIDriver* driver = new UIDriver; // lives as long as the process
    return *driver;
}

// Every built-in command is in the table from construction, so a later registerCommand with the
// same name replaces it.
UIDriver::UIDriver()
{
    registerBuiltInCommands();
}

void UIDriver::registerBuiltInCommands()
{
    touchCommands(*this);
    tapCommands(*this);
    tableCommands(*this);
    modalCommands(*this);
    keyboardCommands(*this);
    deviceCommands(*this);
}

// Registering an existing name replaces its handler.
void UIDriver::registerCommand(const std::string& name, CommandHandler handler)
{
    m_commands[name] = std::move(handler);
}

// A section with an existing name is removed and added again at the end, so the dump writes
// sections in the order of their latest registration.
void UIDriver::registerDumpSection(const std::string& name, DumpSection section)
{
    std::erase_if(m_sections, [&](const auto& entry) { return entry.first == name; });
    m_sections.emplace_back(name, std::move(section));
}

// Describers accumulate in order and are never removed; all of them are passed to each view
// description.
void UIDriver::registerViewDescriber(ViewDescriber describer)
{
    m_describers.push_back(std::move(describer));
}

// The trimmed line becomes the answer's command field, whatever the handler does. An empty or
// unknown name fails at once without running anything.
std::string UIDriver::execute(const std::string& line)
{
    UIDriverCommand command(line);
    UIDriverResponse response(trimmed(line));
    auto handler = m_commands.find(command.name());
    if (command.name().empty()) {
        response.fail("no command");
    } else if (handler == m_commands.end()) {
        response.fail("no command \"" + command.name() + "\"");
    } else {
        // Copying keeps the same handler for every retry, even if the name is registered again
        // while the run loop runs.
        const CommandHandler run = handler->second;
        run(command, response);
        // What it acts on may be on its way: it looks again as the run loop
        // goes on.
        if (response.notOnScreen()) {
            runMainLoopUntil([&] {
                // Each retry starts from a fresh response, so members or errors of an earlier try
                // do not leak into the answer. The last try's response is the one answered, so
                // when patience runs out the answer is still a not-on-screen failure.
                response = UIDriverResponse(trimmed(line));
                run(command, response);
                return !response.notOnScreen();
            });
        }
    }
    return response.line();
}

bool UIDriver::runMainLoopUntil(const std::function<bool()>& done)
{
    // The condition is checked once before any run-loop turn, so one that already holds costs
    // nothing.
    if (done())
        return true;
    // Under a virtual clock time moves only when a test advances it.
    if (VirtualClock::isInstalled())
        return false;
    Ref<NSRunLoop> runLoop = NSRunLoop::mainRunLoop();
    // The limit is measured on the real clock, so even on a loaded machine the wait ends ten
    // seconds after it began.
    const NSTimeInterval limit = VirtualClock::realNow() + onScreenPatience;
    while (VirtualClock::realNow() < limit) {
        // Each turn runs until the next look or the limit, whichever comes first; with 0.02
        // seconds left, the turn lasts only 0.02 seconds.
        const NSTimeInterval lookAgain = std::min(limit, VirtualClock::realNow() + lookInterval);
        // With nothing attached the loop returns at once; only another
        // thread's perform can come then, and it is looked for in a moment.
        if (!runLoop->runMode(NSDefaultRunLoopMode, lookAgain) && VirtualClock::realNow() < lookAgain)
            std::this_thread::sleep_for(std::chrono::duration<double>(lookAgain - VirtualClock::realNow()));
        // The condition is checked after every turn, whatever the turn ran.
        if (done())
            return true;
    }
    // False means the limit passed without the condition ever holding.
    return false;
}

void UIDriver::describeView(UIView& view, JSONWriter& writer)
{
    UIScreenDump::writeView(writer, view, m_describers);
}

void UIDriver::writeDump(JSONWriter& writer)
{
    // The key window is laid out first, so frames and visibility in the dump reflect the latest
    // changes.
    Ref<UIApplication> application = UIApplication::sharedApplication();
    RefPtr<UIWindow> keyWindow = UIWindow::keyWindow();
    if (keyWindow)
        keyWindow->layoutIfNeeded();
    writer.beginObject();
    writer.member("device", UIScreen::mainScreen().deviceName());
    writer.member("scale", UIScreen::mainScreen().scale());
    // The orientation is written as its numeric enumeration value, not a name.
    writer.member("orientation", static_cast<int64_t>(application->statusBarOrientation()));
    writer.key("screen");
    UIScreenDump::writeRect(writer, UIScreen::mainScreen().bounds());
    // The application state indexes this table directly, so its order must follow the state
    // enumeration's values.
    const char* states[] = { "active", "inactive", "background" };
    writer.key("application").beginObject()
        .member("state", states[application->applicationState()])
        .member("networkActivityIndicatorVisible", application->networkActivityIndicatorVisible())
        .member("idleTimerDisabled", application->idleTimerDisabled())
        .member("backgroundTasks", static_cast<uint64_t>(application->runningBackgroundTasks().size()))
        .endObject();
    // The keyboard's frame is written only while the keyboard is visible.
    writer.key("keyboard").beginObject().member("visible", UIKeyboard::isVisible());
    if (UIKeyboard::isVisible()) {
        writer.key("frame");
        UIScreenDump::writeRect(writer, UIKeyboard::frame());
    }
    writer.endObject();
    RefPtr<UIResponder> firstResponder = UIResponder::firstResponder();
    // With no first responder, this member is an empty string.
    writer.member("firstResponder", firstResponder ? firstResponder->className() : std::string());
    writer.key("window");
    if (keyWindow)
        describeView(*keyWindow, writer);
    else
        writer.null();
    writer.key("controllers");
    // The controller tree starts at the key window's root controller and is null when there is no
    // window or no root.
    if (RefPtr<UIViewController> root = keyWindow ? keyWindow->rootViewController() : nullptr)
        UIScreenDump::writeController(writer, *root);
    else
        writer.null();
    writer.key("modalViews");
    UIScreenDump::writeModalViews(writer);
    writer.key("popovers");
    UIScreenDump::writePopovers(writer);
    // Registered sections follow the fixed members in registration order; each must write exactly
    // one JSON value after its key.
    for (const auto& section : m_sections) {
        writer.key(section.first);
        section.second(writer);
    }
    writer.endObject();
}

// Channels

std::string UIDriver::socketDevicePath(const std::string& name)
{
    // This is the path as named in log messages; the socket itself is created inside the folder
    // that DeviceRoot resolves for the same location.
    return "/tmp/qvdriver/" + name + ".sock";
}

// A second call returns true without adding a channel. Answers go to the descriptor saved by
// keepStandardOutputForAnswers if that ran first, and otherwise to standard output itself.
bool UIDriver::startOnStandardInput()
{
    if (m_channels.count(STDIN_FILENO))
        return true;
    Ref<RunLoopSource> source = RunLoopSource::create(STDIN_FILENO, [this] { channelReadable(STDIN_FILENO); });
    const int answerFd = m_answerFd >= 0 ? m_answerFd : STDOUT_FILENO;
    // ownsFds is false, so closing this channel never closes standard input or output.
    // channelReadable also reads that flag to recognise this as the standard-input channel.
    m_channels.emplace(STDIN_FILENO, Channel { source, STDIN_FILENO, answerFd, {}, false, false, {} });
    NSRunLoop::mainRunLoop()->addSource(source, NSRunLoopCommonModes);
    return true;
}

bool UIDriver::startOnSocket(const std::string& name)
{
    // Only one listening socket exists per process; once listening, later calls return true
    // whatever name they pass.
    if (m_listenFd >= 0)
        return true;
    const std::string devicePath = socketDevicePath(name);
    std::optional<std::filesystem::path> folder = DeviceRoot::resolve("/tmp/qvdriver");
    if (!folder) {
        logLine("UIDriver: no device root for the driver's socket");
        return false;
    }
    std::error_code error;
    // A failure to create the folder is ignored here, because bind then fails and logs it.
    std::filesystem::create_directories(*folder, error);
    const std::string path = (*folder / (name + ".sock")).string();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, hence the >= test; where sun_path holds 108
    // bytes, paths of at most 107 bytes fit.
    if (path.size() >= sizeof address.sun_path) {
        logLine("UIDriver: the socket's path is too long: " + path);
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        logLine("UIDriver: no socket: " + std::string(std::strerror(errno)));
        return false;
    }
    ::unlink(path.c_str());
    // The file at the path was unlinked just before, so a leftover from a run that ended without
    // stop does not block binding the name again. At most 8 connections wait to be accepted.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        logLine("UIDriver: cannot listen at " + devicePath + ": " + std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_socketPath = path;
    // Each incoming connection wakes the listener source on the main run loop in every common
    // mode.
    m_listener = RunLoopSource::create(fd, [this] { acceptConnection(); });
    NSRunLoop::mainRunLoop()->addSource(*m_listener, NSRunLoopCommonModes);
    return true;
}

// Without QV_DRIVER only standard input is driven. Otherwise the value is a comma-separated list:
// "stdin, socket" turns on both, "none" or an empty value turns on neither, and unknown names are
// logged and skipped.
UIDriverChannels UIDriver::channelsFromEnvironment()
{
    const char* value = std::getenv("QV_DRIVER");
    if (!value)
        return { true, false };
    UIDriverChannels channels;
    std::istringstream names(value);
    for (std::string name; std::getline(names, name, ',');) {
        name = trimmed(name);
        if (name == "stdin")
            channels.standardInput = true;
        else if (name == "socket")
            channels.socket = true;
        else if (!name.empty() && name != "none")
            logLine("UIDriver: QV_DRIVER names no channel \"" + name + "\" (stdin, socket or none)");
    }
    return channels;
}

// Keeps a private duplicate of the original standard output for answers, numbered above the three
// standard descriptors. Descriptor 1 is then pointed at standard error, so anything else the
// program prints goes to the log instead of mixing into answers. Buffered output is flushed first
// so it still reaches the original destination.
void UIDriver::keepStandardOutputForAnswers()
{
    // It runs once; later calls keep the first duplicate.
    if (m_answerFd >= 0)
        return;
    std::fflush(stdout);
    const int answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (answerFd < 0)
        return;
    // If the redirection fails, the duplicate is closed and answers keep going to standard output.
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(answerFd);
        return;
    }
    // Whole lines, so that what others print does not wait in a buffer
    // while the log goes on.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    m_answerFd = answerFd;
}

void UIDriver::start(UIDriverChannels channels, const std::string& programName)
{
    // Only the last path component names the socket and the greeting; "bin/viewer" becomes
    // "viewer".
    const std::string program = std::filesystem::path(programName).filename().string();
    if (channels.standardInput) {
        startOnStandardInput();
        // The greeting with the command list goes to the log, and only when standard input is a
        // terminal, so piped input never sees it.
        if (::isatty(STDIN_FILENO)) {
            std::string names;
            for (const std::string& name : commandNames())
                names += (names.empty() ? "" : ", ") + name;
            logLine(program + ": type commands, one a line; each is answered with a line of JSON. quit (or the end of the input) ends. Commands: " + names);
        }
    }
    if (channels.socket) {
        // QV_DRIVER_NAME, when set and not empty, names the socket instead of the program.
        const char* name = std::getenv("QV_DRIVER_NAME");
        startOnSocket(name && *name ? name : program);
    }
}

void UIDriver::startFromEnvironment(const std::string& programName)
{
    start(channelsFromEnvironment(), programName);
}

std::vector<std::string> UIDriver::commandNames() const
{
    std::vector<std::string> names;
    for (const auto& entry : m_commands)
        names.push_back(entry.first);
    return names;
}

// A failed accept is dropped quietly, and the listener stays attached for the next connection.
// Each accepted socket becomes a channel that reads and answers on the same descriptor and owns
// it.
void UIDriver::acceptConnection()
{
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    Ref<RunLoopSource> source = RunLoopSource::create(fd, [this, fd] { channelReadable(fd); });
    m_channels.emplace(fd, Channel { source, fd, fd, {}, true, false, {} });
    NSRunLoop::mainRunLoop()->addSource(source, NSRunLoopCommonModes);
}

// Each wake-up reads one chunk of up to 4096 bytes and answers every complete line gathered so
// far.
void UIDriver::channelReadable(int inputFd)
{
    auto found = m_channels.find(inputFd);
    if (found == m_channels.end())
        return;
    char buffer[4096];
    const ssize_t count = ::read(inputFd, buffer, sizeof buffer);
    // An interruption or no data yet is not an ending; the source stays attached and reads on its
    // next wake-up.
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // End of input or a read error closes the channel. ownsFds is read first because closing
        // erases the entry.
        const bool standardInput = !found->second.ownsFds;
        closeChannel(inputFd);
        // The one who drives the program through its standard input is done.
        if (standardInput)
            UIApplication::sharedApplication()->terminate(0);
        return;
    }
    found->second.buffer.append(buffer, static_cast<size_t>(count));
    // A command may run the run loop (wait); the channel is not read
    // meanwhile, so its answers keep the order of its commands.
    Ref<RunLoopSource> source = found->second.source;
    NSRunLoop::mainRunLoop()->removeSource(source, NSRunLoopCommonModes);
    answerCompleteLines(inputFd);
    // Answering may have closed this channel after a failed write, so the source is attached again
    // only if the channel still exists.
    if (m_channels.count(inputFd))
        NSRunLoop::mainRunLoop()->addSource(source, NSRunLoopCommonModes);
}

void UIDriver::answerCompleteLines(int inputFd)
{
    size_t newline;
    // The channel is looked up by descriptor before every line instead of being held across
    // execute, and the loop stops once it is gone.
    while ((newline = m_channels.count(inputFd) ? m_channels.at(inputFd).buffer.find('\n') : std::string::npos) != std::string::npos) {
        Channel& channel = m_channels.at(inputFd);
        const std::string line = channel.buffer.substr(0, newline);
        channel.buffer.erase(0, newline + 1);
        const int outputFd = channel.outputFd;
        // After an overlong stretch, the next completed line is that command's tail, so it gets
        // the overlong failure instead of being run, and exchange clears the flag in the same
        // step. For example, 70 000 bytes without a newline are discarded, and when the newline
        // comes that command gets one failure answer.
        const std::string answer = (std::exchange(channel.overlong, false) ? overlongLineAnswer(channel.overlongStart) : execute(line)) + "\n";
        // A failed write closes the channel and drops whatever remains in its buffer.
        if (!writeAll(outputFd, answer)) {
            closeChannel(inputFd);
            return;
        }
    }
    // A peer that never ends its line must not fill the memory.
    auto found = m_channels.find(inputFd);
    // This is checked only after complete lines are gone, so the remainder is one unfinished line.
    // Its first 64 bytes are kept only at that line's first overflow.
    if (found != m_channels.end() && found->second.buffer.size() > maxCommandLength) {
        Channel& channel = found->second;
        if (!channel.overlong)
            channel.overlongStart = trimmed(channel.buffer.substr(0, overlongNameLength));
        channel.buffer.clear();
        channel.overlong = true;
    }
}

void UIDriver::closeChannel(int inputFd)
{
    auto found = m_channels.find(inputFd);
    if (found == m_channels.end())
        return;
    // Moving the entry out before erasing keeps the source alive, so it can be removed and
    // invalidated once the map no longer holds it.
    Channel channel = std::move(found->second);
    m_channels.erase(found);
    NSRunLoop::mainRunLoop()->removeSource(channel.source, NSRunLoopCommonModes);
    channel.source->invalidate();
    // Standard input and the saved answer descriptor are never closed here. A socket channel's
    // single descriptor serves both ways, so closing it ends both.
    if (channel.ownsFds)
        ::close(inputFd);
}

// Closes every channel, then the listener, and removes the socket file so a later run can bind the
// same name. A second call finds nothing left to close.
void UIDriver::stop()
{
    while (!m_channels.empty())
        closeChannel(m_channels.begin()->first);
    if (m_listener) {
        NSRunLoop::mainRunLoop()->removeSource(*m_listener, NSRunLoopCommonModes);
        m_listener->invalidate();
        m_listener = nullptr;
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
        m_listenFd = -1;
    }
}

} // namespace qv
