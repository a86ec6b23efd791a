#pragma once

#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSNumber.h"

#include <set>
#include <string>
#include <vector>

namespace qv {

// What the user chose on an apply screen and has not saved yet: preference
// key to value (a layout reference, or the per-page switch). Both apply
// screens, the application's and the Settings bundle's, decide by these
// rules what a choice writes and when:
// - nothing is written before Save; Cancel just forgets the choices, so
//   every value stays as it was;
// - Save writes the chosen keys only, each over what the domain holds at
//   that moment, so that whatever another screen or program stored
//   meanwhile under the other keys stays;
// - no key is written naming a layout whose file is gone;
// - the per-page switch set back to what the domain held when the screen
//   opened is no choice.
// The choices live in a dictionary that a caller may share (the Settings
// bundle keeps one for the whole process, read by the picker and every
// apply screen it opens).
class QVPendingLayoutChoices {
public:
    explicit QVPendingLayoutChoices(Ref<NSDictionary> choices) : m_choices(std::move(choices)) {}

    const Ref<NSDictionary>& dictionary() const { return m_choices; }
    bool isEmpty() const { return m_choices->count() == 0; }

    RefPtr<NSObject> pendingValue(const std::string& key) const { return m_choices->objectForKey(key); }
    // The pending value, else what the domain holds.
    RefPtr<NSObject> value(const std::string& key) const;

    void choose(const std::string& key, const Ref<NSObject>& value);
    // The per-page switch as the screen shows it now, on a screen that
    // opened while the domain held `heldWhenOpened`: chosen when it
    // differs, taken back when it is the same again.
    void choosePerPage(const Ref<NSNumber>& value, bool heldWhenOpened);
    void forget() { m_choices->removeAllObjects(); }

    // The layout under `oldReference` was renamed: choices naming it name
    // it by `newReference` now.
    void layoutRenamed(const std::string& oldReference, const std::string& newReference);
    // The layout was deleted: the choices naming it go. Their keys, for
    // telling the user.
    std::vector<std::string> layoutDeleted(const std::string& reference);

    // Whether a layout is chosen for any place (not just the switch).
    bool choosesLayout() const;

    struct Written {
        // The keys written.
        std::vector<std::string> keys;
        // The file names of the layouts left out because their files are
        // gone since they were chosen.
        std::set<std::string> goneLayouts;
    };
    // Sets every chosen key whose value names no gone layout, then
    // forgets the choices. The caller synchronises and tells the
    // extension.
    Written write();

private:
    std::vector<std::string> keysNaming(const std::string& reference) const;

    Ref<NSDictionary> m_choices;
};

} // namespace qv
