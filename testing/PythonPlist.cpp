#include "PythonPlist.h"

#include "Process.h"

#include <gtest/gtest.h>

namespace qv::testing {

std::string binaryPropertyListFromPython(std::string_view pythonValue)
{
    // The bytes as they are, past Python's text layer: the pipe and the
    // output read from it carry every byte, and a layout of tens of
    // megabytes is not decoded from text a pair of digits at a time.
    std::string script = "import datetime, plistlib, sys\nvalue = " + std::string(pythonValue)
        + "\nsys.stdout.buffer.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))\n";
    auto result = runPython(script);
    if (result.exitCode != 0) {
        ADD_FAILURE() << "plistlib failed: " << result.errors;
        return {};
    }
    return result.output;
}

std::string plistlibReading(const std::filesystem::path& file, std::string_view expression)
{
    ProcessResult result = runPython(
        "import plistlib, sys\nvalues = plistlib.load(open(sys.argv[1], 'rb'))\nprint((" + std::string(expression) + "))", { file.string() });
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    while (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result.output;
}

} // namespace qv::testing
