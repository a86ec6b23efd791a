// Saving: the choice of halves, the name prompt, and the writing of the
// layout file under the overwrite and renaming rules, each outcome told in
// an alert.
#include "QVLayoutMaker.h"

#include "model/QVDeviceType.h"
#include "model/QVLayoutKeys.h"
#include "model/QVLayoutPlacement.h"
#include "platform/Foundation/PathUtilities.h"
#include "platform/Foundation/StringFormat.h"
#include "platform/UIKit/UITextField.h"

namespace qv {

namespace {

constexpr const char* plistExtension = ".plist";

std::string layoutPath(const std::string& folder, const std::string& name)
{
    return stringWithFormat("%@/%@.plist", folder, name);
}

std::string layoutFileName(const std::string& name)
{
    return stringWithFormat("%@.plist", name);
}

// Where a save of NAME goes, decided from what is at the name at the moment
// of writing, and written there (see placeLayoutInUserFolder): beside
// another's file under the first free "NAME(1)", "NAME(2)", ..., the name
// shortened where the number would not fit.
QVLayoutPlacement placeLayout(const NSDictionary& layout, const std::string& name, bool overwriteConfirmed)
{
    return placeLayoutInUserFolder(layout, layoutFileName(name), overwriteConfirmed);
}

// The alert that tells where a save went, or that it failed: its title and
// message.
std::pair<std::string, std::string> placementAlert(const QVLayoutPlacement& placed, const std::string& name, const std::string& onlyOneHalf)
{
    switch (placed.how) {
    case QVPlaced::Saved:
        return { "Saved", stringWithFormat("The layout: %@ has been successfully saved! To manage it, press the \"Saved\" tab at the bottom", name) + onlyOneHalf };
    case QVPlaced::Overwritten:
        return { "Overwritten", stringWithFormat("The layout: %@ has been successfully overwritten! To manage it, press the \"Saved\" tab at the bottom", name) };
    case QVPlaced::Renamed:
        return { "Renamed",
            stringWithFormat("The layout: %@ already exists, but could not be overwritten because it was not created by this app. It was renamed to: %@", name, stringByDeletingPathExtension(placed.fileName))
                + onlyOneHalf };
    case QVPlaced::AskFirst:
    case QVPlaced::Failed:
        break;
    }
    return { "Failed to Save", stringWithFormat("The layout: %@ could not be written.", name) };
}

} // namespace

bool QVLayoutMaker::isUsableLayoutName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos
        && name.size() + std::string(plistExtension).size() <= QVMaximumFileNameLength;
}

void QVLayoutMaker::showMessage(const std::string& title, const std::string& message)
{
    m_lastAlert = makeRef<UIAlertView>(title, message, WeakPtr<UIAlertViewDelegate>(), std::string("Ok"));
    m_lastAlert->show();
}

void QVLayoutMaker::showSaveAlert()
{
    m_saveAlert = makeRef<UIAlertView>("Save Layout", "What would you like to name the layout?", WeakPtr<UIAlertViewDelegate>(this),
        std::string("Cancel"), std::vector<std::string> { "Save" });
    m_saveAlert->setAlertViewStyle(UIAlertViewStylePlainTextInput);
    if (RefPtr<UITextField> field = m_saveAlert->textFieldAtIndex(0)) {
        field->setPlaceholder("Layout Name");
        field->setDelegate(WeakPtr<UITextFieldDelegate>(this));
        field->setReturnKeyType(UIReturnKeyDone);
    }
    m_lastAlert = m_saveAlert;
    m_saveAlert->show();
}

void QVLayoutMaker::saveLayoutWithName(const std::string& typedName, bool portrait, bool landscape)
{
    // "/" would point into another folder: it is dropped. A name that is
    // then empty, or too long for a file, is asked for again.
    const std::string name = QVUtilities::currentUtilities()->filterLayoutName(typedName).value_or("");
    if (!isUsableLayoutName(name)) {
        showSaveAlert();
        return;
    }
    const int64_t orientation = interfaceOrientation();
    if (orientation < UIInterfaceOrientationPortrait || orientation > UIInterfaceOrientationLandscapeLeft)
        return;
    RefPtr<NSDictionary> layout = generateLayout(portrait, landscape);
    if (!layout) {
        showMessage("Failed to Save", landscapeOnScreen()
                ? stringWithFormat("Could not save layout: %@ because there aren't any portrait icons loaded. Please tilt your device into portrait and begin creating the portrait portion of your layout, or choose \"Save Landscape\" instead.", name)
                : stringWithFormat("Could not save layout: %@ because there aren't any landscape icons loaded. Please tilt your device into landscape and begin creating the landscape portion of your layout, or choose \"Save Portrait\" instead.", name));
        return;
    }
    // Both halves asked for and only one there: the alert says which.
    std::string missingHalf;
    if (portrait && landscape) {
        if (!layout->objectForKey(currentDeviceKey(QVOriginsStem, true)))
            missingHalf = "landscape";
        else if (!layout->objectForKey(currentDeviceKey(QVOriginsStem, false)))
            missingHalf = "portrait";
    }
    saveLayout(*layout, name, missingHalf);
}

void QVLayoutMaker::saveLayout(NSDictionary& layout, const std::string& name, const std::string& missingHalf)
{
    layout.setObject(m_folderModeEnabled, QVFolderLayoutKey);
    const std::string onlyOneHalf = missingHalf.empty() ? std::string()
        : stringWithFormat(" Only the %@ half was saved: there are no %@ icons loaded.", missingHalf == "landscape" ? "portrait" : "landscape", missingHalf);
    // The folder is made when missing (the extension makes it when it
    // starts, which may not have happened yet).
    m_fileManager->createDirectoryAtPath(m_settings->userLayoutPath(), true);
    const QVLayoutPlacement placed = placeLayout(layout, name, false);
    if (placed.how != QVPlaced::AskFirst) {
        const auto [title, message] = placementAlert(placed, name, onlyOneHalf);
        showMessage(title, message);
        return;
    }
    m_overwriteLayout = layout.mutableCopy();
    m_overwriteLayoutFilePath = layoutPath(m_settings->userLayoutPath(), name);
    m_overwriteLayoutName = name;
    // What the existing file holds and this save does not (the other half,
    // other devices' layouts) is lost with it; the question says so.
    m_lastAlert = makeRef<UIAlertView>(name, overwriteQuestionMessage(placed.existing, layout), WeakPtr<UIAlertViewDelegate>(this),
        std::string("Cancel"), std::vector<std::string> { "Overwrite" });
    m_lastAlert->show();
}

void QVLayoutMaker::overwriteLayout()
{
    if (!m_overwriteLayout)
        return;
    Ref<NSDictionary> layout = m_overwriteLayout.toRef();
    const std::string name = m_overwriteLayoutName;
    // The rules hold at the moment of writing: a file that is no longer the
    // application's (another program wrote its own there while the question
    // was up) is kept, and the layout goes where a save would put it.
    const QVLayoutPlacement placed = isUsableLayoutName(name) ? placeLayout(*layout, name, true) : QVLayoutPlacement {};
    const auto [title, message] = placementAlert(placed, name, std::string());
    showMessage(title, message);
}

} // namespace qv
