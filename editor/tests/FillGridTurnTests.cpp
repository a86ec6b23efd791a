// Fill Grid and then turns of the device, driven as the user drives the
// editor: the grid shown, filled (deleting or keeping the icons there
// were), in folder mode and out of it, from either orientation, for fine
// and coarse grids; then turned to each side of the other orientation and
// back, once and twice. No icon moves, none comes onto another's place,
// and a layout saved while the device is turned holds, as read by
// plistlib, what one saved before the turn held.
#include "EditorTestSupport.h"

#include "model/QVDeviceType.h"
#include "model/QVPreferenceNames.h"
#include "platform/CoreFoundation/CFPreferences.h"
#include "testing/Process.h"

#include <map>
#include <sstream>

using namespace qv;
using namespace qv::editortest;

namespace {

const std::string layoutsFolder = "/var/mobile/Library/Quiltvane/Layouts";

bool isLandscape(UIInterfaceOrientation orientation)
{
    return orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight;
}

struct FillCase {
    CGSize grid;
    UIInterfaceOrientation start;
    bool keepExistingIcons;
    bool folderMode;
};

std::string describe(const FillCase& fill)
{
    std::ostringstream text;
    text << fill.grid.width << " x " << fill.grid.height << (isLandscape(fill.start) ? ", from landscape" : ", from portrait")
         << (fill.keepExistingIcons ? ", keeping" : ", deleting") << (fill.folderMode ? ", folder mode" : "");
    return text.str();
}

class FillGridTurnTest : public ::testing::TestWithParam<DeviceCase> {
protected:
    ApplicationScreen app { GetParam() };

    void enterFolderMode()
    {
        // SpringBoard's folder background, as its extension answers.
        const double side = std::min(GetParam().screen.width, GetParam().screen.height) - 40;
        CFPreferencesSetAppValue(QVFolderViewSizeKey, NSDictionary::create({ { "width", side }, { "height", side }, { "cornerRadius", 10.0 } }), QVPreferenceDomain);
        ASSERT_TRUE(app.tapButton("Options"));
        ASSERT_TRUE(app.tapSheetButton("Enable Folder Mode"));
        app.advance(0.5);
        ASSERT_TRUE(app.editor->folderModeEnabled());
    }

    // Grid > Show Grid, the size as the size panel sets it, Grid > Fill Grid.
    void fill(const FillCase& fill)
    {
        ASSERT_TRUE(app.tapButton("Grid"));
        ASSERT_TRUE(app.tapSheetButton("Show Grid"));
        app.advance(0.5);
        ASSERT_TRUE(app.grid()->shown());
        app.grid()->gridManager()->setNumberOfGridLines(fill.grid);
        ASSERT_TRUE(app.tapButton("Grid"));
        ASSERT_TRUE(app.tapSheetButton("Fill Grid"));
        ASSERT_TRUE(app.tapSheetButton(fill.keepExistingIcons ? "Keep Existing Icons" : "Delete Existing Icons"));
        app.advance(0.5);
        ASSERT_EQ(app.icons()->icons().size(), static_cast<size_t>(fill.grid.width * fill.grid.height) + (fill.keepExistingIcons ? 1 : 0));
    }

    std::vector<CGRect> frames() const
    {
        std::vector<CGRect> result;
        for (const Ref<QVIcon>& icon : app.icons()->icons())
            result.push_back(icon->frame());
        return result;
    }

    // The icons whose frame is not the one given, by number.
    std::string moved(const std::vector<CGRect>& expected) const
    {
        const std::vector<Ref<QVIcon>> icons = app.icons()->icons();
        if (icons.size() != expected.size())
            return "now " + std::to_string(icons.size()) + " icons";
        std::ostringstream stray;
        size_t count = 0;
        for (size_t index = 0; index < icons.size(); ++index) {
            const CGRect frame = icons[index]->frame();
            if (frame == expected[index])
                continue;
            if (++count <= 5)
                stray << " " << icons[index]->tag() << " (" << expected[index].origin.x << ", " << expected[index].origin.y << ") -> (" << frame.origin.x << ", " << frame.origin.y << ")";
        }
        return count ? std::to_string(count) + " moved:" + stray.str() : "";
    }

    // Filled icons sharing a place with another that no edge of the icons'
    // bounds holds there: two slots of one row or column may meet only
    // where an edge stops both.
    std::string stacked() const
    {
        const CGSize gridBound = app.grid()->gridManager()->maxBoundaries();
        std::map<std::pair<CGFloat, CGFloat>, int> places;
        std::ostringstream stack;
        for (const Ref<QVIcon>& icon : app.icons()->icons()) {
            if (icon->lockedIndex() < 0)
                continue;
            const CGPoint origin = icon->frame().origin;
            const bool xHeld = origin.x == icon->minimumOrigin().x || origin.x == icon->maxPosition().x || origin.x == gridBound.width;
            const bool yHeld = origin.y == icon->minimumOrigin().y || origin.y == icon->maxPosition().y || origin.y == gridBound.height;
            if (++places[{ origin.x, origin.y }] == 2 && !xHeld && !yHeld)
                stack << " (" << origin.x << ", " << origin.y << ")";
        }
        return stack.str();
    }

    // The filled half of the layout as plistlib reads the file, saved with
    // both halves under the name.
    std::string savedHalf(const std::string& name, bool landscape)
    {
        RefPtr<NSDictionary> layout = app.editor->generateLayout(true, true);
        if (!layout || !app.editor->writeLayout(*layout, name))
            return "not written";
        const std::string key = currentDeviceKey("Origins", landscape);
        auto result = qv::testing::runPython("import plistlib, sys\n"
                                             "layout = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                             "print(len(layout[sys.argv[2]]), [[e['x'], e['y'], e['LockedIndex']] for e in layout[sys.argv[2]]])\n",
            { app.root.hostPath(layoutsFolder + "/" + name + ".plist").string(), key });
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output;
    }
    // The fill, then the device turned to each side of the other
    // orientation and back, and twice more (a fine grid once, to the side
    // the user took: ten thousand icons make each turn slow); every
    // icon stays where the fill put it, none on another's place, and the
    // file saved while turned is the one saved before.
    void fillAndTurn(const FillCase& fillCase, const std::string& name)
    {
        if (app.editor->interfaceOrientation() != fillCase.start) {
            ASSERT_TRUE(app.rotate(fillCase.start));
        }
        if (app.editor->folderModeEnabled() != fillCase.folderMode) {
            if (fillCase.folderMode) {
                ASSERT_NO_FATAL_FAILURE(enterFolderMode());
            } else {
                ASSERT_TRUE(app.tapButton("Options"));
                ASSERT_TRUE(app.tapSheetButton("Disable Folder Mode"));
                app.advance(0.5);
            }
        }
        if (app.grid()->shown()) {
            ASSERT_TRUE(app.tapButton("Grid"));
            ASSERT_TRUE(app.tapSheetButton("Hide Grid"));
            app.advance(0.5);
        }
        // One icon, unlocked, where a new one stands: what a kept fill keeps.
        app.icons()->deleteAllIcons(true);
        app.advance(0.5);
        ASSERT_NO_FATAL_FAILURE(fill(fillCase));
        const std::vector<CGRect> filled = frames();
        EXPECT_EQ(stacked(), "") << "after the fill";
        const bool landscape = isLandscape(fillCase.start);
        const std::string before = savedHalf(name, landscape);

        const UIInterfaceOrientation away[] = { landscape ? UIInterfaceOrientationPortrait : UIInterfaceOrientationLandscapeLeft,
            landscape ? UIInterfaceOrientationPortraitUpsideDown : UIInterfaceOrientationLandscapeRight };
        const bool fine = fillCase.grid.width * fillCase.grid.height > 2000;
        for (int round = 1; round <= (fine ? 1 : 2); ++round) {
            for (const UIInterfaceOrientation side : away) {
                if (fine && side != away[1])
                    continue;
                SCOPED_TRACE("round " + std::to_string(round) + ", turned to " + std::to_string(side));
                ASSERT_TRUE(app.rotate(side));
                if (round == 1) {
                    EXPECT_EQ(savedHalf(name, landscape), before) << "saved while turned";
                }
                ASSERT_TRUE(app.rotate(fillCase.start));
                EXPECT_EQ(moved(filled), "");
                EXPECT_EQ(stacked(), "");
            }
        }
        EXPECT_EQ(savedHalf(name, landscape), before) << "saved after the turns";
    }
};

class FineGridTurnTest : public FillGridTurnTest {
};

} // namespace

// Coarse and fine grids, either orientation first, deleting and keeping,
// in folder mode and out of it, on every device.
TEST_P(FillGridTurnTest, FilledIconsStayAcrossTurns)
{
    const FillCase cases[] = {
        { { 4, 5 }, UIInterfaceOrientationPortrait, false, false },
        { { 10, 30 }, UIInterfaceOrientationPortrait, false, false },
        { { 20, 50 }, UIInterfaceOrientationPortrait, true, false },
        { { 1, 1 }, UIInterfaceOrientationPortrait, true, false },
        { { 7, 40 }, UIInterfaceOrientationLandscapeLeft, false, false },
        { { 30, 10 }, UIInterfaceOrientationLandscapeRight, true, false },
        { { 10, 30 }, UIInterfaceOrientationPortrait, true, true },
        { { 20, 50 }, UIInterfaceOrientationLandscapeLeft, false, true },
    };
    int saved = 0;
    for (const FillCase& fillCase : cases) {
        SCOPED_TRACE(describe(fillCase));
        ASSERT_NO_FATAL_FAILURE(fillAndTurn(fillCase, "Fill" + std::to_string(++saved)));
    }
}

// The grid, 100 x 100, on the phone and the iPad.
TEST_P(FineGridTurnTest, FilledIconsStayAcrossATurn)
{
    ASSERT_NO_FATAL_FAILURE(fillAndTurn({ { 100, 100 }, UIInterfaceOrientationPortrait, false, false }, "Fine"));
}

INSTANTIATE_TEST_SUITE_P(Devices, FillGridTurnTest, ::testing::ValuesIn(everyDeviceCase), everyDeviceCaseName);
INSTANTIATE_TEST_SUITE_P(Devices, FineGridTurnTest, ::testing::ValuesIn(deviceCases), deviceCaseName);
