// Numbered markers on the free slots of a page's layout while an icon is
// held in edit mode; they go when the touch ends, when SpringBoard closes
// the icons up and when edit mode ends, and move to the other orientation's
// slots when the device turns.

#include "QVHooks.h"
#include "QVLayoutManager.h"
#include "QVPlaceholderIcon.h"
#include "QVPreferences.h"
#include "model/LayoutReaderBase.h"
#include "model/QVLayoutKeys.h"
#include "platform/Foundation/PerformSelector.h"

namespace qv {

namespace {

constexpr const char* placeholderImagePath = "/Applications/Quilt Vane.app/Placeholder.png";
// After a compaction the markers come back this much later, in the icons'
// new order.
constexpr double reshowDelay = 0.1;

// Sets the flag for the time of one toggle.
class ToggleInProgress {
public:
    explicit ToggleInProgress(bool reset) { QVExtensionState::placeholderToggleBusy = reset; }
    ~ToggleInProgress() { QVExtensionState::placeholderToggleBusy = false; }
    ToggleInProgress(const ToggleInProgress&) = delete;
    ToggleInProgress& operator=(const ToggleInProgress&) = delete;
};

// Takes every marker off the screen; answers whether there were any.
bool removeMarkers(QVLayoutManager& manager)
{
    Ref<NSArray> markers = manager.placeholderIcons();
    if (!markers->count())
        return false;
    for (const Ref<NSObject>& object : markers->objects()) {
        if (auto* marker = dynamic_cast<UIView*>(object.ptr()))
            marker->removeFromSuperview();
    }
    manager.setPlaceholderIcons(NSArray::create());
    return true;
}

void showMarkers(SBIconListView* list, QVLayoutManager& manager, bool animated)
{
    RefPtr<NSDictionary> layout = QVLayoutForList(list);
    RefPtr<QVPreferences> preferences = QVPreferences::currentPreferences();
    RefPtr<NSArray> origins = manager.currentOrigins(layout.get());
    if (!manager.isValidLayout(layout.get()) || !preferences || !preferences->enabled() || !origins || !origins->count())
        return;
    RefPtr<UIImage> image = UIImage::imageWithContentsOfFile(placeholderImagePath);
    RefPtr<NSArray> icons = list->icons();
    if (!icons || !icons->count())
        return;
    bool scaled = QVIconListMessages::isFolderListView(list) && !boolValueForKey(layout, QVFolderLayoutKey);
    Ref<NSArray> markers = manager.placeholderIcons();
    if (animated)
        UIView::beginAnimations("Animate placeholder showing");
    for (uint64_t slot = 0; slot < origins->count(); ++slot) {
        // A slot holding one of SpringBoard's own placeholder icons is free.
        bool occupied = slot < icons->count() && manager.isValidIcon(icons->objectAtIndex<SBIcon>(slot).get());
        if (occupied)
            continue;
        CGPoint origin = manager.originAtIndex(slot, origins.get());
        if (scaled)
            origin = manager.originAfterScalingToFolderSize(origin);
        Ref<QVPlaceholderIcon> marker = QVPlaceholderIcon::create(origin, image, slot);
        marker->setAlpha(0.0);
        list->addSubview(marker);
        marker->setAlpha(1.0);
        markers->addObject(marker);
    }
    if (animated)
        UIView::commitAnimations();
}

// The list a hold or a touch end is about: the open folder's page, else the
// page on screen.
RefPtr<SBIconListView> heldList(SBIconController& controller)
{
    RefPtr<SBIconListView> list = controller.currentFolderIconList();
    return list ? list : controller.currentRootIconList();
}

// The held list when the switches let it be marked: none for a folder page
// while folder layouts are off.
RefPtr<SBIconListView> listToMark(SBIconController& controller)
{
    RefPtr<QVPreferences> preferences = QVPreferences::currentPreferences();
    if (!preferences || !preferences->enabled() || !preferences->placeholdersEnabled())
        return nullptr;
    RefPtr<SBIconListView> list = heldList(controller);
    if (list && QVIconListMessages::isFolderListView(list.get()) && !preferences->folderLayoutsEnabled())
        return nullptr;
    return list;
}

// A home-screen page or a folder page, whatever the switches say: the
// lists whose edit-mode end and compaction take the markers off. The dock
// and the newsstand leave the markers of the page an icon is held over.
bool canShowMarkers(SBIconListView* list)
{
    return !QVClassCache::isKindOf(list, QVClassCache::dockIconListView()) && !QVClassCache::isKindOf(list, QVClassCache::newsstandIconListView());
}

// Whether the markers on screen stand on this list.
bool showsMarkers(QVLayoutManager& manager, SBIconListView* list)
{
    Ref<NSArray> markers = manager.placeholderIcons();
    auto* marker = markers->count() ? dynamic_cast<UIView*>(markers->objects().front().ptr()) : nullptr;
    return marker && marker->superview().get() == list;
}

} // namespace

void QVMoveMarkersOnTurn(SBIconListView* list)
{
    // The markers stand at the slots of the orientation they were shown
    // in. They go, and come back a moment later at the new orientation's
    // slots while the icon is still held, as after a compaction: by then
    // SpringBoard answers the orientation it turned to.
    RefPtr<QVLayoutManager> manager = QVLayoutManager::sharedInstance();
    if (manager && showsMarkers(*manager, list))
        QVIconListMessages::toggleQVPlaceholderIcons(list, false, false, true);
}

void toggleQVPlaceholderIcons(SBIconListView* self, SEL, bool show, bool animated, bool reset)
{
    RefPtr<QVLayoutManager> manager = QVLayoutManager::sharedInstance();
    if (!manager)
        return;
    // The switches decide whether markers are put on the page, never
    // whether those shown go: switched off while an icon is held, they
    // would otherwise stay until the next hold with them on. Hiding takes
    // every marker off, whichever list shows it.
    if (!show) {
        ToggleInProgress inProgress(reset);
        if (removeMarkers(*manager) && reset) {
            Ref<SBIconListView> list(*self);
            performSelector(*self, Message { "toggleQVPlaceholderIconsAfterDelay", [list] { QVIconListMessages::toggleQVPlaceholderIconsAfterDelay(list); } },
                nullptr, reshowDelay);
        }
        return;
    }
    RefPtr<QVPreferences> preferences = QVPreferences::currentPreferences();
    if (!preferences || !preferences->enabled() || (QVExtensionState::placeholderToggleBusy && reset))
        return;
    bool folderList = QVIconListMessages::isFolderListView(self);
    if ((!QVIconListMessages::isRootListView(self) && !folderList) || !preferences->placeholdersEnabled()
        || (folderList && !preferences->folderLayoutsEnabled()))
        return;
    ToggleInProgress inProgress(reset);
    // Markers already on screen go first, so that holds in a row never
    // stack one set on another.
    removeMarkers(*manager);
    showMarkers(self, *manager, animated);
}

void toggleQVPlaceholderIconsAfterDelay(SBIconListView* self, SEL)
{
    RefPtr<QVPreferences> preferences = QVPreferences::currentPreferences();
    RefPtr<SBIconController> controller = SBIconController::sharedInstance();
    if (preferences && preferences->enabled() && self->isEditing() && controller && controller->grabbedIcon())
        QVIconListMessages::toggleQVPlaceholderIcons(self, true, true, false);
}

void SBIconListView_setEditing_hook(SBIconListView* self, SEL, bool editing)
{
    QVSaved::setEditing(self, editing);
    if (!editing && canShowMarkers(self))
        QVIconListMessages::toggleQVPlaceholderIcons(self, false, false, false);
}

void SBIconListView_compactIcons_hook(SBIconListView* self, SEL, bool animated)
{
    if (canShowMarkers(self))
        QVIconListMessages::toggleQVPlaceholderIcons(self, false, false, true);
    QVSaved::compactIcons(self, animated);
}

void SBIconController_iconHandleLongPress_hook(SBIconController* self, SEL, SBIcon* icon)
{
    QVSaved::iconHandleLongPress(self, icon);
    if (RefPtr<SBIconListView> list = listToMark(*self))
        QVIconListMessages::toggleQVPlaceholderIcons(list, true, true, false);
}

void SBIconController_icon_touchEnded_hook(SBIconController* self, SEL, SBIcon* icon, bool touchEnded)
{
    QVSaved::iconTouchEnded(self, icon, touchEnded);
    if (RefPtr<SBIconListView> list = heldList(*self))
        QVIconListMessages::toggleQVPlaceholderIcons(list, false, true, false);
}

} // namespace qv
