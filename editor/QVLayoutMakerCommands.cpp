// The editor's commands: the dispatch of its sheets and alerts, the grid
// sheet, deleting, the icon amount, selection, ignoring icon touches,
// rotation and its answers to the grid view and the icon manager.
#include "QVLayoutMaker.h"

#include "QVNumberFieldEdit.h"

#include "model/QVThemeImages.h"

#include "platform/Foundation/PerformSelector.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UITextField.h"
#include "platform/core/Log.h"

namespace qv {

namespace {

// The placeholder doubles as the field's mark: textField and the alert handler compare against it
// to tell the icon amount prompt's field from any other.
constexpr const char* iconAmountPlaceholder = "Icon Amount";
// textFieldShouldReturn recognizes the save prompt's field by this placeholder, so it has to equal
// the placeholder that field is given.
constexpr const char* layoutNamePlaceholder = "Layout Name";

// Has to match the start of gridSizeTitle's text: the sheet handler finds the button by prefix,
// since the full title carries whatever size was current when the sheet was built.
constexpr std::string_view gridSizeTitlePrefix = "Change Grid Size (";

std::string gridSizeTitle(CGSize gridSize)
{
    // Both dimensions are truncated to int, so a 4 x 6 grid gives "Change Grid Size (4 x 6)".
    return stringWithFormat("Change Grid Size (%i x %i)", static_cast<int>(gridSize.width), static_cast<int>(gridSize.height));
}

} // namespace

// Sheets

void QVLayoutMaker::gridButtonClicked()
{
    // A shown grid gets six choices, the last one naming the opposite of the current
    // m_ignoreIconTouches state; a hidden grid gets only "Show Grid".
    std::vector<std::string> buttons;
    if (m_gridView && m_gridView->shown()) {
        buttons = { "Hide Grid", "Reset Grid Position", gridSizeTitle(m_settings->gridSize()), "Unlock All Icons", "Fill Grid",
            m_ignoreIconTouches ? "Acknowledge Icon Touches" : "Ignore Icon Touches" };
    } else {
        buttons = { "Show Grid" };
    }
    // Each button is told apart later by its title alone, in actionSheetClickedButtonAtIndex.
    m_gridButtonSheet = makeSheet(std::nullopt, std::move(buttons));
    showSheetFromButton(*m_gridButtonSheet, m_gridButton);
}

void QVLayoutMaker::saveButtonClicked()
{
    // The handler turns these three titles into the m_includePortrait and m_includeLandscape pair
    // before it asks for a name.
    m_saveOptionsSheet = makeSheet(std::nullopt, { "Save Portrait & Landscape", "Save Portrait", "Save Landscape" });
    showSheetFromButton(*m_saveOptionsSheet, m_saveButton);
}

void QVLayoutMaker::actionSheetClickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex)
{
    // Dispatch goes by button title, not index, so sheets with different button lists can share
    // this handler; with no icon manager or grid view, no title does anything.
    if (!sheet || !m_iconManager || !m_gridView)
        return;
    // Keeps the editor alive until the handler returns, whatever the handlers it calls release.
    Ref<QVLayoutMaker> protectedThis(*this);
    // A title that matches none of the branches below, such as a cancel button, does nothing.
    const std::string title = sheet->buttonTitleAtIndex(buttonIndex);
    if (title == "Delete All Icons")
        showDeleteOptions(landscapeOnScreen());
    else if (title == "Show Delete On Icons" || title == "Hide Delete On Icons")
        m_iconManager->showDeleteButtonOnIcons(title == "Show Delete On Icons");
    else if (title == "Hide Buttons") {
        // The flag is set before toggleButtons runs, which keeps it in step with the buttons'
        // state.
        m_buttonsHidden = true;
        toggleButtons(false);
    } else if (title == "Show Buttons") {
        m_buttonsHidden = false;
        toggleButtons(true);
    } else if (title == "Show Grid") {
        m_gridView->setShown(true);
        // Showing passes the folder mode state on to the grid; hiding always passes false.
        m_gridView->toggleGrid(true, m_folderModeEnabled);
    } else if (title == "Hide Grid") {
        m_gridView->setShown(false);
        m_gridView->toggleGrid(false, false);
    } else if (title == "Reset Grid Position")
        m_gridView->resetGridPosition();
    else if (title.starts_with(gridSizeTitlePrefix))
        // Whatever size the title was made with: the panel shows and steps
        // from the grid in use.
        m_gridView->showGridSizePopover();
    else if (title == "Unlock All Icons")
        m_gridView->unlockAllIcons();
    else if (title == "Fill Grid")
        m_gridView->showFillGridOptions();
    else if (title == "Save Portrait & Landscape" || title == "Save Portrait" || title == "Save Landscape") {
        // Traced: "Save Portrait" gives portrait true and landscape false, "Save Landscape" gives
        // false and true, and the combined title gives true for both; the pair is read once a name
        // is given.
        m_includePortrait = title != "Save Landscape";
        m_includeLandscape = title != "Save Portrait";
        showSaveAlert();
    } else if (title == "Show Icon Labels" || title == "Hide Icon Labels")
        m_iconManager->showIconNameLabels(title == "Show Icon Labels");
    else if (title == "Start Selecting Icons")
        startSelectingIcons();
    else if (title == "Stop Selecting Icons")
        doneSelectingButtonClicked();
    else if (title == "Change Icon Image")
        showThemeBrowserWithBrowseType(QVBrowseTypeIconImage);
    else if (title == "Change Background Image")
        showThemeBrowserWithBrowseType(QVBrowseTypeBackgroundImage);
    else if (title == "Ignore Icon Touches" || title == "Acknowledge Icon Touches")
        setIgnoreIconTouches(title == "Ignore Icon Touches");
    else if (title == "View Tutorial") {
        // The tutorial state is reset before viewTutorial, so the tutorial is shown even if it was
        // completed before.
        m_settings->resetTutorial();
        viewTutorial();
    } else if (title == "Enable Folder Mode" || title == "Disable Folder Mode")
        setFolderModeEnabled(title == "Enable Folder Mode");
}

// Deleting icons

void QVLayoutMaker::showDeleteOptions(bool landscape)
{
    // The message names the half that is not on the screen and the second button names the one
    // that is: with landscape showing it asks about the Portrait layouts and offers "Delete
    // Landscape only".
    m_deleteOptionsAlert = makeRef<UIAlertView>("Delete Options",
        stringWithFormat("Would you like to also delete the %@ layouts?", landscape ? "Portrait" : "Landscape"),
        WeakPtr<UIAlertViewDelegate>(this), std::string("Cancel"),
        std::vector<std::string> { "Delete Portrait & Landscape", stringWithFormat("Delete %@ only", landscape ? "Landscape" : "Portrait") });
    // Held in its own member so askAgainForTheScreen can find it again after a rotation.
    m_lastAlert = m_deleteOptionsAlert;
    m_deleteOptionsAlert->show();
}

void QVLayoutMaker::askAgainForTheScreen(int64_t orientation)
{
    // The delete question names the orientations: asked again for the
    // screen the device turned to, at once, before a stale title can be
    // tapped.
    if (m_deleteOptionsAlert && m_deleteOptionsAlert->visible()) {
        // Index 0 is the "Cancel" button, a title the alert handler acts on in no branch, so
        // dismissing it deletes nothing.
        m_deleteOptionsAlert->dismissWithClickedButtonIndex(0, false);
        showDeleteOptions(UIInterfaceOrientationIsLandscape(orientation));
    }
}

// The landscape argument is true for "Delete Landscape only" and false for "Delete Portrait only".
void QVLayoutMaker::deleteOnlyHalf(bool landscape)
{
    // The half named goes, whichever is on the screen: there one fresh
    // icon stays; a cached half is emptied, and its orientation shows one
    // fresh icon when it comes back.
    if (landscape == landscapeOnScreen())
        m_iconManager->deleteAllIcons(true);
    else
        clearLayoutCacheWithInterfaceOrientation(landscape ? UIInterfaceOrientationLandscapeRight : UIInterfaceOrientationPortrait);
}

void QVLayoutMaker::clearLayoutCacheUsingCurrentInterfaceOrientation()
{
    // Clears the half that is off the screen: with landscape showing, the portrait cache is
    // emptied.
    clearLayoutCacheWithInterfaceOrientation(landscapeOnScreen() ? UIInterfaceOrientationPortrait : UIInterfaceOrientationLandscapeRight);
}

void QVLayoutMaker::clearLayoutCacheWithInterfaceOrientation(int64_t orientation)
{
    if (!m_iconManager)
        return;
    // Both landscape values clear the landscape cache and both portrait values the portrait cache;
    // any other value clears nothing.
    if (orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight)
        m_iconManager->clearLandscapeCache();
    else if (orientation == UIInterfaceOrientationPortrait || orientation == UIInterfaceOrientationPortraitUpsideDown)
        m_iconManager->clearPortraitCache();
}

// Alerts

void QVLayoutMaker::alertViewClickedButtonAtIndex(UIAlertView* alert, int64_t buttonIndex)
{
    if (!alert || !m_iconManager)
        return;
    Ref<QVLayoutMaker> protectedThis(*this);
    const std::string title = alert->buttonTitleAtIndex(buttonIndex);
    // A field is only looked up for alerts that have a text input style; for the others it stays
    // null, and the branches that need one are skipped.
    RefPtr<UITextField> field = alert->alertViewStyle() == UIAlertViewStyleDefault ? nullptr : alert->textFieldAtIndex(0);
    if (title == "Save" && field) {
        saveLayoutWithName(field->text(), m_includePortrait, m_includeLandscape);
    } else if (title == "Overwrite") {
        overwriteLayout();
    } else if (title == "Set" && field && field->placeholder() == iconAmountPlaceholder) {
        setIconAmount(QVNumberFieldValue(field->text()));
    } else if (title == "Delete Portrait & Landscape") {
        // deleteAllIcons(true) leaves one fresh icon on the screen; the cached half is then
        // cleared as well.
        m_iconManager->deleteAllIcons(true);
        clearLayoutCacheUsingCurrentInterfaceOrientation();
    } else if (title == "Delete Portrait only" || title == "Delete Landscape only") {
        deleteOnlyHalf(title == "Delete Landscape only");
    } else if (title == "Enable Folder Mode") {
        setFolderModeEnabled(true);
    }
}

// The icon amount

void QVLayoutMaker::showAddIconAmountAlert()
{
    // This prompt is held only in m_lastAlert, while the delete and save prompts have members of
    // their own.
    m_lastAlert = makeRef<UIAlertView>("Set Icon Amount", "How many Icons do you want on the screen?",
        WeakPtr<UIAlertViewDelegate>(this), std::string("Cancel"), std::vector<std::string> { "Set" });
    // The style is set first, since the text field is only asked for after it.
    m_lastAlert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
    if (RefPtr<UITextField> field = m_lastAlert->textFieldAtIndex(0)) {
        field->setPlaceholder(iconAmountPlaceholder);
        field->setKeyboardType(UIKeyboardTypeNumberPad);
        // Acting as the delegate routes every edit through textField, which limits the amount.
        field->setDelegate(WeakPtr<UITextFieldDelegate>(this));
    }
    m_lastAlert->show();
}

// Returns whether the edit may go ahead; fields other than the icon amount's are never restricted.
bool QVLayoutMaker::textField(UITextField* field, NSRange range, const std::string& replacement)
{
    if (!field || field->placeholder() != iconAmountPlaceholder)
        return true;
    const std::optional<std::string> edited = QVNumberFieldEditedText(field->text(), range, replacement);
    // Rejects an edit for which QVNumberFieldEditedText has no result, and any result above 999;
    // typing one more digit after "999" gives 9999, which is refused.
    return edited && QVNumberFieldValue(*edited) <= 999;
}

bool QVLayoutMaker::textFieldShouldReturn(UITextField* field)
{
    // Returns false in every case.
    if (!field)
        return false;
    Ref<QVLayoutMaker> protectedThis(*this);
    if (field->placeholder() == layoutNamePlaceholder) {
        // Taken before the prompt goes: the save may open another one.
        RefPtr<UIAlertView> prompt = std::move(m_saveAlert);
        // The name is read before the field gives up focus and the prompt is dismissed.
        const std::string name = field->text();
        field->resignFirstResponder();
        if (prompt && prompt->visible())
            prompt->dismissWithClickedButtonIndex(1, true);
        saveLayoutWithName(name, m_includePortrait, m_includeLandscape);
        return false;
    }
    field->resignFirstResponder();
    return false;
}

void QVLayoutMaker::setIconAmount(int64_t amount)
{
    if (!m_iconManager)
        return;
    const int64_t count = static_cast<int64_t>(m_iconManager->icons().size());
    // Zero, negative, or an amount equal to the current count changes nothing.
    if (amount <= 0 || amount == count)
        return;
    // Only the difference is added or removed: with 12 icons, 15 adds 3 and 5 deletes 7.
    if (amount > count)
        m_iconManager->addIcons(static_cast<int32_t>(amount - count));
    else
        m_iconManager->deleteIcons(static_cast<int32_t>(count - amount));
}

// Selection and icon touches

void QVLayoutMaker::startSelectingIcons()
{
    // Only the done button's fade is animated; the selecting state changes at once.
    UIView::beginAnimations("Show Selecting Done Button");
    m_doneSelectingButton->setAlpha(1);
    UIView::commitAnimations();
    // The flag and the icon manager's selecting mode are always changed together, here and in
    // doneSelectingButtonClicked.
    m_selectingIcons = true;
    m_iconManager->setSelecting(true);
}

void QVLayoutMaker::doneSelectingButtonClicked()
{
    UIView::beginAnimations("Hide Selecting Done Button");
    m_doneSelectingButton->setAlpha(0);
    UIView::commitAnimations();
    m_selectingIcons = false;
    m_iconManager->setSelecting(false);
}

void QVLayoutMaker::setIgnoreIconTouches(bool ignore)
{
    // gridButtonClicked reads this flag to decide which of the two touch titles to offer.
    m_ignoreIconTouches = ignore;
    if (ignore)
        hideIconBeneathSubviews();
    else
        bringIconAboveSubviews();
}

void QVLayoutMaker::hideIconBeneathSubviews()
{
    Ref<UIView> canvas = view();
    // Each bringSubviewToFront puts its view above all the others, so the views raised later end
    // up on top, with the icons underneath all of them.
    canvas->bringSubviewToFront(m_gridView.get());
    canvas->bringSubviewToFront(m_optionButton.get());
    canvas->bringSubviewToFront(m_addIconButton.get());
    // The grid reaches down over the bottom row; the row stays above it so
    // that "Grid" can still acknowledge the icons' touches.
    for (const RefPtr<UIButton>& button : { m_saveButton, m_gridButton, m_imageButton })
        canvas->bringSubviewToFront(button.get());
}

void QVLayoutMaker::bringIconAboveSubviews()
{
    Ref<UIView> canvas = view();
    // Undoes hideIconBeneathSubviews by putting each view back at a fixed spot: the grid just
    // above the background, the option button above the done button, and the add button above the
    // option button.
    canvas->insertSubviewAboveSubview(m_gridView, m_background.get());
    canvas->insertSubviewAboveSubview(m_optionButton, m_doneSelectingButton.get());
    canvas->insertSubviewAboveSubview(m_addIconButton, m_optionButton.get());
}

// Rotation

bool QVLayoutMaker::shouldAutorotate()
{
    // Rotation is refused while either tutorial is showing; the answer is also passed on to the
    // app delegate.
    const bool rotate = !m_tutorialShowing && !(m_gridView && m_gridView->tutorialShowing());
    if (m_appDelegate)
        m_appDelegate->setShouldAutoRotate(rotate);
    return rotate;
}

uint64_t QVLayoutMaker::supportedInterfaceOrientations()
{
    // Without an app delegate every orientation is allowed.
    return m_appDelegate ? m_appDelegate->supportedInterfaceOrientations() : static_cast<uint64_t>(UIInterfaceOrientationMaskAll);
}

void QVLayoutMaker::willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, double duration)
{
    const int64_t current = interfaceOrientation();
    const bool currentLandscape = current == UIInterfaceOrientationLandscapeLeft || current == UIInterfaceOrientationLandscapeRight;
    const bool targetLandscape = orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
    // Turning within the same kind of orientation, for example from LandscapeLeft to
    // LandscapeRight, needs no new layout and returns here.
    if (currentLandscape == targetLandscape)
        return;
    // Gestures end before the view is resized, so they finish on the layout they began on.
    endGesturesInProgress();
    m_lastOrientation = orientation;
    setViewSizeWithInterfaceOrientation(orientation);
    configureView(false);
    askAgainForTheScreen(orientation);
    // Held weakly so the delayed call does not keep the editor alive; it is skipped if the editor
    // is gone by the time the rotation's duration has passed.
    WeakPtr<QVLayoutMaker> weakThis(this);
    performSelector(*this, { "_updateViewHandlerBugFix", [weakThis] {
        if (RefPtr<QVLayoutMaker> editor = weakThis.lock())
            editor->updateViewHandlerBugFix();
    } }, nullptr, duration);
}

// Answers to the grid view and the icon manager

std::vector<Ref<QVIcon>> QVLayoutMaker::currentIconsForGridView(QVGridView*)
{
    // Without an icon manager the grid view is given an empty list.
    return m_iconManager ? m_iconManager->icons() : std::vector<Ref<QVIcon>>();
}

void QVLayoutMaker::gridViewDeleteAllIcons(QVGridView*, bool addOne)
{
    if (m_iconManager)
        m_iconManager->deleteAllIcons(addOne);
}

void QVLayoutMaker::gridViewUpdateCurrentIconPositions(QVGridView*, const std::vector<CGPoint>& positions)
{
    if (m_iconManager)
        m_iconManager->setIconGridPositions(positions);
}

void QVLayoutMaker::gridViewAddIconAtCenter(QVGridView*, CGPoint center, int32_t lockedIndex)
{
    if (m_iconManager)
        m_iconManager->addIconAtCenter(center, lockedIndex);
}

CGRect QVLayoutMaker::gridFrameForIconManager(QVIconManager*)
{
    // Without a grid view the icon manager is given CGRectZero.
    return m_gridView ? m_gridView->gridBG()->frame() : CGRectZero;
}

void QVLayoutMaker::setGridFrameFromIconManager(CGRect frame, QVIconManager*)
{
    // A frame never cached is empty: the grid stays where it is.
    if (m_gridView && frame.size.width > 0 && frame.size.height > 0)
        m_gridView->gridBG()->setFrame(frame);
}

void QVLayoutMaker::iconManagerObservedPositionPopoverFromIcon(QVIconManager*, QVIcon* icon)
{
    // One position panel at a time: another icon's closes.
    if (m_positionPopoverIcon && m_positionPopoverIcon.get() != icon && positionPanelShowing())
        m_positionPopoverIcon->dismissPositionPopover();
    // Recorded so that when the next icon's panel opens, this one can be closed.
    m_positionPopoverIcon = icon;
}

} // namespace qv
