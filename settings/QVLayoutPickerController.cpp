/*
 * Runs the Settings list of layout files, stock ones first and then the user's, and the actions on
 * each entry: applying it through a pushed QVApplyLayoutController, renaming it and deleting it.
 * Choices made on apply screens collect in a process-wide pending dictionary that setUp empties
 * for each new picker. Save writes the choices and posts the settings notification, Cancel forgets
 * them, and both buttons are enabled only while something is pending. setUp also observes a Darwin
 * notification and posts a request for the folder list; the reply is stored process-wide and
 * passed to any apply screen still open, after which the observation ends. Deletes and renames are
 * checked against the file as it was when chosen, and both update the pending choices and the
 * applied references.
 */
#include "QVLayoutPickerController.h"

#include "QVApplyLayoutController.h"
#include "model/ListedLayoutFiles.h"
#include "model/QVAppliedLayoutReferences.h"
#include "model/QVDeviceType.h"
#include "model/QVLayout.h"
#include "model/QVLayoutKeys.h"
#include "model/QVLayoutPreview.h"
#include "model/QVLayoutReference.h"
#include "model/QVPendingLayoutChoices.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSharedPreferences.h"
#include "platform/CoreFoundation/CFNotificationCenter.h"
#include "platform/Foundation/NSArray.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSError.h"
#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/NSIndexPath.h"
#include "platform/Foundation/NSString.h"
#include "platform/Foundation/PathUtilities.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UIActionSheet.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIBarButtonItem.h"
#include "platform/UIKit/UIColor.h"
#include "platform/UIKit/UILabel.h"
#include "platform/UIKit/UINavigationBar.h"
#include "platform/UIKit/UINavigationItem.h"
#include "platform/UIKit/UITextField.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <set>

namespace qv {

namespace {

constexpr const char* applyToHomescreen = "Apply to Homescreen";
constexpr const char* applyToFolders = "Apply to Folders";
constexpr const char* deleteTitle = "Delete";
constexpr const char* renameTitle = "Rename";
constexpr const char* cancelTitle = "Cancel";
constexpr const char* renameErrorTitle = "Error renaming layout";
constexpr const char* deleteErrorTitle = "Error deleting layout";
constexpr const char* applyErrorTitle = "Error applying layout";
constexpr const char* deletedTitle = "Layout Deleted";

// A reference is returned so that setUp can replace the dictionary outright and every later caller
// sees the new one.
Ref<NSDictionary>& cachedSettingsStorage()
{
    static Ref<NSDictionary>* settings = new Ref<NSDictionary>(NSDictionary::create()); // lives as long as the process
    return *settings;
}

// Built anew on each call, so it always wraps whichever dictionary setUp installed last.
QVPendingLayoutChoices pendingChoices()
{
    return QVPendingLayoutChoices(cachedSettingsStorage());
}

// The places the keys apply a layout to, as the apply screens name them,
// in their order: the home screen, its pages, then the folders.
std::vector<std::string> placesOfKeys(const std::vector<std::string>& keys)
{
    // The home-screen and page entries are found by fixed keys, so their order never depends on
    // the order of keys; folder entries keep the order in which they are given.
    std::vector<std::string> places;
    if (std::find(keys.begin(), keys.end(), QVCurrentLayoutKey) != keys.end())
        places.push_back("the Homescreen");
    for (uint64_t page = 0; page < QVPageLayoutKeyCount; ++page) {
        if (std::find(keys.begin(), keys.end(), QVPageLayoutPreferenceKey(page)) != keys.end())
            places.push_back(stringWithFormat("Page %lu%@", static_cast<unsigned long>(page + 1), NSString::create(page == QVLastPageLayoutNumber ? "+" : "")));
    }
    constexpr std::string_view folderStart = "Folder_", folderEnd = "_Layout";
    for (const std::string& key : keys) {
        // The length check rejects "Folder__Layout", which has an empty name;
        // "Folder_Games_Layout" (19 characters) keeps 19 − 14 = 5 characters from position 7,
        // giving the folder "Games".
        if (key.size() > folderStart.size() + folderEnd.size() && key.starts_with(folderStart) && key.ends_with(folderEnd))
            places.push_back("the folder \u201c" + key.substr(folderStart.size(), key.size() - folderStart.size() - folderEnd.size()) + "\u201d");
    }
    return places;
}

// "“NAME” was chosen for Page 1 and the folder “Games” but not saved; it
// will not be applied."
std::string droppedChoicesMessage(const std::string& layoutName, const std::vector<std::string>& keys)
{
    const std::vector<std::string> places = placesOfKeys(keys);
    std::string listed;
    for (size_t index = 0; index < places.size(); ++index) {
        // Places are joined with commas and an "and" before the last one: three places give "A, B
        // and C", two give "A and B", and one gives "A".
        if (index > 0)
            listed += index + 1 == places.size() ? " and " : ", ";
        listed += places[index];
    }
    return "\u201c" + layoutName + "\u201d was chosen for " + listed + " but not saved; it will not be applied.";
}

// Process-wide like the settings; it stays null until the first folder-list reply arrives.
RefPtr<NSArray>& folderListStorage()
{
    static RefPtr<NSArray>* list = new RefPtr<NSArray>(); // lives as long as the process
    return *list;
}

void allFoldersCallback(CFNotificationCenterRef, void* observer, const std::string&, const void*, const void*)
{
    // The extension synchronised the list before it replied; this process
    // sees it after a synchronisation of its own.
    QVSharedPreferences::synchronize();
    // A value that is not an array becomes null, and passing it on clears the stored list.
    RefPtr<NSArray> list = dynamicRefCast<NSArray>(QVSharedPreferences::copyValue(QVFolderListKey));
    // The picker removes its registration when it goes, so the observer is
    // alive here.
    protect(static_cast<QVLayoutPickerController*>(observer))->setFolderList(list);
}

// The file names of a layouts folder that end in "plist", as listed.
std::vector<std::string> layoutFileNames(const char* folder)
{
    // A missing or unreadable folder gives no names. Only the last five characters are tested, so
    // any name ending in "plist" passes, with or without a dot.
    std::vector<std::string> names;
    RefPtr<NSArray> contents = NSFileManager::defaultManager()->contentsOfDirectoryAtPath(folder);
    if (!contents)
        return names;
    for (const Ref<NSObject>& name : contents->objects()) {
        const std::string text = name->description();
        if (text.size() >= 5 && text.compare(text.size() - 5, 5, "plist") == 0)
            names.push_back(text);
    }
    return names;
}

std::string withoutSlashes(std::string text)
{
    // Every slash is removed, not only the leading ones: "a/b/c" becomes "abc".
    std::erase(text, '/');
    return text;
}

} // namespace

void QVLayoutPickerController::registerClass()
{
    // Unlike the apply screen, the picker overrides initForContentSize: so that setUp runs inside
    // the framework's own initialisation, right after the superclass initialiser; a null result
    // skips setUp.
    Class cls = objc_allocateClassPair<QVLayoutPickerController>(objc_getClass("PSViewController"), "QVLayoutPickerController");
    if (!cls) {
        logLine("QuiltvanePrefs: cannot define QVLayoutPickerController");
        return;
    }
    class_addMethod(cls, sel_registerName("initForContentSize:"), imp_implementationWithBlock([cls](QVLayoutPickerController* self, CGSize size) {
        RefPtr<Object> made = msgSendSuper<RefPtr<Object>>(objc_super { self, class_getSuperclass(cls) }, "initForContentSize:", size);
        if (made)
            self->setUp(size);
        return made;
    }));
    objc_registerClassPair(cls);
}

Ref<NSDictionary> QVLayoutPickerController::cachedSettings()
{
    return cachedSettingsStorage();
}

RefPtr<NSArray> QVLayoutPickerController::folderList()
{
    return folderListStorage();
}

QVLayoutPickerController::~QVLayoutPickerController()
{
    // The registration is still there only when no folder reply came; removing it here keeps the
    // callback from reaching a destroyed picker.
    if (m_observing)
        CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDarwinNotifyCenter(), this);
}

void QVLayoutPickerController::setUp(CGSize contentSize)
{
    // What the rows and the apply screens show of the stored choices is
    // what other processes stored last.
    QVSharedPreferences::synchronize();
    CFNotificationCenterRef center = CFNotificationCenterGetDarwinNotifyCenter();
    // Observing starts before the request is posted, so a reply that comes at once is not missed.
    CFNotificationCenterAddObserver(center, this, allFoldersCallback, QVAllFoldersNotification, nullptr,
        CFNotificationSuspensionBehaviorDeliverImmediately);
    m_observing = true;
    QVSharedPreferences::postNotification(QVGetAllFoldersNotification);
    m_contentSize = contentSize;
    setTitle(title());
    const uint64_t stretch = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    view()->setAutoresizesSubviews(true);
    view()->setAutoresizingMask(stretch);
    m_layouts.clear();
    // Each new picker starts with no pending choices: a fresh dictionary replaces any left by an
    // earlier picker, while a screen that still holds the old one keeps it.
    cachedSettingsStorage() = NSDictionary::create();
    // The list is read before the table exists, so reloadLayoutList skips its reload here; the
    // flag then keeps the first showing from reading the list again.
    reloadLayoutList();
    m_listReadAtCreation = true;

    m_cancelButton = makeRef<UIBarButtonItem>(UIBarButtonSystemItemCancel, this, &QVLayoutPickerController::cancelButtonClicked);
    m_saveButton = makeRef<UIBarButtonItem>(UIBarButtonSystemItemSave, this, &QVLayoutPickerController::saveButtonClicked);
    // Nothing is pending yet, so Save and Cancel start disabled.
    setButtonsEnabled(false);
    navigationItem()->setRightBarButtonItems({ Ref<UIBarButtonItem>(*m_saveButton), Ref<UIBarButtonItem>(*m_cancelButton) }, false);

    m_layoutTable = makeRef<UITableView>(CGRectMake(0, 0, contentSize.width, contentSize.height), UITableViewStyleGrouped);
    m_layoutTable->setDelegate(WeakPtr<UITableViewDelegate>(this));
    m_layoutTable->setDataSource(WeakPtr<UITableViewDataSource>(this));
    m_layoutTable->setAutoresizesSubviews(true);
    m_layoutTable->setAutoresizingMask(stretch);
    if (class_respondsToSelector(object_getClass(this), sel_registerName("setView:")))
        setView(m_layoutTable);
}

void QVLayoutPickerController::setFolderList(RefPtr<NSArray> list)
{
    // The list is kept process-wide even when no apply screen is open, so a screen opened later
    // receives it through openApplyScreen.
    folderListStorage() = list;
    // lock() yields null for a screen that has already gone, so the reply never keeps a popped
    // screen alive.
    if (RefPtr<QVApplyLayoutController> screen = m_applyScreen.lock())
        screen->folderListArrived(std::move(list));
    // One reply is enough, so the observation ends after it.
    CFNotificationCenterRemoveEveryObserver(CFNotificationCenterGetDarwinNotifyCenter(), this);
    m_observing = false;
}

void QVLayoutPickerController::setButtonsEnabled(bool enabled)
{
    if (m_saveButton)
        m_saveButton->setEnabled(enabled);
    if (m_cancelButton)
        m_cancelButton->setEnabled(enabled);
}

void QVLayoutPickerController::cancelButtonClicked(UIBarButtonItem* sender)
{
    // Only the picker's own Cancel button counts.
    if (!sender || sender != m_cancelButton.get())
        return;
    // Only the pending choices are dropped; with nothing left to save, both buttons go off.
    pendingChoices().forget();
    setButtonsEnabled(false);
}

void QVLayoutPickerController::saveButtonClicked(UIBarButtonItem* sender)
{
    if (sender && sender == m_saveButton.get())
        saveSettings();
}

void QVLayoutPickerController::saveSettings()
{
    // Both buttons go off first, because the write leaves nothing pending.
    setButtonsEnabled(false);
    // A layout deleted or renamed by another program since it was chosen
    // is not applied: its keys would name a file that is not there. The
    // other choices are written, and the user is told.
    const std::set<std::string> gone = pendingChoices().write().goneLayouts;
    // Synchronises the domain and posts the settings notification once, after every key has been
    // written.
    sendSettings();
    for (const std::string& name : gone) {
        // One alert is shown for each gone layout.
        const std::string message = layoutFileGoneMessage(name, "applied");
        logLine("QuiltvanePrefs: " + message);
        showAlert(applyErrorTitle, message);
    }
}

void QVLayoutPickerController::reloadLayoutList()
{
    std::vector<std::string> userNames = layoutFileNames(QVUserLayoutsFolder);
    std::vector<std::string> defaultNames = layoutFileNames(QVDefaultLayoutsFolder);
    m_layouts.clear();
    // Stock layouts are listed before the user's, each group in the order the folder listing
    // gives; this is the row order layoutAt indexes.
    for (const std::string& name : defaultNames)
        m_layouts.push_back(QVLayout::create(name, true));
    for (const std::string& name : userNames)
        m_layouts.push_back(QVLayout::create(name, false));
    // There is no table yet during setUp's first read.
    if (m_layoutTable)
        m_layoutTable->reloadData();
}

void QVLayoutPickerController::sendSettings()
{
    QVSharedPreferences::synchronizeAndPost(QVSettingsChangedNotification);
}

void QVLayoutPickerController::viewWillBecomeVisible(void* source)
{
    PSViewController::viewWillBecomeVisible(source);
    // The list read as the picker was made serves its first showing: every
    // layout file is read and drawn once as the picker opens, not twice.
    if (std::exchange(m_listReadAtCreation, false))
        return;
    QVSharedPreferences::synchronize();
    reloadLayoutList();
}

RefPtr<QVLayout> QVLayoutPickerController::layoutAt(const NSIndexPath* indexPath) const
{
    // A negative or past-the-end row gives null, which every caller treats as no layout.
    if (!indexPath || indexPath->row() < 0 || static_cast<size_t>(indexPath->row()) >= m_layouts.size())
        return nullptr;
    return m_layouts[static_cast<size_t>(indexPath->row())].ptr();
}

RefPtr<QVLayout> QVLayoutPickerController::layoutStillThere(const Ref<QVLayout>& layout, const char* title, const char* undone)
{
    std::string gone;
    // Returns the listed layout for the same file, which can be a different object from the chosen
    // one; otherwise the reason is shown under the given title.
    RefPtr<QVLayout> listed = listedLayoutStillThere(m_layouts, layout, undone, gone);
    if (!listed) {
        // Its row goes with the next reading of the list.
        logLine("QuiltvanePrefs: " + layout->layoutPath().value_or(layout->layoutName()) + " is gone: " + gone);
        showAlert(title, gone);
    }
    return listed;
}

CGFloat QVLayoutPickerController::tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath*)
{
    switch (currentDeviceType()) {
    case QVDeviceTypeiPad:
    case QVDeviceTypeiPhone5_5Inch:
        return 80;
    case QVDeviceTypeiPhone4Inch:
    case QVDeviceTypeiPhone4_7Inch:
        return 70;
    default:
        return 60;
    }
}

NSInteger QVLayoutPickerController::tableViewNumberOfRowsInSection(UITableView*, NSInteger)
{
    return static_cast<NSInteger>(m_layouts.size());
}

bool QVLayoutPickerController::tableViewCanEditRowAtIndexPath(UITableView*, NSIndexPath* indexPath)
{
    // Only layouts whose QV() is true can be swiped to delete, matching the Delete and Rename
    // entries the action sheet offers.
    RefPtr<QVLayout> layout = layoutAt(indexPath);
    return layout && layout->QV();
}

void QVLayoutPickerController::tableViewCommitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath* indexPath)
{
    if (style == UITableViewCellEditingStyleDelete)
        deleteLayoutInTableView(table, indexPath);
}

Ref<UITableViewCell> QVLayoutPickerController::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath)
{
    Ref<UITableViewCell> cell = makeRef<UITableViewCell>(UITableViewCellStyleDefault, std::nullopt);
    RefPtr<QVLayout> layout = layoutAt(indexPath);
    if (!layout)
        return cell;
    cell->textLabel()->setText(layout->layoutName());
    // Layouts whose QV() is false are drawn in grey.
    cell->textLabel()->setTextColor(layout->QV() ? UIColor::blackColor() : UIColor::grayColor());
    cell->setAccessoryView(layout->layoutPreview());
    return cell;
}

void QVLayoutPickerController::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    RefPtr<QVLayout> layout = layoutAt(indexPath);
    if (!table || !layout)
        return;
    m_sheetLayout = layout;
    // The layout and its file as they are now are kept for the sheet, so the tapped entry acts on
    // them even if the list is reloaded first.
    m_sheetFile.emplace(*layout);
    std::vector<std::string> others { applyToFolders };
    // Apply to Folders is always offered; Apply to Homescreen is offered only for layouts that are
    // not folder layouts.
    if (!layout->folderLayout())
        others.push_back(applyToHomescreen);
    if (layout->QV())
        others.push_back(renameTitle);
    std::optional<std::string> destructive = layout->QV() ? std::optional<std::string>(deleteTitle) : std::nullopt;
    Ref<UIActionSheet> sheet = makeRef<UIActionSheet>("", WeakPtr<UIActionSheetDelegate>(this), cancelTitle, destructive, others);
    m_sheet = sheet;
    // The sheet points at the tapped row, converted into the view's coordinates.
    const CGRect rect = table->convertRectToView(table->rectForRowAtIndexPath(indexPath), view().ptr());
    sheet->showFromRect(rect, view().ptr(), true);
    table->deselectRowAtIndexPath(indexPath, true);
}

void QVLayoutPickerController::actionSheetClickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex)
{
    // Only the sheet shown last speaks for its layout; every entry acts on
    // that layout, found by its file, never on the row it had.
    if (!sheet || sheet != m_sheet.get() || !m_sheetLayout || !m_sheetFile)
        return;
    const Ref<QVLayout> chosen = m_sheetLayout.toRef();
    const QVChosenLayoutFile chosenFile = *m_sheetFile;
    // m_sheet is cleared before acting, so a second callback from the same sheet is ignored.
    m_sheet = nullptr;
    // Entries are told apart by title rather than by index, because the set of entries varies with
    // the layout.
    const std::string title = sheet->buttonTitleAtIndex(buttonIndex);
    if (title == applyToHomescreen || title == applyToFolders) {
        if (RefPtr<QVLayout> layout = layoutStillThere(chosen, applyErrorTitle, "applied"))
            openApplyScreen(layout.toRef(), title == applyToFolders);
    } else if (title == deleteTitle) {
        deleteLayout(chosen, chosenFile);
    } else if (title == renameTitle) {
        // No name is asked for a file that cannot be renamed any more.
        if (std::optional<std::string> refusal = chosenFile.refusal("renamed"))
            showAlert(renameErrorTitle, *refusal);
        else if (RefPtr<QVLayout> layout = layoutStillThere(chosen, renameErrorTitle, "renamed"))
            showRenameAlert(layout.toRef(), chosenFile);
    }
}

void QVLayoutPickerController::openApplyScreen(const Ref<QVLayout>& layout, bool folders)
{
    // The screen gets the process-wide folder list, which may still be null and is filled in later
    // through folderListArrived, and the pending dictionary itself, so its choices need no copying
    // back.
    RefPtr<QVApplyLayoutController> screen = QVApplyLayoutController::create(m_contentSize, layout->layoutName(), layout->folderLayout(),
        folderListStorage(), cachedSettingsStorage(), folders ? QVApplyLayoutController::Folders : QVApplyLayoutController::HomeScreen,
        layout->defaultLayout());
    // A null screen, from an unregistered class or a failed initialiser, means nothing is pushed.
    if (!screen)
        return;
    screen->setDelegate(RefPtr<QVApplyLayoutControllerDelegate>(this));
    m_applyScreen = screen;
    pushController(screen);
}

void QVLayoutPickerController::deleteLayoutInTableView(UITableView* table, NSIndexPath* indexPath)
{
    // Swipe-delete takes the file as it is at the moment of the swipe, while the sheet's Delete
    // uses the file recorded when the sheet was opened.
    if (RefPtr<QVLayout> layout = table ? layoutAt(indexPath) : nullptr)
        deleteLayout(layout.toRef(), QVChosenLayoutFile(*layout));
}

void QVLayoutPickerController::deleteLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen)
{
    // Only the layout's own file goes. One that cannot be removed, that
    // another program deleted, renamed or replaced meanwhile, or a folder
    // in its place stays as it is, listed and applied, and the user is
    // told why.
    std::optional<std::string> failure = chosen.refusal("removed");
    // The file is removed only if the chosen-file check passes; either failure stops here and
    // leaves the list and the settings untouched.
    if (!failure)
        failure = removeLayoutFile(layout);
    if (failure) {
        logLine("QuiltvanePrefs: could not delete " + layout->layoutPath().value_or(layout->layoutName()) + ": " + *failure);
        showAlert(deleteErrorTitle, *failure);
        return;
    }
    // The row is found by file rather than by the row that was tapped, because the list may have
    // changed; a layout no longer listed removes no row.
    if (std::optional<size_t> row = indexOfLayoutFile(m_layouts, layout)) {
        m_layouts.erase(m_layouts.begin() + static_cast<std::ptrdiff_t>(*row));
        if (m_layoutTable) {
            // m_layouts shrinks before deleteRows, so the row count the table asks for afterwards
            // agrees with the removal.
            m_layoutTable->beginUpdates();
            m_layoutTable->deleteRowsAtIndexPaths({ NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0) }, UITableViewRowAnimationAutomatic);
            m_layoutTable->endUpdates();
        }
    }
    // The keys that named it fall back to the stock layouts, and the
    // extension is told once. The choices not yet saved stay, but for
    // those of this layout, which go with it: the user is told.
    const std::string reference = QVLayoutReference::referenceString(layout->layoutName(), layout->defaultLayout());
    // The keys returned are those whose pending choice named this layout; they feed the alert that
    // lists the places it was chosen for.
    const std::vector<std::string> dropped = pendingChoices().layoutDeleted(reference);
    // The buttons reflect whatever is still pending after the drop.
    setButtonsEnabled(!pendingChoices().isEmpty());
    // Handles the stored keys, separately from the pending ones above.
    QVAppliedLayoutReferences::layoutDeleted(layout->layoutName(), layout->defaultLayout());
    if (!dropped.empty())
        showAlert(deletedTitle, droppedChoicesMessage(layout->layoutName(), dropped));
}

void QVLayoutPickerController::showRenameAlert(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen)
{
    Ref<UIAlertView> alert = makeRef<UIAlertView>("Rename Layout", "What would you like to name this layout?",
        WeakPtr<UIAlertViewDelegate>(this), cancelTitle, std::vector<std::string> { renameTitle });
    alert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
    if (RefPtr<UITextField> field = alert->textFieldAtIndex(0)) {
        field->setPlaceholder("Layout Name");
        // The field starts with the current name without its extension: "Grid.plist" shows as
        // "Grid".
        field->setText(stringByDeletingPathExtension(layout->layoutName()));
    }
    // The prompt renames the layout it names, whatever the list holds by
    // the time "Rename" is tapped.
    m_renameAlert = alert;
    m_renameLayout = layout;
    m_renameFile = chosen;
    alert->show();
}

void QVLayoutPickerController::alertViewClickedButtonAtIndex(UIAlertView* alert, int64_t buttonIndex)
{
    // Only the Rename button of the last prompt acts, and it uses the layout and file recorded
    // when that prompt was shown.
    if (!alert || alert != m_renameAlert.get() || alert->buttonTitleAtIndex(buttonIndex) != renameTitle || !m_renameLayout || !m_renameFile)
        return;
    RefPtr<UITextField> field = alert->textFieldAtIndex(0);
    const QVChosenLayoutFile chosen = *m_renameFile;
    // A missing field counts as an empty name, which renameLayout answers by asking again.
    renameLayout(m_renameLayout.toRef(), chosen, field ? field->text() : std::string());
}

void QVLayoutPickerController::showAlert(const std::string& title, const std::string& message)
{
    // The alert has no delegate, so its button only dismisses it.
    makeRef<UIAlertView>(title, message, nullptr, std::string("Ok"))->show();
}

void QVLayoutPickerController::renameLayout(const Ref<QVLayout>& chosen, const QVChosenLayoutFile& chosenFile, const std::string& typedName)
{
    RefPtr<QVLayout> layout = layoutStillThere(chosen, renameErrorTitle, "renamed");
    if (!layout || !layout->layoutPath())
        return;
    // As the application renames: no "/" in a file name.
    const std::string name = withoutSlashes(typedName);
    const std::string newName = name + ".plist";
    // An empty name, or one equal to the current name, reopens the prompt instead of renaming.
    if (name.empty() || newName == layout->layoutName())
        return showRenameAlert(layout.toRef(), chosenFile);
    const std::string oldPath = *layout->layoutPath();
    // The renamed file stays in the same folder as the old one.
    const std::string newPath = stringByDeletingLastPathComponent(oldPath) + "/" + newName;
    Ref<NSFileManager> files = NSFileManager::defaultManager();
    // An existing file with the new name is never overwritten.
    if (files->fileExistsAtPath(newPath))
        return showAlert(renameErrorTitle, "Layout already exists!");
    // The chosen-file check runs just before the move, so a file that changed while the prompt was
    // open is not moved.
    if (std::optional<std::string> refusal = chosenFile.refusal("renamed")) {
        logLine("QuiltvanePrefs: not renaming " + oldPath + ": " + *refusal);
        return showAlert(renameErrorTitle, *refusal);
    }
    RefPtr<NSError> error;
    if (!files->moveItemAtPath(oldPath, newPath, &error))
        return showAlert(renameErrorTitle, error ? error->localizedDescription() : "Unknown error occured while renaming layout");
    // Even a move reported as successful is checked again through the new path's existence.
    if (!files->fileExistsAtPath(newPath))
        return showAlert(renameErrorTitle, "Unknown error occured while renaming layout");

    // A new layout object for the new name, keeping the stock flag, replaces the old one at its
    // row; only the visible cell's title is updated, with no full reload.
    Ref<QVLayout> renamed = QVLayout::create(newName, layout->defaultLayout());
    if (std::optional<size_t> row = indexOfLayoutFile(m_layouts, *layout)) {
        m_layouts[*row] = renamed;
        Ref<NSIndexPath> path = NSIndexPath::indexPathForRow(static_cast<NSInteger>(*row), 0);
        if (RefPtr<UITableViewCell> cell = m_layoutTable ? m_layoutTable->cellForRowAtIndexPath(path.ptr()) : nullptr)
            cell->textLabel()->setText(renamed->layoutName());
    }
    // The keys that named it follow it to its new name, and the extension
    // is told once; so do the choices not yet saved.
    pendingChoices().layoutRenamed(QVLayoutReference::referenceString(layout->layoutName(), layout->defaultLayout()),
        QVLayoutReference::referenceString(newName, layout->defaultLayout()));
    QVAppliedLayoutReferences::layoutRenamed(layout->layoutName(), layout->defaultLayout(), newName, layout->defaultLayout());
}

void QVLayoutPickerController::applyLayoutControllerDidUpdateObject(QVApplyLayoutController*, NSObject* object, const std::string& key)
{
    // A value records the choice under the key; a null value withdraws it, as the per-page switch
    // does when it is set back.
    if (object)
        cachedSettingsStorage()->setObject(Ref<NSObject>(*object), key);
    else
        cachedSettingsStorage()->removeObjectForKey(key);
    // Save and Cancel are on exactly while something is pending.
    setButtonsEnabled(!pendingChoices().isEmpty());
}

} // namespace qv
