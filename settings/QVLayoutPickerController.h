#pragma once

#include "QVApplyLayoutControllerDelegate.h"
#include "platform/Preferences/PSViewController.h"
#include "platform/UIKit/UIActionSheet.h"
#include "platform/UIKit/UIActionSheetDelegate.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UIAlertViewDelegate.h"
#include "platform/Foundation/NSArray.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/UIKit/UIBarButtonItem.h"
#include "platform/UIKit/UITableView.h"
#include "model/QVChosenLayoutFile.h"
#include "model/QVLayout.h"
#include "platform/core/WeakPtr.h"

#include <optional>
#include <string>

namespace qv {

class QVApplyLayoutController;

// The Settings screen "Layouts": every layout of the default and the user
// layouts folders with its thumbnail; applying one to the home screen, its
// pages or folders through the apply-layout screen, with the choices
// pending until Save; renaming and deleting the layouts the application
// made. It asks SpringBoard for the home screen's folder names when made.
//
// Two values live for the whole Settings process: the pending settings
// (made anew by each picker) and the folder list (replaced by each reply).
class QVLayoutPickerController : public PSViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate,
                                 public UIActionSheetDelegate,
                                 public UIAlertViewDelegate,
                                 public QVApplyLayoutControllerDelegate {
    QV_MAKE_REF_FRIEND;

public:
    static void registerClass();

    static Ref<NSDictionary> cachedSettings();
    static RefPtr<NSArray> folderList();

    std::string className() const override { return "QVLayoutPickerController"; }

    // Keeps the list as the process's folder list, hands it to the apply
    // screen on display, and stops observing.
    void setFolderList(RefPtr<NSArray> list);
    void cancelButtonClicked(UIBarButtonItem* sender);
    void saveButtonClicked(UIBarButtonItem* sender);
    // Writes every pending choice, then tells the extension.
    void saveSettings();
    std::string title() const { return "Layouts"; }
    void reloadLayoutList();
    void sendSettings();
    void viewWillBecomeVisible(void* source) override;

    RefPtr<UIBarButtonItem> saveButton() const { return m_saveButton; }
    RefPtr<UIBarButtonItem> cancelButton() const { return m_cancelButton; }
    const std::vector<Ref<QVLayout>>& layouts() const { return m_layouts; }

    CGFloat tableViewHeightForRowAtIndexPath(UITableView*, NSIndexPath*) override;
    NSInteger numberOfSectionsInTableView(UITableView*) override { return 1; }
    NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger) override;
    bool tableViewCanEditRowAtIndexPath(UITableView*, NSIndexPath* indexPath) override;
    void tableViewCommitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath* indexPath) override;
    Ref<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView*, NSIndexPath* indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex) override;
    void alertViewClickedButtonAtIndex(UIAlertView* alert, int64_t buttonIndex) override;
    void applyLayoutControllerDidUpdateObject(QVApplyLayoutController* controller, NSObject* object, const std::string& key) override;

private:
    QVLayoutPickerController() = default;
    // A picker that goes stops observing, so that a late reply never
    // reaches it.
    ~QVLayoutPickerController() override;

    void setUp(CGSize contentSize);
    void setButtonsEnabled(bool enabled);
    RefPtr<QVLayout> layoutAt(const NSIndexPath* indexPath) const;
    // The layout as the list holds it now, while its file is there; else
    // null, and an alert of the title says it could not be `undone`.
    RefPtr<QVLayout> layoutStillThere(const Ref<QVLayout>& layout, const char* title, const char* undone);
    void deleteLayoutInTableView(UITableView* table, NSIndexPath* indexPath);
    // The actions of the sheet and the rename prompt, on the layout they
    // were opened for, found by its file: the list is read again whenever
    // the screen shows, and other programs change the folder meanwhile.
    // Delete and rename act only while the file is still the application's
    // layout that was chosen (read again at that moment).
    void deleteLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen);
    void showRenameAlert(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen);
    void renameLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen, const std::string& typedName);
    void openApplyScreen(const Ref<QVLayout>& layout, bool folders);
    static void showAlert(const std::string& title, const std::string& message);

    std::vector<Ref<QVLayout>> m_layouts;
    RefPtr<UITableView> m_layoutTable;
    CGSize m_contentSize {};
    RefPtr<UIBarButtonItem> m_saveButton;
    RefPtr<UIBarButtonItem> m_cancelButton;
    bool m_observing = false;
    // The list was read as the picker was made and not shown yet.
    bool m_listReadAtCreation = false;
    // The sheet shown last and the layout it was opened for; the rename
    // prompt and its layout. Not the row last tapped: the list may be read
    // again before the sheet or the prompt is answered, and its rows move.
    RefPtr<UIActionSheet> m_sheet;
    RefPtr<QVLayout> m_sheetLayout;
    std::optional<QVChosenLayoutFile> m_sheetFile;
    RefPtr<UIAlertView> m_renameAlert;
    RefPtr<QVLayout> m_renameLayout;
    std::optional<QVChosenLayoutFile> m_renameFile;
    // The apply screen this picker opened last, while it is shown: a
    // folder list that arrives meanwhile is handed to it.
    WeakPtr<QVApplyLayoutController> m_applyScreen;
};

} // namespace qv
