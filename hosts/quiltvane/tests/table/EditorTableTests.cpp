// The editor as a table: each of its states (idle, an icon dragged, the
// selection dragged, the quick actions, the grid size panel, the position
// panel, a tutorial card, the fill-grid question, the Options sheet, the
// save prompt, the overwrite question, folder mode, landscape, mid-turn and
// the 100 x 100 grid filled) met by each event that can come while it is in
// that state (a second finger, the touch cancelled, a turn, Save, another
// layout opened from the "Saved" tab, the application sent to the
// background and back, the layout file deleted or written by another
// process), on the 4-inch phone and the iPad. The application is a process
// of its own on an installed device root, with SpringBoard beside it for
// folder mode, driven as a user drives it.
//
// Each cell looks at what is left open, the icons on the screen, the file a
// save through the Save button writes (read by Python's plistlib, against
// the screen), whether the next hold on the canvas opens the quick actions,
// and the files of the "Saved" tab against the folder. A cell that cannot
// happen on the device is skipped with its reason.
#include "hosts/quiltvane/tests/QuiltVaneTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/InstalledDeviceRoot.h"
#include "testing/Process.h"
#include "testing/TemporaryDeviceRoot.h"

#include <gtest/gtest.h>

#include <climits>

#include <filesystem>
#include <iostream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace qv;

namespace {

constexpr const char* layoutsFolder = "/var/mobile/Library/Quiltvane/Layouts";

struct Device {
    const char* profile;
    double width;
    double height;
    double iconWidth;
    double iconHeight;
    const char* suffix;
    bool pad;

    // The grid's height on the screen, portrait or landscape: from below
    // the status bar to above the dock.
    double gridHeight(bool landscape) const { return (landscape ? width : height) - 44 - (iconHeight - 40); }
};

constexpr Device phone { "iphone-4", 320, 568, 59, 60, "-4Inch", false };
constexpr Device pad { "ipad", 768, 1024, 79, 80, "-iPad", true };

enum class State {
    Idle,
    IconDragged,
    SelectionDragged,
    QuickActions,
    DeleteQuestion,
    GridSheet,
    GridSizePanel,
    PositionPanel,
    TutorialCard,
    FillGridQuestion,
    OptionsSheet,
    SavePrompt,
    OverwriteQuestion,
    FolderMode,
    Landscape,
    MidTurn,
    FullGrid,
};

enum class Event {
    SecondFinger,
    TouchCancelled,
    Turn,
    Save,
    AnotherLayoutOpened,
    BackgroundAndForeground,
    FileDeleted,
    FileWritten,
};

constexpr State allStates[] = { State::Idle, State::IconDragged, State::SelectionDragged, State::QuickActions, State::DeleteQuestion, State::GridSheet, State::GridSizePanel,
    State::PositionPanel, State::TutorialCard, State::FillGridQuestion, State::OptionsSheet, State::SavePrompt, State::OverwriteQuestion,
    State::FolderMode, State::Landscape, State::MidTurn, State::FullGrid };
constexpr Event allEvents[] = { Event::SecondFinger, Event::TouchCancelled, Event::Turn, Event::Save, Event::AnotherLayoutOpened,
    Event::BackgroundAndForeground, Event::FileDeleted, Event::FileWritten };

const char* stateName(State state)
{
    switch (state) {
    case State::Idle: return "idle";
    case State::IconDragged: return "one icon dragged";
    case State::SelectionDragged: return "the selection dragged";
    case State::QuickActions: return "the quick-action sheet";
    case State::DeleteQuestion: return "the delete question";
    case State::GridSheet: return "the grid sheet";
    case State::GridSizePanel: return "the grid size panel";
    case State::PositionPanel: return "the position panel";
    case State::TutorialCard: return "a tutorial card";
    case State::FillGridQuestion: return "the fill-grid question";
    case State::OptionsSheet: return "the Options sheet";
    case State::SavePrompt: return "the save prompt";
    case State::OverwriteQuestion: return "the overwrite question";
    case State::FolderMode: return "folder mode";
    case State::Landscape: return "landscape";
    case State::MidTurn: return "mid-turn";
    case State::FullGrid: return "the 100 x 100 grid filled";
    }
    return "";
}

const char* eventName(Event event)
{
    switch (event) {
    case Event::SecondFinger: return "a second finger";
    case Event::TouchCancelled: return "the touch cancelled";
    case Event::Turn: return "a turn";
    case Event::Save: return "Save";
    case Event::AnotherLayoutOpened: return "another layout opened";
    case Event::BackgroundAndForeground: return "background and foreground";
    case Event::FileDeleted: return "the layout file deleted by another process";
    case Event::FileWritten: return "the layout file written by another process";
    }
    return "";
}

bool isDrag(State state)
{
    return state == State::IconDragged || state == State::SelectionDragged;
}

// An alert or sheet is up: it covers the screen.
bool coveredByModal(State state)
{
    return state == State::QuickActions || state == State::DeleteQuestion || state == State::GridSheet || state == State::FillGridQuestion
        || state == State::OptionsSheet || state == State::SavePrompt || state == State::OverwriteQuestion;
}

bool endsInLandscape(State state)
{
    return state == State::Landscape || state == State::MidTurn;
}

// Why a cell cannot happen on the device, or nothing.
std::optional<std::string> skipReason(State state, Event event)
{
    if (coveredByModal(state) && (event == Event::Save || event == Event::AnotherLayoutOpened))
        return std::string("the alert or sheet covers the screen: neither the Save button nor the tab bar can be reached (a touch "
                           "outside an iPad's sheet closes it, as the second finger does)");
    if (state == State::TutorialCard && event == Event::Save)
        return std::string("the card covers the editor: the tap meant for Save dismisses the card, as the second finger does");
    return std::nullopt;
}

// The icons of two looks that differ: how many, and the first of them.
std::pair<size_t, std::string> differingIcons(const std::string& seen, const std::string& expected)
{
    std::istringstream a(seen), b(expected);
    std::vector<std::string> left, right;
    for (std::string icon; a >> icon;)
        left.push_back(icon);
    for (std::string icon; b >> icon;)
        right.push_back(icon);
    if (left.size() != right.size())
        return { std::max(left.size(), right.size()), std::to_string(left.size()) + " icons, not " + std::to_string(right.size()) };
    size_t count = 0;
    std::string first;
    for (size_t index = 0; index < left.size(); ++index) {
        if (left[index] != right[index] && count++ == 0)
            first = left[index] + " where " + right[index] + " was";
    }
    return { count, first };
}

// Counts the failures of each thread: each device's cells run on their own.
thread_local int failuresOfThisThread = 0;

class FailureCounter : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.failed())
            ++failuresOfThisThread;
    }
};

// The failures this thread has had so far.
int failuresSoFar()
{
    return failuresOfThisThread;
}

std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string point(double x, double y)
{
    return number(x) + " " + number(y);
}

std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The layouts every cell starts with, as the application made them: each
// icon "x,y" unlocked, each grid columns x rows over the whole area.
struct LayoutHalf {
    std::vector<std::pair<int, int>> icons;
    int columns;
    int rows;
};

std::string iconsText(const LayoutHalf& half)
{
    std::string text;
    for (size_t index = 0; index < half.icons.size(); ++index)
        text += (index ? " " : "") + std::to_string(index + 1) + ":" + std::to_string(half.icons[index].first) + "," + std::to_string(half.icons[index].second) + ",-1";
    return text;
}

const LayoutHalf basePortrait { { { 40, 100 }, { 160, 260 }, { 40, 380 } }, 4, 5 };
const LayoutHalf baseLandscape { { { 100, 60 }, { 300, 150 } }, 6, 3 };
// Named to come first among the user layouts, so that its row shows in
// landscape too.
const LayoutHalf anotherPortrait { { { 100, 100 }, { 200, 300 } }, 8, 9 };
const LayoutHalf anotherLandscape { { { 120, 80 } }, 7, 2 };

// What one look at the application shows, as the reader tells it; what it
// did not tell reads as such.
class Look {
public:
    const std::string& at(const std::string& key) const
    {
        static const std::string untold = "(not told)";
        const auto found = m_values.find(key);
        return found == m_values.end() ? untold : found->second;
    }
    bool has(const std::string& key) const { return m_values.count(key); }
    void set(const std::string& key, std::string value) { m_values[key] = std::move(value); }

private:
    std::map<std::string, std::string> m_values;
};

// A program of the device driven through its standard input, as
// DrivenProcess drives one, with a bound on each answer wide enough for ten
// thousand icons on a busy machine. A program that let that bound pass is
// taken as stuck: its later commands fail at once.
class TableProcess {
public:
    explicit TableProcess(const std::vector<std::string>& argv)
        : m_process(argv)
    {
    }

    std::string command(const std::string& line) { return commandsAtOnce({ line }).front(); }
    void expectOk(const std::string& line) { expectOkAnswers({ line }, commandsAtOnce({ line })); }
    // The commands written at once, so that no pause of a busy machine
    // falls between them (a finger's down and its move would be a hold).
    void atOnce(const std::vector<std::string>& lines) { expectOkAnswers(lines, commandsAtOnce(lines)); }
    std::vector<std::string> commandsAtOnce(const std::vector<std::string>& lines)
    {
        std::string joined;
        for (const std::string& line : lines)
            joined += (joined.empty() ? "" : "\n") + line;
        EXPECT_LT(joined.size(), static_cast<size_t>(PIPE_BUF)) << "one write, one read";
        std::vector<std::string> answers(lines.size());
        if (m_stuck || !m_process.send(joined))
            return answers;
        for (size_t index = 0; index < lines.size(); ++index) {
            std::optional<std::string> answer = m_process.readLine(answerTimeLimit);
            if (!answer) {
                ADD_FAILURE() << "no answer to " << lines[index];
                m_stuck = true;
                return answers;
            }
            answers[index] = *answer;
        }
        return answers;
    }
    bool stuck() const { return m_stuck; }
    int quit()
    {
        if (m_stuck) {
            m_process.kill();
            return -1;
        }
        m_process.send("quit");
        return m_process.finish(answerTimeLimit);
    }

    static constexpr std::chrono::minutes answerTimeLimit { 10 };

private:
    static void expectOkAnswers(const std::vector<std::string>& lines, const std::vector<std::string>& answers)
    {
        for (size_t index = 0; index < lines.size(); ++index)
            EXPECT_EQ(answers[index].rfind("{\"ok\":true", 0), 0u) << lines[index] << ": " << answers[index];
    }

    qv::testing::ChildProcess m_process;
    bool m_stuck = false;
};

// A layout file a look reads: the half it holds and what it must hold.
struct FileWanted {
    std::string name;
    bool landscape;
    std::string expect; // "screen" or an icons line
};

// One device's table: its device root, SpringBoard, the reader and the
// application of the cell under way.
class DeviceTable {
public:
    explicit DeviceTable(const Device& device)
        : m_device(device)
    {
        qv::testing::installDeviceRoot(m_root);
        std::filesystem::create_directories(m_root.hostPath(layoutsFolder));
        m_pristine = m_root.path() / "pristine-layouts";
        std::filesystem::create_directories(m_pristine);
        writePristineLayouts();
        m_springBoard = std::make_unique<TableProcess>(deviceProgram("springboard"));
        m_springBoard->expectOk("wait 200");
        m_reader = std::make_unique<qv::testing::ChildProcess>(std::vector<std::string> { qv::testing::pythonInterpreter(),
            qv::testing::sourceDirectory() + "/hosts/quiltvane/tests/table/editor_table_reader.py" });
    }
    ~DeviceTable()
    {
        if (m_app)
            m_app->quit();
        if (m_springBoard) {
            EXPECT_EQ(m_springBoard->quit(), 0);
        }
    }

    // The 100 x 100 grid is filled once and kept for every event that leaves
    // it as it is; another layout opened comes last.
    void runCell(State state, Event event);

private:
    std::vector<std::string> deviceProgram(const std::string& program) const
    {
        const std::string path = program == "springboard" ? qv::testing::buildDirectory() + "/bin/springboard" : qv::testing::buildDirectory() + "/bin/Quilt Vane";
        // The device's environment goes with the program, not through this
        // process's.
        return { "/usr/bin/env", "QV_ROOT=" + m_root.path().string(), std::string("QV_DEVICE=") + m_device.profile, "QV_DRIVER=stdin", path };
    }
    void writePristineLayouts();
    void resetFiles(bool tutorialCardUnseen);
    void startApplication(bool tutorialCardUnseen);
    void quitApplication();

    void expectOk(const std::string& line) { m_app->expectOk(line); }
    void atOnce(const std::vector<std::string>& lines) { m_app->atOnce(lines); }
    Look look(const std::vector<FileWanted>& files = {});
    // Looks until the condition holds, a bounded number of times, letting
    // the application run between looks.
    Look lookUntil(const std::function<bool(const Look&)>& condition, const std::vector<FileWanted>& files = {});

    // Points of the screen. The canvas strip above the grid and the icons,
    // in the orientation on the screen.
    std::string canvas(bool landscape, double dx = 0) const { return point((landscape ? m_device.height : m_device.width) / 2 + 40 + dx, 8); }
    std::string iconCentre(const LayoutHalf& half, size_t index, double by = 0) const
    {
        return point(half.icons[index].first + m_device.iconWidth / 2 + by, half.icons[index].second + m_device.iconHeight / 2 + by);
    }
    // A point of the portrait grid where no icon lies.
    std::string emptyGridPoint(double by = 0) const { return point(m_device.width - 40 + by, 200 + by); }

    void openLayout(const std::string& name) { expectOk("openlayout " + name); }
    void showGrid();
    void hold(const std::string& at);
    void enter(State state);
    void finishDrag(State state);
    void apply(State state, Event event);
    std::string openAfterEntering(State state) const;
    std::string openAfter(State state, Event event, bool turnedBack) const;
    std::string iconsAfter(State state, Event event, const std::string& before);
    std::string dragReference(State state, bool whole);
    void closeWhatIsOpen(State state, Event event, const std::string& open, std::set<std::string>& files);
    void saveThroughTheSaveButton(const std::string& name, bool landscape);
    void checkTail(State state, Event event, const std::string& cell, std::set<std::string>& files, bool landscape);
    // Whether an icon lies over the canvas point the holds use.
    bool iconCovers(const std::string& icons, bool landscape) const;
    void writeFileAsAnotherProcess(const std::string& name);

    const Device m_device;
    qv::testing::TemporaryDeviceRoot m_root;
    std::filesystem::path m_pristine;
    std::unique_ptr<TableProcess> m_springBoard;
    std::unique_ptr<qv::testing::ChildProcess> m_reader;
    std::unique_ptr<TableProcess> m_app;
    std::map<std::pair<State, bool>, std::string> m_dragReferences;
    // The application ended its last cell with nothing open and no finger
    // down, and may serve the next.
    bool m_appAtRest = false;
    // The icons of the full grid the application still shows, when it does.
    std::string m_fullGrid;
};

void DeviceTable::writePristineLayouts()
{
    // Written by plistlib as the application would have written them.
    const double gridPortrait = m_device.gridHeight(false);
    const double gridLandscape = m_device.gridHeight(true);
    auto half = [](const LayoutHalf& half, double width, double height) {
        std::string icons;
        for (const auto& [x, y] : half.icons)
            icons += "{'x': " + std::to_string(x) + ", 'y': " + std::to_string(y) + ", 'LockedIndex': -1}, ";
        return std::make_pair("[" + icons + "]", "{'Dimensions-Width': " + std::to_string(half.columns) + ", 'Dimensions-Height': " + std::to_string(half.rows)
                + ", 'x': 0.0, 'y': 0.0, 'width': " + number(width) + ", 'height': " + number(height) + "}");
    };
    auto layout = [&](const LayoutHalf& portrait, const std::optional<LayoutHalf>& landscape) {
        const auto [origins, grid] = half(portrait, m_device.width, gridPortrait);
        std::string text = "{'QV': True, 'FolderLayout': False, 'Origins" + std::string(m_device.suffix) + "': " + origins + ", 'GridSize" + m_device.suffix + "': " + grid;
        if (landscape) {
            const auto [landscapeOrigins, landscapeGrid] = half(*landscape, m_device.height, gridLandscape);
            text += ", 'Origins" + std::string(m_device.suffix) + "-Landscape': " + landscapeOrigins + ", 'GridSize" + m_device.suffix + "-Landscape': " + landscapeGrid;
        }
        return text + "}";
    };
    const std::pair<const char*, std::string> files[] = {
        { "Base", layout(basePortrait, baseLandscape) },
        { "Another", layout(anotherPortrait, anotherLandscape) },
        { "Mine", layout(LayoutHalf { { { 50, 50 } }, 4, 5 }, std::nullopt) },
        { "Grid100", layout(LayoutHalf { { { 10, 30 } }, 100, 100 }, std::nullopt) },
    };
    std::string script = "import plistlib, sys\n";
    for (const auto& [name, value] : files)
        script += "plistlib.dump(" + value + ", open(sys.argv[1] + '/" + name + ".plist', 'wb'))\n";
    qv::testing::ProcessResult written = qv::testing::runPython(script, { m_pristine.string() });
    ASSERT_EQ(written.exitCode, 0) << written.errors;
}

void DeviceTable::resetFiles(bool tutorialCardUnseen)
{
    const std::filesystem::path folder = m_root.hostPath(layoutsFolder);
    std::filesystem::remove_all(folder);
    std::filesystem::copy(m_pristine, folder);
    std::string preferences = qv::quiltvanetest::preferencesWithTutorialSeen();
    if (tutorialCardUnseen) {
        const std::string seen = "<key>Tutorial-Orientation</key><true/>";
        preferences.erase(preferences.find(seen), seen.size());
    }
    m_root.writeFile(qv::quiltvanetest::preferencesPath, preferences);
}

void DeviceTable::startApplication(bool tutorialCardUnseen)
{
    // A running application left at rest by the cell before is brought
    // back to the start of a cell: the files as they were, the editor in
    // portrait with the grid hidden and nothing selected; "Base" opened
    // next sets both halves and the grid. A tutorial card needs the
    // preferences read at start.
    if (m_app && !tutorialCardUnseen && m_appAtRest) {
        resetFiles(false);
        const Look seen = look();
        if (seen.at("tab") != "0")
            expectOk("tab 0");
        if (seen.at("orientation") != "1") {
            expectOk("rotate portrait");
            expectOk("wait 450");
        }
        if (seen.at("grid").rfind("shown", 0) == 0) {
            expectOk("button Grid");
            expectOk("sheet Hide Grid");
            expectOk("wait 300");
        }
        if (seen.at("flags").find("selecting") != std::string::npos)
            expectOk("button Done");
        m_appAtRest = false;
        return;
    }
    quitApplication();
    resetFiles(tutorialCardUnseen);
    m_app = std::make_unique<TableProcess>(deviceProgram("Quilt Vane"));
    // The editor's start-up work (the tabs' first selection, the tutorial)
    // runs a tenth of a second after it loads.
    expectOk("wait 150");
    m_appAtRest = false;
}

void DeviceTable::quitApplication()
{
    // A stuck application has had its failure told; it is killed.
    if (m_app && !m_app->stuck()) {
        EXPECT_EQ(m_app->quit(), 0);
    } else if (m_app) {
        m_app->quit();
    }
    m_app.reset();
}

Look DeviceTable::look(const std::vector<FileWanted>& files)
{
    const std::string answer = m_app->command("look");
    std::string request = "{\"folder\": " + jsonString(m_root.hostPath(layoutsFolder).string()) + ", \"suffix\": " + jsonString(m_device.suffix) + ", \"files\": [";
    for (size_t index = 0; index < files.size(); ++index) {
        request += (index ? ", " : "") + std::string("{\"name\": ") + jsonString(files[index].name) + ", \"half\": \"" + (files[index].landscape ? "landscape" : "portrait")
            + "\", \"expect\": " + jsonString(files[index].expect) + "}";
    }
    request += "], \"answer\": " + answer + "}";
    Look seen;
    EXPECT_TRUE(m_reader->send(request));
    for (std::optional<std::string> line; (line = m_reader->readLine(std::chrono::seconds(60))) && *line != ".";) {
        const size_t tab = line->find('\t');
        if (tab != std::string::npos)
            seen.set(line->substr(0, tab), line->substr(tab + 1));
    }
    EXPECT_TRUE(seen.has("open")) << "the reader read no look: " << answer.substr(0, 300);
    return seen;
}

Look DeviceTable::lookUntil(const std::function<bool(const Look&)>& condition, const std::vector<FileWanted>& files)
{
    Look seen = look(files);
    for (int attempt = 0; attempt < 50 && !condition(seen); ++attempt) {
        expectOk("wait 100");
        seen = look(files);
    }
    return seen;
}

void DeviceTable::showGrid()
{
    expectOk("button Grid");
    expectOk("sheet Show Grid");
    // Dropped icons snap once the grid's fade has ended.
    expectOk("wait 300");
}

void DeviceTable::hold(const std::string& at)
{
    // The sheet that opens takes the finger over: no lift follows.
    atOnce({ "down " + at + " 5", "wait 520" });
}

void DeviceTable::enter(State state)
{
    switch (state) {
    case State::Idle:
    case State::MidTurn:
        openLayout("Base");
        break;
    case State::IconDragged:
        openLayout("Base");
        showGrid();
        atOnce({ "down " + iconCentre(basePortrait, 1), "move " + iconCentre(basePortrait, 1, 40), "move " + iconCentre(basePortrait, 1, 80) });
        break;
    case State::SelectionDragged:
        openLayout("Base");
        showGrid();
        hold(canvas(false));
        expectOk("sheet Start Selecting Icons");
        expectOk("tap " + iconCentre(basePortrait, 0));
        expectOk("tap " + iconCentre(basePortrait, 1));
        atOnce({ "down " + emptyGridPoint(), "move " + emptyGridPoint(40), "move " + emptyGridPoint(80) });
        break;
    case State::QuickActions:
        openLayout("Base");
        hold(canvas(false));
        break;
    case State::DeleteQuestion:
        openLayout("Base");
        hold(canvas(false));
        expectOk("sheet Delete All Icons");
        break;
    case State::GridSheet:
        openLayout("Base");
        showGrid();
        expectOk("button Grid");
        break;
    case State::GridSizePanel:
        openLayout("Base");
        showGrid();
        expectOk("button Grid");
        expectOk("sheet Change Grid Size (4 x 5)");
        break;
    case State::PositionPanel:
        openLayout("Base");
        hold(iconCentre(basePortrait, 0));
        expectOk("sheet Set Icon Position");
        break;
    case State::TutorialCard:
        openLayout("Base");
        lookUntil([](const Look& seen) { return seen.at("open") == "card Orientation"; });
        break;
    case State::FillGridQuestion:
        openLayout("Base");
        showGrid();
        expectOk("button Grid");
        expectOk("sheet Fill Grid");
        break;
    case State::OptionsSheet:
        openLayout("Base");
        expectOk("button Options");
        break;
    case State::SavePrompt:
        openLayout("Base");
        expectOk("button Save");
        expectOk("sheet Save Portrait");
        expectOk("type Typed");
        break;
    case State::OverwriteQuestion:
        openLayout("Base");
        expectOk("button Save");
        expectOk("sheet Save Portrait");
        expectOk("type Mine");
        expectOk("alert Save");
        break;
    case State::FolderMode:
        openLayout("Base");
        expectOk("button Options");
        expectOk("sheet Enable Folder Mode");
        lookUntil([](const Look& seen) { return seen.at("flags") == "folderMode"; });
        break;
    case State::Landscape:
        openLayout("Base");
        expectOk("rotate landscapeleft");
        expectOk("wait 450");
        break;
    case State::FullGrid:
        openLayout("Grid100");
        showGrid();
        expectOk("button Grid");
        expectOk("sheet Fill Grid");
        expectOk("alert Delete Existing Icons");
        break;
    }
}

// The rest of a drag: two more moves of 40 points and the lift.
void DeviceTable::finishDrag(State state)
{
    if (state == State::IconDragged)
        atOnce({ "move " + iconCentre(basePortrait, 1, 120), "move " + iconCentre(basePortrait, 1, 160), "up" });
    else
        atOnce({ "move " + emptyGridPoint(120), "move " + emptyGridPoint(160), "up" });
}

std::string DeviceTable::dragReference(State state, bool whole)
{
    const auto key = std::make_pair(state, whole);
    if (!m_dragReferences.count(key)) {
        startApplication(false);
        enter(state);
        if (whole)
            finishDrag(state);
        else
            expectOk("up");
        expectOk("wait 400");
        const Look seen = look();
        m_dragReferences[key] = seen.at("icons");
        m_appAtRest = seen.at("open") == "nothing";
    }
    return m_dragReferences[key];
}

void DeviceTable::writeFileAsAnotherProcess(const std::string& name)
{
    // As SpringBoard's extension writes back a layout it upgrades: the
    // same layout, made by the application, in another form (XML).
    const std::string path = m_root.hostPath(std::string(layoutsFolder) + "/" + name + ".plist").string();
    qv::testing::ProcessResult written = qv::testing::runPython("import plistlib, sys\nlayout = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                                               "plistlib.dump(layout, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_XML)\n",
        { path });
    EXPECT_EQ(written.exitCode, 0) << written.errors;
}

void DeviceTable::apply(State state, Event event)
{
    const bool landscape = state == State::Landscape;
    // Mid-turn: the event comes in the same write as the turn, before the
    // turn's own later work (the sheets shown again, the tabs) has run.
    std::vector<std::string> first;
    if (state == State::MidTurn)
        first.push_back("rotate landscapeleft");
    const bool screenLandscape = landscape || state == State::MidTurn;
    switch (event) {
    case Event::SecondFinger:
        if (isDrag(state)) {
            const std::string moved = state == State::IconDragged ? iconCentre(basePortrait, 1, 120) : emptyGridPoint(120);
            const std::string last = state == State::IconDragged ? iconCentre(basePortrait, 1, 160) : emptyGridPoint(160);
            atOnce({ "down " + canvas(false) + " 1", "move " + moved, "move " + canvas(false, -30) + " 1", "up 1", "move " + last, "up" });
        } else {
            first.insert(first.end(), { "down " + canvas(screenLandscape) + " 1", "move " + canvas(screenLandscape, -30) + " 1", "up 1" });
            atOnce(first);
        }
        break;
    case Event::TouchCancelled:
        first.push_back("cancel");
        atOnce(first);
        break;
    case Event::Turn:
        if (state == State::MidTurn) {
            first.push_back("rotate portrait");
            atOnce(first);
        } else {
            expectOk(landscape ? "rotate portrait" : "rotate landscapeleft");
        }
        break;
    case Event::Save:
        first.push_back("button Save");
        atOnce(first);
        break;
    case Event::AnotherLayoutOpened:
        first.push_back("tab Saved");
        atOnce(first);
        expectOk("rowtitle Another.plist");
        expectOk("sheet View / Modify");
        break;
    case Event::BackgroundAndForeground:
        first.insert(first.end(), { "background", "wait 300", "foreground" });
        atOnce(first);
        break;
    case Event::FileDeleted:
    case Event::FileWritten:
        if (!first.empty())
            atOnce(first);
        for (const char* name : { "Base", "Mine" }) {
            if (std::string(name) == "Mine" && state != State::OverwriteQuestion)
                continue;
            if (event == Event::FileDeleted)
                std::filesystem::remove(m_root.hostPath(std::string(layoutsFolder) + "/" + name + ".plist"));
            else
                writeFileAsAnotherProcess(name);
        }
        if (isDrag(state))
            finishDrag(state);
        break;
    }
    // The turn's later work (the sheets shown again at their buttons after
    // 0.4 s) and a card's fade, in the application's own time.
    if (event == Event::Turn || state == State::MidTurn || state == State::TutorialCard)
        expectOk("wait 450");
}

std::string DeviceTable::openAfterEntering(State state) const
{
    switch (state) {
    case State::QuickActions:
        return "sheet[Delete All Icons|Hide Buttons|Start Selecting Icons|Cancel]";
    case State::DeleteQuestion:
        return "alert Delete Options[Cancel|Delete Portrait & Landscape|Delete Portrait only]";
    case State::GridSheet:
        return "sheet[Hide Grid|Reset Grid Position|Change Grid Size (4 x 5)|Unlock All Icons|Fill Grid|Ignore Icon Touches|Cancel]";
    case State::GridSizePanel:
        return "sizePanel Columns (4) Rows (5) 4x5";
    case State::PositionPanel:
        return "positionPanel 1; keyboard";
    case State::TutorialCard:
        return "card Orientation";
    case State::FillGridQuestion:
        return "alert Fill Grid[Cancel|Delete Existing Icons|Keep Existing Icons]";
    case State::OptionsSheet:
        return "sheet[Show Delete On Icons|Show Icon Labels|View Tutorial|Enable Folder Mode|Cancel]";
    case State::SavePrompt:
        return "alert Save Layout{Typed}[Cancel|Save]; keyboard";
    case State::OverwriteQuestion:
        return "alert Mine[Cancel|Overwrite]";
    default:
        return "nothing";
    }
}

// What is open after the event: in landscape after a turn, or once the
// device is turned back.
std::string DeviceTable::openAfter(State state, Event event, bool turnedBack) const
{
    const std::string open = openAfterEntering(state);
    switch (event) {
    case Event::SecondFinger:
        // On the iPad a finger outside a sheet closes it; the first touch
        // on the canvas closes the position panel, and one on a card
        // dismisses it.
        if ((m_device.pad && (state == State::QuickActions || state == State::OptionsSheet || state == State::GridSheet)) || state == State::PositionPanel
            || state == State::TutorialCard)
            return "nothing";
        return open;
    case Event::Turn:
        // Each shown again for the screen the device turned to.
        if (state == State::PositionPanel)
            return "nothing";
        if (state == State::GridSizePanel && !turnedBack)
            return "sizePanel Columns (6) Rows (3) 6x3";
        if (state == State::DeleteQuestion && !turnedBack)
            return "alert Delete Options[Cancel|Delete Portrait & Landscape|Delete Landscape only]";
        if (state == State::GridSheet && !turnedBack)
            return "sheet[Hide Grid|Reset Grid Position|Change Grid Size (6 x 3)|Unlock All Icons|Fill Grid|Ignore Icon Touches|Cancel]";
        return open;
    case Event::Save:
        // The Save button leaves the panels be; the save prompt took the
        // keyboard over and went.
        if (state == State::PositionPanel)
            return "positionPanel 1";
        return open;
    case Event::AnotherLayoutOpened:
        // The grid size panel shows the layout's grid; the position
        // panel's icon is gone, and the panel with it.
        if (state == State::GridSizePanel)
            return "sizePanel Columns (8) Rows (9) 8x9";
        if (state == State::PositionPanel)
            return "nothing";
        return open;
    default:
        return open;
    }
}

std::string DeviceTable::iconsAfter(State state, Event event, const std::string& before)
{
    if (event == Event::AnotherLayoutOpened)
        return iconsText(endsInLandscape(state) ? anotherLandscape : anotherPortrait);
    if (isDrag(state)) {
        // Another finger, and files changing beside it, leave the drag to
        // its finger; anything that takes the screen away ends it where the
        // finger then was.
        const bool whole = event == Event::SecondFinger || event == Event::FileDeleted || event == Event::FileWritten;
        return dragReference(state, whole);
    }
    if (state == State::MidTurn)
        return iconsText(event == Event::Turn ? basePortrait : baseLandscape);
    return before;
}

void DeviceTable::saveThroughTheSaveButton(const std::string& name, bool landscape)
{
    expectOk("button Save");
    expectOk(landscape ? "sheet Save Landscape" : "sheet Save Portrait");
    expectOk("type " + name);
    expectOk("alert Save");
}

void DeviceTable::closeWhatIsOpen(State state, Event event, const std::string& open, std::set<std::string>& files)
{
    if (open == "nothing")
        return;
    switch (state) {
    case State::QuickActions:
    case State::OptionsSheet:
        expectOk("sheet Cancel");
        break;
    case State::DeleteQuestion:
        expectOk("alert Cancel");
        break;
    case State::GridSheet: {
        // Its size entry, as it reads now, opens the panel of the grid on
        // the screen; the next touch on the grid closes the panel.
        expectOk("sheet Change Grid Size (4 x 5)");
        EXPECT_EQ(look().at("open"), "sizePanel Columns (4) Rows (5) 4x5");
        expectOk("tap " + emptyGridPoint());
        break;
    }
    case State::GridSizePanel:
        // The next touch on the grid closes the panel.
        expectOk("tap " + emptyGridPoint());
        break;
    case State::PositionPanel:
        // Closed by its own roads: on the iPad a tap on its icon, on the
        // phone the return key twice (or a touch on the canvas once the
        // keyboard went).
        if (m_device.pad) {
            expectOk("tap " + iconCentre(basePortrait, 0));
        } else if (open.find("keyboard") == std::string::npos) {
            expectOk("tap " + canvas(false));
        } else {
            expectOk("return");
            expectOk("return");
        }
        break;
    case State::TutorialCard:
        expectOk("tap " + canvas(false));
        expectOk("wait 300");
        break;
    case State::FillGridQuestion:
        expectOk("alert Cancel");
        break;
    case State::SavePrompt: {
        // The prompt does what it says: the portrait half, as it was asked
        // for, under the name typed.
        expectOk("alert Save");
        const Look saved = look({ { "Typed", false, iconsText(basePortrait) } });
        EXPECT_EQ(saved.at("open"), "alert Saved[Ok]");
        EXPECT_EQ(saved.at("file Typed"), "same");
        expectOk("alert Ok");
        files.insert("Typed.plist");
        break;
    }
    case State::OverwriteQuestion: {
        expectOk("alert Overwrite");
        const Look saved = look({ { "Mine", false, "screen" } });
        // A file taken away while the question was up is saved anew, and
        // said so: there was nothing left to overwrite.
        EXPECT_EQ(saved.at("open"), event == Event::FileDeleted ? "alert Saved[Ok]" : "alert Overwritten[Ok]");
        EXPECT_EQ(saved.at("file Mine"), "same");
        expectOk("alert Ok");
        files.insert("Mine.plist");
        break;
    }
    default:
        ADD_FAILURE() << "nothing should be open in " << stateName(state) << ": " << open;
        break;
    }
}

// What every cell looks at once the event is over and what it left open is
// closed: a save through the Save button holds the screen, the next hold on
// the canvas opens the quick actions, and the "Saved" tab lists the folder.
bool DeviceTable::iconCovers(const std::string& icons, bool landscape) const
{
    const double x = (landscape ? m_device.height : m_device.width) / 2 + 40, y = 8;
    std::istringstream in(icons);
    for (std::string icon; in >> icon;) {
        int number = 0, left = 0, top = 0;
        char c;
        std::istringstream fields(icon);
        fields >> number >> c >> left >> c >> top;
        if (x >= left && x <= left + m_device.iconWidth && y >= top && y <= top + m_device.iconHeight)
            return true;
    }
    return false;
}

void DeviceTable::checkTail(State state, Event event, const std::string& cell, std::set<std::string>& files, bool landscape)
{
    Look seen;
    if (event != Event::Save) {
        saveThroughTheSaveButton(cell, landscape);
        seen = look({ { cell, landscape, "screen" } });
        // Nothing else is left open.
        EXPECT_EQ(seen.at("open"), "alert Saved[Ok]");
        EXPECT_EQ(seen.at("file " + cell), "same");
        expectOk("alert Ok");
        files.insert(cell + ".plist");
    } else {
        seen = look();
        EXPECT_EQ(seen.at("open"), "nothing") << "closed";
    }
    if (state == State::FullGrid) {
        // Ten thousand icons a file: read once here, not again by the tab
        // of every later cell.
        std::filesystem::remove(m_root.hostPath(std::string(layoutsFolder) + "/" + cell + ".plist"));
        files.erase(cell + ".plist");
    }
    hold(canvas(landscape));
    const std::string selecting = state == State::SelectionDragged ? "Stop Selecting Icons" : "Start Selecting Icons";
    // The full grid's icons may cover the canvas: the hold is then an
    // icon's.
    const std::string held = state == State::FullGrid && iconCovers(seen.at("icons"), landscape) ? "sheet[Delete|Swap Icon|Set Icon Position|Cancel]"
                                                                                                   : "sheet[Delete All Icons|Hide Buttons|" + selecting + "|Cancel]";
    EXPECT_EQ(look().at("open"), held) << "the next hold";
    expectOk("sheet Cancel");
    expectOk("tab Saved");
    seen = look();
    std::string expected;
    for (const std::string& file : files)
        expected += (expected.empty() ? "" : "|") + file;
    EXPECT_EQ(seen.at("folder"), expected) << "the user layouts folder";
    EXPECT_EQ(seen.at("savedTab"), expected) << "the \"Saved\" tab";
    expectOk("tab 0");
}

void DeviceTable::runCell(State state, Event event)
{
    const std::string cell = "C" + std::to_string(static_cast<int>(state)) + "x" + std::to_string(static_cast<int>(event));
    SCOPED_TRACE(std::string(m_device.profile) + ": " + stateName(state) + " x " + eventName(event));
    std::string whole, lifted;
    if (isDrag(state)) {
        // The yardsticks, made before the cell's own application starts.
        whole = dragReference(state, true);
        lifted = dragReference(state, false);
    }
    const int failuresBefore = failuresSoFar();
    std::set<std::string> files { "Another.plist", "Base.plist", "Grid100.plist", "Mine.plist" };
    std::string before;
    if (state == State::FullGrid && !m_fullGrid.empty()) {
        resetFiles(false);
        before = m_fullGrid;
    } else {
        startApplication(state == State::TutorialCard);
        enter(state);
        const Look entered = look();
        ASSERT_EQ(entered.at("open"), openAfterEntering(state)) << "entering the state";
        before = entered.at("icons");
    }
    m_fullGrid.clear();

    apply(state, event);
    if (event == Event::FileDeleted) {
        files.erase("Base.plist");
        if (state == State::OverwriteQuestion)
            files.erase("Mine.plist");
    }
    Look seen = look();
    if (event == Event::Turn && state != State::TutorialCard && state != State::MidTurn) {
        // The other orientation's screen, as its half of the layout has it,
        // whatever a finger still down does there.
        const std::string otherHalf = iconsText(state == State::Landscape ? basePortrait : baseLandscape);
        // (In folder mode the folder holds them; the full grid's landscape
        // half is the stock one the layout lacked.)
        if (state != State::FolderMode && state != State::FullGrid) {
            EXPECT_EQ(seen.at("icons"), otherHalf) << "turned";
        }
        EXPECT_EQ(seen.at("open"), openAfter(state, event, false)) << "turned";
        const std::string turned = seen.at("icons");
        if (isDrag(state)) {
            finishDrag(state);
            EXPECT_EQ(look().at("icons"), turned) << "the finger moved and lifted after the turn";
        }
        expectOk(state == State::Landscape ? "rotate landscapeleft" : "rotate portrait");
        expectOk("wait 450");
        seen = look();
    }
    if (event == Event::Save) {
        // The sheet came up over a finger still down: it took it over.
        const bool landscape = seen.at("orientation") == "3" || seen.at("orientation") == "4";
        EXPECT_EQ(seen.at("open").rfind("sheet[Save Portrait & Landscape|Save Portrait|Save Landscape|Cancel]", 0), 0u) << seen.at("open");
        expectOk(landscape ? "sheet Save Landscape" : "sheet Save Portrait");
        expectOk("type " + cell);
        expectOk("alert Save");
        seen = look({ { cell, landscape, "screen" } });
        EXPECT_EQ(seen.at("file " + cell), "same");
        const std::string stillOpen = openAfter(state, event, true);
        EXPECT_EQ(seen.at("open"), "alert Saved[Ok]" + (stillOpen == "nothing" ? std::string() : "; " + stillOpen));
        expectOk("alert Ok");
        files.insert(cell + ".plist");
        seen = look();
    }
    EXPECT_EQ(seen.at("open"), openAfter(state, event, true));
    if (state == State::FullGrid && event == Event::SecondFinger) {
        // The finger landed on an icon of the full grid and moved it; the
        // others stay where they were.
        EXPECT_EQ(differingIcons(seen.at("icons"), before).first, 1u) << differingIcons(seen.at("icons"), before).second;
    } else {
        // The icons as the event leaves them; a turn moves none that the
        // fill placed, since the fill stands each where the grid keeps an
        // icon locked to its slot.
        const std::string expected = iconsAfter(state, event, before);
        EXPECT_EQ(differingIcons(seen.at("icons"), expected).first, 0u) << differingIcons(seen.at("icons"), expected).second
                                                                  << (expected.size() < 400 ? "\nseen " + seen.at("icons") + "\nwanted " + expected : std::string());
    }
    closeWhatIsOpen(state, event, seen.at("open"), files);
    checkTail(state, event, cell, files, seen.at("orientation") == "3" || seen.at("orientation") == "4");
    // A cell that went wrong starts the next one afresh.
    m_appAtRest = failuresSoFar() == failuresBefore && state != State::TutorialCard;
    if (m_appAtRest && state == State::FullGrid && event != Event::AnotherLayoutOpened)
        m_fullGrid = seen.at("icons");
}

// The cells of one state on one device, in order; what each came to, for
// the table printed after them.
std::vector<std::string> runRow(DeviceTable& table, State state)
{
    std::vector<Event> events(std::begin(allEvents), std::end(allEvents));
    if (state == State::FullGrid) {
        // The one event that takes the full grid away comes last.
        std::erase(events, Event::AnotherLayoutOpened);
        events.push_back(Event::AnotherLayoutOpened);
    }
    std::vector<std::string> outcomes;
    for (const Event event : events) {
        std::string outcome;
        if (std::optional<std::string> reason = skipReason(state, event)) {
            outcome = "skipped: " + *reason;
        } else {
            const int failuresBefore = failuresSoFar();
            table.runCell(state, event);
            outcome = failuresSoFar() == failuresBefore ? "held" : "FAILED";
        }
        outcomes.push_back(std::string(stateName(state)) + " x " + eventName(event) + ": " + outcome);
    }
    return outcomes;
}

std::string testNameOf(State state)
{
    std::string name;
    bool upper = true;
    for (const char* letter = stateName(state); *letter; ++letter) {
        if (!std::isalnum(static_cast<unsigned char>(*letter))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*letter))) : *letter;
        upper = false;
    }
    return name;
}

// The phone's and the iPad's device roots, each with SpringBoard and the
// application, laid out once for all the rows.
class EditorTable : public ::testing::TestWithParam<State> {
protected:
    static void SetUpTestSuite()
    {
        static bool counting = false;
        if (!counting) {
            // The listeners own it.
            ::testing::UnitTest::GetInstance()->listeners().Append(new FailureCounter);
            counting = true;
        }
        for (const Device* device : { &phone, &pad })
            tables().push_back(std::make_unique<DeviceTable>(*device));
    }
    static void TearDownTestSuite()
    {
        // Each root goes in the reverse order of its making (each named by
        // the environment while it lived).
        while (!tables().empty())
            tables().pop_back();
    }
    static std::vector<std::unique_ptr<DeviceTable>>& tables()
    {
        static std::vector<std::unique_ptr<DeviceTable>> made;
        return made;
    }
};

} // namespace

// One state's row, on both devices at once: most of a cell is the
// application's own time (holds, turns, fades), which the two share.
TEST_P(EditorTable, MeetsEachEvent)
{
    const State state = GetParam();
    ASSERT_EQ(tables().size(), 2u);
    std::vector<std::vector<std::string>> outcomes(tables().size());
    std::vector<std::thread> workers;
    for (size_t index = 0; index < tables().size(); ++index)
        workers.emplace_back([&, index] { outcomes[index] = runRow(*tables()[index], state); });
    for (std::thread& worker : workers)
        worker.join();
    for (size_t index = 0; index < tables().size(); ++index) {
        std::cout << "On " << (index ? pad.profile : phone.profile) << ":\n";
        for (const std::string& line : outcomes[index])
            std::cout << "  " << line << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(States, EditorTable, ::testing::ValuesIn(allStates), [](const auto& info) { return testNameOf(info.param); });
