#pragma once

// The Settings host as the tests run it: a real process on a device root
// laid out by the install program (so that the Settings bundle is there),
// driven through its standard input, its answers read by Python's json
// module.

#include "testing/DrivenProcess.h"
#include "testing/InstalledDeviceRoot.h"
#include "testing/Process.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryDeviceRoot.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace qv::settingstest {

using qv::testing::installDeviceRoot;

// The answer's rows, one line each: "<cell> <label>", and for a switch
// "=true" or "=false" after the label; or "error <why>".
inline const char* flattenRows = R"(
answer = json.loads(sys.stdin.read())
if not answer["ok"]:
    print("error " + answer["error"])
    sys.exit()
for row in answer["rows"]:
    line = row["cell"] + " " + row["label"]
    if row["cell"] == "switch":
        line += "=" + json.dumps(row["value"])
    print(line)
)";

// A page's table as lines: "title ...", "header ..." when there is one,
// each row as "<text>" with " = <detail>", " [check]" and " (gray)" as they
// apply, and "items" with each bar button and whether it is enabled.
inline const char* flattenTable = R"PY(
answer = json.loads(sys.stdin.read())
if not answer["ok"]:
    print("error " + answer["error"])
    sys.exit()
print("title " + answer["title"])
if answer["header"] is not None:
    print("header " + answer["header"].replace("\n", "|"))
for cell in answer["cells"]:
    line = cell["text"]
    if cell["detail"]: line += " = " + cell["detail"]
    if cell["checkmark"]: line += " [check]"
    if cell["gray"]: line += " (gray)"
    print(line)
print("items " + " ".join("%s:%d" % (item["title"], item["enabled"]) for item in answer["items"]))
)PY";

// The top alert or sheet: its title and buttons, "|"-separated; "none"
// when none is up.
inline const char* flattenModal = R"PY(
modals = json.loads(sys.stdin.read())["dump"]["modalViews"]
print("|".join([modals[-1]["title"]] + modals[-1]["buttons"]) if modals else "none")
)PY";

// The top alert's message.
inline const char* modalMessage = R"PY(
modals = json.loads(sys.stdin.read())["dump"]["modalViews"]
print(modals[-1].get("message", "") if modals else "none")
)PY";

// One running Settings host.
class SettingsHost {
public:
    explicit SettingsHost(const std::string& device = "iphone-4")
        : m_device("QV_DEVICE", device)
        , m_driver("QV_DRIVER", "stdin")
        , m_process(std::vector<std::string> { qv::testing::buildDirectory() + "/bin/settings" })
    {
    }

    std::string command(const std::string& line) { return m_process.command(line); }
    void expectOk(const std::string& line) { m_process.expectOk(line); }
    std::string errorOf(const std::string& line) { return m_process.errorOf(line); }
    std::string answerThroughPython(const std::string& script, const std::string& line) { return m_process.answerThroughPython(script, line); }
    int quit() { return m_process.quit(); }

    // The rows of the page shown, flattened.
    std::vector<std::string> rows() { return linesOf(answerThroughPython(flattenRows, "rows")); }

    // The table of the page shown, flattened.
    std::vector<std::string> table() { return linesOf(answerThroughPython(flattenTable, "table")); }

    // Pushes and pops finish on the host's run loop: the page is asked for
    // again, a bounded number of times, until it is the one titled.
    bool pageBecomes(const std::string& title)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::vector<std::string> lines = table();
            if (!lines.empty() && lines[0] == "title " + title)
                return true;
            expectOk("wait 50");
        }
        ADD_FAILURE() << "the page " << title << " never showed";
        return false;
    }

    // The alert or sheet on top, flattened, and its message.
    std::string topModal() { return answerThroughPython(flattenModal, "dump"); }
    std::string topModalMessage() { return answerThroughPython(modalMessage, "dump"); }

private:
    static std::vector<std::string> linesOf(const std::string& text)
    {
        std::vector<std::string> lines;
        std::stringstream stream(text);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return lines;
    }

    qv::testing::ScopedEnvironment m_device;
    qv::testing::ScopedEnvironment m_driver;
    qv::testing::DrivenProcess m_process;
};

} // namespace qv::settingstest
