#include "QVPendingLayoutChoices.h"

#include "model/ListedLayoutFiles.h"
#include "model/QVLayoutReference.h"
#include "model/QVPreferenceNames.h"
#include "model/QVSharedPreferences.h"
#include "platform/Foundation/NSString.h"

namespace qv {

RefPtr<NSObject> QVPendingLayoutChoices::value(const std::string& key) const
{
    if (RefPtr<NSObject> pending = pendingValue(key))
        return pending;
    return QVSharedPreferences::copyValue(key);
}

void QVPendingLayoutChoices::choose(const std::string& key, const Ref<NSObject>& value)
{
    m_choices->setObject(value, key);
}

void QVPendingLayoutChoices::choosePerPage(const Ref<NSNumber>& value, bool heldWhenOpened)
{
    // Saving the switch as it was would undo what another screen set
    // meanwhile, and would change nothing else.
    if (value->boolValue() == heldWhenOpened)
        m_choices->removeObjectForKey(QVEnablePerPageLayoutsKey);
    else
        choose(QVEnablePerPageLayoutsKey, value);
}

std::vector<std::string> QVPendingLayoutChoices::keysNaming(const std::string& reference) const
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : m_choices->entries()) {
        // The whole reference: the same file name in the other folder is
        // another layout.
        if (QVSharedPreferences::stringValue(value.ptr()) == reference)
            keys.push_back(key);
    }
    return keys;
}

void QVPendingLayoutChoices::layoutRenamed(const std::string& oldReference, const std::string& newReference)
{
    for (const std::string& key : keysNaming(oldReference))
        choose(key, NSString::create(newReference));
}

std::vector<std::string> QVPendingLayoutChoices::layoutDeleted(const std::string& reference)
{
    std::vector<std::string> keys = keysNaming(reference);
    for (const std::string& key : keys)
        m_choices->removeObjectForKey(key);
    return keys;
}

bool QVPendingLayoutChoices::choosesLayout() const
{
    for (const auto& [key, value] : m_choices->entries()) {
        if (QVSharedPreferences::layoutReferenceValue(value.ptr()))
            return true;
    }
    return false;
}

QVPendingLayoutChoices::Written QVPendingLayoutChoices::write()
{
    Written written;
    for (const auto& [key, value] : m_choices->entries()) {
        // Another program may have deleted or renamed the layout since it
        // was chosen.
        std::optional<QVLayoutReference> reference = QVSharedPreferences::layoutReferenceValue(value.ptr());
        if (reference && !isLayoutFileAtPath(reference->path(), reference->isDefault())) {
            written.goneLayouts.insert(reference->fileName());
            continue;
        }
        // Only this key: the others keep what the domain holds, which
        // the synchronisation that follows merges in.
        QVSharedPreferences::setValue(key, value);
        written.keys.push_back(key);
    }
    forget();
    return written;
}

} // namespace qv
