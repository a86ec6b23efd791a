/*
 * Lets the user put the layout named at construction into home-screen slots: one slot in Default
 * mode, or one per supported page in Per-Page mode. Taps and mode switches are held as pending
 * choices in m_choices and reach the shared preferences only when Save is pressed; Cancel forgets
 * them. m_appliedLayouts holds, section by section, the reference each cell shows, rebuilt from
 * what m_choices reports whenever the mode changes. configureView(true) builds the views once;
 * later calls after a rotation, or once the iPad form sheet appears, only move frames to fit
 * m_viewFrame.
 */
#include "QVApplyLayout.h"

#include "LibraryScreenSize.h"

#include "model/ListedLayoutFiles.h"
#include "model/QVLayoutReference.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSharedPreferences.h"
#include "platform/Foundation/NSNumber.h"
#include "platform/Foundation/NSString.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIColor.h"

#include <algorithm>

namespace qv {

namespace {

// Titles of the two segments of the mode control, left to right.
constexpr const char* defaultModeTitle = "Default";
constexpr const char* perPageModeTitle = "Per-Page";

// The stock home-screen layout, which an empty slot falls back to whatever
// layout is being applied.
std::string fallbackReference(const QVSettings& settings)
{
    // A reference is a layout name, QVLayoutReference::separator and a folder word, here the word
    // of the stock layouts' folder.
    return stringWithFormat("%@%@%@", settings.defaultLayoutName(), QVLayoutReference::separator, QVLayoutReference::defaultFolderWord);
}

} // namespace

QVApplyLayout::QVApplyLayout(std::string layoutName, bool isDefaultLayout)
    : m_settings(QVSettings::currentSettings())
    , m_device(QVDevice::currentDevice())
    , m_layoutName(std::move(layoutName))
    , m_isDefault(isDefaultLayout)
{
    // On an iPad the screen is a form sheet, whose size is fixed in configureView and then read
    // back in viewDidAppear.
    if (m_device->iPad())
        setModalPresentationStyle(UIModalPresentationFormSheet);
}

std::string QVApplyLayout::ownReference() const
{
    // Same form as fallbackReference. A cell whose entry equals this string gets the checkmark,
    // and a tap stores exactly this string.
    return stringWithFormat("%@%@%@", m_layoutName, QVLayoutReference::separator,
        m_isDefault ? QVLayoutReference::defaultFolderWord : QVLayoutReference::userFolderWord);
}

void QVApplyLayout::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // m_viewFrame must be set before configureView, because layOutViews sizes every view from it.
    setViewSizeWithInterfaceOrientation(interfaceOrientation());
    configureView(true);
}

void QVApplyLayout::viewDidAppear(bool animated)
{
    UIViewController::viewDidAppear(animated);
    if (!m_device->iPad())
        return;
    // The form sheet's real size is known only once it is on the screen.
    m_viewFrame = view()->frame();
    configureView(false);
}

void QVApplyLayout::setViewSizeWithInterfaceOrientation(int64_t orientation)
{
    // On an iPad the size comes from the form sheet instead. When libraryScreenSize gives none,
    // m_viewFrame keeps its last value.
    if (m_device->iPad())
        return;
    if (std::optional<CGSize> size = libraryScreenSize(*m_device, orientation))
        m_viewFrame = CGRectMake(0, 0, size->width, size->height);
}

void QVApplyLayout::willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, double duration)
{
    UIViewController::willRotateToInterfaceOrientation(orientation, duration);
    // The frame only changes when the new orientation is of the other kind, so a turn between two
    // orientations of the same kind redraws nothing.
    if (isSameOrientationKind(interfaceOrientation(), orientation))
        return;
    setViewSizeWithInterfaceOrientation(orientation);
    configureView(false);
}

void QVApplyLayout::configureView(bool first)
{
    if (!first) {
        // Only the frames change: the slots keep the picks not yet saved,
        // so that Save writes what the cells show.
        layOutViews();
        return;
    }
    // A first guess at the form sheet's size; viewDidAppear replaces it with the real frame.
    if (m_device->iPad())
        m_viewFrame = CGRectMake(0, 0, 540, 620);
    m_layoutStateChanged = false;
    Ref<UIView> screen = view();
    screen->setBackgroundColor(UIColor::whiteColor());

    m_navBar = makeRef<UINavigationBar>();
    m_toolBar = makeRef<UIToolbar>();
    auto save = makeRef<UIBarButtonItem>(UIBarButtonSystemItemSave, this, &QVApplyLayout::saveButtonClicked);
    // Save stays disabled until updateSaveButton finds a pending choice.
    save->setEnabled(false);
    auto cancel = makeRef<UIBarButtonItem>(UIBarButtonSystemItemCancel, this, &QVApplyLayout::cancelButtonClicked);
    auto item = makeRef<UINavigationItem>(stringWithFormat("Apply %@", m_layoutName));
    item->setLeftBarButtonItem(save);
    item->setRightBarButtonItem(cancel);
    m_navBar->pushNavigationItem(item, false);

    m_pageOptionsControl = makeRef<UISegmentedControl>(std::vector<std::string> { defaultModeTitle, perPageModeTitle });
    m_pageOptionsControl->addTarget(this, &QVApplyLayout::pageOptionsControlChanged, UIControlEventValueChanged);
    // Stored as a number by this screen and as a boolean by the Settings
    // page: either way its truth value picks the mode.
    m_pageOptionsControl->setSelectedSegmentIndex(QVSharedPreferences::boolForKey(QVEnablePerPageLayoutsKey) ? ModePerPage : ModeDefault);
    m_toolBar->setItems({ makeRef<UIBarButtonItem>(m_pageOptionsControl) });
    // The mode the screen opened in; every switch tells choosePerPage whether that mode was
    // Per-Page.
    m_originalControlState = m_pageOptionsControl->selectedSegmentIndex();

    m_applyTable = makeRef<UITableView>(CGRectZero, UITableViewStyleGrouped);
    m_applyTable->setDelegate(WeakPtr<UITableViewDelegate>(this));
    m_applyTable->setDataSource(WeakPtr<UITableViewDataSource>(this));
    layOutViews();
    screen->addSubview(m_applyTable);
    screen->addSubview(m_navBar);
    screen->addSubview(m_toolBar);
    refreshAppliedLayoutList();
}

void QVApplyLayout::layOutViews()
{
    const CGFloat width = m_viewFrame.size.width;
    const CGFloat height = m_viewFrame.size.height;
    const bool iPad = m_device->iPad();
    if (m_navBar)
        m_navBar->setFrame(CGRectMake(0, iPad ? 0 : 20, width, 44));
    if (m_toolBar)
        m_toolBar->setFrame(CGRectMake(0, height - 44, width, 44));
    if (m_applyTable)
        m_applyTable->setFrame(iPad ? CGRectMake(0, 44, width, height - 64) : CGRectMake(0, 64, width, height - 108));
}

int64_t QVApplyLayout::selectedMode() const
{
    // Before the control exists the screen counts as Default mode.
    return m_pageOptionsControl ? m_pageOptionsControl->selectedSegmentIndex() : ModeDefault;
}

std::string QVApplyLayout::slotKey(size_t section) const
{
    // Per-Page mode has one preference key per section, while Default mode writes the single
    // current-layout key.
    return selectedMode() == ModePerPage ? QVPageLayoutPreferenceKey(section) : std::string(QVCurrentLayoutKey);
}

std::string QVApplyLayout::shownReference(const std::string& key) const
{
    // A value of another kind than text counts as missing.
    std::optional<std::string> value = QVSharedPreferences::stringValue(m_choices.value(key).get());
    if (value && !value->empty())
        return *value;
    // Shown, not stored: SpringBoard stores it itself when it finds no
    // reference, and the user may still cancel.
    return fallbackReference(*m_settings);
}

void QVApplyLayout::refreshAppliedLayoutList()
{
    // The button follows m_choices, which a mode switch has just changed.
    updateSaveButton();
    // The slots show what other programs stored last.
    QVSharedPreferences::synchronize();
    m_appliedLayouts.clear();
    // For example, 5 supported pages give 5 slots; Default mode always gives 1.
    const size_t slots = selectedMode() == ModePerPage ? static_cast<size_t>(m_settings->numberOfSupportedPages()) : 1;
    for (size_t section = 0; section < slots; ++section)
        m_appliedLayouts.push_back(shownReference(slotKey(section)));
}

void QVApplyLayout::dismiss()
{
    dismissViewControllerAnimated(true);
}

void QVApplyLayout::pageOptionsControlChanged()
{
    // Stored as the number of the segment.
    m_choices.choosePerPage(NSNumber::numberWithInteger(selectedMode() == ModePerPage ? 1 : 0), m_originalControlState == ModePerPage);
    refreshAppliedLayoutList();
    if (m_applyTable)
        m_applyTable->reloadData();
}

void QVApplyLayout::cancelButtonClicked()
{
    m_choices.forget();
    dismiss();
}

bool QVApplyLayout::layoutFileIsThere() const
{
    // The file is looked for in the folder that m_isDefault selects, under the layout's own name.
    const std::string folder = m_isDefault ? m_settings->defaultLayoutPath() : m_settings->userLayoutPath();
    return isLayoutFileAtPath(stringWithFormat("%@/%@", folder, m_layoutName), m_isDefault);
}

void QVApplyLayout::saveButtonClicked()
{
    // A layout deleted or renamed by another application while this screen
    // was up is not applied: the slots would name a file that is not there.
    if (m_choices.choosesLayout() && !layoutFileIsThere()) {
        makeRef<UIAlertView>("Error applying layout", layoutFileGoneMessage(m_layoutName, "applied"), WeakPtr<UIAlertViewDelegate>(),
            std::string("Ok"))->show();
        dismiss();
        return;
    }
    // Only the keys that were actually written are returned, so a Save that only switched the mode
    // leaves the enable switch as it was.
    const std::vector<std::string> written = m_choices.write().keys;
    // Applying a layout switches Quiltvane on: that is what the user came
    // for, also when it was switched off in Settings.
    if (std::any_of(written.begin(), written.end(), [](const std::string& key) { return key != QVEnablePerPageLayoutsKey; }))
        QVSharedPreferences::setValue(QVEnableKey, NSNumber::numberWithBool(true));
    // Settings are sent once, after every key has been written.
    m_settings->sendSettings();
    dismiss();
}

void QVApplyLayout::updateSaveButton()
{
    RefPtr<UINavigationItem> item = m_navBar ? m_navBar->topItem() : nullptr;
    // Either lookup may come back empty before the bar is built; then nothing is enabled.
    RefPtr<UIBarButtonItem> save = item ? item->leftBarButtonItem() : nullptr;
    if (save)
        save->setEnabled(!m_choices.isEmpty());
}

NSInteger QVApplyLayout::numberOfSectionsInTableView(UITableView*)
{
    return selectedMode() == ModePerPage ? m_settings->numberOfSupportedPages() : 1;
}

std::optional<std::string> QVApplyLayout::tableViewTitleForHeaderInSection(UITableView*, NSInteger section)
{
    switch (selectedMode()) {
    case ModeDefault:
        return std::string("Homescreen");
    case ModePerPage:
        // The last page key serves that page and every later one.
        if (section == m_settings->numberOfSupportedPages() - 1)
            return stringWithFormat("Page %li+", static_cast<long>(section + 1));
        return stringWithFormat("Page %li", static_cast<long>(section + 1));
    default:
        return std::nullopt;
    }
}

NSInteger QVApplyLayout::tableViewNumberOfRowsInSection(UITableView*, NSInteger)
{
    return 1;
}

Ref<UITableViewCell> QVApplyLayout::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath)
{
    // A fresh cell is built for each row; none are reused.
    auto cell = makeRef<UITableViewCell>(UITableViewCellStyleDefault, std::nullopt);
    Ref<UILabel> label = cell->textLabel();
    label->setAdjustsFontSizeToFitWidth(true);
    const size_t section = static_cast<size_t>(indexPath->section());
    // A section beyond the list shows as empty, and so as "No Layout Set".
    const std::string entry = section < m_appliedLayouts.size() ? m_appliedLayouts[section] : std::string();
    // Only the file-name part of a reference is shown, or the whole entry when it has none.
    const std::string shown = QVLayoutReference::fileNamePart(entry).value_or(entry);
    if (shown.empty()) {
        label->setText("No Layout Set");
        label->setTextColor(UIColor::lightGrayColor());
    } else {
        label->setText(shown);
        label->setTextColor(UIColor::blackColor());
    }
    cell->setAccessoryType(entry == ownReference() ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    return cell;
}

void QVApplyLayout::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    const size_t section = static_cast<size_t>(indexPath->section());
    if (section >= m_appliedLayouts.size())
        return;
    m_layoutStateChanged = true;
    // The pick is only pending until Save. m_appliedLayouts is updated too, so a later reload of
    // the table still shows it.
    m_choices.choose(slotKey(section), NSString::create(ownReference()));
    m_appliedLayouts[section] = ownReference();
    // The visible cell is changed in place instead of reloading the table; a cell that is off
    // screen is rebuilt from m_appliedLayouts when it next appears.
    if (RefPtr<UITableViewCell> cell = table->cellForRowAtIndexPath(indexPath)) {
        cell->textLabel()->setText(m_layoutName);
        cell->textLabel()->setTextColor(UIColor::blackColor());
        cell->setAccessoryType(UITableViewCellAccessoryCheckmark);
    }
    table->deselectRowAtIndexPath(indexPath, true);
    updateSaveButton();
}

} // namespace qv
