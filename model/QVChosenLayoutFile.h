#pragma once

#include "model/QVApplicationLayoutFile.h"
#include "model/QVLayout.h"

#include <optional>
#include <string>

namespace qv {

// The file of a layout as it was when the user chose what to do with it
// (a sheet opened for its row, a rename prompt). Another program may put
// something else at its name before the user answers: a hand-made layout
// without the application's mark, a folder, another layout, or nothing.
// The file is read again at the moment of acting, and a delete, rename or
// upload goes on only while the file is still the application's layout
// that was chosen.
class QVChosenLayoutFile {
public:
    // Reads the layout's file now.
    explicit QVChosenLayoutFile(const QVLayout& layout);

    // None when an action may act on the file as it is now; else why it
    // cannot, for the user: "“NAME” couldn’t be UNDONE: ..." with
    // `undone` as "removed", "renamed", "uploaded".
    std::optional<std::string> refusal(const std::string& undone) const;

    const std::string& layoutName() const { return m_layoutName; }

private:
    std::string m_layoutName;
    std::string m_path;
    // The contents when chosen, when the application made the file then.
    RefPtr<NSDictionary> m_chosenContents;
};

} // namespace qv
