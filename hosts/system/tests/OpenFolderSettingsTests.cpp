// A folder left open on SpringBoard (an application launched from it) while
// its owner changes the settings in the Settings app: another folder layout
// applied with the layout picker, "Folder Layouts" and "Enable" switched
// off. Each change shows in the open folder at once, without closing it.
#include "SystemTestSupport.h"

using namespace qv;
using namespace qv::systemtest;

namespace {

// Folder layouts of nine slots on a 3 × 3 pattern, "Reversed" listing it
// from its last cell; both drawn for the phone, upright and turned.
const char* const folderLayouts = R"(
import plistlib, sys
def slots(x, y, reverse):
    cells = [(i % 3, i // 3) for i in range(9)]
    if reverse:
        cells.reverse()
    return [{'x': x + 80 * c, 'y': y + 80 * r, 'LockedIndex': -1} for c, r in cells]
for name, x, y, reverse in (('Reversed', 20, 50, True), ('Forward', 30, 60, False)):
    layout = {'QV': True, 'FolderLayout': True, 'Origins-4Inch': slots(x, y, reverse), 'Origins-4Inch-Landscape': slots(x, y, reverse)}
    with open(sys.argv[1] + '/' + name + '.plist', 'wb') as f:
        plistlib.dump(layout, f)
)";

// Where Calculator, the first icon of "Utilities", shows: by each layout
// (its y less the status bar) and on SpringBoard's own grid.
const char* const byReversed = "[180, 190]";
const char* const byForward = "[30, 40]";
const char* const onSpringBoardsGrid = "[26, 20]";

const char* const calculatorCorner = "next(i['frame'][:2] for f in dump['springboard']['folders'] if f['name'] == 'Utilities' for p in f['pages'] "
                                     "for i in p['icons'] if i['name'] == 'Calculator')";

// Runs SpringBoard's main run loop until Calculator shows at the corner, for
// at most ten seconds; where it shows then.
std::string calculatorComesTo(qv::testing::DrivenProcess& springBoard, const std::string& corner)
{
    std::string shown;
    for (int wait = 0; wait < 100; ++wait) {
        shown = dumpValue(springBoard, calculatorCorner);
        if (shown == corner)
            break;
        springBoard.expectOk("wait 100");
    }
    return shown;
}

// The numbered markers on any page of the home screen or of a folder.
const char* const markersAnywhere = "sum(1 for p in dump['springboard']['pages'] + [p for f in dump['springboard']['folders'] for p in f['pages']] "
                                    "for v in p['views'] if v['class'] == 'QVPlaceholderIcon')";

// Runs SpringBoard's main run loop until its extension's switch reads the
// value, for at most ten seconds.
bool switchComesTo(qv::testing::DrivenProcess& springBoard, const std::string& name, bool on)
{
    for (int wait = 0; wait < 100; ++wait) {
        if (dumpValue(springBoard, "dump['quiltvane']['switches']['" + name + "']") == (on ? "true" : "false"))
            return true;
        springBoard.expectOk("wait 100");
    }
    return false;
}

// The phone with "Reversed" applied to "Utilities" from the Settings app,
// which stays on the Quiltvane page, and the folder left open by an
// application launched from it.
class OpenFolderSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(device.root.hostPath(userLayoutsFolder));
        python(folderLayouts, { device.root.hostPath(userLayoutsFolder).string() });
        springBoard = device.startSpringBoard();
        settings = std::make_unique<SettingsApp>(device);
        ASSERT_NO_FATAL_FAILURE(settings->apply({ { "Reversed.plist", "Apply to Folders", { "rowtitle Utilities" } } }, true));
        ASSERT_TRUE(waitForReference(*springBoard, "Folder_Utilities_Layout", "Reversed.plist//USER"));
        springBoard->expectOk("page 1");
        springBoard->expectOk("open Utilities");
        springBoard->expectOk("launch Calculator");
        ASSERT_EQ(calculatorComesTo(*springBoard, byReversed), byReversed);
    }

    SimulatedDevice device { "iphone-4" };
    std::unique_ptr<qv::testing::DrivenProcess> springBoard;
    std::unique_ptr<SettingsApp> settings;
};

} // namespace

TEST_F(OpenFolderSettings, EachChangeShowsInTheOpenFolderAtOnce)
{
    SettingsApp& settings = *this->settings;

    ASSERT_NO_FATAL_FAILURE(settings.apply({ { "Forward.plist", "Apply to Folders", { "rowtitle Utilities" } } }));
    EXPECT_EQ(calculatorComesTo(*springBoard, byForward), byForward) << "another layout applied with the picker";
    settings.program().expectOk("toggle Folder Layouts");
    EXPECT_EQ(calculatorComesTo(*springBoard, onSpringBoardsGrid), onSpringBoardsGrid) << "Folder Layouts off";
    settings.program().expectOk("toggle Folder Layouts");
    EXPECT_EQ(calculatorComesTo(*springBoard, byForward), byForward) << "Folder Layouts on again";
    settings.program().expectOk("toggle Enable");
    EXPECT_EQ(calculatorComesTo(*springBoard, onSpringBoardsGrid), onSpringBoardsGrid) << "Enable off";
    EXPECT_EQ(dumpValue(*springBoard, "dump['springboard']['openFolder']['name']"), "\"Utilities\"") << "the folder stayed open throughout";
    EXPECT_EQ(settings.quit(), 0);
    EXPECT_EQ(springBoard->quit(), 0);
}

// An icon held in the open folder while "Placeholder Icons" or "Enable" is
// switched off: the markers go when it is let go, and when edit mode ends.
TEST_F(OpenFolderSettings, MarkersGoWhateverTheSwitchesNowSay)
{
    settings->program().expectOk("toggle Placeholder Icons");
    ASSERT_TRUE(switchComesTo(*springBoard, "placeholdersEnabled", true));
    springBoard->expectOk("page 1");
    // Three icons on the folder's second page, nine slots.
    springBoard->expectOk("hold FaceTime");
    ASSERT_EQ(dumpValue(*springBoard, markersAnywhere), "6");
    settings->program().expectOk("toggle Placeholder Icons");
    ASSERT_TRUE(switchComesTo(*springBoard, "placeholdersEnabled", false));
    springBoard->expectOk("release");
    EXPECT_EQ(dumpValue(*springBoard, markersAnywhere), "0") << "let go with Placeholder Icons off";
    springBoard->expectOk("hold FaceTime");
    EXPECT_EQ(dumpValue(*springBoard, markersAnywhere), "0") << "none put on while it is off";
    springBoard->expectOk("release");

    settings->program().expectOk("toggle Placeholder Icons");
    ASSERT_TRUE(switchComesTo(*springBoard, "placeholdersEnabled", true));
    springBoard->expectOk("hold FaceTime");
    ASSERT_EQ(dumpValue(*springBoard, markersAnywhere), "6");
    settings->program().expectOk("toggle Enable");
    ASSERT_TRUE(switchComesTo(*springBoard, "enabled", false));
    springBoard->expectOk("edit off");
    EXPECT_EQ(dumpValue(*springBoard, markersAnywhere), "0") << "edit mode ended with Enable off";
    EXPECT_EQ(settings->quit(), 0);
    EXPECT_EQ(springBoard->quit(), 0);
}
