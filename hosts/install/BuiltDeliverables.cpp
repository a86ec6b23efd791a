/*
 * Finds the build's deliverables folder beside its "bin" folder and copies each regular file under
 * it onto the device, at the same relative path rooted at "/". installBuiltDeliverables walks the
 * folder and hands each file to copyToDevice, which reads it whole and passes it to
 * writeDeviceFile.
 */
#include "BuiltDeliverables.h"

#include "InstallStep.h"
#include "platform/Foundation/NSData.h"
#include "platform/core/Log.h"

#include <fstream>
#include <vector>

namespace qv {

std::filesystem::path builtDeliverablesFolder()
{
    // The programs of the build lie in its "bin" folder.
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // An empty path makes installBuiltDeliverables report that nothing is built.
    if (error)
        return {};
    // For example, /work/build/bin/host gives /work/build/deliverables.
    return program.parent_path().parent_path() / "deliverables";
}

static bool copyToDevice(const std::filesystem::path& file, const std::string& devicePath)
{
    // Read whole in one go: the deliverables are programs of megabytes,
    // which a character at a time takes seconds to copy in a sanitized build.
    std::ifstream input(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = input.tellg();
    // A file that failed to open gives -1 here; the size is held at 0 and the failed stream is
    // logged below.
    std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
    input.seekg(0);
    input.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!input) {
        logLine("Could not read " + file.string());
        return false;
    }
    return writeDeviceFile(devicePath, NSData::create(std::move(bytes)));
}

bool installBuiltDeliverables()
{
    const std::filesystem::path folder = builtDeliverablesFolder();
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        logLine("No built deliverables in " + folder.string() + ": build them first");
        return false;
    }
    bool ok = true;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error); !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        if (!entry->is_regular_file(error))
            continue;
        // For example, deliverables/Library/a.dylib goes to /Library/a.dylib.
        const std::string devicePath = "/" + std::filesystem::relative(entry->path(), folder, error).generic_string();
        // The copy comes first, so one failure does not skip the copies after it.
        ok = copyToDevice(entry->path(), devicePath) && ok;
    }
    // Any listing error ends the loop early, so the install counts as failed.
    if (error) {
        logLine("Could not list " + folder.string() + ": " + error.message());
        return false;
    }
    return ok;
}

} // namespace qv
