// The "Saved" tab's sheet and its prompts as the user meets them while
// another program changes the user layouts folder: the application runs as
// a process of its own, the test deletes, renames and adds layouts beside
// it while the sheet (or the rename dialog, or the apply screen) is up, the
// application comes back from the background or has its tab switched, and
// the user then acts. What the folder holds afterwards is read by plistlib,
// what the tab shows from the application's dump.
#include "QuiltVaneTestSupport.h"
#include "model/QVLayoutKeys.h"
#include "testing/DrivenProcess.h"
#include "testing/LoopbackLayoutServer.h"
#include "testing/Process.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

using namespace qv;

namespace {

// What another program does to the folder while the sheet is up.
enum class Change { ChosenDeleted, ChosenRenamed, OtherDeleted, OtherRenamed, AddedBefore };
// How the application may read the list again before the user acts: back
// from the background (as from Settings), the tab switched away and back,
// or not at all.
enum class Road { Return, TabSwitch, None };
// What the user does: an entry of the sheet, or the rename dialog or the
// apply screen opened before the change and answered after it.
enum class Action { Delete, ViewModify, Rename, ApplyLayout, Upload, RenameDialogUp, ApplyScreenUp };

const char* changeName(Change change)
{
    const char* names[] = { "the chosen layout deleted", "the chosen layout renamed", "another layout deleted", "another layout renamed",
        "a layout added before it" };
    return names[static_cast<int>(change)];
}

const char* roadName(Road road)
{
    const char* names[] = { "back from the background", "tab switched", "no return" };
    return names[static_cast<int>(road)];
}

struct Device {
    const char* profile;
    const char* suffix;
};

struct SheetCase {
    Device device;
    Action action;
    const char* name;
};

void PrintTo(const SheetCase& sheetCase, std::ostream* out)
{
    *out << sheetCase.name;
}

// The alert that withdraws an action whose layout is gone.
struct GoneAlert {
    const char* title;
    const char* undone;
};

GoneAlert goneAlertOf(Action action)
{
    switch (action) {
    case Action::Delete:
        return { "Error deleting layout", "removed" };
    case Action::ViewModify:
        return { "Error opening layout", "opened" };
    case Action::Rename:
    case Action::RenameDialogUp:
        return { "Error renaming layout", "renamed" };
    case Action::ApplyLayout:
    case Action::ApplyScreenUp:
        return { "Error applying layout", "applied" };
    case Action::Upload:
        return { "Error", "uploaded" };
    }
    return {};
}

// What the user sees and what the folder holds, read from one dump by
// Python: the rows of the "Saved" tab, each user layout file with its
// number of icons as plistlib reads it, the alert or sheet on top, the
// apply screen's title, the editor's icons and the applied layout.
const char* lookScript = R"(
import json, os, plistlib, sys
answer = json.loads(sys.stdin.read())
assert answer['ok'], answer
dump = answer['dump']
lib = dump['library']
folder, preferences, origins = sys.argv[1], sys.argv[2], sys.argv[3]
def out(key, value):
    print(key + '\t' + json.dumps(value))
out('rows', [l['name'] for l in lib['saved']['layouts']])
files = {}
for name in sorted(os.listdir(folder)):
    try:
        with open(os.path.join(folder, name), 'rb') as f:
            files[name] = len(plistlib.load(f).get(origins, []))
    except Exception as error:
        files[name] = str(error)
out('files', files)
modal = dump['modalViews'][-1] if dump['modalViews'] else None
out('modal', modal and [modal['title'], modal.get('message', ''), [t['text'] for t in modal.get('textFields', [])]])
out('apply', lib['apply'] and lib['apply']['title'])
out('editor', [[i['frame'][0], i['frame'][1]] for i in dump['editor']['icons']] if dump['editor'] else None)
applied = None
if os.path.exists(preferences):
    with open(preferences, 'rb') as f:
        applied = plistlib.load(f).get('CurrentLayout')
out('applied', applied)
)";

constexpr const char* defaultLayoutsFolder = "/Library/Application Support/Quiltvane/Layouts";

std::string userPath(const std::string& name)
{
    return std::string(QVUserLayoutsFolder) + "/" + name;
}

std::string stem(const std::string& fileName)
{
    return fileName.substr(0, fileName.rfind(".plist"));
}

// The icons of a layout of `count` icons, as the test writes them and the
// editor shows them: a diagonal from (20, 100).
std::string iconFrames(int count)
{
    std::string frames = "[";
    for (int i = 0; i < count; ++i)
        frames += (i ? ", [" : "[") + std::to_string(20 + 15 * i) + ", " + std::to_string(100 + 15 * i) + "]";
    return frames + "]";
}

std::string json(const std::vector<std::string>& names)
{
    std::string text = "[";
    for (const std::string& name : names)
        text += (text.size() > 1 ? ", \"" : "\"") + name + "\"";
    return text + "]";
}

std::string json(const std::map<std::string, int>& files)
{
    std::string text = "{";
    for (const auto& [name, icons] : files)
        text += (text.size() > 1 ? ", \"" : "\"") + name + "\": " + std::to_string(icons);
    return text + "}";
}

// Only the names, in alphabetical order: the folder's listing order is the
// file system's.
std::vector<std::string> sortedNames(const std::string& rowsJSON)
{
    std::vector<std::string> names;
    for (size_t at = rowsJSON.find('"'); at != std::string::npos; at = rowsJSON.find('"', at)) {
        const size_t end = rowsJSON.find('"', at + 1);
        names.push_back(rowsJSON.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SavedLayoutsSheetProcessTest : public ::testing::TestWithParam<SheetCase> {
protected:
    void SetUp() override
    {
        const SheetCase& sheetCase = GetParam();
        m_origins = std::string("Origins") + sheetCase.device.suffix;
        if (sheetCase.action == Action::Upload)
            m_server = std::make_unique<qv::testing::LoopbackLayoutServer>();
        std::string preferences = qv::quiltvanetest::preferencesWithTutorialSeen();
        if (m_server)
            preferences.insert(preferences.rfind("</dict>"), "<key>LayoutServerHost</key><string>" + m_server->host() + "</string>");
        root.writeFile(qv::quiltvanetest::preferencesPath, preferences);
        std::filesystem::create_directories(root.hostPath(QVUserLayoutsFolder));
        std::filesystem::create_directories(root.hostPath(defaultLayoutsFolder));
        m_app = std::make_unique<qv::testing::DrivenProcess>(std::vector<std::string> { qv::testing::buildDirectory() + "/bin/Quilt Vane" });
        m_app->expectOk("wait 300");
        m_app->expectOk("tab Saved");
    }

    void TearDown() override
    {
        if (m_server) {
            EXPECT_FALSE(m_server->nextRequest(std::chrono::milliseconds(0))) << "an upload nobody asked for";
        }
        EXPECT_EQ(m_app->quit(), 0);
    }

    void ok(const std::string& line) { m_app->expectOk(line); }

    std::map<std::string, std::string> look()
    {
        const std::string answer = m_app->command("dump");
        qv::testing::ProcessResult parsed = qv::testing::runPython(lookScript,
            { root.hostPath(QVUserLayoutsFolder).string(), root.hostPath(qv::quiltvanetest::preferencesPath).string(), m_origins }, answer);
        EXPECT_EQ(parsed.exitCode, 0) << parsed.errors << "\n" << answer.substr(0, 2000);
        std::map<std::string, std::string> values;
        std::istringstream lines(parsed.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            if (tab != std::string::npos)
                values[line.substr(0, tab)] = line.substr(tab + 1);
        }
        return values;
    }

    // A layout file of `count` icons, as the application would have saved
    // it on this device.
    void writeLayout(const std::string& devicePath, int count) const
    {
        std::string icons;
        for (int i = 0; i < count; ++i)
            icons += "<dict><key>x</key><integer>" + std::to_string(20 + 15 * i) + "</integer><key>y</key><integer>" + std::to_string(100 + 15 * i)
                + "</integer><key>LockedIndex</key><integer>-1</integer></dict>";
        root.writeFile(devicePath, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>QV</key><true/>"
                "<key>FolderLayout</key><false/><key>" + m_origins + "</key><array>" + icons + "</array></dict></plist>");
    }

    // The folder as every case starts it: A, B and C of 1, 2 and 3 icons,
    // read again by the tab.
    void startAfresh()
    {
        std::filesystem::remove_all(root.hostPath(QVUserLayoutsFolder));
        std::filesystem::remove(root.hostPath(std::string(defaultLayoutsFolder) + "/Extra.plist"));
        m_files = { { "A.plist", 1 }, { "B.plist", 2 }, { "C.plist", 3 } };
        for (const auto& [name, icons] : m_files)
            writeLayout(userPath(name), icons);
        ok("background");
        ok("foreground");
    }

    // Back to the tab, nothing on top of it, from what was last seen.
    void closeWhatIsOpen(std::map<std::string, std::string>& state)
    {
        if (state["apply"] != "null")
            ok("baritem Cancel");
        if (state["modal"] != "null")
            ok(state["modal"].find("\"Rename Layout\"") != std::string::npos ? "alert Cancel" : "alert Ok");
        ok("tab Saved");
    }

    void runCell(Action action, Change change, Road road);

    qv::testing::TemporaryDeviceRoot root;

private:
    // Waits until the alert that answers an upload is up.
    std::map<std::string, std::string> lookOnceAnswered();

    qv::testing::ScopedEnvironment m_device { "QV_DEVICE", GetParam().device.profile };
    qv::testing::ScopedEnvironment m_driver { "QV_DRIVER", "stdin" };
    std::string m_origins;
    std::unique_ptr<qv::testing::LoopbackLayoutServer> m_server;
    std::unique_ptr<qv::testing::DrivenProcess> m_app;
    std::map<std::string, int> m_files;
};

std::map<std::string, std::string> SavedLayoutsSheetProcessTest::lookOnceAnswered()
{
    std::map<std::string, std::string> state = look();
    for (int tries = 0; state["modal"] == "null" && tries < 100; ++tries) {
        ok("wait 100");
        state = look();
    }
    return state;
}

void SavedLayoutsSheetProcessTest::runCell(Action action, Change change, Road road)
{
    SCOPED_TRACE(std::string(changeName(change)) + ", " + roadName(road));
    startAfresh();
    std::map<std::string, std::string> state = look();
    // The layout listed last is chosen, so that there are others before it
    // whose going moves its row; the listing order is the file system's.
    const std::string listed = state["rows"];
    std::vector<std::string> userRows = { "A.plist", "B.plist", "C.plist" };
    ASSERT_EQ(json(sortedNames(listed)), json(userRows));
    std::sort(userRows.begin(), userRows.end(),
        [&](const std::string& a, const std::string& b) { return listed.find('"' + a + '"') < listed.find('"' + b + '"'); });
    const std::string chosen = userRows.back();
    const std::string other = userRows.front();
    const int chosenIcons = m_files[chosen];

    ok("rowtitle " + chosen);
    if (action == Action::RenameDialogUp) {
        ok("sheet Rename");
        EXPECT_EQ(look()["modal"], "[\"Rename Layout\", \"What would you like to name this layout?\", [\"" + stem(chosen) + "\"]]");
    } else if (action == Action::ApplyScreenUp) {
        ok("sheet Apply Layout");
        ok("wait 50");
        EXPECT_EQ(look()["apply"], "\"Apply " + chosen + "\"");
    }

    std::vector<std::string> expectedRows = { "A.plist", "B.plist", "C.plist" };
    const std::filesystem::path folder = root.hostPath(QVUserLayoutsFolder);
    switch (change) {
    case Change::ChosenDeleted:
    case Change::OtherDeleted: {
        const std::string gone = change == Change::ChosenDeleted ? chosen : other;
        std::filesystem::remove(folder / gone);
        m_files.erase(gone);
        break;
    }
    case Change::ChosenRenamed:
    case Change::OtherRenamed: {
        const std::string renamed = change == Change::ChosenRenamed ? chosen : other;
        std::filesystem::rename(folder / renamed, folder / "Moved.plist");
        m_files["Moved.plist"] = m_files[renamed];
        m_files.erase(renamed);
        break;
    }
    case Change::AddedBefore:
        writeLayout(std::string(defaultLayoutsFolder) + "/Extra.plist", 4);
        break;
    }
    if (road == Road::Return) {
        ok("background");
        ok("foreground");
    } else if (road == Road::TabSwitch) {
        ok("tab Editor");
        ok("tab Saved");
    }
    // Leaving a full-screen apply screen shows the tab again, which reads
    // the list again; the iPad's form sheet leaves the tab on the screen.
    const bool applyScreenShown = action == Action::ApplyScreenUp
        || (action == Action::ApplyLayout && change != Change::ChosenDeleted && change != Change::ChosenRenamed);
    if (road != Road::None || (applyScreenShown && std::string(GetParam().device.profile) != "ipad")) {
        expectedRows.clear();
        for (const auto& [name, icons] : m_files)
            expectedRows.push_back(name);
        if (change == Change::AddedBefore)
            expectedRows.push_back("Extra.plist");
    }
    // The sheet is shown again at its layout's row 0.2 s after the list is
    // laid out.
    ok("wait 250");

    const bool chosenThere = change != Change::ChosenDeleted && change != Change::ChosenRenamed;
    const std::string appliedBefore = action == Action::ApplyLayout || action == Action::ApplyScreenUp ? look()["applied"] : std::string();
    switch (action) {
    case Action::Delete:
        ok("sheet Delete");
        break;
    case Action::ViewModify:
        ok("sheet View / Modify");
        ok("wait 100");
        break;
    case Action::Rename:
        ok("sheet Rename");
        if (!chosenThere)
            break;
        EXPECT_EQ(look()["modal"], "[\"Rename Layout\", \"What would you like to name this layout?\", [\"" + stem(chosen) + "\"]]");
        [[fallthrough]];
    case Action::RenameDialogUp:
        ok("backspace");
        ok("type Renamed");
        ok("alert Rename");
        break;
    case Action::ApplyLayout:
        ok("sheet Apply Layout");
        ok("wait 50");
        if (!chosenThere)
            break;
        EXPECT_EQ(look()["apply"], "\"Apply " + chosen + "\"");
        [[fallthrough]];
    case Action::ApplyScreenUp:
        ok("row 0 0");
        ok("baritem Save");
        ok("wait 50");
        break;
    case Action::Upload:
        ok("sheet Upload");
        break;
    }

    state = action == Action::Upload && chosenThere ? lookOnceAnswered() : look();
    if (!chosenThere) {
        const GoneAlert alert = goneAlertOf(action);
        EXPECT_EQ(state["modal"], "[\"" + std::string(alert.title) + "\", \"\\u201c" + chosen + "\\u201d couldn\\u2019t be " + alert.undone
                + ": the layout file is no longer there.\", []]");
        EXPECT_EQ(state["files"], json(m_files)) << "nothing is done to any layout";
        EXPECT_EQ(state["apply"], "null");
        if (action == Action::ApplyLayout || action == Action::ApplyScreenUp) {
            EXPECT_EQ(state["applied"], appliedBefore);
        }
        if (m_server) {
            EXPECT_FALSE(m_server->nextRequest(std::chrono::milliseconds(300))) << "nothing is uploaded";
        }
    } else {
        switch (action) {
        case Action::Delete:
            m_files.erase(chosen);
            std::erase(expectedRows, chosen);
            break;
        case Action::Rename:
        case Action::RenameDialogUp:
            m_files["Renamed.plist"] = chosenIcons;
            m_files.erase(chosen);
            std::replace(expectedRows.begin(), expectedRows.end(), chosen, std::string("Renamed.plist"));
            break;
        case Action::ViewModify:
            EXPECT_EQ(state["editor"], iconFrames(chosenIcons)) << "the editor shows " << chosen;
            break;
        case Action::ApplyLayout:
        case Action::ApplyScreenUp:
            EXPECT_EQ(state["applied"], "\"" + chosen + "//USER\"");
            break;
        case Action::Upload: {
            std::optional<qv::testing::LoopbackLayoutServer::Request> upload = m_server->nextRequest();
            ASSERT_TRUE(upload);
            EXPECT_NE(upload->body.find("filename=\"" + userPath(stem(chosen)) + "\""), std::string::npos) << upload->body.substr(0, 600);
            size_t icons = 0;
            for (size_t at = upload->body.find("<key>LockedIndex</key>"); at != std::string::npos; at = upload->body.find("<key>LockedIndex</key>", at + 1))
                ++icons;
            EXPECT_EQ(icons, static_cast<size_t>(chosenIcons)) << "the file sent is " << chosen << "'s";
            EXPECT_NE(state["modal"], "null") << "the server's answer is told";
            break;
        }
        }
        EXPECT_EQ(state["files"], json(m_files));
        if (action == Action::Delete || action == Action::Rename || action == Action::RenameDialogUp) {
            EXPECT_EQ(state["modal"], "null");
        }
    }
    std::sort(expectedRows.begin(), expectedRows.end());
    EXPECT_EQ(json(sortedNames(state["rows"])), json(expectedRows)) << state["rows"];
    closeWhatIsOpen(state);
}

} // namespace

// Each change of the folder while the sheet is up, the list read again as
// the application returns from the background. The deletion of the chosen
// layout and of another one also with the tab switched, and with no
// return at all, for an entry that acts at once, one that hands the layout
// on and the dialog.
TEST_P(SavedLayoutsSheetProcessTest, ActsOnTheLayoutItWasOpenedFor)
{
    const Action action = GetParam().action;
    for (const Change change : { Change::ChosenDeleted, Change::ChosenRenamed, Change::OtherDeleted, Change::OtherRenamed, Change::AddedBefore })
        runCell(action, change, Road::Return);
    if (action != Action::Delete && action != Action::ViewModify && action != Action::RenameDialogUp)
        return;
    for (const Change change : { Change::ChosenDeleted, Change::OtherDeleted }) {
        runCell(action, change, Road::TabSwitch);
        runCell(action, change, Road::None);
    }
}

namespace {

constexpr Device phone { "iphone-4", "-4Inch" };
constexpr Device pad { "ipad", "-iPad" };

} // namespace

INSTANTIATE_TEST_SUITE_P(Sheet, SavedLayoutsSheetProcessTest,
    ::testing::Values(SheetCase { phone, Action::Delete, "PhoneDelete" }, SheetCase { phone, Action::ViewModify, "PhoneViewModify" },
        SheetCase { phone, Action::Rename, "PhoneRename" }, SheetCase { phone, Action::ApplyLayout, "PhoneApplyLayout" },
        SheetCase { phone, Action::Upload, "PhoneUpload" }, SheetCase { phone, Action::RenameDialogUp, "PhoneRenameDialogUp" },
        SheetCase { phone, Action::ApplyScreenUp, "PhoneApplyScreenUp" }, SheetCase { pad, Action::Delete, "PadDelete" },
        SheetCase { pad, Action::ViewModify, "PadViewModify" }, SheetCase { pad, Action::Rename, "PadRename" },
        SheetCase { pad, Action::ApplyLayout, "PadApplyLayout" }, SheetCase { pad, Action::Upload, "PadUpload" },
        SheetCase { pad, Action::RenameDialogUp, "PadRenameDialogUp" }, SheetCase { pad, Action::ApplyScreenUp, "PadApplyScreenUp" }),
    [](const auto& info) { return std::string(info.param.name); });
