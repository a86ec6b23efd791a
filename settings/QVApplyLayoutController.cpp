/*
 * Builds and drives the Settings screen that assigns one layout to the home screen, its pages or
 * single folders, as a one-section grouped table in which each row stands for one preference key.
 * registerClass must first define the class; create then runs the framework initialiser and
 * configure stores the shared pending dictionary, the folder list and the mode. Tapping a row
 * records the layout's reference as a pending choice through QVPendingLayoutChoices over that
 * shared dictionary and tells the delegate. In home-screen mode a segment switches the rows
 * between one home-screen row and one row per page. Each cell shows its key's current layout name
 * and gets a checkmark when its value already equals this layout's reference.
 */
#include "QVApplyLayoutController.h"

#include "model/QVLayoutReference.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSharedPreferences.h"
#include "platform/Foundation/NSArray.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSIndexPath.h"
#include "platform/Foundation/NSNumber.h"
#include "platform/Foundation/NSString.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UIBarButtonItem.h"
#include "platform/UIKit/UILabel.h"
#include "platform/UIKit/UINavigationBar.h"
#include "platform/UIKit/UINavigationItem.h"
#include "platform/UIKit/UISegmentedControl.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

// The order of these two titles makes segment index 1 mean per page, which perPage() and configure
// rely on.
constexpr const char* allSegment = "All";
constexpr const char* perPageSegment = "Per-Page";
// Title of the single row shown in home-screen mode while the segment is on All.
constexpr const char* homeScreenRowTitle = "Homescreen Layout";

} // namespace

// Defines the class at run time as a subclass of the framework's PSViewController; on failure it
// only logs, and every later create then answers null.
void QVApplyLayoutController::registerClass()
{
    Class cls = objc_allocateClassPair<QVApplyLayoutController>(objc_getClass("PSViewController"), "QVApplyLayoutController");
    if (!cls) {
        logLine("QuiltvanePrefs: cannot define QVApplyLayoutController");
        return;
    }
    objc_registerClassPair(cls);
}

RefPtr<QVApplyLayoutController> QVApplyLayoutController::create(CGSize contentSize, const std::string& layoutName, bool isFolderOptimized,
    RefPtr<NSArray> folderList, Ref<NSDictionary> cachedSettings, Mode mode, bool isDefaultLayout)
{
    // If registerClass did not succeed there is no class to initialise, so no screen is made.
    if (!objc_getClass("QVApplyLayoutController"))
        return nullptr;
    Ref<QVApplyLayoutController> made = makeRef<QVApplyLayoutController>();
    // The framework's initialiser, which the bundle makes sure exists.
    RefPtr<QVApplyLayoutController> screen = dynamicRefCast<QVApplyLayoutController>(
        msgSend<RefPtr<Object>>(made, "initForContentSize:", contentSize));
    // A null result from the initialiser, or one that does not cast back to this class, skips
    // configure and is returned as null.
    if (screen)
        screen->configure(contentSize, layoutName, isFolderOptimized, std::move(folderList), std::move(cachedSettings), mode, isDefaultLayout);
    return screen;
}

void QVApplyLayoutController::configure(CGSize contentSize, const std::string& layoutName, bool isFolderOptimized,
    RefPtr<NSArray> folderList, Ref<NSDictionary> cachedSettings, Mode mode, bool isDefaultLayout)
{
    // This is the picker's own dictionary, not a copy, so choices made here land directly in the
    // picker's pending settings.
    m_settings = std::move(cachedSettings);
    m_layoutName = layoutName;
    m_isFolderOptimized = isFolderOptimized;
    m_folderList = std::move(folderList);
    m_controllerMode = mode;
    m_isDefault = isDefaultLayout;
    // Must follow the assignment of m_layoutName, because title() reads it.
    setTitle(title());

    const uint64_t stretch = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
    Ref<UIView> view = this->view();
    view->setAutoresizesSubviews(true);
    view->setAutoresizingMask(stretch);
    const CGRect bounds = view->bounds();
    // The table takes the view's current bounds and stretches with it; it replaces the view only
    // where the class answers setView:.
    m_applyTableView = makeRef<UITableView>(CGRectMake(0, 0, bounds.size.width, bounds.size.height), UITableViewStyleGrouped);
    m_applyTableView->setDelegate(WeakPtr<UITableViewDelegate>(this));
    m_applyTableView->setDataSource(WeakPtr<UITableViewDataSource>(this));
    m_applyTableView->setAutoresizesSubviews(true);
    m_applyTableView->setAutoresizingMask(stretch);
    if (class_respondsToSelector(object_getClass(this), sel_registerName("setView:")))
        setView(m_applyTableView);

    // Folder mode has no segment, so m_perPageControl stays null and perPage() stays false.
    if (mode != HomeScreen)
        return;
    m_perPageControl = makeRef<UISegmentedControl>(std::vector<std::string> { allSegment, perPageSegment });
    m_perPageControl->addTarget(this, &QVApplyLayoutController::perPageContolValueChanged, UIControlEventValueChanged);
    // The segment shows the switch as the extension reads it: any true
    // number is per page.
    m_perPageWhenOpened = QVSharedPreferences::boolForKey(QVEnablePerPageLayoutsKey);
    // objectForKey prefers a pending per-page choice made earlier in the session, so reopening the
    // screen shows the unsaved switch; a value boolValue cannot read counts as All.
    const bool perPage = QVSharedPreferences::boolValue(objectForKey(QVEnablePerPageLayoutsKey).get()).value_or(false);
    m_perPageControl->setSelectedSegmentIndex(perPage ? 1 : 0);
    navigationItem()->setRightBarButtonItem(makeRef<UIBarButtonItem>(RefPtr<UIView>(m_perPageControl)));
}

RefPtr<NSObject> QVApplyLayoutController::objectForKey(const std::string& key) const
{
    return choices().value(key);
}

std::optional<std::string> QVApplyLayoutController::layoutNameForKey(const std::string& key) const
{
    // A pending value wins even when it is not text: then no name is shown at all, rather than
    // falling back to the stored one.
    if (RefPtr<NSObject> pending = choices().pendingValue(key)) {
        std::optional<std::string> text = QVSharedPreferences::stringValue(pending.get());
        if (!text)
            return std::nullopt;
        return QVLayoutReference::fileNamePart(*text).value_or(*text);
    }
    std::optional<std::string> stored = QVSharedPreferences::stringForKey(key);
    return stored ? QVLayoutReference::fileNamePart(*stored) : std::nullopt;
}

void QVApplyLayoutController::perPageContolValueChanged()
{
    // The delegate gets the pending value as it stands after the change, which is null when the
    // switch went back to its opening state and was withdrawn; the reload switches the row count
    // between 1 and QVPageLayoutKeyCount.
    choices().choosePerPage(NSNumber::numberWithBool(perPage()), m_perPageWhenOpened);
    if (m_delegate)
        m_delegate->applyLayoutControllerDidUpdateObject(this, choices().pendingValue(QVEnablePerPageLayoutsKey).get(), QVEnablePerPageLayoutsKey);
    m_applyTableView->reloadData();
}

void QVApplyLayoutController::folderListArrived(RefPtr<NSArray> folderList)
{
    m_folderList = std::move(folderList);
    // The list is stored in every mode, but only folder mode shows it, so only then is the table
    // reloaded; the table check covers a screen that was never configured.
    if (m_controllerMode == Folders && m_applyTableView)
        m_applyTableView->reloadData();
}

std::string QVApplyLayoutController::title() const
{
    return "Apply " + m_layoutName;
}

std::string QVApplyLayoutController::layoutReference() const
{
    // Built from both the file name and the stock flag, so a row counts as applied only when both
    // match.
    return QVLayoutReference::referenceString(m_layoutName, m_isDefault);
}

bool QVApplyLayoutController::perPage() const
{
    // False whenever there is no segment, which is always the case in folder mode.
    return m_perPageControl && m_perPageControl->selectedSegmentIndex() == 1;
}

std::vector<std::string> QVApplyLayoutController::folderNames() const
{
    // No list yet, or one that stringArrayValue cannot read, gives no folder rows.
    return m_folderList ? QVSharedPreferences::stringArrayValue(m_folderList.get()).value_or(std::vector<std::string>()) : std::vector<std::string>();
}

std::pair<std::string, std::string> QVApplyLayoutController::row(NSInteger index) const
{
    // Never negative here: both callers first check the row against the current row count.
    const uint64_t number = static_cast<uint64_t>(index);
    if (m_controllerMode == Folders) {
        // Folder rows follow the list's order, and each key is built from its folder's name.
        const std::string name = folderNames().at(number);
        return { name, QVFolderLayoutPreferenceKey(name) };
    }
    // With the segment on All, the one row stands for the whole home screen.
    if (!perPage())
        return { homeScreenRowTitle, QVCurrentLayoutKey };
    // Pages are numbered from 1, so index 0 is "Page 1"; only the row at QVLastPageLayoutNumber
    // gets a trailing "+".
    const char* later = number == QVLastPageLayoutNumber ? "+" : "";
    return { stringWithFormat("Page %lu%@", static_cast<unsigned long>(number + 1), NSString::create(later)), QVPageLayoutPreferenceKey(number) };
}

std::optional<std::string> QVApplyLayoutController::tableViewTitleForHeaderInSection(UITableView*, NSInteger)
{
    // Only folder mode has a header; it is preceded by a warning when the layout is not optimized
    // for folders.
    if (m_controllerMode != Folders)
        return std::nullopt;
    return m_isFolderOptimized ? "Folders:" : "WARNING: Layout is not optimized for folders\n\nFolders:";
}

NSInteger QVApplyLayoutController::tableViewNumberOfRowsInSection(UITableView*, NSInteger)
{
    if (m_controllerMode == Folders)
        return static_cast<NSInteger>(folderNames().size());
    return perPage() ? static_cast<NSInteger>(QVPageLayoutKeyCount) : 1;
}

Ref<UITableViewCell> QVApplyLayoutController::tableViewCellForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    // A new Value1 cell is made each time with nothing dequeued, so its right-hand detail label is
    // free for the layout name.
    Ref<UITableViewCell> cell = makeRef<UITableViewCell>(UITableViewCellStyleValue1, std::nullopt);
    // Rows outside the current count get an empty cell, which keeps row() and its folder lookup in
    // range.
    if (!indexPath || indexPath->row() < 0 || indexPath->row() >= tableViewNumberOfRowsInSection(table, 0))
        return cell;
    const auto [title, key] = row(indexPath->row());
    cell->textLabel()->setText(title);
    if (std::optional<std::string> name = layoutNameForKey(key))
        cell->detailTextLabel()->setText(*name);
    // A key whose value, pending or stored, is already this layout's reference gets a checkmark
    // and no selection style; didSelect reads that style to ignore taps on the row.
    if (QVSharedPreferences::stringValue(objectForKey(key).get()) == layoutReference()) {
        cell->setAccessoryType(UITableViewCellAccessoryCheckmark);
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    }
    return cell;
}

void QVApplyLayoutController::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    // A row that is already applied is not chosen again; a row with no visible cell cannot be
    // checked this way and goes on.
    RefPtr<UITableViewCell> cell = table ? table->cellForRowAtIndexPath(indexPath) : nullptr;
    if (!indexPath || (cell && cell->selectionStyle() == UITableViewCellSelectionStyleNone))
        return;
    if (indexPath->row() < 0 || indexPath->row() >= tableViewNumberOfRowsInSection(table, 0))
        return;
    const std::string key = row(indexPath->row()).second;
    Ref<NSString> reference = NSString::create(layoutReference());
    if (m_controllerMode == HomeScreen)
        NSLog("layoutName = %@; object = %@", NSString::create(m_layoutName), reference);
    // The reference is recorded under the row's key, the delegate is sent the same value, and the
    // reload moves the checkmark to this row.
    choices().choose(key, reference);
    if (m_delegate)
        m_delegate->applyLayoutControllerDidUpdateObject(this, reference.ptr(), key);
    m_applyTableView->reloadData();
}

} // namespace qv
