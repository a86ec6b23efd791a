/*
 * Lists every layout file of the default layouts folder, then of the user layouts folder, as table
 * rows, and acts on them through an options sheet, a swipe delete and a rename dialog. The list is
 * read again each time the view appears. For that reason, the sheet and the dialog remember the
 * layout and a QVChosenLayoutFile taken when they opened, and they find the row again by the
 * layout's file rather than by an old row number. Delete, rename and upload ask that
 * QVChosenLayoutFile for a refusal before touching the file, and delete and rename also update
 * QVAppliedLayoutReferences. Apply presents a modal QVApplyLayout; View / Modify hands the
 * layout's data to the app delegate and switches to the first tab.
 */
#include "QVSavedLayouts.h"

#include "LibraryScreenSize.h"
#include "LayoutServerProtocol.h"
#include "QVApplyLayout.h"

#include "model/ListedLayoutFiles.h"
#include "model/QVAppliedLayoutReferences.h"
#include "model/QVApplicationLayoutFile.h"
#include "platform/Foundation/DispatchQueue.h"
#include "platform/Foundation/PathUtilities.h"
#include "platform/Foundation/PerformSelector.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/Foundation/ValueConversions.h"
#include "platform/UIKit/UIColor.h"
#include "platform/UIKit/UIDevice.h"
#include "platform/UIKit/UIFont.h"
#include "platform/UIKit/UITabBarController.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

// The click handlers tell entries apart by comparing these exact strings, so each title must stay
// distinct from the others shown on the same sheet or dialog.
constexpr const char* deleteTitle = "Delete";
constexpr const char* viewModifyTitle = "View / Modify";
constexpr const char* uploadTitle = "Upload";
constexpr const char* renameTitle = "Rename";
constexpr const char* applyLayoutTitle = "Apply Layout";
constexpr const char* cancelTitle = "Cancel";
// The edit button's title is also its state: editButtonClicked toggles on whether it reads Edit or
// Done.
constexpr const char* editTitle = "Edit";
constexpr const char* doneTitle = "Done";
constexpr const char* renameErrorTitle = "Error renaming layout";
constexpr const char* deleteErrorTitle = "Error deleting layout";

// An action whose layout is gone, as the alert that withdraws it names it.
struct GoneLayoutAlert {
    const char* title;
    // The word for what cannot be done, passed both to listedLayoutStillThere and to
    // QVChosenLayoutFile::refusal.
    const char* undone;
};
// renamingGone.undone is also used for the refusal check on the sheet's file, so both kinds of
// rename failure use the same word.
constexpr GoneLayoutAlert openingGone { "Error opening layout", "opened" };
constexpr GoneLayoutAlert applyingGone { "Error applying layout", "applied" };
constexpr GoneLayoutAlert renamingGone { "Error renaming layout", "renamed" };

// Example: "Home.plist" and "myplist" pass, while "Home.PLIST" and "plist.bak" do not. Names
// shorter than five characters fail the size test before compare, so the offset never goes below
// zero.
bool endsWithPlist(const std::string& name)
{
    // Compared as the listing's predicate does: case-sensitive, no dot.
    constexpr std::string_view suffix = "plist";
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// The order matters: buildViews and setViewSizeWithInterfaceOrientation read m_device, and
// refreshLayoutList reads m_settings and the file manager and table that configureView(true)
// creates.
void QVSavedLayouts::viewDidLoad()
{
    UIViewController::viewDidLoad();
    m_utilities = QVUtilities::currentUtilities();
    m_appDelegate = AppDelegate::shared();
    m_settings = QVSettings::currentSettings();
    m_device = QVDevice::currentDevice();
    setViewSizeWithInterfaceOrientation(interfaceOrientation());
    configureView(true);
    refreshLayoutList();
}

// first is true only from viewDidLoad; later calls only reframe the existing views. The popover
// move is queued to run popoverRepositionDelay (0.2 s) later rather than at once.
void QVSavedLayouts::configureView(bool first)
{
    if (first)
        buildViews();
    layOutViews();
    performSelector(*this, Message { "_updatePopoverPositions", [this] { updatePopoverPositions(); } }, nullptr, popoverRepositionDelay);
}

// Views are created with zero frames, and layOutViews sizes them. m_fileManager is set here, so
// listing, renaming and the existence checks all depend on this having run.
void QVSavedLayouts::buildViews()
{
    Ref<UIView> screen = view();
    m_noLayoutsLbl = makeRef<UILabel>();
    m_noLayoutsLbl->setTextAlignment(NSTextAlignmentCenter);
    m_noLayoutsLbl->setFont(UIFont::boldSystemFontOfSize(17));
    m_noLayoutsLbl->setBackgroundColor(UIColor::clearColor());
    m_noLayoutsLbl->setTextColor(UIColor::blackColor());
    m_noLayoutsLbl->setShadowColor(UIColor::whiteColor());
    m_noLayoutsLbl->setShadowOffset(CGSizeMake(1, 1));
    m_noLayoutsLbl->setText("No Layouts Saved");
    screen->addSubview(m_noLayoutsLbl);

    m_fileManager = NSFileManager::defaultManager();
    m_layouts.clear();

    m_layoutTable = makeRef<UITableView>(CGRectZero, UITableViewStylePlain);
    m_layoutTable->setDelegate(WeakPtr<UITableViewDelegate>(this));
    m_layoutTable->setDataSource(WeakPtr<UITableViewDataSource>(this));
    screen->addSubview(m_layoutTable);

    m_navBar = makeRef<UINavigationBar>();
    m_editButton = makeRef<UIBarButtonItem>(editTitle, UIBarButtonItemStylePlain, this, &QVSavedLayouts::editButtonClicked);
    auto item = makeRef<UINavigationItem>("Saved Layouts");
    item->setRightBarButtonItem(m_editButton);
    m_navBar->pushNavigationItem(item, false);
    screen->addSubview(m_navBar);

    // Row height by screen: 80 on iPad and 5.5-inch iPhones, 70 on 4- and 4.7-inch iPhones, and 60
    // on any other.
    CGFloat rowHeight = 60;
    if (m_device->iPad() || m_device->iPhone5_5Inch())
        rowHeight = 80;
    else if (m_device->iPhone4Inch() || m_device->iPhone4_7Inch())
        rowHeight = 70;
    m_layoutTable->setRowHeight(rowHeight);
}

// Example: a 320 by 480 iPhone view gives the table the frame (0, 64, 320, 367) and the empty-list
// label (0, 218, 320, 44). Each view is null-checked, so this can run before buildViews.
void QVSavedLayouts::layOutViews()
{
    const CGRect frame = view()->frame();
    const CGFloat width = frame.size.width;
    const CGFloat height = frame.size.height;
    if (m_layoutTable)
        m_layoutTable->setFrame(CGRectMake(0, 64, width, height - (m_device->iPad() ? 120 : 113)));
    if (m_navBar)
        m_navBar->setFrame(CGRectMake(0, 22, width, 44));
    if (m_noLayoutsLbl)
        m_noLayoutsLbl->setFrame(CGRectMake(0, height / 2 - 22, width, 44));
}

CGRect QVSavedLayouts::rectOfSelectedRow()
{
    // The row of the layout the sheet is for, wherever the list has put it
    // since; the row last tapped when that layout is no longer listed.
    RefPtr<NSIndexPath> row = m_sheetLayout ? rowOfLayout(*m_sheetLayout) : nullptr;
    if (!row)
        row = m_selectedIndex;
    // A zero rectangle comes back when neither the sheet's layout nor a tapped row gives a row.
    // The row's rect is converted from table to view coordinates because the sheet is shown from
    // the view.
    if (!m_layoutTable || !row)
        return CGRectZero;
    return m_layoutTable->convertRectToView(m_layoutTable->rectForRowAtIndexPath(row.get()), view().ptr());
}

void QVSavedLayouts::updatePopoverPositions()
{
    if (!m_layoutOptionsSheet || !m_layoutOptionsSheet->visible())
        return;
    // Shown again at its row's new place, without acting on any entry.
    Ref<UIActionSheet> sheet = m_layoutOptionsSheet.toRef();
    sheet->dismissWithClickedButtonIndex(0, false);
    sheet->showFromRect(rectOfSelectedRow(), view().ptr(), true);
}

void QVSavedLayouts::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Until viewDidLoad has built the table there is nothing to refresh. After that, each
    // appearance leaves edit mode and reads the list again, which can move rows.
    if (!m_layoutTable)
        return;
    stopEditing();
    setViewSizeWithInterfaceOrientation(interfaceOrientation());
    configureView(false);
    refreshLayoutList();
}

void QVSavedLayouts::stopEditing()
{
    if (m_layoutTable)
        m_layoutTable->setEditing(false, false);
    if (m_editButton) {
        m_editButton->setTitle(editTitle);
        m_editButton->setStyle(UIBarButtonItemStylePlain);
    }
}

// Entering edit mode animates, unlike stopEditing. A title that matches neither Edit nor Done
// leaves everything unchanged.
void QVSavedLayouts::editButtonClicked()
{
    if (!m_editButton || !m_layoutTable)
        return;
    if (m_editButton->title() == editTitle) {
        m_editButton->setTitle(doneTitle);
        m_editButton->setStyle(UIBarButtonItemStyleDone);
        m_layoutTable->setEditing(true, true);
    } else if (m_editButton->title() == doneTitle) {
        m_editButton->setTitle(editTitle);
        m_editButton->setStyle(UIBarButtonItemStylePlain);
        m_layoutTable->setEditing(false, true);
    }
}

std::vector<std::string> QVSavedLayouts::layoutFileNames(const std::string& folder) const
{
    std::vector<std::string> names;
    // A folder that cannot be listed contributes nothing.
    if (RefPtr<NSArray> listing = m_fileManager->contentsOfDirectoryAtPath(folder)) {
        for (const Ref<NSObject>& entry : listing->objects()) {
            // Each entry's description is taken as its file name; only names are kept, not full
            // paths.
            if (endsWithPlist(entry->description()))
                names.push_back(entry->description());
        }
    }
    return names;
}

void QVSavedLayouts::refreshLayoutList()
{
    // What saves cut short (the application killed in the middle) left in
    // the user layouts folder goes before it is listed: only the
    // application's own temporary files, which nothing writes any more.
    for (const std::string& leftover : QVApplicationLayoutFile::removeLeftoversOfUnfinishedWrites())
        logLine("Quilt Vane: removed " + leftover + ", left by a save that did not end");
    // m_layouts is rebuilt from scratch: stock layouts first in their folder's listing order, then
    // user layouts, so the same layout can land on a different row after each call.
    m_layouts.clear();
    const std::vector<std::string> userNames = layoutFileNames(m_settings->userLayoutPath());
    const std::vector<std::string> defaultNames = layoutFileNames(m_settings->defaultLayoutPath());
    // The stock layouts always come first.
    for (const std::string& name : defaultNames)
        m_layouts.push_back(QVLayout::create(name, true));
    for (const std::string& name : userNames)
        m_layouts.push_back(QVLayout::create(name, false));
    // An empty list hides the table, shows the label and disables Edit, since there is nothing to
    // edit. The label, button and table are used unchecked here, so buildViews must have run.
    const bool empty = m_layouts.empty();
    m_layoutTable->setHidden(empty);
    m_noLayoutsLbl->setHidden(!empty);
    m_editButton->setEnabled(!empty);
    m_layoutTable->reloadData();
}

bool QVSavedLayouts::shouldAutorotate()
{
    // Without an app delegate, rotation is allowed and every orientation is supported.
    return m_appDelegate ? m_appDelegate->shouldAutoRotate() : true;
}

uint64_t QVSavedLayouts::supportedInterfaceOrientations()
{
    return m_appDelegate ? m_appDelegate->supportedInterfaceOrientations() : uint64_t { UIInterfaceOrientationMaskAll };
}

void QVSavedLayouts::setViewSizeWithInterfaceOrientation(int64_t orientation)
{
    // Nothing happens before viewDidLoad has set m_device, or when libraryScreenSize gives no size
    // for the orientation. The frame is always placed at the origin.
    if (!m_device)
        return;
    if (std::optional<CGSize> size = libraryScreenSize(*m_device, orientation))
        view()->setFrame(CGRectMake(0, 0, size->width, size->height));
}

void QVSavedLayouts::willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, double duration)
{
    UIViewController::willRotateToInterfaceOrientation(orientation, duration);
    // The relayout is skipped when isSameOrientationKind matches the old and new orientations.
    // Otherwise the view is resized and reframed, which also queues the popover move.
    if (isSameOrientationKind(interfaceOrientation(), orientation))
        return;
    setViewSizeWithInterfaceOrientation(orientation);
    configureView(false);
}

RefPtr<QVLayout> QVSavedLayouts::layoutAt(const NSIndexPath* indexPath) const
{
    // A null path, a negative row or a row past the end yields null. Example: with three layouts,
    // rows 0 to 2 resolve and row 3 gives null.
    if (!indexPath || indexPath->row() < 0 || static_cast<size_t>(indexPath->row()) >= m_layouts.size())
        return nullptr;
    return m_layouts[static_cast<size_t>(indexPath->row())];
}

RefPtr<NSIndexPath> QVSavedLayouts::rowOfLayout(const QVLayout& layout) const
{
    std::optional<size_t> index = indexOfLayoutFile(m_layouts, layout);
    // Matching is done by indexOfLayoutFile over the current list. The path is always in section
    // 0, the table's only section.
    return index ? RefPtr<NSIndexPath>(NSIndexPath::indexPathForRow(static_cast<NSInteger>(*index), 0)) : nullptr;
}

RefPtr<QVLayout> QVSavedLayouts::layoutStillThere(const RefPtr<QVLayout>& layout, const std::string& title, const std::string& undone)
{
    // A null layout, as before any sheet has been opened, returns null without an alert.
    if (!layout)
        return nullptr;
    std::string gone;
    RefPtr<QVLayout> listed = listedLayoutStillThere(m_layouts, layout.toRef(), undone, gone);
    if (!listed) {
        // Deleted or renamed by another application while the sheet or the
        // dialog was up: nothing is done, and the user is told. Its row, if
        // still listed, goes at the next reading of the list.
        logLine("Quilt Vane: " + layout->layoutPath().value_or(layout->layoutName()) + " is gone: " + gone);
        makeRef<UIAlertView>(title, gone, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"))->show();
    }
    return listed;
}

void QVSavedLayouts::deleteLayoutFromTableView(UITableView* table, NSIndexPath* indexPath)
{
    // With no table there is no action. A fresh QVChosenLayoutFile is taken now, so a swipe delete
    // checks the file only as it is at this moment.
    if (RefPtr<QVLayout> layout = table ? layoutAt(indexPath) : nullptr)
        deleteLayout(layout.toRef());
}

void QVSavedLayouts::deleteLayout(const Ref<QVLayout>& layout)
{
    deleteChosenLayout(layout, QVChosenLayoutFile(*layout));
}

void QVSavedLayouts::deleteChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen)
{
    // Only the chosen layout file goes, and its row only with it: a folder
    // of that name, another program's file put in its place, or a file
    // that cannot be removed stays listed, and the user is told why.
    std::optional<std::string> failure = chosen.refusal("removed");
    if (!failure)
        failure = removeLayoutFile(*layout);
    if (failure) {
        logLine("Quilt Vane: could not delete " + layout->layoutPath().value_or(layout->layoutName()) + ": " + *failure);
        makeRef<UIAlertView>(deleteErrorTitle, *failure, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"))->show();
        return;
    }
    // The row is found by file after the removal, not from the tapped index, so a list read again
    // in between still loses the right row. If the layout is no longer listed, only the file and
    // the references are handled.
    if (RefPtr<NSIndexPath> row = m_layoutTable ? rowOfLayout(*layout) : nullptr) {
        // m_layouts must shrink before deleteRowsAtIndexPaths, because the row count the table
        // asks for afterwards comes from m_layouts.
        m_layouts.erase(m_layouts.begin() + row->row());
        m_layoutTable->beginUpdates();
        m_layoutTable->deleteRowsAtIndexPaths({ row.toRef() }, UITableViewRowAnimationFade);
        m_layoutTable->endUpdates();
    }
    // Where it was applied, the stock layout comes back, and a layout saved
    // later under its name is not applied unasked.
    QVAppliedLayoutReferences::layoutDeleted(layout->layoutName(), layout->defaultLayout());
}

void QVSavedLayouts::viewLayoutWithData(RefPtr<NSDictionary> layoutData)
{
    // The flag and the data are both set before the switch to tab 0. Without an app delegate, only
    // the tab changes.
    if (m_appDelegate) {
        m_appDelegate->setViewLayout(true);
        m_appDelegate->setViewLayoutData(std::move(layoutData));
    }
    if (RefPtr<UITabBarController> tabs = tabBarController())
        tabs->setSelectedIndex(0);
}

void QVSavedLayouts::viewLayout(const Ref<QVLayout>& layout)
{
    viewLayoutWithData(layout->layoutData());
}

void QVSavedLayouts::uploadLayoutInTableView(UITableView*, NSIndexPath* indexPath)
{
    // The table argument is not used; the row alone picks the layout.
    if (RefPtr<QVLayout> layout = layoutAt(indexPath))
        uploadLayout(layout.toRef());
}

void QVSavedLayouts::uploadChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen)
{
    // Only the application's layout that was chosen is shared, not what
    // another program put at its name since.
    if (std::optional<std::string> refusal = chosen.refusal("uploaded")) {
        logLine("Quilt Vane: not uploading " + layout->layoutName() + ": " + *refusal);
        makeRef<UIAlertView>("Error", *refusal, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"))->show();
        return;
    }
    uploadLayout(layout);
}

void QVSavedLayouts::uploadLayout(const Ref<QVLayout>& layout)
{
    // The upload is asynchronous: this returns right after starting, and the outcome arrives later
    // as an alert from one of the two blocks.
    const std::string name = layout->layoutName();
    auto alert = [](const std::string& title, const std::string& message) {
        makeRef<UIAlertView>(title, message, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"))->show();
    };
    // The server files it under this name: one that could lead out of its
    // folder there is not sent.
    if (!isShareableLayoutName(name)) {
        alert("Error", stringWithFormat("Error uploading layout: %@\nThe name cannot be shared.", name));
        return;
    }
    // The file is always taken from the user layouts folder, whatever folder the layout was listed
    // from.
    const std::string path = stringWithFormat("%@/%@", m_settings->userLayoutPath(), name);
    Ref<QNFormDataRequest> request = QNFormDataRequest::requestWithURL(m_device->urlForUploadLayout());
    // The handlers come first: adding a missing file fails the request at
    // once. They hold the request weakly; the library's queue keeps it.
    WeakPtr<QNHTTPRequest> weakRequest(request.ptr());
    // Only the name and the alert lambda are captured by value. If the request has already been
    // freed, uploadReplyAlert gets status 0 and no reply.
    request->setCompletionBlock([weakRequest, name, alert] {
        RefPtr<QNHTTPRequest> finished = weakRequest.lock();
        // The reply as the library delivers it: inflated when the server
        // compressed it, as the request allows.
        const std::optional<std::string> body = finished ? finished->responseData() : std::nullopt;
        const std::optional<std::string> reply = body ? stringFromBytes(*body, NSUTF8StringEncoding) : std::nullopt;
        // A missing or undecodable body is logged as "(null)".
        logLine(reply.value_or("(null)"));
        const LayoutServerAlert outcome = uploadReplyAlert(finished ? finished->responseStatusCode() : 0, reply, name);
        alert(outcome.title, outcome.message);
    });
    request->setFailedBlock([weakRequest, alert] {
        RefPtr<QNHTTPRequest> failed = weakRequest.lock();
        // When the request or its error is gone, the alert shows an empty message.
        alert("Error", failed && failed->error() ? failed->error()->localizedDescription() : std::string());
    });
    // The file goes as the form field "userfile" with content type application/x-plist, under the
    // name uploadFileName derives from the path.
    request->setFile(path, uploadFileName(path), std::string("application/x-plist"), "userfile");
    request->startAsynchronous();
}

void QVSavedLayouts::applyLayoutInTableView(UITableView*, NSIndexPath* indexPath)
{
    if (RefPtr<QVLayout> layout = layoutAt(indexPath))
        applyLayout(layout.toRef());
}

void QVSavedLayouts::applyLayout(const Ref<QVLayout>& layout)
{
    // The modal is built before the version check, so both paths present the same controller.
    auto apply = makeRef<QVApplyLayout>(layout->layoutName(), layout->defaultLayout());
    if (floatValueOfString(UIDevice::currentDevice().systemVersion()) >= 8.0f && m_device->iPad()) {
        // On a later pass, once the options sheet's popover has gone.
        Ref<QVSavedLayouts> protectedThis(*this);
        dispatch_async(dispatch_get_main_queue(), [protectedThis, apply] { protectedThis->presentViewController(apply, true); });
        return;
    }
    presentViewController(apply, true);
}

void QVSavedLayouts::showRenameAlert()
{
    // Nothing happens unless a sheet has been opened. The file remembered by the sheet is reused
    // rather than taken anew.
    if (m_sheetLayout && m_sheetFile)
        showRenameAlertForChosenLayout(m_sheetLayout.toRef(), *m_sheetFile);
}

void QVSavedLayouts::showRenameAlertForLayout(const Ref<QVLayout>& layout)
{
    showRenameAlertForChosenLayout(layout, QVChosenLayoutFile(*layout));
}

void QVSavedLayouts::showRenameAlertForChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen)
{
    auto alert = makeRef<UIAlertView>("Rename Layout", "What would you like to name this layout?", WeakPtr<UIAlertViewDelegate>(this),
        std::string(cancelTitle), std::vector<std::string> { renameTitle });
    alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
    if (RefPtr<UITextField> field = alert->textFieldAtIndex(0)) {
        field->setPlaceholder("Layout Name");
        // The field shows the filtered name without its extension, e.g. "Home.plist" shows "Home".
        // When filtering gives no name, the field is left empty.
        field->setText(stringByDeletingPathExtension(m_utilities->filterLayoutName(layout->layoutName()).value_or("")));
    }
    // The dialog renames the layout it names, whatever the list holds by
    // the time "Rename" is tapped, and only while its file is the one
    // chosen with the sheet (or now, when there was none).
    m_renameAlert = alert;
    m_renameLayout = layout;
    m_renameFile = chosen;
    alert->show();
}

void QVSavedLayouts::showRenameError(const std::string& message) const
{
    makeRef<UIAlertView>(renameErrorTitle, message, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"))->show();
}

void QVSavedLayouts::renameLayoutInTableView(UITableView*, NSIndexPath* indexPath, const std::optional<std::string>& typedName)
{
    if (RefPtr<QVLayout> layout = layoutAt(indexPath))
        renameLayout(layout.toRef(), typedName);
}

void QVSavedLayouts::renameLayout(const Ref<QVLayout>& chosen, const std::optional<std::string>& typedName)
{
    renameChosenLayout(chosen, QVChosenLayoutFile(*chosen), typedName);
}

void QVSavedLayouts::renameChosenLayout(const Ref<QVLayout>& chosen, const QVChosenLayoutFile& chosenFile, const std::optional<std::string>& typedName)
{
    // The checks run in order: the layout is still listed, the new name is usable, no file has
    // that name, the chosen file gives no refusal. Only then is the file moved.
    RefPtr<QVLayout> layout = layoutStillThere(chosen, renamingGone.title, renamingGone.undone);
    if (!layout)
        return;
    const std::optional<std::string> name = m_utilities->filterLayoutName(typedName);
    // The new path is always in the user layouts folder. oldPath is empty when the layout has no
    // path.
    const std::string newPath = stringWithFormat("%@/%@.plist", m_settings->userLayoutPath(), name.value_or(""));
    const std::string oldPath = layout->layoutPath().value_or("");
    // An unfiltered, empty or unchanged name reopens the dialog for the same layout and file
    // instead of showing an error.
    if (!name || name->empty() || newPath == oldPath) {
        showRenameAlertForChosenLayout(layout.toRef(), chosenFile);
        return;
    }
    if (m_fileManager->fileExistsAtPath(newPath)) {
        showRenameError("Layout already exists!");
        return;
    }
    if (std::optional<std::string> refusal = chosenFile.refusal("renamed")) {
        logLine("Quilt Vane: not renaming " + oldPath + ": " + *refusal);
        showRenameError(*refusal);
        return;
    }
    // The move never replaces a file: one that came to the new name since
    // the look above makes it fail.
    RefPtr<NSError> error;
    if (!m_fileManager->moveItemAtPath(oldPath, newPath, &error)) {
        showRenameError(error ? error->localizedDescription() : std::string("Unknown error occured while renaming layout"));
        return;
    }
    // A move reported as successful is still confirmed by looking for the file at the new path.
    if (!m_fileManager->fileExistsAtPath(newPath)) {
        showRenameError("Unknown error occured while renaming layout");
        return;
    }
    // The renamed entry is always a user layout, which is why layoutRenamed is passed false for
    // it.
    Ref<QVLayout> renamed = QVLayout::create(stringWithFormat("%@.plist", *name), false);
    // Where it was applied, it stays applied under its new name.
    QVAppliedLayoutReferences::layoutRenamed(layout->layoutName(), layout->defaultLayout(), renamed->layoutName(), false);
    RefPtr<NSIndexPath> row = rowOfLayout(*layout);
    // When the layout is no longer listed, the references are already updated and the table waits
    // for the next refresh.
    if (!row)
        return;
    m_layouts[static_cast<size_t>(row->row())] = renamed;
    // Only a cell on screen gets its label changed; its thumbnail stays as it was.
    if (RefPtr<UITableViewCell> cell = m_layoutTable->cellForRowAtIndexPath(row.get()))
        cell->textLabel()->setText(renamed->layoutName());
}

void QVSavedLayouts::alertViewClickedButtonAtIndex(UIAlertView* alert, int64_t buttonIndex)
{
    // Only the Rename button of the current rename dialog acts; Cancel and any older alert do
    // nothing.
    if (!alert || alert != m_renameAlert.get() || alert->buttonTitleAtIndex(buttonIndex) != renameTitle || !m_renameLayout)
        return;
    RefPtr<UITextField> field = alert->textFieldAtIndex(0);
    const Ref<QVLayout> layout = m_renameLayout.toRef();
    // Without a remembered file, a fresh QVChosenLayoutFile is taken now.
    const QVChosenLayoutFile chosen = m_renameFile ? *m_renameFile : QVChosenLayoutFile(*layout);
    renameChosenLayout(layout, chosen, field ? std::optional<std::string>(field->text()) : std::nullopt);
}

void QVSavedLayouts::actionSheetClickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex)
{
    if (!sheet)
        return;
    // Every entry acts on the layout the sheet was opened for, found by its
    // file: the list may have been read again meanwhile, its rows moved.
    const std::string title = sheet->buttonTitleAtIndex(buttonIndex);
    // Delete and upload rely on the remembered file's own check; View / Modify, Apply and Rename
    // first require the layout to be listed.
    if (title == deleteTitle) {
        if (m_sheetLayout && m_sheetFile)
            deleteChosenLayout(m_sheetLayout.toRef(), *m_sheetFile);
    } else if (title == viewModifyTitle) {
        if (RefPtr<QVLayout> layout = layoutStillThere(m_sheetLayout, openingGone.title, openingGone.undone))
            viewLayout(layout.toRef());
    } else if (title == uploadTitle) {
        if (m_sheetLayout && m_sheetFile)
            uploadChosenLayout(m_sheetLayout.toRef(), *m_sheetFile);
    } else if (title == applyLayoutTitle) {
        if (RefPtr<QVLayout> layout = layoutStillThere(m_sheetLayout, applyingGone.title, applyingGone.undone))
            applyLayout(layout.toRef());
    } else if (title == renameTitle) {
        // Without a remembered file, no sheet has been opened for a layout, so there is nothing to
        // rename.
        if (!m_sheetFile)
            return;
        // No name is asked for a file that cannot be renamed any more.
        if (std::optional<std::string> refusal = m_sheetFile->refusal(renamingGone.undone))
            showRenameError(*refusal);
        else if (RefPtr<QVLayout> layout = layoutStillThere(m_sheetLayout, renamingGone.title, renamingGone.undone))
            showRenameAlertForChosenLayout(layout.toRef(), *m_sheetFile);
    }
}

void QVSavedLayouts::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    // The tapped row is recorded before anything else, so rectOfSelectedRow has a fallback even
    // when the row gives no layout.
    m_selectedIndex = indexPath;
    table->deselectRowAtIndexPath(indexPath, true);
    RefPtr<QVLayout> layout = layoutAt(indexPath);
    if (!layout)
        return;
    m_sheetLayout = layout;
    // The file as it is at this tap; the sheet's later actions compare against it.
    m_sheetFile.emplace(*layout);
    // View / Modify is always offered, Upload and Rename only when QV() is true, and Apply Layout
    // unless folderLayout() is true. Delete is the destructive entry, and only when QV() is true.
    std::vector<std::string> entries { viewModifyTitle };
    if (layout->QV()) {
        entries.push_back(uploadTitle);
        entries.push_back(renameTitle);
    }
    if (!layout->folderLayout())
        entries.push_back(applyLayoutTitle);
    m_layoutOptionsSheet = makeRef<UIActionSheet>(std::string(), WeakPtr<UIActionSheetDelegate>(this), std::string(cancelTitle),
        layout->QV() ? std::optional<std::string>(deleteTitle) : std::nullopt, entries);
    m_layoutOptionsSheet->showFromRect(rectOfSelectedRow(), view().ptr(), true);
}

void QVSavedLayouts::tableViewCommitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath* indexPath)
{
    // Only the delete style acts; any other editing style is ignored.
    if (style == UITableViewCellEditingStyleDelete)
        deleteLayoutFromTableView(table, indexPath);
}

bool QVSavedLayouts::tableViewCanEditRowAtIndexPath(UITableView*, NSIndexPath* indexPath)
{
    // Swipe and edit-mode delete are offered only for rows whose layout has QV() set; an index
    // outside the list offers none.
    RefPtr<QVLayout> layout = layoutAt(indexPath);
    return layout && layout->QV();
}

NSInteger QVSavedLayouts::tableViewNumberOfRowsInSection(UITableView*, NSInteger)
{
    // The one section's count follows m_layouts, so m_layouts must change before rows are inserted
    // or removed.
    return static_cast<NSInteger>(m_layouts.size());
}

Ref<UITableViewCell> QVSavedLayouts::tableViewCellForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    // Each row has its own identifier, so a cell keeps its row's thumbnail.
    const std::string identifier = stringWithFormat("SavedLayoutCell%li", static_cast<long>(indexPath->row()));
    RefPtr<UITableViewCell> cell = table->dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = makeRef<UITableViewCell>(UITableViewCellStyleDefault, identifier);
    // An index outside the list leaves the new or reused cell as it was.
    if (RefPtr<QVLayout> layout = layoutAt(indexPath)) {
        // The preview is set as both the normal and the editing accessory, so the thumbnail stays
        // in edit mode.
        cell->setAccessoryView(layout->layoutPreview());
        cell->setEditingAccessoryView(layout->layoutPreview());
        cell->textLabel()->setText(layout->layoutName());
        // Layouts without QV() are drawn in dark grey; they are also the rows that offer no
        // delete, rename or upload.
        cell->textLabel()->setTextColor(layout->QV() ? UIColor::blackColor() : UIColor::darkGrayColor());
        cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    }
    return cell.toRef();
}

} // namespace qv
