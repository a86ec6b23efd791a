#pragma once

// The application's apply screen as the user meets it later: the
// application and SpringBoard with the extension as processes of one
// device, the user's choice on the apply screen (a slot tapped, or the
// mode switched, then Save or Cancel), and afterwards something else of
// the application that writes the shared preferences (the Saved tab's
// Delete or Rename of another layout, or folder mode) and tells
// SpringBoard, or a SpringBoard restart. Every key stays as the user left
// it, and SpringBoard's home screen shows what the user chose. Each later
// write is a test program of its own, so that each program stays short
// enough to run whole.
#include "LibraryProcessSupport.h"

#include "testing/DrivenProcess.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qv::libraryprocess {

enum class Choice {
    TapThenCancel, // the Homescreen slot tapped, then Cancel
    TapThenSave,   // the Homescreen slot tapped, then Save
    ModeThenCancel // "Per-Page" chosen, then Cancel
};

enum class Later {
    SavedTabDelete, // the Saved tab deletes B.plist
    SavedTabRename, // the Saved tab renames B.plist B2.plist
    FolderModeAndRestart, // the editor's folder mode, then SpringBoard starts again
};

struct Case {
    const char* device;
    Choice choice;
    bool enabled;
    Later later;
};

inline const char* choiceName(Choice choice)
{
    const char* const names[] = { "TapThenCancel", "TapThenSave", "ModeThenCancel" };
    return names[static_cast<size_t>(choice)];
}

inline const char* laterName(Later later)
{
    const char* const names[] = { "SavedTabDelete", "SavedTabRename", "FolderModeAndRestart" };
    return names[static_cast<size_t>(later)];
}

inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << choiceName(c.choice) << (c.enabled ? " with Quiltvane on" : " with Quiltvane off") << ", then " << laterName(c.later) << " on "
         << c.device;
}

// The origins of the layouts of the test: 24 slots, four a row, 70 points
// apart across and 80 down from the first.
struct Origin {
    int x;
    int y;
};

inline Origin slotOrigin(Origin first, size_t slot)
{
    return { first.x + static_cast<int>(slot % 4) * 70, first.y + static_cast<int>(slot / 4) * 80 };
}

inline constexpr size_t slots = 24;
inline constexpr Origin applied { 10, 60 };   // A.plist, applied to the home screen
inline constexpr Origin chosen { 30, 100 };   // C.plist, the layout of the apply screen
inline constexpr Origin elsewhere { 20, 80 }; // B.plist, applied to page 4 only

inline std::string layoutFile(const std::string& suffix, Origin first)
{
    std::string entries;
    for (size_t slot = 0; slot < slots; ++slot) {
        const Origin origin = slotOrigin(first, slot);
        entries += "<dict><key>x</key><integer>" + std::to_string(origin.x) + "</integer><key>y</key><integer>" + std::to_string(origin.y)
            + "</integer><key>LockedIndex</key><integer>-1</integer></dict>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>QV</key><true/><key>Origins" + suffix + "</key><array>"
        + entries + "</array><key>Origins" + suffix + "-Landscape</key><array>" + entries + "</array></dict></plist>\n";
}

// SpringBoard's dump (on the standard input): the reference of page 4 as
// SpringBoard read it last, then the origin of every icon of the first
// page, "x,y" each, in slot order.
inline const char* const springBoardView = R"PY(
import json, sys
dump = json.loads(sys.stdin.read())["dump"]
print(dump["quiltvane"]["references"].get("Page3Layout"))
print(" ".join("%g,%g" % tuple(icon["frame"][:2]) for icon in dump["springboard"]["pages"][0]["icons"]))
)PY";

// The switches and applied-layout keys of the domain's file as plistlib
// reads them, a line "key=value" each, sorted.
inline const char* const readDomain = R"PY(
import plistlib, sys
values = plistlib.load(open(sys.argv[1], "rb"))
print("\n".join("%s=%r" % (k, values[k]) for k in sorted(values) if k.startswith("Enable") or k.endswith("Layout")))
)PY";

class ApplyScreenLaterTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        m_device = std::make_unique<InstalledDevice>(c.device,
            std::string("<key>Enable</key>") + (c.enabled ? "<true/>" : "<false/>")
                + "<key>CurrentLayout</key><string>A.plist//USER</string><key>Page3Layout</key><string>B.plist//USER</string>");
        const std::string suffix = std::string(c.device) == "ipad" ? "-iPad" : "-4Inch";
        m_device->root.writeFile(user("A.plist"), layoutFile(suffix, applied));
        m_device->root.writeFile(user("B.plist"), layoutFile(suffix, elsewhere));
        m_device->root.writeFile(user("C.plist"), layoutFile(suffix, chosen));
    }

    void startSpringBoard()
    {
        m_springBoard = std::make_unique<qv::testing::DrivenProcess>(std::vector<std::string> { qv::testing::buildDirectory() + "/bin/springboard" });
        m_springBoard->expectOk("wait 200");
    }

    // The reference of page 4 and the first page's origins, as SpringBoard
    // shows them.
    std::pair<std::string, std::string> springBoard()
    {
        const std::string answer = m_springBoard->answerThroughPython(springBoardView, "dump");
        const size_t split = answer.find('\n');
        return { answer.substr(0, split), split == std::string::npos ? std::string() : answer.substr(split + 1) };
    }

    // Runs SpringBoard's run loop until it has read the reference of page
    // 4, for at most a minute of its time: the change comes from another
    // process, which a busy machine may hold up.
    bool springBoardReads(const std::string& reference)
    {
        for (int wait = 0; wait < 600; ++wait) {
            if (springBoard().first == reference)
                return true;
            m_springBoard->expectOk("wait 100");
        }
        ADD_FAILURE() << "SpringBoard never read " << reference;
        return false;
    }

    // The first page's origins once they are the expected ones, or as they
    // are after a minute of SpringBoard's time.
    std::string firstPageBecomes(const std::function<std::string(const std::string&)>& expected)
    {
        std::string shown;
        for (int wait = 0; wait < 600; ++wait) {
            shown = springBoard().second;
            if (shown == expected(shown))
                break;
            m_springBoard->expectOk("wait 100");
        }
        return shown;
    }

    std::string domain() const
    {
        return python(readDomain, { m_device->root.hostPath("/var/mobile/Library/Preferences/com.corvellan.Quilt-Vane.plist").string() });
    }

    // Runs the application's run loop until the apply screen is up, or gone.
    void applyScreenShows(bool shown)
    {
        for (int wait = 0; wait < 200; ++wait) {
            if (m_device->value("lib['apply'] is not None") == (shown ? "true" : "false"))
                return;
            m_device->ok("wait 50");
        }
        ADD_FAILURE() << "the apply screen never " << (shown ? "came" : "went");
    }

    // The user's choice, then the later write, then what the user finds.
    void chooseThenWriteLater();

    std::unique_ptr<InstalledDevice> m_device;
    std::unique_ptr<qv::testing::DrivenProcess> m_springBoard;
};

// "x,y" of the first `count` slots of a layout as SpringBoard places them:
// 20 points higher, above the status bar.
inline std::string placedBy(Origin first, size_t count)
{
    std::string origins;
    for (size_t slot = 0; slot < count; ++slot) {
        const Origin origin = slotOrigin(first, slot);
        origins += (slot ? " " : "") + std::to_string(origin.x) + "," + std::to_string(origin.y - 20);
    }
    return origins;
}

inline size_t countOf(const std::string& origins)
{
    return origins.empty() ? 0 : static_cast<size_t>(std::count(origins.begin(), origins.end(), ' ')) + 1;
}

inline std::map<std::string, std::string> parsedDomain(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        values[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    return values;
}

inline std::string domainText(const std::map<std::string, std::string>& values)
{
    std::string text;
    for (const auto& [key, value] : values)
        text += (text.empty() ? "" : "\n") + key + "=" + value;
    return text;
}

// Every choice with Quiltvane on and off, then the later write, on the
// phone and the iPad.
inline std::vector<Case> casesThen(Later later)
{
    std::vector<Case> all;
    for (const char* device : { "iphone-4", "ipad" }) {
        for (Choice choice : { Choice::TapThenCancel, Choice::TapThenSave, Choice::ModeThenCancel }) {
            for (bool enabled : { false, true })
                all.push_back({ device, choice, enabled, later });
        }
    }
    return all;
}

inline std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(choiceName(info.param.choice)) + (info.param.enabled ? "_On_" : "_Off_")
        + (std::string(info.param.device) == "ipad" ? "iPad" : "iPhone4");
}

inline void ApplyScreenLaterTest::chooseThenWriteLater()
{
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startSpringBoard());
    // SpringBoard stores the stock layout's reference under every page key
    // it finds empty as it starts; then the values are the user's. With
    // Quiltvane off, the first page is SpringBoard's own.
    ASSERT_TRUE(springBoardReads("B.plist//USER"));
    const std::string firstPageAtStart = springBoard().second;
    ASSERT_GT(countOf(firstPageAtStart), 4u) << firstPageAtStart;
    m_device->startApplication();
    std::map<std::string, std::string> expected = parsedDomain(domain());
    ASSERT_EQ(expected["Enable"], c.enabled ? "True" : "False");
    ASSERT_EQ(expected["CurrentLayout"], "'A.plist//USER'");

    m_device->ok("tab Saved");
    m_device->ok("rowtitle C.plist");
    m_device->ok("sheet Apply Layout");
    ASSERT_NO_FATAL_FAILURE(applyScreenShows(true));
    if (c.choice == Choice::ModeThenCancel)
        m_device->ok("segment Per-Page");
    else
        m_device->ok("row 0 0");
    m_device->ok(c.choice == Choice::TapThenSave ? "baritem Save" : "baritem Cancel");
    ASSERT_NO_FATAL_FAILURE(applyScreenShows(false));
    if (c.choice == Choice::TapThenSave) {
        expected["CurrentLayout"] = "'C.plist//USER'";
        expected["Enable"] = "True";
    }

    switch (c.later) {
    case Later::SavedTabDelete:
        m_device->ok("rowtitle B.plist");
        m_device->ok("sheet Delete");
        // The bare stock value, which SpringBoard answers with the stock
        // layout's reference.
        ASSERT_TRUE(springBoardReads("Default.plist//DEFAULT"));
        expected["Page3Layout"] = "'Default.plist//DEFAULT'";
        break;
    case Later::SavedTabRename:
        m_device->ok("rowtitle B.plist");
        m_device->ok("sheet Rename");
        m_device->ok("type 2");
        m_device->ok("alert Rename");
        ASSERT_TRUE(springBoardReads("B2.plist//USER"));
        expected["Page3Layout"] = "'B2.plist//USER'";
        break;
    case Later::FolderModeAndRestart:
        m_device->ok("tab 0");
        m_device->ok("button Options");
        m_device->ok("sheet Enable Folder Mode");
        for (int wait = 0; wait < 200 && m_device->value("editor['folderMode']") != "true"; ++wait)
            m_device->ok("wait 50");
        ASSERT_EQ(m_device->value("editor['folderMode']"), "true") << "SpringBoard told the folder's size";
        EXPECT_EQ(m_springBoard->quit(), 0);
        ASSERT_NO_FATAL_FAILURE(startSpringBoard());
        break;
    }

    EXPECT_EQ(domain(), domainText(expected));
    const bool on = expected["Enable"] == "True";
    const Origin layout = c.choice == Choice::TapThenSave ? chosen : applied;
    auto wanted = [&](const std::string& shown) { return on ? placedBy(layout, countOf(shown)) : firstPageAtStart; };
    const std::string firstPage = firstPageBecomes(wanted);
    EXPECT_EQ(firstPage, wanted(firstPage)) << (on ? "laid out by the layout applied" : "SpringBoard's own home screen");
    EXPECT_EQ(m_device->quit(), 0);
    EXPECT_EQ(m_springBoard->quit(), 0);
}

} // namespace qv::libraryprocess
