/*
 * Lists the layouts uploaded to a server in a searchable table, shows a thumbnail for the expanded
 * row, and downloads a chosen layout into the user's layouts. The listing request fills m_layouts,
 * and each search copies the matching entries into m_searchResults, which the table shows. Tapping
 * a row expands it and starts a thumbnail request. Tapping the expanded row again opens a sheet
 * whose Download button first asks the server for a new download count, then fetches the file and
 * hands it to the placement rules, asking before overwriting. requestFinished and requestFailed
 * tell the concurrent requests apart by comparing pointers with the requests each stage stored.
 */
#include "QVUploadedLayouts.h"

#include "LayoutServerProtocol.h"
#include "LibraryScreenSize.h"

#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIColor.h"
#include "platform/UIKit/UIFont.h"
#include "platform/UIKit/UIView.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace qv {

namespace {

constexpr const char* screenTitle = "Uploaded";
constexpr const char* noLayoutsText = "No Layouts Found";
// Both button titles are also compared against the tapped button's title in the click handlers, so
// each text is both the label and the key.
constexpr const char* downloadTitle = "Download";
constexpr const char* cancelTitle = "Cancel";

// The text with every letter in lower case, for a comparison without
// regard to case; UTF-8 in and out, letters beyond ASCII included.
std::u32string caseFolded(const std::string& text)
{
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    std::u32string folded;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // Sequence length comes from the UTF-8 lead byte. Example: 0xC3 has top three bits 110, so
        // length is 2. A stray continuation byte or an invalid lead takes length 1 and is kept as
        // its own value.
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xe ? 3 : lead >> 3 == 0x1e ? 4 : 1;
        // Masks off the length marker bits. For length 2 the mask is 0x7f >> 2 = 0x1f, so 0xC3
        // gives 0x03.
        char32_t code = length == 1 ? lead : lead & (0x7f >> length);
        // The bound on text.size() stops a sequence cut short at the end of the string from
        // reading past it. The code is then built from the bytes that are present.
        for (size_t i = 1; i < length && at + i < text.size(); ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        // May step past the end of a truncated sequence; the loop condition then ends the scan.
        at += length;
        folded += utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), utf8)) : static_cast<char32_t>(std::towlower(static_cast<wint_t>(code)));
    }
    return folded;
}

bool containsIgnoringCase(const std::string& text, const std::string& part)
{
    // An empty part is found at position 0, so it matches everything. searchForLayouts handles
    // empty text before calling this.
    return caseFolded(text).find(caseFolded(part)) != std::u32string::npos;
}

} // namespace

QVUploadedLayouts::~QVUploadedLayouts()
{
    // Only the thumbnail request is cancelled here, with its delegates cleared so its answer
    // cannot reach this object once it is gone.
    if (m_previewRequest)
        m_previewRequest->clearDelegatesAndCancel();
}

void QVUploadedLayouts::viewDidLoad()
{
    UIViewController::viewDidLoad();
    m_appDelegate = AppDelegate::shared();
    m_layouts.clear();
    m_searchResults.clear();
    // The device must be set before buildViews, whose table frame asks m_device whether it is an
    // iPad.
    m_settings = QVSettings::currentSettings();
    m_device = QVDevice::currentDevice();
    buildViews();
    setViewSizeWithInterfaceOrientation(interfaceOrientation());
    // configureView lays out again the frames buildViews set from the old view size, after
    // setViewSizeWithInterfaceOrientation may have changed it.
    configureView();
    // The list is asked for when the screen appears.
}

void QVUploadedLayouts::buildViews()
{
    Ref<UIView> screen = view();
    const CGFloat width = screen->frame().size.width;
    const CGFloat height = screen->frame().size.height;

    // Height 44 starting at height/2 - 22 centres the label vertically.
    m_noLayoutsLbl = makeRef<UILabel>(CGRectMake(0, height / 2 - 22, width, 44));
    m_noLayoutsLbl->setTextAlignment(NSTextAlignmentCenter);
    m_noLayoutsLbl->setFont(UIFont::boldSystemFontOfSize(17));
    m_noLayoutsLbl->setBackgroundColor(UIColor::clearColor());
    m_noLayoutsLbl->setTextColor(UIColor::blackColor());
    m_noLayoutsLbl->setShadowColor(UIColor::whiteColor());
    m_noLayoutsLbl->setShadowOffset(CGSizeMake(1, 1));
    m_noLayoutsLbl->setText(noLayoutsText);
    screen->addSubview(m_noLayoutsLbl);

    m_loadingLayoutList = makeRef<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    screen->addSubview(m_loadingLayoutList);

    m_refreshLayouts = makeRef<UIRefreshControl>();
    // Pull-to-refresh calls getLayoutsFromUploadServer directly. Unlike refreshLayoutList, it
    // neither collapses the expanded row nor shows the loading state.
    m_refreshLayouts->addTarget(this, &QVUploadedLayouts::getLayoutsFromUploadServer, UIControlEventValueChanged);

    // The table starts at y 64, just under the navigation bar, which spans 20 to 64.
    m_layoutTable = makeRef<UITableView>(CGRectMake(0, 64, width, height - (m_device->iPad() ? 120 : 113)), UITableViewStylePlain);
    m_layoutTable->setDelegate(WeakPtr<UITableViewDelegate>(this));
    m_layoutTable->setDataSource(WeakPtr<UITableViewDataSource>(this));
    m_layoutTable->addSubview(m_refreshLayouts);
    screen->addSubview(m_layoutTable);

    m_navBar = makeRef<UINavigationBar>(CGRectMake(0, 20, width, 44));
    auto item = makeRef<UINavigationItem>(screenTitle);
    m_navBar->pushNavigationItem(item, false);

    m_layoutSearchBar = makeRef<UISearchBar>(CGRectMake(0, 0, width, 44));
    m_layoutSearchBar->setPlaceholder("Search Layouts");
    m_layoutSearchBar->setDelegate(WeakPtr<UISearchBarDelegate>(this));
    // As the table's header, the search bar scrolls with the rows.
    m_layoutTable->setTableHeaderView(m_layoutSearchBar);

    // The selected index (0 Default, 1 Popular) is passed to m_device to choose the listing URL.
    m_sortingControl = makeRef<UISegmentedControl>(std::vector<std::string> { "Default", "Popular" });
    m_sortingControl->setSelectedSegmentIndex(0);
    m_sortingControl->addTarget(this, &QVUploadedLayouts::sortingControlChanged, UIControlEventValueChanged);
    item->setLeftBarButtonItem(makeRef<UIBarButtonItem>(m_sortingControl));
    screen->addSubview(m_navBar);
}

void QVUploadedLayouts::setViewSizeWithInterfaceOrientation(int64_t orientation)
{
    // Before viewDidLoad there is no device to size for. A nullopt size from libraryScreenSize
    // leaves the frame as it is.
    if (!m_device)
        return;
    if (std::optional<CGSize> size = libraryScreenSize(*m_device, orientation))
        view()->setFrame(CGRectMake(0, 0, size->width, size->height));
}

void QVUploadedLayouts::configureView()
{
    const CGRect frame = view()->frame();
    const CGFloat width = frame.size.width;
    const CGFloat height = frame.size.height;
    // Each null check lets this run before buildViews has made the views. The table branch still
    // relies on m_device, which viewDidLoad sets before building.
    if (m_noLayoutsLbl)
        m_noLayoutsLbl->setFrame(CGRectMake(0, height / 2 - 22, width, 44));
    if (m_layoutTable)
        m_layoutTable->setFrame(CGRectMake(0, 64, width, height - (m_device->iPad() ? 120 : 113)));
    if (m_navBar)
        m_navBar->setFrame(CGRectMake(0, 20, width, 44));
    if (m_loadingLayoutList)
        m_loadingLayoutList->setFrame(CGRectMake(width / 2 - 15, height / 2 + 10, 30, 30));
    if (m_layoutSearchBar)
        m_layoutSearchBar->setFrame(CGRectMake(0, 0, width, 44));
}

void QVUploadedLayouts::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // No table means the view was never built, so there is nothing to lay out or fill.
    if (!m_layoutTable)
        return;
    setViewSizeWithInterfaceOrientation(interfaceOrientation());
    configureView();
    // The list is fetched again on every appearance, so uploads made elsewhere show up.
    refreshLayoutList();
}

void QVUploadedLayouts::viewWillDisappear(bool animated)
{
    UIViewController::viewWillDisappear(animated);
    deselectCellInTableView(m_layoutTable.get());
}

bool QVUploadedLayouts::shouldAutorotate()
{
    return m_appDelegate ? m_appDelegate->shouldAutoRotate() : true;
}

uint64_t QVUploadedLayouts::supportedInterfaceOrientations()
{
    return m_appDelegate ? m_appDelegate->supportedInterfaceOrientations() : uint64_t { UIInterfaceOrientationMaskAll };
}

void QVUploadedLayouts::willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, double duration)
{
    UIViewController::willRotateToInterfaceOrientation(orientation, duration);
    // When isSameOrientationKind reports the two orientations alike, the frames stay as they are;
    // otherwise the view is resized for the new one.
    if (isSameOrientationKind(interfaceOrientation(), orientation))
        return;
    setViewSizeWithInterfaceOrientation(orientation);
    configureView();
}

// --- The list

void QVUploadedLayouts::showLoading()
{
    m_loadingLayoutList->startAnimating();
    m_noLayoutsLbl->setText("Loading...");
    // Hiding the table lets the label behind it show the loading text.
    m_layoutTable->setHidden(true);
}

void QVUploadedLayouts::hideLoading()
{
    // Decides on m_searchResults, not m_layouts. listingFinished calls this while m_searchResults
    // still equals the whole list, so the table shows whenever any layout is listed.
    if (!m_searchResults.empty())
        m_layoutTable->setHidden(false);
    else {
        m_noLayoutsLbl->setText(noLayoutsText);
        m_layoutTable->setHidden(true);
    }
    m_loadingLayoutList->stopAnimating();
}

void QVUploadedLayouts::sortingControlChanged()
{
    refreshLayoutList();
}

void QVUploadedLayouts::refreshLayoutList()
{
    // Collapsing first also cancels any thumbnail request. An empty list has no row to collapse.
    if (!m_searchResults.empty())
        deselectCellInTableView(m_layoutTable.get());
    showLoading();
    getLayoutsFromUploadServer();
}

void QVUploadedLayouts::getLayoutsFromUploadServer()
{
    // The request it replaces runs on, and its answer is ignored.
    Ref<QNHTTPRequest> request = QNHTTPRequest::requestWithURL(
        m_device->urlForListOfUploadedLayoutsForSortingControlState(m_sortingControl->selectedSegmentIndex()));
    // requestFinished and requestFailed compare against this pointer. An earlier listing request
    // that is replaced here no longer matches it, nor any download, so its answer falls through.
    m_refreshRequest = request;
    request->setTimeOutSeconds(listingTimeOutSeconds);
    request->setDelegate(this);
    request->startAsynchronous();
    // Shows the bare title until the listing arrives. The search that follows then adds the count.
    setNavigationTitle(screenTitle);
}

void QVUploadedLayouts::setNavigationTitle(const std::string& title)
{
    if (RefPtr<UINavigationItem> item = m_navBar ? m_navBar->topItem() : nullptr)
        item->setTitle(title);
}

void QVUploadedLayouts::listingFinished(QNHTTPRequest& request)
{
    // An error page, or a body that is no listing, lists nothing: the rows
    // stay, as when the request fails, and the user is told.
    const int status = request.responseStatusCode();
    // Stays nullopt for an error status, so an error page is never parsed.
    std::optional<std::vector<LayoutListingRecord>> records;
    if (!isErrorStatus(status))
        records = readLayoutListing(request.responseData(), request.responseEncoding());
    if (!records) {
        // The status is passed only when it is an error; a parse failure passes nullopt.
        showAlert("Error", layoutListingErrorMessage(isErrorStatus(status) ? std::optional<int>(status) : std::nullopt));
        m_refreshLayouts->endRefreshing();
        hideLoading();
        return;
    }
    // The rows of the old list go, the expanded one with them.
    cancelPreviewFetch();
    // The thumbnail belonged to a row of the old list.
    m_expandedPreview = nullptr;
    m_layouts.clear();
    // New objects are made for every record. Anything that still holds an older object (a
    // download, the sheet) must find its match again by name.
    for (const LayoutListingRecord& record : *records)
        m_layouts.push_back(QVUploadedLayout::create(m_device->urlForLayoutWithName(record.name), record.name, record.downloads));
    // Shows the whole list first. The search at the end then narrows it to the search bar's text.
    m_searchResults = m_layouts;
    // Runs after m_layouts is rebuilt, because it checks the sheet's layout against the new list.
    withdrawSheetOfUnlistedLayout();
    m_refreshLayouts->endRefreshing();
    m_layoutTable->reloadData();
    hideLoading();
    searchForLayoutsWithCurrentText();
}

// --- Search

void QVUploadedLayouts::searchForLayouts(const std::string& text)
{
    // Row indexes change with the filter, so the expanded row is collapsed before it moves.
    if (!m_searchResults.empty())
        deselectCellInTableView(m_layoutTable.get());
    if (text.empty())
        m_searchResults = m_layouts;
    else {
        m_searchResults.clear();
        for (const Ref<QVUploadedLayout>& layout : m_layouts) {
            if (containsIgnoringCase(layout->layoutName(), text))
                m_searchResults.push_back(layout);
        }
    }
    // The count is the whole list, not the matches: with 12 listed and 3 matching, the title reads
    // "Uploaded (12)".
    setNavigationTitle(stringWithFormat("Uploaded (%i)", static_cast<int>(m_layouts.size())));
    m_layoutTable->reloadData();
}

void QVUploadedLayouts::searchForLayoutsWithCurrentText()
{
    searchForLayouts(m_layoutSearchBar->text());
}

void QVUploadedLayouts::searchBarTextDidBeginEditing(UISearchBar* searchBar)
{
    if (!searchBar)
        return;
    // Searching again with the text already present restores the filtered rows when editing
    // resumes.
    searchForLayouts(searchBar->text());
    searchBar->setShowsCancelButton(true, true);
}

void QVUploadedLayouts::searchBarTextDidChange(UISearchBar*, const std::string& text)
{
    searchForLayouts(text);
}

void QVUploadedLayouts::searchBarTextDidEndEditing(UISearchBar* searchBar)
{
    if (searchBar)
        searchBar->setShowsCancelButton(false, true);
}

void QVUploadedLayouts::searchBarSearchButtonClicked(UISearchBar* searchBar)
{
    if (searchBar)
        searchBar->resignFirstResponder();
}

void QVUploadedLayouts::searchBarCancelButtonClicked(UISearchBar* searchBar)
{
    deselectCellInTableView(m_layoutTable.get());
    // Restores the whole list but leaves the bar's text as it was.
    m_searchResults = m_layouts;
    m_layoutTable->reloadData();
    if (searchBar)
        searchBar->resignFirstResponder();
}

// --- Rows

RefPtr<QVUploadedLayout> QVUploadedLayouts::shownLayoutAt(const NSIndexPath* indexPath) const
{
    // Returns null for any section but 0, for a negative row, and for the placeholder row 0 shown
    // when there are no results.
    if (!indexPath || indexPath->section() != 0 || indexPath->row() < 0 || static_cast<size_t>(indexPath->row()) >= m_searchResults.size())
        return nullptr;
    return m_searchResults[static_cast<size_t>(indexPath->row())];
}

RefPtr<QVUploadedLayout> QVUploadedLayouts::listedLayoutNamed(const std::string& name) const
{
    auto found = std::find_if(m_layouts.begin(), m_layouts.end(), [&](const Ref<QVUploadedLayout>& layout) { return layout->layoutName() == name; });
    // With duplicate names, the first listed layout wins.
    return found == m_layouts.end() ? nullptr : RefPtr<QVUploadedLayout>(*found);
}

RefPtr<NSIndexPath> QVUploadedLayouts::indexPathOfShownLayout(const QVUploadedLayout& layout) const
{
    for (size_t row = 0; row < m_searchResults.size(); ++row) {
        // Matches by identity, not by name, so a layout object from an earlier listing is never
        // found.
        if (m_searchResults[row].ptr() == &layout)
            return NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0);
    }
    return nullptr;
}

NSInteger QVUploadedLayouts::tableViewNumberOfRowsInSection(UITableView*, NSInteger)
{
    // An empty result still has one row, the "No Layouts Found" placeholder.
    return m_searchResults.empty() ? 1 : static_cast<NSInteger>(m_searchResults.size());
}

Ref<UITableViewCell> QVUploadedLayouts::tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath)
{
    // Every cell is new: an expanded row's thumbnail is never handed on.
    Ref<UITableViewCell> cell = makeRef<UITableViewCell>(UITableViewCellStyleValue1, std::nullopt);
    RefPtr<QVUploadedLayout> layout = shownLayoutAt(indexPath);
    if (!layout) {
        cell->textLabel()->setText(noLayoutsText);
        cell->textLabel()->setTextColor(UIColor::lightGrayColor());
        cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
        return cell;
    }
    cell->textLabel()->setText(layout->layoutName());
    cell->textLabel()->setTextColor(UIColor::blackColor());
    cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
    const bool expanded = layout->selected();
    // On iPhone the expanded row drops the download count to leave room for the thumbnail; the
    // iPad keeps it.
    cell->detailTextLabel()->setText(expanded && !m_device->iPad() ? std::string() : stringWithFormat("%li", static_cast<long>(layout->layoutDownloads())));
    if (expanded)
        cell->setAccessoryView(m_expandedPreview);
    return cell;
}

CGFloat QVUploadedLayouts::tableViewHeightForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    RefPtr<QVUploadedLayout> layout = shownLayoutAt(indexPath);
    // The placeholder row keeps a fixed 44.
    if (!layout)
        return 44;
    if (!layout->selected())
        return table ? table->rowHeight() : 44;
    // Expanded height depends on the device: 80 on iPad or the 5.5-inch iPhone, 70 on the 4-inch
    // and 4.7-inch, 60 otherwise.
    if (m_device->iPad() || m_device->iPhone5_5Inch())
        return 80;
    if (m_device->iPhone4Inch() || m_device->iPhone4_7Inch())
        return 70;
    return 60;
}

void QVUploadedLayouts::tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    RefPtr<QVUploadedLayout> layout = shownLayoutAt(indexPath);
    if (!layout || !table)
        return;
    // The first tap only expands the row. The sheet opens on a tap at a row that is already
    // expanded.
    if (!layout->selected()) {
        selectCellInTableView(table, indexPath);
        return;
    }
    // The sheet acts on this layout later. withdrawSheetOfUnlistedLayout and
    // actionSheetClickedButtonAtIndex clear it.
    m_sheetLayout = layout;
    m_downloadLayoutActionSheet = makeRef<UIActionSheet>(std::string(), WeakPtr<UIActionSheetDelegate>(this), std::string(cancelTitle), std::nullopt,
        std::vector<std::string> { downloadTitle });
    // The row's rectangle is converted from table coordinates to the view's, so the sheet is
    // anchored at the row.
    m_downloadLayoutActionSheet->showFromRect(table->convertRectToView(table->rectForRowAtIndexPath(indexPath), view().ptr()), view().ptr(), true);
}

void QVUploadedLayouts::tableViewDidDeselectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath)
{
    deselectCellInTableView(table, indexPath);
}

void QVUploadedLayouts::selectCellInTableView(UITableView* table, NSIndexPath* indexPath)
{
    RefPtr<QVUploadedLayout> layout = shownLayoutAt(indexPath);
    if (!layout || !table)
        return;
    RefPtr<UITableViewCell> cell = table->cellForRowAtIndexPath(indexPath);
    // The thumbnail shows at once, empty, and is drawn when the layout
    // file has come: a slow or silent server never holds the screen.
    Ref<QVLayoutPreview> preview = QVLayoutPreview::create(QVUploadedLayout::previewFrame(m_device->iPad()), nullptr);
    preview->setAlpha(0);
    m_expandedPreview = preview;
    // Inside the update block the table asks for heights again. setSelected is called within it so
    // the row grows to the expanded height.
    table->beginUpdates();
    layout->setSelected(true);
    if (cell) {
        if (!m_device->iPad())
            cell->detailTextLabel()->setText(std::string());
        cell->setAccessoryView(preview);
    }
    table->endUpdates();
    UIView::beginAnimations("Preview Fade");
    // The fade to full alpha starts after previewDelay.
    UIView::setAnimationDelay(previewDelay);
    preview->setAlpha(1);
    UIView::commitAnimations();
    // Starts after the row is marked selected, because previewFetched drops the answer for a
    // layout that is not selected.
    startPreviewFetch(layout.toRef());
}

void QVUploadedLayouts::deselectCellInTableView(UITableView* table)
{
    if (!table)
        return;
    // With no row selected there is nothing to collapse.
    if (RefPtr<NSIndexPath> selected = table->indexPathForSelectedRow())
        deselectCellInTableView(table, selected.get());
}

void QVUploadedLayouts::deselectCellInTableView(UITableView* table, NSIndexPath* indexPath)
{
    RefPtr<QVUploadedLayout> layout = shownLayoutAt(indexPath);
    // With no results the only row is the placeholder, so nothing is collapsed.
    if (m_searchResults.empty() || !layout || !table)
        return;
    RefPtr<UITableViewCell> cell = table->cellForRowAtIndexPath(indexPath);
    table->beginUpdates();
    layout->setSelected(false);
    if (cell) {
        if (!m_device->iPad())
            cell->detailTextLabel()->setText(stringWithFormat("%li", static_cast<long>(layout->layoutDownloads())));
        cell->textLabel()->setText(layout->layoutName());
        cell->textLabel()->setTextColor(UIColor::blackColor());
        cell->setAccessoryView(nullptr);
    }
    // Ending the update shrinks the row back, since selected is now false.
    table->endUpdates();
    table->deselectRowAtIndexPath(indexPath, true);
    // Without this, a late thumbnail would be kept for a row that is no longer expanded.
    cancelPreviewFetch();
    m_expandedPreview = nullptr;
}

void QVUploadedLayouts::collapseRowOf(const QVUploadedLayout& layout)
{
    RefPtr<NSIndexPath> selected = m_layoutTable->indexPathForSelectedRow();
    RefPtr<QVUploadedLayout> expanded = shownLayoutAt(selected.get());
    // Compares names because download and sheet layouts may be objects from an earlier listing.
    // The row collapses only if the expanded row shows that name.
    if (expanded && expanded->layoutName() == layout.layoutName())
        deselectCellInTableView(m_layoutTable.get(), selected.get());
}

// --- The thumbnail

void QVUploadedLayouts::startPreviewFetch(const Ref<QVUploadedLayout>& layout)
{
    // Only one thumbnail request runs at a time; an earlier one is dropped.
    cancelPreviewFetch();
    Ref<QNHTTPRequest> request = QNHTTPRequest::requestWithURL(layout->layoutURL());
    request->setTimeOutSeconds(QNHTTPRequest::defaultTimeOutSeconds());
    request->setDelegate(this);
    m_previewRequest = request;
    // Remembered so the answer can be checked against the row that is still expanded.
    m_previewLayout = layout;
    request->startAsynchronous();
}

void QVUploadedLayouts::cancelPreviewFetch()
{
    if (m_previewRequest)
        m_previewRequest->clearDelegatesAndCancel();
    m_previewRequest = nullptr;
    m_previewLayout = nullptr;
}

void QVUploadedLayouts::previewFetched(QNHTTPRequest& request)
{
    // Cleared before any check, so every answer, used or not, ends the fetch.
    RefPtr<QVUploadedLayout> layout = std::exchange(m_previewLayout, nullptr);
    m_previewRequest = nullptr;
    // Only a layout file, and only for the row still expanded: anything
    // else leaves the empty thumbnail.
    if (!layout || !layout->selected() || request.responseStatusCode() != 200)
        return;
    std::optional<std::string> body = request.responseData();
    // A missing body or one that does not parse as a dictionary leaves the empty thumbnail.
    RefPtr<NSDictionary> data = body ? NSDictionary::dictionaryWithData(*body) : nullptr;
    if (!data)
        return;
    Ref<QVLayoutPreview> preview = QVLayoutPreview::create(QVUploadedLayout::previewFrame(m_device->iPad()), data);
    // Takes the alpha of the empty thumbnail it replaces, so the fade is not jumped.
    preview->setAlpha(m_expandedPreview ? m_expandedPreview->alpha() : 1);
    m_expandedPreview = preview;
    // A row scrolled off screen has no cell. It picks up m_expandedPreview when its cell is next
    // made.
    if (RefPtr<NSIndexPath> indexPath = indexPathOfShownLayout(*layout)) {
        if (RefPtr<UITableViewCell> cell = m_layoutTable->cellForRowAtIndexPath(indexPath.get()))
            cell->setAccessoryView(preview);
    }
}

// --- Download

void QVUploadedLayouts::actionSheetClickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex)
{
    // Only the sheet made last is handled; an older one is ignored.
    if (!sheet || sheet != m_downloadLayoutActionSheet.get())
        return;
    const std::string title = sheet->buttonTitleAtIndex(buttonIndex);
    if (title == downloadTitle)
        downloadLayout();
    else if (title == cancelTitle && m_sheetLayout)
        collapseRowOf(*m_sheetLayout);
    // Cleared after any button, so a later sheet cannot act on this layout.
    m_sheetLayout = nullptr;
}

void QVUploadedLayouts::withdrawSheetOfUnlistedLayout()
{
    // A sheet whose layout the new list still holds stays up and acts on
    // it; one for a layout the list no longer holds has nothing to act on.
    if (!m_sheetLayout || listedLayoutNamed(m_sheetLayout->layoutName()))
        return;
    // Cleared before dismissing, so a cancel reported for this dismissal finds no layout to
    // collapse.
    m_sheetLayout = nullptr;
    if (m_downloadLayoutActionSheet && m_downloadLayoutActionSheet->visible())
        m_downloadLayoutActionSheet->dismissWithClickedButtonIndex(m_downloadLayoutActionSheet->cancelButtonIndex(), true);
}

void QVUploadedLayouts::downloadLayout()
{
    if (!m_sheetLayout)
        return;
    // The list may have been read again since the sheet was opened: the
    // layout of that name in it is the one the rows show.
    RefPtr<QVUploadedLayout> layout = listedLayoutNamed(m_sheetLayout->layoutName());
    if (!layout)
        return;
    // The listing lists no other names; this keeps it so however the list came.
    if (!isShareableLayoutName(layout->layoutName())) {
        // Stops before any request, so nothing is counted or fetched for that name.
        logLine("Quilt Vane: a layout named \"" + layout->layoutName() + "\" cannot be downloaded");
        return;
    }
    // The first stage asks the server to count the download; the file is fetched only once the new
    // count has come back.
    Ref<QNFormDataRequest> request = downloadCountRequest(*m_device, layout->layoutName());
    m_updateDownloadCountRequest = request;
    request->setDelegate(this);
    // Several downloads can run at once. Each entry is matched by the request of its current
    // stage, and fetching false marks the count stage.
    m_downloads.push_back({ layout.toRef(), request, false });
    request->startAsynchronous();
}

std::vector<QVUploadedLayouts::Download>::iterator QVUploadedLayouts::downloadOf(const QNHTTPRequest& request)
{
    // Finds an entry by whichever request it holds now, since countFinished replaces the count
    // request with the fetch.
    return std::find_if(m_downloads.begin(), m_downloads.end(), [&](const Download& download) { return download.request.get() == &request; });
}

void QVUploadedLayouts::countFinished(Download& download, QNHTTPRequest& request)
{
    // An error status says why no count came (a layout removed from the
    // server since the list was read answers 404); a reply that is no new
    // count (a word, a page, 0) ends the download too. The user is told.
    const int status = request.responseStatusCode();
    const std::optional<int32_t> count = isErrorStatus(status) ? std::nullopt : readDownloadCount(request.responseString());
    if (!count) {
        // download refers into m_downloads, so a copy is taken before erase invalidates it.
        const Download ended = download;
        // Erases through downloadOf rather than download itself, because erase needs an iterator.
        m_downloads.erase(downloadOf(request));
        downloadFailed(ended,
            layoutDownloadErrorMessage(ended.layout->layoutName(), isErrorStatus(status) ? serverErrorStatusReason(status) : noDownloadCountReason));
        return;
    }
    // A count for a layout the list no longer holds (it was read again
    // meanwhile, without it) changes nothing.
    RefPtr<QVUploadedLayout> listed = listedLayoutNamed(download.layout->layoutName());
    if (!listed) {
        m_downloads.erase(downloadOf(request));
        return;
    }
    // Both objects are updated, since download.layout may come from an earlier listing than
    // listed.
    download.layout->setLayoutDownloads(*count);
    listed->setLayoutDownloads(*count);
    if (RefPtr<NSIndexPath> indexPath = indexPathOfShownLayout(*listed)) {
        if (RefPtr<UITableViewCell> cell = m_layoutTable->cellForRowAtIndexPath(indexPath.get()))
            cell->detailTextLabel()->setText(stringWithFormat("%i", static_cast<int>(*count)));
    }
    // The file is kept in memory until it has been seen to be a layout:
    // an error page never reaches the user layouts folder.
    Ref<QNHTTPRequest> fetch = QNHTTPRequest::requestWithURL(download.layout->layoutURL());
    fetch->setDelegate(this);
    m_downloadFileRequest = fetch;
    // The same entry moves to its second stage. requestFinished then finds it by the fetch and
    // takes the fetchFinished path.
    download.request = fetch;
    download.fetching = true;
    fetch->startAsynchronous();
}

void QVUploadedLayouts::fetchFinished(const Download& download, const QNHTTPRequest& request)
{
    const std::string& name = download.layout->layoutName();
    // A reply that is no layout ends the download as a failed fetch does,
    // with an alert that says so: the user's files stay as they were.
    FetchedLayout fetched = readFetchedLayout(request.responseStatusCode(), request.responseData());
    if (!fetched.layout) {
        logLine(stringWithFormat("Quilt Vane: the layout %@ was not saved: %@", name, fetched.failure));
        downloadFailed(download, layoutDownloadErrorMessage(name, fetched.failure));
        return;
    }
    // Passing false asks first instead of overwriting. A result of AskFirst leaves the decision to
    // the user's answer.
    const QVLayoutPlacement placed = placeDownloadedLayout(*fetched.layout, name, false);
    if (placed.how == QVPlaced::AskFirst)
        askBeforeOverwriting(fetched.layout.toRef(), name, placed.existing);
    else
        tellPlacement(placed, name);
    // The row collapses as soon as the file is placed or the question is shown, without waiting
    // for the answer.
    collapseRowOf(*download.layout);
}

void QVUploadedLayouts::downloadFailed(const Download& download, const std::string& message)
{
    showAlert("Error", message);
    collapseRowOf(*download.layout);
}

void QVUploadedLayouts::askBeforeOverwriting(const Ref<NSDictionary>& layout, const std::string& name, const RefPtr<NSDictionary>& existing)
{
    // The layout waits in memory with its question: nothing reaches the
    // user's file unless the answer is "Overwrite". The question says what
    // of the user's file the layout does not hold (other devices' layouts).
    Ref<UIAlertView> question = makeRef<UIAlertView>(name, overwriteQuestionMessage(existing, *layout), WeakPtr<UIAlertViewDelegate>(this),
        std::string(cancelTitle), std::vector<std::string> { overwriteButtonTitle });
    // Kept until answered. The alert's identity is what alertViewClickedButtonAtIndex looks it up
    // by, so several questions can wait at once.
    m_pendingOverwrites.push_back({ question, layout, name });
    question->show();
}

void QVUploadedLayouts::alertViewClickedButtonAtIndex(UIAlertView* alert, int64_t buttonIndex)
{
    auto pending = std::find_if(m_pendingOverwrites.begin(), m_pendingOverwrites.end(),
        [&](const PendingOverwrite& overwrite) { return overwrite.question.ptr() == alert; });
    // Alerts from showAlert have no delegate and are never in this list.
    if (!alert || pending == m_pendingOverwrites.end())
        return;
    const PendingOverwrite answered = *pending;
    // Erased before the button is checked, so Cancel drops the waiting layout as well.
    m_pendingOverwrites.erase(pending);
    if (alert->buttonTitleAtIndex(buttonIndex) != overwriteButtonTitle)
        return;
    // The rules hold at the moment of writing: a file that is no longer
    // the application's (another program put its own there meanwhile) is
    // kept, and the layout goes under a free name.
    tellPlacement(placeDownloadedLayout(*answered.layout, answered.name, true), answered.name);
}

void QVUploadedLayouts::tellPlacement(const QVLayoutPlacement& placed, const std::string& name)
{
    const LayoutServerAlert alert = downloadPlacementAlert(placed, name);
    showAlert(alert.title, alert.message);
}

void QVUploadedLayouts::requestFinished(QNHTTPRequest& request)
{
    // The listing is checked first, then the thumbnail, then the downloads, each by pointer
    // identity.
    if (&request == m_refreshRequest.get()) {
        listingFinished(request);
        return;
    }
    if (&request == m_previewRequest.get()) {
        previewFetched(request);
        return;
    }
    // Each download goes on with its own layout, whichever started last.
    auto download = downloadOf(request);
    if (download == m_downloads.end())
        return;
    if (!download->fetching) {
        // countFinished ends or advances the entry itself, so it gets the element and not a copy.
        countFinished(*download, request);
        return;
    }
    // Copied and erased before fetchFinished, so its alerts and collapse run with the download
    // already gone.
    const Download ended = *download;
    m_downloads.erase(download);
    fetchFinished(ended, request);
}

void QVUploadedLayouts::requestFailed(QNHTTPRequest& request)
{
    if (&request == m_refreshRequest.get()) {
        // The rows from the last good listing stay. With no error object the alert message is
        // empty.
        showAlert("Error", request.error() ? request.error()->localizedDescription() : std::string());
        m_refreshLayouts->endRefreshing();
        hideLoading();
        return;
    }
    if (&request == m_previewRequest.get()) {
        // The thumbnail stays empty; nothing is reported.
        m_previewRequest = nullptr;
        m_previewLayout = nullptr;
        return;
    }
    auto download = downloadOf(request);
    if (download == m_downloads.end())
        return;
    const Download ended = *download;
    m_downloads.erase(download);
    // A failure at either stage ends the download with an alert and collapses its row.
    downloadFailed(ended, request.error() ? request.error()->localizedDescription() : std::string());
}

void QVUploadedLayouts::showAlert(const std::string& title, const std::string& message) const
{
    // No delegate is given, so tapping Ok calls back into nothing here.
    makeRef<UIAlertView>(title, message, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"))->show();
}

} // namespace qv
