// The application as a real process, driven by its commands: a layout with
// a fine portrait grid opened (20 x 50: a finer one fills for longer than
// a command may take on a busy machine; the editor's own tests fill
// 100 x 100), the grid shown and filled, the device
// turned to landscape and back. Every icon is where the fill put it, none
// is stacked onto another's place, and the layout written while turned
// holds, as plistlib reads it, what the one written before held.
#include "QuiltVaneTestSupport.h"
#include "testing/DrivenProcess.h"
#include "testing/Process.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace qv;

namespace {

constexpr const char* layoutsFolder = "/var/mobile/Library/Quiltvane/Layouts";

// From the answer of "look": the icons' frames and slots, and the places
// two filled icons share that no edge of the screen holds them at.
const char* lookAtIcons = R"(
import json, sys
editor = json.loads(sys.stdin.read())['look']['editor']
largest = editor['maxIconPoint']
places = {}
for icon in editor['icons']:
    if icon['lockedIndex'] >= 0:
        places.setdefault(tuple(icon['frame'][:2]), []).append(icon['number'])
stacked = [place for place, numbers in places.items() if len(numbers) > 1 and place[0] not in (0, largest[0]) and place[1] not in (0, largest[1])]
print(json.dumps({'icons': [icon['frame'] + [icon['lockedIndex']] for icon in editor['icons']], 'stacked': stacked[:5]}))
)";

// A device root holding a layouts folder and the preferences with every
// tutorial card seen, the device's profile, and the driver on standard
// input, for the life of the object.
struct DeviceUnderTest {
    explicit DeviceUnderTest(const char* name)
        : profile("QV_DEVICE", name)
    {
        root.writeFile(qv::quiltvanetest::preferencesPath, qv::quiltvanetest::preferencesWithTutorialSeen());
        std::filesystem::create_directories(root.hostPath(layoutsFolder));
    }
    std::string layoutPath(const std::string& name) const { return root.hostPath(std::string(layoutsFolder) + "/" + name + ".plist").string(); }

    qv::testing::TemporaryDeviceRoot root;
    qv::testing::ScopedEnvironment profile;
    qv::testing::ScopedEnvironment driver { "QV_DRIVER", "stdin" };
};

std::string stackedOf(const std::string& look)
{
    return look.substr(look.rfind("\"stacked\""));
}

} // namespace

// On the phone and the iPad: Grid, Show Grid, Fill Grid deleting the icons
// there were, a turn to landscape right and back.
TEST(FillGridTurnProcessTest, FilledIconsStayAcrossATurn)
{
    struct Device {
        const char* name;
        const char* keySuffix;
        int gridWidth;
        int gridHeight;
    };
    for (const Device& device : { Device { "iphone-4", "-4Inch", 320, 504 }, Device { "ipad", "-iPad", 768, 940 } }) {
        SCOPED_TRACE(device.name);
        const DeviceUnderTest onDevice(device.name);
        const std::string portraitKey = std::string("Origins") + device.keySuffix;
        auto written = qv::testing::runPython("import plistlib, sys\nplistlib.dump({'QV': True, 'FolderLayout': False, "
                                              "sys.argv[2]: [{'x': 10, 'y': 100, 'LockedIndex': -1}], "
                                              "sys.argv[3]: {'Dimensions-Width': 20, 'Dimensions-Height': 50, 'x': 0.0, 'y': 0.0, 'width': float(sys.argv[4]), 'height': float(sys.argv[5])}}, open(sys.argv[1], 'wb'))",
            { onDevice.layoutPath("Fine"), portraitKey, std::string("GridSize") + device.keySuffix,
                std::to_string(device.gridWidth), std::to_string(device.gridHeight) });
        ASSERT_EQ(written.exitCode, 0) << written.errors;
        auto portraitHalf = [&](const std::string& name) {
            auto read = qv::testing::runPython("import json, plistlib, sys\nprint(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))[sys.argv[2]]))",
                { onDevice.layoutPath(name), portraitKey });
            EXPECT_EQ(read.exitCode, 0) << read.errors;
            return read.output;
        };

        qv::testing::DrivenProcess app({ qv::testing::buildDirectory() + "/bin/Quilt Vane" });
        app.expectOk("wait 300");
        app.expectOk("openlayout Fine");
        app.expectOk("button Grid");
        app.expectOk("sheet Show Grid");
        app.expectOk("wait 600");
        app.expectOk("button Grid");
        app.expectOk("sheet Fill Grid");
        app.expectOk("alert Delete Existing Icons");
        app.expectOk("wait 600");
        const std::string filled = app.answerThroughPython(lookAtIcons, "look");
        EXPECT_EQ(stackedOf(filled), "\"stacked\": []}");
        app.expectOk("writelayout Before portrait");
        const std::string before = portraitHalf("Before");
        EXPECT_EQ(std::count(before.begin(), before.end(), '{'), 1000);

        app.expectOk("rotate landscaperight");
        app.expectOk("wait 600");
        app.expectOk("writelayout Turned both");
        EXPECT_EQ(portraitHalf("Turned"), before) << "written while turned";
        app.expectOk("rotate portrait");
        app.expectOk("wait 600");
        EXPECT_EQ(app.answerThroughPython(lookAtIcons, "look"), filled) << "turned back";
        app.expectOk("writelayout After portrait");
        EXPECT_EQ(portraitHalf("After"), before) << "written after the turn";
        EXPECT_EQ(app.quit(), 0);
    }
}
