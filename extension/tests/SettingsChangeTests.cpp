// A settings change as the owner makes it while SpringBoard runs (the
// preference written and synchronised, then SETTINGS_CHANGED): the open
// folder's icons move at once to where the placement now says, and a drop
// in it lands by the slots the owner sees; and the numbered markers go
// from the page by every road that takes them off, whatever the switches
// now say.

#include "ExtensionHostTestSupport.h"

#include "platform/Foundation/NSNumber.h"

using namespace qv;
using namespace qv::extensiontest;

namespace {

// Folder layouts of nine slots on a 3 × 3 pattern: "Reversed" lists the
// pattern from its last cell, so that each of its slots lies in another
// cell of SpringBoard's folder grid and of "Forward" than its index.
const char* reversedSlots = "{'QV': True, 'FolderLayout': True, 'Origins-4Inch': [{'x': 20 + 80 * (2 - i % 3), 'y': 50 + 80 * (2 - i // 3), 'LockedIndex': -1} "
                            "for i in range(9)]}";
const char* forwardSlots = "{'QV': True, 'FolderLayout': True, 'Origins-4Inch': [{'x': 30 + 80 * (i % 3), 'y': 60 + 80 * (i // 3), 'LockedIndex': -1} "
                           "for i in range(9)]}";
// Where each puts a folder page's first icon (its y less the status bar).
const char* reversedFirstSlot = "[180, 190]";
const char* forwardFirstSlot = "[30, 40]";
const char* forwardFolderReference = "Forward.plist//USER";

std::string userLayout(const std::string& name)
{
    return std::string(QVUserLayoutsFolder) + "/" + name + ".plist";
}

// The top-left corner of each icon of the open folder's pages, slot by
// slot; null with no folder open.
const char* openFolderSlots = "(lambda f: [[i['frame'][:2] for i in p['icons']] for p in f['pages']] if f else None)("
                              "next((f for f in dump['springboard']['folders'] if dump['springboard']['openFolder'] and f['name'] == "
                              "dump['springboard']['openFolder']['name']), None))";

const char* calculatorCorner = "next(i['frame'][:2] for f in dump['springboard']['folders'] if f['name'] == 'Utilities' for p in f['pages'] "
                               "for i in p['icons'] if i['name'] == 'Calculator')";

// The numbered markers on any page of the home screen or of a folder.
const char* markersAnywhere = "sum(1 for p in dump['springboard']['pages'] + [p for f in dump['springboard']['folders'] for p in f['pages']] "
                              "for v in p['views'] if v['class'] == 'QVPlaceholderIcon')";

// The default home screen, with "Utilities" (nine icons on its first page,
// three on its second) on the second page, laid out by "Reversed".
class SettingsChangeTest : public ExtensionHostTest {
protected:
    void SetUp() override
    {
        ExtensionHostTest::SetUp();
        writeLayout(userLayout("Reversed"), reversedSlots);
        writeLayout(userLayout("Forward"), forwardSlots);
        setPreference(QVEnableKey, NSNumber::numberWithBool(true));
        setPreference(QVEnableFolderLayoutsKey, NSNumber::numberWithBool(true));
        setPreference(QVFolderLayoutPreferenceKey("Utilities"), NSString::create("Reversed.plist//USER"));
    }

    static void openUtilities(SpringBoardHost& host)
    {
        host.expectOk("page 1");
        host.expectOk("open Utilities");
    }

    // The centre, on the screen, of the icon at the index of the open
    // folder's page on screen, as the dump shows it.
    static std::string screenCentreOf(SpringBoardHost& host, int index)
    {
        std::string point = dumpValue(host.command("dump"),
            "(lambda b, o: (lambda l, i: '%g %g' % (o['frame'][0] + l['frame'][0] + i['frame'][0] + i['frame'][2] / 2, "
            "o['frame'][1] + l['frame'][1] + i['frame'][1] + i['frame'][3] / 2))(b['pages'][o['currentPage']], b['pages'][o['currentPage']]['icons']["
                + std::to_string(index)
                + "]))(next(f for f in dump['springboard']['folders'] if f['name'] == dump['springboard']['openFolder']['name']), "
                  "dump['springboard']['openFolder'])");
        return point.size() > 2 ? point.substr(1, point.size() - 2) : point;
    }

    // The open folder's page on screen: its icons' names in order.
    static std::string iconsOfCurrentFolderPage(SpringBoardHost& host)
    {
        return dumpValue(host.command("dump"),
            "[i['name'] for i in next(f for f in dump['springboard']['folders'] if f['name'] == dump['springboard']['openFolder']['name'])['pages']["
            "dump['springboard']['openFolder']['currentPage']]['icons']]");
    }
};

enum class ChangeKind { FolderLayoutsOff, EnableOff, AnotherLayoutApplied, LayoutFileRewritten };
enum class FolderState { OpenAfterLaunch, OpenOnSecondPage, Closed, OpenedDuringTheChange };

struct SettingsChangeCase {
    ChangeKind change;
    FolderState state;
};

std::string caseName(const SettingsChangeCase& settingsCase)
{
    static const char* const changeNames[] = { "FolderLayoutsOff", "EnableOff", "AnotherLayoutApplied", "LayoutFileRewritten" };
    static const char* const stateNames[] = { "OpenAfterLaunch", "OpenOnSecondPage", "Closed", "OpenedDuringTheChange" };
    return std::string(changeNames[static_cast<int>(settingsCase.change)]) + "_" + stateNames[static_cast<int>(settingsCase.state)];
}

void PrintTo(const SettingsChangeCase& settingsCase, std::ostream* stream)
{
    *stream << caseName(settingsCase);
}

class OpenFolderAfterSettingsChange : public SettingsChangeTest, public ::testing::WithParamInterface<SettingsChangeCase> {
protected:
    // Writes the change as another deliverable does; the notification
    // follows separately.
    void writeChange()
    {
        switch (GetParam().change) {
        case ChangeKind::FolderLayoutsOff:
            return setPreference(QVEnableFolderLayoutsKey, NSNumber::numberWithBool(false));
        case ChangeKind::EnableOff:
            return setPreference(QVEnableKey, NSNumber::numberWithBool(false));
        case ChangeKind::AnotherLayoutApplied:
            return setPreference(QVFolderLayoutPreferenceKey("Utilities"), NSString::create(forwardFolderReference));
        case ChangeKind::LayoutFileRewritten:
            return writeLayout(userLayout("Reversed"), forwardSlots);
        }
    }

    // The extension's state that shows it took the change, and its value
    // then.
    std::pair<std::string, std::string> settled() const
    {
        switch (GetParam().change) {
        case ChangeKind::FolderLayoutsOff:
            return { "qv['switches']['folderLayoutsEnabled']", "false" };
        case ChangeKind::EnableOff:
            return { "qv['switches']['enabled']", "false" };
        case ChangeKind::AnotherLayoutApplied:
            return { "qv['references'].get('Folder_Utilities_Layout')", std::string("\"") + forwardFolderReference + "\"" };
        case ChangeKind::LayoutFileRewritten:
            break;
        }
        return { "[v['origins'][0] == [30, 60] for k, v in qv['layouts'].items() if 'Utilities' in k]", "[true]" };
    }

    bool layoutChanged() const { return GetParam().change == ChangeKind::AnotherLayoutApplied || GetParam().change == ChangeKind::LayoutFileRewritten; }
};

std::vector<SettingsChangeCase> settingsChangeCases()
{
    std::vector<SettingsChangeCase> cases;
    for (ChangeKind change : { ChangeKind::FolderLayoutsOff, ChangeKind::EnableOff, ChangeKind::AnotherLayoutApplied, ChangeKind::LayoutFileRewritten }) {
        for (FolderState state : { FolderState::OpenAfterLaunch, FolderState::OpenOnSecondPage, FolderState::Closed, FolderState::OpenedDuringTheChange })
            cases.push_back({ change, state });
    }
    return cases;
}

} // namespace

TEST_P(OpenFolderAfterSettingsChange, ItsIconsShowWhereThePlacementNowSaysAndADropLandsThere)
{
    SpringBoardHost host("iphone-4");
    const FolderState state = GetParam().state;
    openUtilities(host);
    // An application launched from the folder leaves it open: the screen
    // the owner comes back to from Settings.
    host.expectOk("launch Calculator");
    host.expectOk("wait 600");
    if (state == FolderState::OpenOnSecondPage)
        host.expectOk("page 1");
    const std::string before = dumpValue(host.command("dump"), openFolderSlots);
    EXPECT_EQ(dumpValue(host.command("dump"), calculatorCorner), reversedFirstSlot) << "Calculator at the first slot of \"Reversed\"";
    const bool closedForTheChange = state == FolderState::Closed || state == FolderState::OpenedDuringTheChange;
    if (closedForTheChange)
        host.expectOk("close");

    writeChange();
    post(QVSettingsChangedNotification);
    if (state == FolderState::OpenedDuringTheChange)
        host.expectOk("open Utilities");
    const auto [settledExpression, settledValue] = settled();
    ASSERT_EQ(waitForDumpValue(host, settledExpression, settledValue), settledValue);
    if (state == FolderState::Closed)
        host.expectOk("open Utilities");
    if (closedForTheChange)
        host.expectOk("wait 600");

    // One notification later the open folder shows its icons where the
    // placement now says, and the page's first icon, dropped on the second
    // as the owner sees it, takes the second's place.
    const std::string shown = dumpValue(host.command("dump"), openFolderSlots);
    const std::string firstIcon = dumpValue(host.command("dump"), calculatorCorner);
    if (layoutChanged())
        EXPECT_EQ(firstIcon, forwardFirstSlot) << "Calculator at the first slot of \"Forward\"";
    else
        EXPECT_NE(firstIcon, reversedFirstSlot) << "Calculator on SpringBoard's grid";
    const std::string pageIcons = iconsOfCurrentFolderPage(host);
    const std::string target = screenCentreOf(host, 1);
    host.expectOk("hold " + python("import json, sys\nprint(json.loads(sys.stdin.read())[0])", pageIcons));
    const std::string dragAnswer = host.command("drag " + target);
    EXPECT_EQ(python("import json, sys\nprint(json.loads(sys.stdin.read()).get('index'))", dragAnswer), "1") << dragAnswer;
    host.expectOk("release");
    EXPECT_EQ(python("import json, sys\na, b = json.loads(sys.stdin.read())\nprint(b[1] == a[0] and b[0] == a[1])",
                  "[" + pageIcons + ", " + iconsOfCurrentFolderPage(host) + "]"),
        "True");
    host.expectOk("edit off");

    // What opening the folder anew shows, slot by slot.
    host.expectOk("close");
    host.expectOk("open Utilities");
    host.expectOk("wait 600");
    EXPECT_EQ(shown, dumpValue(host.command("dump"), openFolderSlots)) << "what the owner saw before: " << before;
    EXPECT_NE(shown, before);
    EXPECT_EQ(host.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFolderAfterSettingsChange, ::testing::ValuesIn(settingsChangeCases()),
    [](const ::testing::TestParamInfo<SettingsChangeCase>& info) { return caseName(info.param); });

namespace {

// Thirty home-screen slots each way, five across in portrait and ten in
// landscape, the same on the 4-inch phone and the iPad: more than any page
// of the default home screen holds, so no icon moves and every page has
// free slots.
const char* thirtySlots = "dict({'QV': True}, **{'Origins' + d: [{'x': 10 + 60 * (i % 5), 'y': 40 + 80 * (i // 5), 'LockedIndex': -1} for i in range(30)] "
                          "for d in ('-4Inch', '-iPad')}, **{'Origins' + d + '-Landscape': [{'x': 8 + 55 * (i % 10), 'y': 40 + 80 * (i // 10), "
                          "'LockedIndex': -1} for i in range(30)] for d in ('-4Inch', '-iPad')})";
// "Reversed" on both devices, with nine slots of its own in landscape,
// three rows of three to the right.
const char* reversedSlotsBothWays = "dict({'QV': True, 'FolderLayout': True}, **{'Origins' + d: [{'x': 20 + 80 * (2 - i % 3), 'y': 50 + 80 * (2 - i // 3), "
                                    "'LockedIndex': -1} for i in range(9)] for d in ('-4Inch', '-iPad')}, **{'Origins' + d + '-Landscape': [{'x': 150 + 70 "
                                    "* (i % 3), 'y': 30 + 70 * (i // 3), 'LockedIndex': -1} for i in range(9)] for d in ('-4Inch', '-iPad')})";

// Each numbered marker on any page of the home screen or of a folder: its
// frame on its page and its number.
const char* markerPlaces = "[[v['frame'], v['texts']] for p in dump['springboard']['pages'] + [p for f in dump['springboard']['folders'] for p in f['pages']] "
                           "for v in p['views'] if v['class'] == 'QVPlaceholderIcon']";

enum class MarkedList { HomePage, FolderPage };

std::string caseName(MarkedList list)
{
    return list == MarkedList::HomePage ? "HomePage" : "FolderPage";
}

struct MarkersCase {
    MarkedList list;
    const char* switchKey;
    const char* switchName;
};

std::string caseName(const MarkersCase& markersCase)
{
    return caseName(markersCase.list) + "_" + markersCase.switchKey;
}

void PrintTo(const MarkersCase& markersCase, std::ostream* stream)
{
    *stream << caseName(markersCase);
}

// A page of the home screen ("Thirty" applied) or of "Utilities"
// ("Reversed" applied), each with free slots both ways, placeholders on.
class MarkersTest : public SettingsChangeTest {
protected:
    void SetUp() override
    {
        SettingsChangeTest::SetUp();
        writeLayout(userLayout("Thirty"), thirtySlots);
        writeLayout(userLayout("Reversed"), reversedSlotsBothWays);
        setPreference(QVCurrentLayoutKey, NSString::create("Thirty.plist//USER"));
        setPreference(QVEnablePlaceholdersKey, NSNumber::numberWithBool(true));
    }

    void setSwitch(SpringBoardHost& host, const MarkersCase& markersCase, bool on)
    {
        setPreference(markersCase.switchKey, NSNumber::numberWithBool(on));
        post(QVSettingsChangedNotification);
        const std::string expected = on ? "true" : "false";
        ASSERT_EQ(waitForDumpValue(host, std::string("qv['switches']['") + markersCase.switchName + "']", expected), expected);
    }

    // Shows the list and holds its first icon; the markers on its free
    // slots.
    static std::string holdFirstIcon(SpringBoardHost& host, MarkedList list)
    {
        if (list == MarkedList::HomePage) {
            host.expectOk("page 2");
            host.expectOk("hold Keynote");
        } else {
            openUtilities(host);
            host.expectOk("page 1");
            host.expectOk("hold FaceTime");
        }
        return dumpValue(host.command("dump"), markersAnywhere);
    }

    // The held icon's neighbour on the page, where the finger drags it.
    static std::string neighbourCentre(SpringBoardHost& host, MarkedList list)
    {
        if (list == MarkedList::FolderPage)
            return screenCentreOf(host, 2);
        std::string point = dumpValue(host.command("dump"),
            "next('%g %g' % (i['frame'][0] + i['frame'][2] / 2, i['frame'][1] + i['frame'][3] / 2) for i in dump['springboard']['pages'][2]['icons'] "
            "if i['name'] == 'Numbers')");
        return point.size() > 2 ? point.substr(1, point.size() - 2) : point;
    }

    // Edit mode ends and the folder closes: the home screen as it was.
    static void leaveTheList(SpringBoardHost& host, MarkedList list)
    {
        host.expectOk("edit off");
        if (list == MarkedList::FolderPage)
            host.expectOk("close");
    }

    // The markers the held icon's list shows in the orientation on the
    // device ("iphone-4" or "ipad"): one on each slot of its layout past
    // its icons (the home page holds four, the folder page three),
    // numbered from 1, at the slot's origin less the status bar, as wide
    // and high as the device's icon is wide.
    static std::string markersOfTheHeldList(MarkedList list, bool landscape, const std::string& device = "iphone-4")
    {
        const bool home = list == MarkedList::HomePage;
        const bool iPad = device == "ipad";
        return python(std::string("import json\nslots = (") + (home ? thirtySlots : reversedSlotsBothWays) + ")['Origins" + (iPad ? "-iPad" : "-4Inch")
            + (landscape ? "-Landscape" : "") + "']\nside = " + (iPad ? "76" : "60")
            + "\nprint(json.dumps([[[s['x'], s['y'] - 20, side, side], [str(i + 1)]] for i, s in enumerate(slots) if i >= " + (home ? "4" : "3") + "]))");
    }

    // Turns the device; the answer must say it turned.
    static void turn(SpringBoardHost& host, const std::string& orientation)
    {
        EXPECT_EQ(python("import json, sys\nprint(json.loads(sys.stdin.read()).get('rotated'))", host.command("rotate " + orientation)), "True")
            << orientation;
    }

    // After a road that takes the markers off: none are left, and none come
    // back once what was due after it has run.
    void expectNoMarkersNorAnyComingBack(SpringBoardHost& host)
    {
        EXPECT_EQ(dumpValue(host.command("dump"), markerPlaces), "[]") << "at once";
        host.expectOk("wait 300");
        EXPECT_EQ(dumpValue(host.command("dump"), markerPlaces), "[]") << "none come back";
    }
};

class MarkersAfterSwitchingOff : public MarkersTest, public ::testing::WithParamInterface<MarkersCase> { };

// A list held on a device: the iPad turns its pages itself, SpringBoard
// the phone's.
struct TurnCase {
    const char* device;
    MarkedList list;
};

std::string caseName(const TurnCase& turnCase)
{
    return std::string(std::string(turnCase.device) == "ipad" ? "iPad_" : "Phone_") + caseName(turnCase.list);
}

void PrintTo(const TurnCase& turnCase, std::ostream* stream)
{
    *stream << caseName(turnCase);
}

class MarkersOnATurn : public MarkersTest, public ::testing::WithParamInterface<TurnCase> { };

} // namespace

// Each road that takes the markers off, met with the switch turned off
// while an icon is held: the markers go all the same, and none come back.
TEST_P(MarkersAfterSwitchingOff, EveryRoadTakesThemOff)
{
    SpringBoardHost host("iphone-4");
    const std::string shown = GetParam().list == MarkedList::HomePage ? "26" : "6";
    const std::vector<std::pair<std::string, std::function<void()>>> roads {
        { "let go", [&] { host.expectOk("release"); } },
        { "edit mode ends with the icon held", [&] { host.expectOk("edit off"); } },
        { "the icons close up while it is dragged", [&] {
             host.expectOk("drag " + neighbourCentre(host, GetParam().list));
             EXPECT_EQ(dumpValue(host.command("dump"), markersAnywhere), "0") << "at once";
             host.expectOk("wait 300");
             EXPECT_EQ(dumpValue(host.command("dump"), markersAnywhere), "0") << "none come back";
             host.expectOk("release");
         } },
        { "a page scroll, then let go", [&] {
             host.expectOk("page 0");
             host.expectOk("release");
         } },
    };
    for (const auto& [road, take] : roads) {
        SCOPED_TRACE(road);
        ASSERT_EQ(holdFirstIcon(host, GetParam().list), shown);
        ASSERT_NO_FATAL_FAILURE(setSwitch(host, GetParam(), false));
        take();
        EXPECT_EQ(dumpValue(host.command("dump"), markersAnywhere), "0");
        leaveTheList(host, GetParam().list);
        ASSERT_NO_FATAL_FAILURE(setSwitch(host, GetParam(), true));
    }
    EXPECT_EQ(host.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, MarkersAfterSwitchingOff,
    ::testing::Values(MarkersCase { MarkedList::HomePage, QVEnablePlaceholdersKey, "placeholdersEnabled" },
        MarkersCase { MarkedList::HomePage, QVEnableKey, "enabled" }, MarkersCase { MarkedList::FolderPage, QVEnablePlaceholdersKey, "placeholdersEnabled" },
        MarkersCase { MarkedList::FolderPage, QVEnableKey, "enabled" }, MarkersCase { MarkedList::FolderPage, QVEnableFolderLayoutsKey, "folderLayoutsEnabled" }),
    [](const ::testing::TestParamInfo<MarkersCase>& info) { return caseName(info.param); });

// A turn while the switch is off, before or after the markers followed a
// turn: they go, and none come back.
TEST_P(MarkersAfterSwitchingOff, ATurnTakesThemOff)
{
    const MarkedList list = GetParam().list;
    SpringBoardHost host("iphone-4");
    const std::string landscape = markersOfTheHeldList(list, true);
    const std::vector<std::pair<std::string, std::function<void()>>> roads {
        { "switched off, then a turn", [&] {
             ASSERT_NO_FATAL_FAILURE(setSwitch(host, GetParam(), false));
             turn(host, "landscapeleft");
         } },
        { "a turn, switched off, then a turn back", [&] {
             turn(host, "landscapeleft");
             ASSERT_EQ(waitForDumpValue(host, markerPlaces, landscape), landscape);
             ASSERT_NO_FATAL_FAILURE(setSwitch(host, GetParam(), false));
             turn(host, "portrait");
         } },
    };
    for (const auto& [road, take] : roads) {
        SCOPED_TRACE(road);
        ASSERT_EQ(dumpValue(host.command("dump"), markerPlaces), "[]");
        holdFirstIcon(host, list);
        ASSERT_EQ(dumpValue(host.command("dump"), markerPlaces), markersOfTheHeldList(list, false));
        take();
        expectNoMarkersNorAnyComingBack(host);
        host.expectOk("release");
        leaveTheList(host, list);
        ASSERT_NO_FATAL_FAILURE(setSwitch(host, GetParam(), true));
        host.expectOk("rotate portrait");
    }
    EXPECT_EQ(host.quit(), 0);
}

// While an icon is held the markers follow each turn, to each side and
// back, to the free slots of the orientation on screen.
TEST_P(MarkersOnATurn, TheyStandAtTheSlotsOfTheOrientationOnScreen)
{
    const auto [device, list] = GetParam();
    SpringBoardHost host(device);
    const std::string portrait = markersOfTheHeldList(list, false, device);
    const std::string landscape = markersOfTheHeldList(list, true, device);
    holdFirstIcon(host, list);
    ASSERT_EQ(dumpValue(host.command("dump"), markerPlaces), portrait);
    for (const std::string side : { "landscapeleft", "landscaperight", "portrait", "landscaperight", "upsidedown", "landscapeleft" }) {
        turn(host, side);
        const std::string& expected = side.rfind("landscape", 0) == 0 ? landscape : portrait;
        EXPECT_EQ(waitForDumpValue(host, markerPlaces, expected), expected) << side;
    }
    host.expectOk("release");
    expectNoMarkersNorAnyComingBack(host);
    EXPECT_EQ(host.quit(), 0);
}

// After a turn each road that takes the markers off still does, also when
// it comes in the same moment as the turn, before the markers are back;
// and a drag closes the icons up with the markers coming back at the new
// orientation's slots.
TEST_P(MarkersOnATurn, EveryRoadAfterATurnTakesThemOff)
{
    const auto [device, list] = GetParam();
    SpringBoardHost host(device);
    const std::string portrait = markersOfTheHeldList(list, false, device);
    const std::string landscape = markersOfTheHeldList(list, true, device);
    auto turned = [&] {
        turn(host, "landscapeleft");
        ASSERT_EQ(waitForDumpValue(host, markerPlaces, landscape), landscape);
    };
    auto withTheTurn = [&](const std::string& line) {
        const std::string answer = host.commandRightAfter("rotate landscapeleft", line);
        EXPECT_EQ(answer.rfind("{\"ok\":true", 0), 0u) << line << ": " << answer;
    };
    const std::vector<std::pair<std::string, std::function<void()>>> roads {
        { "let go", [&] {
             ASSERT_NO_FATAL_FAILURE(turned());
             host.expectOk("release");
         } },
        { "let go as it turns", [&] { withTheTurn("release"); } },
        { "edit mode ends with the icon held", [&] {
             ASSERT_NO_FATAL_FAILURE(turned());
             host.expectOk("edit off");
         } },
        { "edit mode ends as it turns", [&] { withTheTurn("edit off"); } },
        { "the icons close up while it is dragged, then let go", [&] {
             ASSERT_NO_FATAL_FAILURE(turned());
             host.expectOk("drag " + neighbourCentre(host, list));
             EXPECT_EQ(waitForDumpValue(host, markerPlaces, landscape), landscape) << "back at the same free slots";
             host.expectOk("release");
         } },
        { "a page scroll, then let go", [&] {
             ASSERT_NO_FATAL_FAILURE(turned());
             host.expectOk("page 0");
             host.expectOk("release");
         } },
    };
    for (const auto& [road, take] : roads) {
        SCOPED_TRACE(road);
        holdFirstIcon(host, list);
        ASSERT_EQ(dumpValue(host.command("dump"), markerPlaces), portrait);
        take();
        expectNoMarkersNorAnyComingBack(host);
        leaveTheList(host, list);
        turn(host, "portrait");
    }
    EXPECT_EQ(host.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, MarkersOnATurn,
    ::testing::Values(TurnCase { "iphone-4", MarkedList::HomePage }, TurnCase { "iphone-4", MarkedList::FolderPage },
        TurnCase { "ipad", MarkedList::HomePage }, TurnCase { "ipad", MarkedList::FolderPage }),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return caseName(info.param); });
