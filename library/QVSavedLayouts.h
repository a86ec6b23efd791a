#pragma once

#include "editor/AppDelegate.h"
#include "model/QVChosenLayoutFile.h"
#include "model/QVDevice.h"
#include "model/QVLayout.h"
#include "model/QVSettings.h"
#include "model/QVUtilities.h"
#include "platform/Foundation/NSFileManager.h"
#include "platform/Foundation/NSIndexPath.h"
#include "platform/UIKit/UIActionSheet.h"
#include "platform/UIKit/UIAlertView.h"
#include "platform/UIKit/UILabel.h"
#include "platform/UIKit/UINavigationBar.h"
#include "platform/UIKit/UITableView.h"
#include "platform/UIKit/UIViewController.h"

#include <optional>
#include <string>
#include <vector>

namespace qv {

// The application's tab of saved layouts: every layout file of the default
// layouts folder, then of the user layouts folder, with its thumbnail. A
// tapped row offers to open the layout in the editor, upload, rename or
// apply it, and to delete it; the application's own layouts can also be
// deleted in edit mode.
class QVSavedLayouts : public UIViewController, public UITableViewDataSource, public UITableViewDelegate,
                       public UIActionSheetDelegate, public UIAlertViewDelegate {
public:
    std::string className() const override { return "QVSavedLayouts"; }
    QVSavedLayouts() = default;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() override;
    uint64_t supportedInterfaceOrientations() override;
    void willRotateToInterfaceOrientation(UIInterfaceOrientation orientation, double duration) override;

    void configureView(bool first);
    void updatePopoverPositions();
    void stopEditing();
    void editButtonClicked();
    void refreshLayoutList();
    void setViewSizeWithInterfaceOrientation(int64_t orientation);
    void deleteLayoutFromTableView(UITableView* table, NSIndexPath* indexPath);
    void viewLayoutWithData(RefPtr<NSDictionary> layoutData);
    void uploadLayoutInTableView(UITableView* table, NSIndexPath* indexPath);
    void applyLayoutInTableView(UITableView* table, NSIndexPath* indexPath);
    void showRenameAlert();
    void renameLayoutInTableView(UITableView* table, NSIndexPath* indexPath, const std::optional<std::string>& name);

    // The actions of the options sheet and the rename dialog, on the layout
    // they were opened for, found by its file. The sheet's delete, rename
    // and upload act only while the file is still the application's layout
    // the sheet was opened for (read again at that moment), a swipe's
    // delete while it is the application's; else an alert says why.
    void deleteLayout(const Ref<QVLayout>& layout);
    void viewLayout(const Ref<QVLayout>& layout);
    void uploadLayout(const Ref<QVLayout>& layout);
    void applyLayout(const Ref<QVLayout>& layout);
    void showRenameAlertForLayout(const Ref<QVLayout>& layout);
    void renameLayout(const Ref<QVLayout>& layout, const std::optional<std::string>& name);

    void alertViewClickedButtonAtIndex(UIAlertView* alert, int64_t buttonIndex) override;
    void actionSheetClickedButtonAtIndex(UIActionSheet* sheet, int64_t buttonIndex) override;
    void tableViewDidSelectRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) override;
    void tableViewCommitEditingStyle(UITableView* table, UITableViewCellEditingStyle style, NSIndexPath* indexPath) override;
    bool tableViewCanEditRowAtIndexPath(UITableView*, NSIndexPath* indexPath) override;
    NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger section) override;
    Ref<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* table, NSIndexPath* indexPath) override;

    // What the screen shows, for whoever looks at it.
    const std::vector<Ref<QVLayout>>& layouts() const { return m_layouts; }
    RefPtr<UILabel> noLayoutsLbl() const { return m_noLayoutsLbl; }
    RefPtr<UINavigationBar> navBar() const { return m_navBar; }
    RefPtr<UIBarButtonItem> editButton() const { return m_editButton; }
    RefPtr<UITableView> layoutTable() const { return m_layoutTable; }
    RefPtr<NSIndexPath> selectedIndex() const { return m_selectedIndex; }
    RefPtr<UIActionSheet> layoutOptionsSheet() const { return m_layoutOptionsSheet; }
    // The layout the options sheet was last opened for.
    RefPtr<QVLayout> sheetLayout() const { return m_sheetLayout; }

    static constexpr double popoverRepositionDelay = 0.2;

protected:
    ~QVSavedLayouts() override = default;

private:
    void buildViews();
    void layOutViews();
    // The layout of a row of the list, or null.
    RefPtr<QVLayout> layoutAt(const NSIndexPath* indexPath) const;
    // The row that lists the layout's file now, or null. The list is read
    // again whenever the tab appears, so a row number taken earlier may
    // name another layout by then: a layout is found by its file.
    RefPtr<NSIndexPath> rowOfLayout(const QVLayout& layout) const;
    // The layout as the list holds it now, when its file is still there;
    // else null, and an alert of the title says that it cannot be `undone`
    // ("opened", "renamed" ...).
    RefPtr<QVLayout> layoutStillThere(const RefPtr<QVLayout>& layout, const std::string& title, const std::string& undone);
    // The names in a layouts folder that end in "plist", in listing order.
    std::vector<std::string> layoutFileNames(const std::string& folder) const;
    void showRenameError(const std::string& message) const;
    void showRenameAlertForChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen);
    void deleteChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen);
    void uploadChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen);
    void renameChosenLayout(const Ref<QVLayout>& layout, const QVChosenLayoutFile& chosen, const std::optional<std::string>& name);
    CGRect rectOfSelectedRow();

    RefPtr<QVUtilities> m_utilities;
    RefPtr<QVSettings> m_settings;
    RefPtr<QVDevice> m_device;
    RefPtr<UILabel> m_noLayoutsLbl;
    RefPtr<UINavigationBar> m_navBar;
    RefPtr<UIBarButtonItem> m_editButton;
    RefPtr<UITableView> m_layoutTable;
    std::vector<Ref<QVLayout>> m_layouts;
    RefPtr<NSFileManager> m_fileManager;
    RefPtr<NSIndexPath> m_selectedIndex;
    RefPtr<AppDelegate> m_appDelegate;
    RefPtr<UIActionSheet> m_layoutOptionsSheet;
    // What the options sheet and the rename dialog were opened for, and
    // its file as it was then.
    RefPtr<QVLayout> m_sheetLayout;
    std::optional<QVChosenLayoutFile> m_sheetFile;
    RefPtr<UIAlertView> m_renameAlert;
    RefPtr<QVLayout> m_renameLayout;
    std::optional<QVChosenLayoutFile> m_renameFile;
};

} // namespace qv
