// The README's main road, as scripts/run-demo walks it after building: the
// demonstration's driver run against this build's programs on an installed
// device must end well and print every icon of the home screen at its slot
// of the layout it saved, also when run again on the same device; and it
// must end with a reason on its standard error and status 1 when the saved
// file and the icons disagree, when the preference file cannot be prepared,
// or when its arguments name no build, no root laid out by that build or
// no folder that takes the logs, the last three before anything is touched.
#include "FolderState.h"
#include "PreferenceFileFixtures.h"
#include "SystemTestSupport.h"

#include "testing/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace qv;
using namespace qv::systemtest;

namespace {

const DeviceCase phone { "iphone-4", "-4Inch" };

// Reads the demonstration's output (standard input) and checks its table
// against the saved file (argument 1, origins key argument 2), both ways:
// every row's icon lies, after the layout was applied, at the layout's
// entry for its slot, that entry is the one the row names, and no two
// icons share a page's slot; and every entry of the layout holds an icon on
// every page but the last. Prints "N icons at their slots", then one line
// for each fault.
const char* const checkDemoTable = R"PY(
import plistlib, re, sys
layout_path, key = sys.argv[1:3]
with open(layout_path, "rb") as f:
    origins = plistlib.load(f)[key]
place = r"(-|(\d+)\s+(\d+)\s+(-?[\d.]+),(-?[\d.]+))"
row = re.compile(r"^(\S.*?)\s+" + place + r"\s+" + place + r"\s*(?:(-?\d+), (-?\d+))?\s*$")
lines = sys.stdin.read().splitlines()
header = [i for i, line in enumerate(lines) if line.startswith("Icon ")]
if not header:
    print("no table")
    sys.exit()
placed, faults, slots = 0, [], set()
for line in lines[header[0] + 2:]:
    if not line.strip():
        break
    match = row.match(line)
    if not match or match.group(8) is None:
        faults.append("not a row of a placed icon: %r" % line)
        continue
    before = len(faults)
    name = match.group(1)
    page, slot, x, y = int(match.group(8)), int(match.group(9)), float(match.group(10)), float(match.group(11))
    if (page, slot) in slots:
        faults.append("%s shares slot %d of page %d" % (name, slot, page))
    slots.add((page, slot))
    if slot > len(origins):
        faults.append("%s at slot %d of a layout of %d slots" % (name, slot, len(origins)))
        continue
    want = (float(origins[slot - 1]["x"]), float(origins[slot - 1]["y"]) - 20)
    if (x, y) != want:
        faults.append("%s at %s, the layout says %s" % (name, (x, y), want))
    if match.group(12) is None or (float(match.group(12)), float(match.group(13))) != want:
        faults.append("%s names the entry %s, the layout says %s" % (name, match.group(12, 13), want))
    placed += len(faults) == before
pages = sorted({page for page, _ in slots})
for page in pages[:-1]:
    empty = [slot for slot in range(1, len(origins) + 1) if (page, slot) not in slots]
    if empty:
        faults.append("no icon at the entries %s of page %d" % (empty, page))
print("%d icons at their slots" % placed)
for fault in faults:
    print(fault)
)PY";

// Runs the demonstration, with a damage done to the saved layout file when
// the arguments name one: the first argument is the scripts folder, the
// second the moment ("apply": after saving, before the Settings app
// applies it; "placed": after SpringBoard placed the icons by it), the
// third the damage; the rest go to the demonstration.
const char* const damagedDemo = R"PY(
import plistlib, sys
sys.path.insert(0, sys.argv[1])
import demo
moment, damage = sys.argv[2:4]
sys.argv = [sys.argv[0]] + sys.argv[4:]

def damage_file(path):
    with open(path, "rb") as f:
        layout = plistlib.load(f)
    for key in [key for key in layout if key.startswith("Origins")]:
        if damage == "cut":
            layout[key] = layout[key][:4]
        elif damage == "extra":
            layout[key].append({"x": 160, "y": 300})
        elif damage == "nolist":
            del layout[key]
        elif damage == "infinite":
            layout[key][0]["x"] = float("inf")
        elif damage == "nan":
            layout[key][0]["y"] = float("nan")
    with open(path, "wb") as f:
        plistlib.dump(layout, f)

def layout_path(name):
    return "%s/var/mobile/Library/Quiltvane/Layouts/%s.plist" % (sys.argv[2], name)

apply, wait = demo.apply_from_settings, demo.wait_for_layout
def apply_damaged(settings, name):
    damage_file(layout_path(name))
    apply(settings, name)
def wait_then_damage(springboard, name, path):
    wait(springboard, name, path)
    damage_file(path)
if moment == "apply":
    demo.apply_from_settings = apply_damaged
else:
    demo.wait_for_layout = wait_then_damage
sys.exit(demo.main())
)PY";

// "scripts/demo.py BUILD ROOT LOGS".
std::vector<std::string> demoCommand(const std::string& build, const std::filesystem::path& root, const std::filesystem::path& logs)
{
    return { qv::testing::pythonInterpreter(), "-u", qv::testing::sourceDirectory() + "/scripts/demo.py", build, root.string(), logs.string() };
}

qv::testing::ProcessResult runDemoCommand(const std::vector<std::string>& argv)
{
    return qv::testing::runProcess(argv, {}, std::chrono::seconds(240));
}

qv::testing::ProcessResult runDemo(const SimulatedDevice& device, const qv::testing::TemporaryDirectory& logs, const std::vector<std::string>& damage = {})
{
    if (damage.empty())
        return runDemoCommand(demoCommand(qv::testing::buildDirectory(), device.root.path(), logs.path()));
    std::vector<std::string> argv { qv::testing::pythonInterpreter(), "-u", "-c", damagedDemo, qv::testing::sourceDirectory() + "/scripts" };
    argv.insert(argv.end(), damage.begin(), damage.end());
    argv.insert(argv.end(), { qv::testing::buildDirectory(), device.root.path().string(), logs.string() });
    return runDemoCommand(argv);
}

// Runs the demonstration in the working folder, with BUILD, ROOT and LOGS
// given relative to it, as a newcomer may type them.
qv::testing::ProcessResult runDemoFrom(const std::filesystem::path& workingFolder, const SimulatedDevice& device,
    const std::filesystem::path& logs)
{
    auto relative = [&](const std::filesystem::path& path) { return std::filesystem::relative(path, workingFolder).string(); };
    return qv::testing::runProcess({ "/bin/bash", "-c", "cd \"$1\" && shift && exec \"$@\"", "bash", workingFolder.string(),
                                       qv::testing::pythonInterpreter(), "-u", qv::testing::sourceDirectory() + "/scripts/demo.py",
                                       relative(qv::testing::buildDirectory()), relative(device.root.path()), relative(logs) },
        {}, std::chrono::seconds(240));
}

// The user layouts folder's files, as plistlib reads them: each name and
// the number of its portrait entries, one a line.
std::string savedLayouts(const SimulatedDevice& device)
{
    return python(R"(
import os, plistlib, sys
folder, key = sys.argv[1:3]
for name in sorted(os.listdir(folder)):
    with open(os.path.join(folder, name), "rb") as f:
        layout = plistlib.load(f)
    print(name, len(layout[key]), layout.get("QV"))
)",
        { device.root.hostPath(userLayoutsFolder).string(), originsKey(phone, false) });
}

// A device as it was before a demonstration that must touch nothing of
// it: its preference file holding a layout applied, which the
// demonstration would set back, and every entry of its root; with a
// scratch folder beside it for the arguments.
class DeviceBeforeTheDemo {
public:
    DeviceBeforeTheDemo()
        : preferencesBefore(preferencesWithALayoutApplied(device))
        , rootBefore(folderState(device.root.path()))
    {
    }

    // Refused before it touched anything: status 1, the one line given on
    // its standard error, nothing begun on its standard output, the
    // preference file byte for byte as it was and nothing else in the root
    // made or changed.
    void expectRefusedBeforeAnythingIsTouched(const qv::testing::ProcessResult& demo, const std::string& line) const
    {
        ASSERT_FALSE(demo.timedOut) << demo.output << demo.errors;
        EXPECT_EQ(demo.exitCode, 1) << demo.output << demo.errors;
        EXPECT_EQ(demo.errors, line + "\n");
        EXPECT_EQ(demo.errors.find("Traceback"), std::string::npos) << demo.errors;
        EXPECT_EQ(demo.output, "") << "the demonstration began";
        EXPECT_TRUE(device.root.readFile(sharedPreferencesPath) == preferencesBefore) << "the preference file changed";
        EXPECT_EQ(changes(rootBefore, folderState(device.root.path())), "") << "the device root changed";
    }

    SimulatedDevice device { phone.profile };
    const std::string preferencesBefore;
    const std::set<std::string> rootBefore;
    qv::testing::TemporaryDirectory scratch;
};

// Runs the demonstration on the device, with logs of its own; a fatal
// failure unless it ends well.
void runDemoThatEndsWell(const SimulatedDevice& device, qv::testing::ProcessResult& demo)
{
    qv::testing::TemporaryDirectory logs;
    demo = runDemo(device, logs);
    ASSERT_FALSE(demo.timedOut) << demo.output;
    ASSERT_EQ(demo.exitCode, 0) << demo.output << demo.errors;
}

// The demonstration's table checked against the saved layout: every icon
// at its slot, and more icons than the layout's five slots placed, since
// the installed home screen holds more: the rest lie at the same slots of
// later pages.
void expectEveryIconAtItsSlot(const qv::testing::ProcessResult& demo, const std::string& layoutPath)
{
    const std::string checked = python(checkDemoTable, { layoutPath, originsKey(phone, false) }, demo.output);
    EXPECT_EQ(checked.find('\n'), std::string::npos) << checked << "\n" << demo.output;
    EXPECT_GT(std::atoi(checked.c_str()), 5) << checked << "\n" << demo.output;
}

} // namespace

// Run twice on one device, as the README allows: the second run finds the
// "Demo" the first one saved, has the application overwrite it, and places
// the icons by the new file as the first run did.
TEST(DemoRoad, TwoRunsOnOneDevicePlaceEveryIconAtItsSlot)
{
    SimulatedDevice device(phone.profile);
    const std::string layout = device.layoutPath("Demo");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        qv::testing::ProcessResult demo;
        ASSERT_NO_FATAL_FAILURE(runDemoThatEndsWell(device, demo));
        EXPECT_EQ(savedLayouts(device), "Demo.plist 5 True");
        expectEveryIconAtItsSlot(demo, layout);
    }
}

// BUILD, ROOT and LOGS relative to the working folder, as the README's
// "scripts/demo.py BUILD ROOT LOGS" may be typed: the programs get them as
// absolute paths, since they refuse a relative device root.
TEST(DemoRoad, RelativePathsAreTakenFromTheWorkingFolder)
{
    SimulatedDevice device(phone.profile);
    qv::testing::TemporaryDirectory logsHome;
    const std::filesystem::path logs = logsHome.path() / "logs";
    std::filesystem::create_directory(logs);
    // SpringBoard's log a symbolic link to no file yet, relative to the
    // folder of the logs, as a person points a log elsewhere: the run
    // writes through it, making the file where it leads.
    std::filesystem::create_directory(logsHome.path() / "elsewhere");
    std::filesystem::create_symlink("../elsewhere/springboard.log", logs / "springboard.log");
    // A folder neither path lies in, so that each climbs out of it.
    qv::testing::TemporaryDirectory workingFolder;
    ASSERT_EQ(std::filesystem::relative(device.root.path(), workingFolder.path()).string().rfind("../", 0), 0u);
    qv::testing::ProcessResult demo = runDemoFrom(workingFolder.path(), device, logs);
    ASSERT_FALSE(demo.timedOut) << demo.output;
    ASSERT_EQ(demo.exitCode, 0) << demo.output << demo.errors;
    expectEveryIconAtItsSlot(demo, device.layoutPath("Demo"));
    EXPECT_TRUE(std::filesystem::is_regular_file(logs / "settings.log")) << "the logs went elsewhere";
    EXPECT_TRUE(std::filesystem::is_symlink(logs / "springboard.log")) << "the link was replaced";
    EXPECT_NE(fileBytes(logsHome.path() / "elsewhere/springboard.log").find("Substrate: loading"), std::string::npos)
        << "SpringBoard's log went elsewhere";
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.path())) << "the demonstration wrote into the working folder";
}

// A "Demo.plist" the application did not make is not overwritten: the
// application saves beside it under a numbered name, and the demonstration
// applies that file. It is upgraded for the device as every layout is when
// SpringBoard's extension or the application loads it: the keys it lacks
// added, written back as XML, its own entry kept and no mark of the
// application's added. Nor is a preference it does not know overwritten:
// here in a binary preferences file, as another program may write it, with
// text that XML cannot carry. Run again, the demonstration replaces its own
// "Demo(1)" (changed in between, as its owner may change it in the
// application) instead of saving one more numbered layout beside it, and
// the hand-made file stays byte for byte as the first run's loading left it.
TEST(DemoRoad, ALayoutOfTheNameTheApplicationDidNotMakeIsUpgradedNotOverwritten)
{
    SimulatedDevice device(phone.profile);
    const std::string preferences = device.root.hostPath(sharedPreferencesPath).string();
    python("import plistlib, sys\npath = sys.argv[1]\nvalues = plistlib.load(open(path, 'rb'))\nvalues['Other'] = 'a\\x01b'\n"
           "plistlib.dump(values, open(path, 'wb'), fmt=plistlib.FMT_BINARY)",
        { preferences });
    // Binary, so that its being written back shows.
    std::filesystem::create_directories(device.root.hostPath(userLayoutsFolder));
    python("import plistlib, sys\nplistlib.dump({'Origins-4Inch': [{'x': 7, 'y': 70}]}, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)",
        { device.layoutPath("Demo") });
    std::string handMadeAfterTheFirstRun;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        qv::testing::ProcessResult demo;
        ASSERT_NO_FATAL_FAILURE(runDemoThatEndsWell(device, demo));
        EXPECT_EQ(python("import plistlib, sys\ndata = open(sys.argv[1], 'rb').read()\nlayout = plistlib.loads(data)\n"
                         "print('xml' if data.startswith(b'<?xml') else 'not xml', sorted(layout), layout[sys.argv[2]], layout.get('QV'))",
                      { device.layoutPath("Demo"), originsKey(phone, false) }),
            "xml ['GridSize-4Inch', 'GridSize-4Inch-Landscape', 'Origins-4Inch', 'Origins-4Inch-Landscape'] [{'x': 7, 'y': 70}] None");
        if (run == 1)
            handMadeAfterTheFirstRun = fileBytes(device.layoutPath("Demo"));
        else
            EXPECT_TRUE(fileBytes(device.layoutPath("Demo")) == handMadeAfterTheFirstRun) << "the hand-made file changed";
        expectEveryIconAtItsSlot(demo, device.layoutPath("Demo(1)"));
        // The road's own layout holds the five icons drawn, the hand-made
        // one its one entry, and nothing lies beside them.
        EXPECT_EQ(savedLayouts(device), "Demo(1).plist 5 True\nDemo.plist 1 None");
        EXPECT_EQ(python("import plistlib, sys\nprint(repr(plistlib.load(open(sys.argv[1], 'rb'))['Other']))", { preferences }), "'a\\x01b'");
        // Three of its five entries left, so that the next run's replacing
        // it shows.
        python("import plistlib, sys\npath, key = sys.argv[1:3]\nlayout = plistlib.load(open(path, 'rb'))\nlayout[key] = layout[key][:3]\n"
               "plistlib.dump(layout, open(path, 'wb'))",
            { device.layoutPath("Demo(1)"), originsKey(phone, false) });
    }
}

struct DemoDamage {
    const char* name;
    const char* moment;
    const char* damage;
    const char* reason;
};

// Names the case in test output (instead of its bytes).
void PrintTo(const DemoDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

class DemoRoadDamage : public ::testing::TestWithParam<DemoDamage> { };

// The saved file damaged while the demonstration runs: it must say why it
// fails, with status 1, and never end in a traceback.
TEST_P(DemoRoadDamage, TheDemonstrationSaysWhyTheFileAndTheIconsDisagree)
{
    SimulatedDevice device(phone.profile);
    qv::testing::TemporaryDirectory logs;
    qv::testing::ProcessResult demo = runDemo(device, logs, { GetParam().moment, GetParam().damage });
    ASSERT_FALSE(demo.timedOut) << demo.output;
    EXPECT_EQ(demo.exitCode, 1) << demo.output << demo.errors;
    EXPECT_NE(demo.errors.find(GetParam().reason), std::string::npos) << demo.output << demo.errors;
    EXPECT_EQ(demo.errors.find("Traceback"), std::string::npos) << demo.errors;
}

INSTANTIATE_TEST_SUITE_P(Damages, DemoRoadDamage,
    ::testing::Values(
        // SpringBoard places four icons a page by the cut file, each at its
        // entry: only the icons drawn tell the fifth is missing.
        DemoDamage { "CutBeforeItIsApplied", "apply", "cut", "the saved file holds 4 entries, the application drew 5 icons" },
        // An entry no icon lies at.
        DemoDamage { "EntryAddedAfterThePlacing", "placed", "extra", "page 1 holds 5 icons, the layout has 6 entries" },
        DemoDamage { "ListRemovedAfterThePlacing", "placed", "nolist", "has no \"Origins-4Inch\" list" },
        // Coordinates plistlib writes and reads, but no point has.
        DemoDamage { "InfiniteXAfterThePlacing", "placed", "infinite", "has an entry whose \"x\" or \"y\" is not a finite number" },
        DemoDamage { "NaNYAfterThePlacing", "placed", "nan", "has an entry whose \"x\" or \"y\" is not a finite number" }),
    [](const auto& info) { return std::string(info.param.name); });

class DemoRoadPreferences : public ::testing::TestWithParam<UnwritablePreferences> { };

// The demonstration marks the tutorial cards seen in the preference file
// before any program starts; a file it cannot read, or cannot write back
// with every value it holds, ends the run there with the reason and status
// 1, byte for byte as it was and with nothing left beside it.
TEST_P(DemoRoadPreferences, AFileThatCannotBeWrittenBackIsLeftAsItWas)
{
    SimulatedDevice device(phone.profile);
    python(makePreferenceFile, { device.root.hostPath(sharedPreferencesPath).string(), GetParam().damage });
    const std::string before = device.root.readFile(sharedPreferencesPath);
    qv::testing::TemporaryDirectory logs;
    qv::testing::ProcessResult demo = runDemo(device, logs);
    EXPECT_EQ(demo.exitCode, 1) << demo.output << demo.errors;
    expectLeftAsItWas(device, before, demo, demo.errors, GetParam());
    // No program was started: none wrote a log.
    EXPECT_TRUE(std::filesystem::is_empty(logs.path())) << demo.output;
}

INSTANTIATE_TEST_SUITE_P(Files, DemoRoadPreferences, ::testing::ValuesIn(unwritablePreferenceFiles),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct WrongArgument {
    const char* name;
    const char* argument; // "BUILD", "ROOT" or "LOGS"
    const char* reason;   // after the path the demonstration names
};

void PrintTo(const WrongArgument& wrong, std::ostream* out)
{
    *out << wrong.name;
}

class DemoRoadArguments : public ::testing::TestWithParam<WrongArgument> { };

} // namespace

// A mistyped BUILD, a ROOT that was never laid out or a LOGS that is a file
// ends the demonstration with the reason on its standard error and status
// 1, before anything is touched: the device's preference file stays byte
// for byte as it was (it holds a layout applied, which the demonstration
// would set back), nothing is made in the root never laid out, no program
// starts and the file named as LOGS is kept.
TEST_P(DemoRoadArguments, AWrongOneIsRefusedBeforeAnythingIsTouched)
{
    const DeviceBeforeTheDemo before;
    const std::filesystem::path emptyRoot = before.scratch.path() / "empty-root";
    std::filesystem::create_directory(emptyRoot);
    const std::filesystem::path logs = before.scratch.path() / "logs";
    std::filesystem::create_directory(logs);
    const std::filesystem::path logsFile = before.scratch.path() / "demo-logs";
    std::ofstream(logsFile) << "not a folder";

    const std::string argument = GetParam().argument;
    // "build/tset" for "build/test".
    const std::string build = argument == "BUILD" ? (std::filesystem::path(qv::testing::buildDirectory()).parent_path() / "tset").string()
                                                  : qv::testing::buildDirectory();
    const std::string root = argument == "ROOT" ? emptyRoot.string() : before.device.root.path().string();
    const std::string logsArgument = argument == "LOGS" ? logsFile.string() : logs.string();
    const std::string named = argument == "BUILD" ? build : argument == "ROOT" ? root : logsArgument;

    qv::testing::ProcessResult demo = runDemoCommand(demoCommand(build, root, logsArgument));
    before.expectRefusedBeforeAnythingIsTouched(demo, "run-demo: " + argument + " \"" + named + "\" " + GetParam().reason);
    EXPECT_TRUE(std::filesystem::is_empty(emptyRoot)) << "something was made in the root never laid out";
    EXPECT_TRUE(std::filesystem::is_empty(logs)) << "a program started";
    EXPECT_EQ(fileBytes(logsFile), "not a folder");
}

INSTANTIATE_TEST_SUITE_P(Arguments, DemoRoadArguments,
    ::testing::Values(WrongArgument { "MistypedBuild", "BUILD",
                          "holds no bin/springboard and no bin/settings: it must be the build folder whose programs run the demonstration "
                          "(scripts/run-demo passes build/release)" },
        WrongArgument { "RootNeverLaidOut", "ROOT",
            "was never laid out: it holds no \"/Applications/Quilt Vane.app/Quilt Vane\" (BUILD/bin/qv-install-root ROOT lays it out)" },
        WrongArgument { "LogsAFile", "LOGS", "is not a folder" }),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct UnwritableLogs {
    const char* name;
    bool madeByTheRun;  // LOGS is not there yet: the run makes it in a read-only folder
    bool earlierLogs;   // LOGS holds the logs of an earlier run
    const char* reason; // after "LOGS \"<path>\" "
};

void PrintTo(const UnwritableLogs& logs, std::ostream* out)
{
    *out << logs.name;
}

class DemoRoadUnwritableLogs : public ::testing::TestWithParam<UnwritableLogs> { };

// Runs the command (after the folder) with the folder mounted read-only in
// a mount namespace of its own, so that writes there fail for root too, as
// on a read-only disc: permission bits would not stop root. Ends with
// status 97 when the mount takes a write all the same.
const char* const withReadOnlyFolder = R"SH(
set -e
mount --bind "$1" "$1"
mount -o remount,bind,ro "$1"
if touch "$1/.written" 2>/dev/null; then
    echo "the read-only mount took a write" >&2
    exit 97
fi
shift
exec "$@"
)SH";

std::vector<std::string> runWithReadOnlyFolder(const std::filesystem::path& folder, const std::vector<std::string>& command)
{
    std::vector<std::string> argv { "unshare" };
    // Without root, a user namespace of its own lets the process mount.
    if (::geteuid() != 0)
        argv.insert(argv.end(), { "--user", "--map-root-user" });
    argv.insert(argv.end(), { "--mount", "--propagation", "private", "/bin/bash", "-c", withReadOnlyFolder, "bash", folder.string() });
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

} // namespace

// A LOGS the programs' logs cannot be written to ends the demonstration
// with the reason, before the device's preference file is rewritten: the
// file byte for byte as it was, nothing in the root made or changed, and
// an earlier run's logs kept.
TEST_P(DemoRoadUnwritableLogs, TheDemonstrationEndsBeforeAnythingIsTouched)
{
    const DeviceBeforeTheDemo before;
    const std::filesystem::path readOnly = before.scratch.path() / "read-only";
    std::filesystem::create_directory(readOnly);
    const std::filesystem::path logs = GetParam().madeByTheRun ? readOnly / "logs" : readOnly;
    if (GetParam().earlierLogs) {
        for (const char* program : { "springboard", "quiltvane", "settings" })
            std::ofstream(logs / (std::string(program) + ".log")) << program << " of an earlier run\n";
    }
    const std::set<std::string> logsBefore = folderState(readOnly);

    qv::testing::ProcessResult demo
        = runDemoCommand(runWithReadOnlyFolder(readOnly, demoCommand(qv::testing::buildDirectory(), before.device.root.path(), logs)));
    ASSERT_NE(demo.exitCode, 97) << demo.errors;
    before.expectRefusedBeforeAnythingIsTouched(demo, "run-demo: LOGS \"" + logs.string() + "\" " + GetParam().reason);
    EXPECT_EQ(changes(logsBefore, folderState(readOnly)), "") << "the logs folder changed";
}

INSTANTIATE_TEST_SUITE_P(Logs, DemoRoadUnwritableLogs,
    ::testing::Values(UnwritableLogs { "AnEmptyFolder", false, false, "cannot take the programs' logs: springboard.log: Read-only file system" },
        UnwritableLogs { "AFolderHoldingAnEarlierRunsLogs", false, true, "cannot take the programs' logs: springboard.log: Read-only file system" },
        UnwritableLogs { "AFolderToBeMade", true, false, "cannot be made: Read-only file system" }),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct OtherBuild {
    const char* name;
    const char* file;     // in BUILD: one byte of it changed, or made when `added`
    bool added;
    const char* installed; // where the install program lays it in the root
    const char* reason;
};

void PrintTo(const OtherBuild& build, std::ostream* out)
{
    *out << build.name;
}

class DemoRoadOtherBuild : public ::testing::TestWithParam<OtherBuild> { };

// A build folder that installs what this build installs, but for the one
// file of the case: its programs this build's, its application program and
// deliverables copies.
void makeAnotherBuild(const std::filesystem::path& folder, const OtherBuild& difference)
{
    const std::filesystem::path thisBuild = qv::testing::buildDirectory();
    std::filesystem::create_directories(folder / "bin");
    for (const char* program : { "bin/springboard", "bin/settings" })
        std::filesystem::create_symlink(thisBuild / program, folder / program);
    std::filesystem::copy_file(thisBuild / "bin/Quilt Vane", folder / "bin/Quilt Vane");
    std::filesystem::copy(thisBuild / "deliverables", folder / "deliverables", std::filesystem::copy_options::recursive);
    const std::filesystem::path changed = folder / difference.file;
    if (difference.added) {
        std::ofstream(changed) << "a deliverable of another build";
        return;
    }
    // The same size, so that only the bytes tell.
    std::fstream file(changed, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff middle = file.tellg() / 2;
    file.seekg(middle);
    const char byte = static_cast<char>(file.get());
    file.seekp(middle);
    file.put(static_cast<char>(~byte));
}

} // namespace

// A ROOT laid out by another build than BUILD (the test build's root run
// with the release build's programs, whose SpringBoard the test build's
// extension ends) ends the demonstration with the reason, before anything
// is touched.
TEST_P(DemoRoadOtherBuild, TheDemonstrationEndsBeforeAnythingIsTouched)
{
    const DeviceBeforeTheDemo before;
    const std::filesystem::path build = before.scratch.path() / "other-build";
    makeAnotherBuild(build, GetParam());
    const std::filesystem::path logs = before.scratch.path() / "logs";
    std::filesystem::create_directory(logs);

    qv::testing::ProcessResult demo = runDemoCommand(demoCommand(build.string(), before.device.root.path(), logs));
    before.expectRefusedBeforeAnythingIsTouched(demo,
        "run-demo: ROOT \"" + before.device.root.path().string() + "\" was laid out by another build than BUILD \"" + build.string() + "\": its \""
            + GetParam().installed + "\" " + GetParam().reason + " (BUILD/bin/qv-install-root ROOT lays it out again)");
    EXPECT_TRUE(std::filesystem::is_empty(logs)) << "a program started";
}

INSTANTIATE_TEST_SUITE_P(Builds, DemoRoadOtherBuild,
    ::testing::Values(OtherBuild { "ItsApplication", "bin/Quilt Vane", false, "/Applications/Quilt Vane.app/Quilt Vane", "is not BUILD's" },
        OtherBuild { "ItsExtension", "deliverables/Library/MobileSubstrate/DynamicLibraries/Quiltvane.dylib", false,
            "/Library/MobileSubstrate/DynamicLibraries/Quiltvane.dylib", "is not BUILD's" },
        OtherBuild { "ItsSettingsBundle", "deliverables/Library/PreferenceBundles/QuiltvanePrefs.bundle/QuiltvanePrefs", false,
            "/Library/PreferenceBundles/QuiltvanePrefs.bundle/QuiltvanePrefs", "is not BUILD's" },
        OtherBuild { "ADeliverableItLacks", "deliverables/Library/PreferenceBundles/QuiltvanePrefs.bundle/Icon.png", true,
            "/Library/PreferenceBundles/QuiltvanePrefs.bundle/Icon.png", "is missing" }),
    [](const auto& info) { return std::string(info.param.name); });
