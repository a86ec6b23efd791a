/*
 * Runs the Quilt Vane application under the UI driver. It builds a window whose tab controller
 * holds the editor, saved and uploaded layout lists, registers the driver commands and dump
 * sections, and then hands control to DrivenApplicationMain. The editor-facing commands and the
 * "editor" dump section reach the editor through runningLayoutMaker, which goes from the shared
 * AppDelegate to its window's root tab controller. That path yields the first tab only once its
 * view is loaded, so before then commands fail and the section writes null. The write helpers emit
 * keyed members into an object their caller has already opened, so the order of calls fixes the
 * key order in a dump.
 */
#include "QuiltVaneHost.h"

#include "LibraryDump.h"

#include "editor/AppDelegate.h"
#include "editor/QVLayoutMaker.h"
#include "editor/QVRootViewController.h"
#include "editor/QVTutorialView.h"
#include "http/UI/QNUIKitServices.h"
#include "library/QVSavedLayouts.h"
#include "library/QVUploadedLayouts.h"
#include "model/QVLayoutKeys.h"
#include "platform/Driver/DrivenApplicationMain.h"
#include "platform/Driver/UIDriver.h"
#include "platform/Driver/UIScreenDump.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UIApplication.h"
#include "platform/UIKit/UIKeyboard.h"
#include "platform/UIKit/UIScreen.h"
#include "platform/UIKit/UITabBarItem.h"
#include "platform/UIKit/UITouchDriver.h"

namespace qv {

namespace {

// Each step can come up empty: no shared delegate, no window, or a root controller that is not a
// QVRootViewController. Any of these yields null.
RefPtr<QVRootViewController> rootController()
{
    RefPtr<AppDelegate> delegate = AppDelegate::shared();
    RefPtr<UIWindow> window = delegate ? delegate->window() : nullptr;
    return window ? dynamicRefCast<QVRootViewController>(window->rootViewController()) : nullptr;
}

// The four numbers go in a fixed order of x, y, width and height. A frame at (16, 8) of 288 by 436
// becomes [16, 8, 288, 436].
void writeRect(JSONWriter& writer, std::string_view name, CGRect rect)
{
    writer.key(name).beginArray().value(rect.origin.x).value(rect.origin.y).value(rect.size.width).value(rect.size.height).endArray();
}

void writeGrid(JSONWriter& writer, QVLayoutMaker& editor)
{
    // toRef assumes a grid view exists; writeEditorState checks for one before calling here.
    Ref<QVGridView> grid = editor.gridView().toRef();
    // Columns and rows are read from the current settings' grid size, not from the grid view:
    // width gives the columns and height the rows.
    const CGSize size = QVSettings::currentSettings()->gridSize();
    writer.key("grid").beginObject();
    writer.member("shown", grid->shown());
    writeRect(writer, "viewFrame", grid->frame());
    writeRect(writer, "frame", grid->gridBG()->frame());
    writer.member("columns", size.width).member("rows", size.height);
    writer.member("slots", static_cast<uint64_t>(grid->gridIconPositions().size()));
    writer.member("snapToGrid", QVSettings::currentSettings()->snapToGrid());
    RefPtr<QVGridLineChangeView> panel = grid->gridLineChangeView();
    const bool panelShowing = panel && panel->isShowing();
    writer.member("sizePanelShowing", panelShowing);
    // The sizePanel object is written only while the panel shows, so a reader must treat the key
    // as optional.
    if (panelShowing) {
        // What the panel reads: its labels and its steppers' values.
        writer.key("sizePanel").beginObject();
        // Columns come from the vertical stepper and rows from the horizontal one. A missing label
        // writes an empty string and a missing stepper writes 0.
        writer.member("columns", panel->vertStepperLabel() ? panel->vertStepperLabel()->text() : std::string());
        writer.member("rows", panel->horStepperLabel() ? panel->horStepperLabel()->text() : std::string());
        writer.member("columnsStepper", panel->vertStepper() ? panel->vertStepper()->value() : 0);
        writer.member("rowsStepper", panel->horStepper() ? panel->horStepper()->value() : 0);
        writer.endObject();
    }
    writer.endObject();
}

// The tutorial cards up in the editor, back to front, by their titles.
void writeTutorialCards(JSONWriter& writer, QVLayoutMaker& editor)
{
    writer.key("tutorialCards").beginArray();
    // Subviews come back to front, so the array lists the cards in that order; views that are not
    // cards are skipped.
    for (const Ref<UIView>& view : editor.view()->subviews()) {
        if (RefPtr<QVTutorialView> card = dynamicRefCast<QVTutorialView>(view))
            writer.value(card->title());
    }
    writer.endArray();
}

// The tutorial card in front, the last to come up; null when none is up.
RefPtr<QVTutorialView> frontTutorialCard(QVLayoutMaker& editor)
{
    // The walk runs from the end of the subview list, so the first card found is the frontmost
    // one.
    const std::vector<Ref<UIView>> views = editor.view()->subviews();
    for (auto view = views.rbegin(); view != views.rend(); ++view) {
        if (RefPtr<QVTutorialView> card = dynamicRefCast<QVTutorialView>(*view))
            return card;
    }
    return nullptr;
}

void dismissCardCommand(const UIDriverCommand&, UIDriverResponse& response)
{
    RefPtr<QVLayoutMaker> editor = runningLayoutMaker();
    RefPtr<QVTutorialView> card = editor ? frontTutorialCard(*editor) : nullptr;
    if (!card)
        return response.failNotOnScreen("no tutorial card is up");
    // The tap goes through the touch driver, so the card receives it as it would a user's tap.
    if (!UITouchDriver::shared().tapView(*card))
        return response.fail("the tap was refused");
    // The card fades before it goes, and covers the editor until then; its
    // going shows the chain's next card, if there is one.
    if (!UIDriver::runMainLoopUntil([&] { return !card->superview(); }))
        return response.fail("the card \"" + card->title() + "\" is still up");
    // The card is still held here after it leaves the view tree, so its title can be reported.
    response.members().member("dismissed", card->title());
}

void writeIcons(JSONWriter& writer, QVLayoutMaker& editor)
{
    // This needs an icon manager, which writeEditorState checks for in the same way as the grid
    // view.
    Ref<QVIconManager> manager = editor.iconManager().toRef();
    writer.key("icons").beginArray();
    for (const Ref<QVIcon>& icon : manager->icons()) {
        writer.beginObject();
        writer.member("number", icon->tag());
        writeRect(writer, "frame", icon->frame());
        writer.member("lockedIndex", icon->lockedIndex());
        writer.member("selected", icon->selected());
        RefPtr<QVIconPositionPopController> panel = icon->iconPositionController();
        writer.member("positionPanelShowing", panel && panel->isShowing());
        writer.endObject();
    }
    writer.endArray();
    // Only the sizes of the two orientation caches are written, not their contents.
    writer.member("portraitCache", static_cast<uint64_t>(manager->portraitIconCache().size()));
    writer.member("landscapeCache", static_cast<uint64_t>(manager->landscapeIconCache().size()));
}

void writeButtons(JSONWriter& writer, QVLayoutMaker& editor)
{
    writer.key("buttons").beginObject();
    // A button the editor lacks is skipped, so the buttons object has keys only for the buttons
    // that exist.
    const std::pair<const char*, RefPtr<UIButton>> buttons[] = {
        { "Options", editor.optionButton() }, { "Done", editor.doneSelectingButton() }, { "+", editor.addIconButton() },
        { "Save", editor.saveButton() }, { "Grid", editor.gridButton() }, { "Image", editor.imageButton() },
    };
    for (const auto& [name, button] : buttons) {
        if (!button)
            continue;
        writer.key(name).beginObject();
        writeRect(writer, "frame", button->frame());
        writer.member("alpha", button->alpha());
        writer.endObject();
    }
    writer.endObject();
}

void writeLayoutCommand(const UIDriverCommand& command, UIDriverResponse& response)
{
    RefPtr<QVLayoutMaker> editor = runningLayoutMaker();
    // With no editor, the reply is that it is not loaded; an editor with no name given gets the
    // usage line instead.
    if (!editor || command.words().empty()) {
        response.fail(editor ? "usage: writelayout NAME [both|portrait|landscape]" : "the editor is not loaded");
        return;
    }
    // The optional second word picks the halves and defaults to "both"; any further words are
    // ignored.
    const std::string halves = command.words().size() > 1 ? command.words()[1] : "both";
    if (halves != "both" && halves != "portrait" && halves != "landscape") {
        response.fail("halves must be both, portrait or landscape");
        return;
    }
    // The first flag is false only for "landscape" and the second only for "portrait". For
    // example, "portrait" asks for (true, false), and a null result means the editor lacks the
    // asked half.
    RefPtr<NSDictionary> layout = editor->generateLayout(halves != "landscape", halves != "portrait");
    if (!layout) {
        response.fail("the editor has no such half");
        return;
    }
    // The first word is the file name. On success the reply's path is built from the settings'
    // user layout path, as userLayoutPath/NAME.plist.
    if (!editor->writeLayout(*layout, command.words()[0]))
        response.fail("the layout could not be written");
    else
        response.members().member("path", stringWithFormat("%@/%@.plist", QVSettings::currentSettings()->userLayoutPath(), command.words()[0]));
}

void openLayoutCommand(const UIDriverCommand& command, UIDriverResponse& response)
{
    RefPtr<AppDelegate> delegate = AppDelegate::shared();
    RefPtr<QVRootViewController> tabs = rootController();
    // Unlike writelayout, the name here is the whole rest of the command, so it may contain
    // spaces.
    if (!delegate || !tabs || command.rest().empty()) {
        response.fail("usage: openlayout NAME");
        return;
    }
    RefPtr<NSDictionary> layout = NSDictionary::dictionaryWithContentsOfFile(
        stringWithFormat("%@/%@.plist", QVSettings::currentSettings()->userLayoutPath(), command.rest()));
    if (!layout) {
        response.fail("no readable layout of that name");
        return;
    }
    // The delegate's layout flag and data are set before any tab change. If the first tab is
    // already selected, selecting it again is skipped, and viewWillAppear is called directly on
    // the loaded editor instead.
    delegate->setViewLayout(true);
    delegate->setViewLayoutData(layout);
    if (tabs->selectedIndex() != 0)
        tabs->setSelectedIndex(0);
    else if (RefPtr<QVLayoutMaker> editor = runningLayoutMaker())
        editor->viewWillAppear(true);
}

void lookCommand(const UIDriverCommand&, UIDriverResponse& response)
{
    // What the user sees, without the dump's view tree and controllers,
    // which a full grid makes large: the tab, the keyboard, the alerts,
    // sheets and popovers, the editor and the library.
    JSONWriter& writer = response.members();
    writer.key("look").beginObject();
    RefPtr<QVRootViewController> tabs = rootController();
    // The tab is -1 when there is no tab controller.
    writer.member("tab", tabs ? static_cast<int64_t>(tabs->selectedIndex()) : -1);
    writer.key("keyboard").beginObject().member("visible", UIKeyboard::isVisible()).endObject();
    RefPtr<UIResponder> firstResponder = UIResponder::firstResponder();
    // This is an empty string when nothing holds first responder.
    writer.member("firstResponder", firstResponder ? firstResponder->className() : std::string());
    writer.key("modalViews");
    UIScreenDump::writeModalViews(writer);
    writer.key("popovers");
    UIScreenDump::writePopovers(writer);
    writer.key("editor");
    // The editor section is null until the editor's view is loaded, the same as in a full dump.
    writeEditorState(writer);
    writer.key("library");
    writeLibraryState(writer);
    writer.endObject();
}

} // namespace

RefPtr<QVLayoutMaker> runningLayoutMaker()
{
    RefPtr<QVRootViewController> tabs = rootController();
    // The first tab must be the editor. A missing tab list, a first tab of another type, or an
    // unloaded view each give null, so callers only ever touch an editor whose view exists.
    if (!tabs || tabs->viewControllers().empty())
        return nullptr;
    RefPtr<QVLayoutMaker> editor = dynamicRefCast<QVLayoutMaker>(tabs->viewControllers()[0]);
    return editor && editor->isViewLoaded() ? editor : nullptr;
}

void loadQuiltVaneMainInterface(UIApplication&, UIApplicationDelegate& delegate)
{
    // Any delegate other than an AppDelegate leaves the application with no window at all.
    AppDelegate* appDelegate = dynamic_cast<AppDelegate*>(&delegate);
    if (!appDelegate)
        return;
    // The window covers the main screen's bounds.
    Ref<UIWindow> window = makeRef<UIWindow>(UIScreen::mainScreen().bounds());
    Ref<QVRootViewController> tabs = makeRef<QVRootViewController>();
    Ref<QVLayoutMaker> editor = makeRef<QVLayoutMaker>();
    editor->setTitle("Editor");
    Ref<QVSavedLayouts> saved = makeRef<QVSavedLayouts>();
    saved->setTitle("Saved");
    Ref<QVUploadedLayouts> uploaded = makeRef<QVUploadedLayouts>();
    uploaded->setTitle("Uploaded");
    // The editor must stay at index 0, because runningLayoutMaker and openlayout look for it
    // there.
    tabs->setViewControllers({ editor, saved, uploaded });
    tabs->setSelectedIndex(0);
    window->setRootViewController(tabs);
    // The window is handed to the delegate before makeKeyAndVisible, which lets rootController
    // find it through AppDelegate::shared().
    appDelegate->setWindow(window);
    window->makeKeyAndVisible();
}

void registerQuiltVaneCommands()
{
    UIDriver& driver = UIDriver::shared();
    // These are the command words the driver matches. The two dump sections reuse the same writers
    // that look calls.
    driver.registerCommand("writelayout", writeLayoutCommand);
    driver.registerCommand("openlayout", openLayoutCommand);
    driver.registerCommand("look", lookCommand);
    driver.registerCommand("dismisscard", dismissCardCommand);
    driver.registerDumpSection("editor", writeEditorState);
    driver.registerDumpSection("library", writeLibraryState);
}

void writeEditorState(JSONWriter& writer)
{
    RefPtr<QVLayoutMaker> editor = runningLayoutMaker();
    // The grid and icon writers dereference both of these, so either one missing makes the whole
    // section null.
    if (!editor || !editor->gridView() || !editor->iconManager()) {
        writer.null();
        return;
    }
    writer.beginObject();
    writer.member("orientation", editor->interfaceOrientation());
    writeRect(writer, "viewFrame", editor->view()->frame());
    writer.member("selecting", editor->selectingIcons());
    writer.member("buttonsHidden", editor->buttonsHidden());
    writer.member("ignoreIconTouches", editor->ignoreIconTouches());
    writer.member("folderMode", editor->folderModeEnabled());
    writer.member("folderModeRequested", editor->folderModeRequestPending());
    if (RefPtr<UIView> folder = editor->folderBG()) {
        writeRect(writer, "folderFrame", folder->frame());
        writer.member("folderAlpha", folder->alpha());
    }
    writeRect(writer, "defaultIconFrame", editor->defaultIconFrame());
    // The maximum icon point is written as an [x, y] pair.
    writer.key("maxIconPoint").beginArray().value(editor->maxIconPoint().x).value(editor->maxIconPoint().y).endArray();
    writeGrid(writer, *editor);
    writeIcons(writer, *editor);
    writeButtons(writer, *editor);
    writeTutorialCards(writer, *editor);
    writer.endObject();
}

int QuiltVaneMain(int argc, char** argv)
{
    // The HTTP library asks the application for the device's names (the
    // User-Agent says "iPad" on an iPad), its activity indicator and
    // background time.
    QNUIKitServices::install();
    // Commands are registered before DrivenApplicationMain starts, so they exist by the time the
    // driver takes its first command.
    registerQuiltVaneCommands();
    // The delegate is made through a factory that DrivenApplicationMain is given, rather than
    // created here.
    auto makeDelegate = [] { return Ref<UIApplicationDelegate>(makeRef<AppDelegate>()); };
    return DrivenApplicationMain(argc, argv, makeDelegate, loadQuiltVaneMainInterface);
}

} // namespace qv
