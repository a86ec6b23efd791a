// The application's apply screen open while the Settings app changes the
// applied layouts: a rename or a delete of a layout applied to a page, or
// a choice saved there. The application's Save then writes the slot the
// user tapped and leaves every other key as the Settings app left it: no
// key names a file that is gone, and the Settings app's choice stays.
#include "LibraryProcessSupport.h"

#include "hosts/settings/tests/SettingsHostProcess.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv;
using namespace qv::libraryprocess;

namespace {

enum class InSettings { RenameApplied, DeleteApplied, SaveChoice };

struct BesideSettings {
    const char* device;
    InSettings change;
};

void PrintTo(const BesideSettings& c, std::ostream* out)
{
    const char* const names[] = { "a rename of the layout of page 2", "a delete of the layout of page 2", "a choice for page 3 saved" };
    *out << names[static_cast<size_t>(c.change)] << " on " << c.device;
}

// The page keys and the mode in the domain's file as plistlib reads them;
// then every key whose layout reference names a file that is not there.
const char* const readPages = R"PY(
import os, plistlib, sys
root = sys.argv[1]
values = plistlib.load(open(root + "/var/mobile/Library/Preferences/com.corvellan.Quilt-Vane.plist", "rb"))
print(" ".join("%s=%r" % (k, values.get(k)) for k in ("EnablePerPageLayouts", "Page0Layout", "Page1Layout", "Page2Layout")))
folders = {"DEFAULT": "/Library/Application Support/Quiltvane/Layouts", "USER": "/var/mobile/Library/Quiltvane/Layouts"}
gone = []
for key, value in sorted(values.items()):
    if isinstance(value, str) and "//" in value:
        name, word = value.split("//", 1)
        folder = folders["DEFAULT"] if word.split("//")[0] == "DEFAULT" else folders["USER"]
        if not os.path.isfile(root + folder + "/" + name):
            gone.append(key)
print("gone: " + " ".join(gone))
)PY";

class ApplyScreenBesideSettingsTest : public ::testing::TestWithParam<BesideSettings> {};

} // namespace

TEST_P(ApplyScreenBesideSettingsTest, SaveKeepsWhatTheSettingsAppChanged)
{
    const BesideSettings& c = GetParam();
    InstalledDevice device(c.device,
        "<key>Enable</key><true/><key>EnablePerPageLayouts</key><integer>1</integer><key>Page0Layout</key><string>Red.plist//USER</string>"
        "<key>Page1Layout</key><string>Blue.plist//USER</string><key>Page2Layout</key><string>Red.plist//USER</string>");
    for (const char* name : { "Red.plist", "Blue.plist", "Green.plist", "Mine.plist" })
        device.writeLayout(user(name), 4, 20, 60);

    // The apply screen up, page 1 chosen, not saved yet.
    device.startApplication();
    device.ok("tab Saved");
    device.ok("rowtitle Mine.plist");
    device.ok("sheet Apply Layout");
    for (int wait = 0; wait < 200 && device.value("lib['apply'] is not None") != "true"; ++wait)
        device.ok("wait 50");
    ASSERT_EQ(device.value("[lib['apply']['mode'], len(lib['apply']['sections'])]"), "[1, 11]");
    EXPECT_EQ(device.value(rowsOf("lib['apply']") + std::string("[:3]")), "[\"Red.plist|black\", \"Blue.plist|black\", \"Red.plist|black\"]");
    device.ok("row 0 0");

    settingstest::SettingsHost settings(c.device);
    settings.expectOk("open Quiltvane");
    settings.expectOk("select Layouts");
    ASSERT_TRUE(settings.pageBecomes("Layouts"));
    std::string page1 = "'Blue.plist//USER'";
    std::string page2 = "'Red.plist//USER'";
    switch (c.change) {
    case InSettings::RenameApplied:
        settings.expectOk("rowtitle Blue.plist");
        settings.expectOk("sheet Rename");
        settings.expectOk("type Sky");
        settings.expectOk("alert Rename");
        page1 = "'BlueSky.plist//USER'";
        break;
    case InSettings::DeleteApplied:
        settings.expectOk("rowtitle Blue.plist");
        settings.expectOk("sheet Delete");
        // The bare stock value, which SpringBoard answers with the stock
        // layout.
        page1 = "'Default.plist'";
        break;
    case InSettings::SaveChoice:
        settings.expectOk("rowtitle Green.plist");
        settings.expectOk("sheet Apply to Homescreen");
        ASSERT_TRUE(settings.pageBecomes("Apply Green.plist"));
        settings.expectOk("rowtitle Page 3");
        settings.expectOk("back");
        ASSERT_TRUE(settings.pageBecomes("Layouts"));
        settings.expectOk("baritem Save");
        page2 = "'Green.plist//USER'";
        break;
    }
    EXPECT_EQ(settings.topModal(), "none");
    EXPECT_EQ(settings.quit(), 0);

    device.ok("baritem Save");
    for (int wait = 0; wait < 200 && device.value("lib['apply'] is None") != "true"; ++wait)
        device.ok("wait 50");
    EXPECT_EQ(device.value("[m['title'] for m in dump['modalViews']]"), "[]");
    EXPECT_EQ(device.quit(), 0);
    EXPECT_EQ(python(readPages, { device.root.path().string() }),
        "EnablePerPageLayouts=1 Page0Layout='Mine.plist//USER' Page1Layout=" + page1 + " Page2Layout=" + page2 + "\ngone: ");
}

namespace {

std::string caseName(const ::testing::TestParamInfo<BesideSettings>& info)
{
    const char* const names[] = { "RenameApplied", "DeleteApplied", "SaveChoice" };
    return std::string(names[static_cast<size_t>(info.param.change)]) + (std::string(info.param.device) == "ipad" ? "_iPad" : "_iPhone4");
}

} // namespace

INSTANTIATE_TEST_SUITE_P(SettingsChanges, ApplyScreenBesideSettingsTest,
    ::testing::Values(BesideSettings { "iphone-4", InSettings::RenameApplied }, BesideSettings { "iphone-4", InSettings::DeleteApplied },
        BesideSettings { "iphone-4", InSettings::SaveChoice }, BesideSettings { "ipad", InSettings::RenameApplied },
        BesideSettings { "ipad", InSettings::DeleteApplied }, BesideSettings { "ipad", InSettings::SaveChoice }),
    caseName);
