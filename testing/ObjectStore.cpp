/*
 * Runs testing/object-store.py as a supervisor of the store and reads its port from the "READY
 * PORT" line it prints first. It is stopped by waiting for it to finish and then for a "STOPPED"
 * line. The other methods build addresses from the port or read what the store writes under its
 * folder's log directory.
 */
#include "ObjectStore.h"

#include "testing/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qv::testing {

namespace {

// The supervisor bounds its own start-up; this is for a supervisor that
// hangs before it can say so.
constexpr auto startTimeLimit = std::chrono::seconds(120);
constexpr auto stopTimeLimit = std::chrono::seconds(30);

} // namespace

ObjectStore::ObjectStore()
{
    // Swift's modules are Debian's, for Debian's Python, whatever python3
    // comes first on the path.
    m_supervisor.emplace(std::vector<std::string> { pythonInterpreter(), sourceDirectory() + "/testing/object-store.py",
        m_folder.string() });
    std::optional<std::string> line = m_supervisor->readLine(startTimeLimit);
    if (!line || line->rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the object store did not start: " << line.value_or("(no answer)") << "\n" << logs();
        // Stopping here ends the supervisor and leaves port 0, so isRunning() is false.
        stop();
        return;
    }
    m_port = std::stoi(line->substr(6));
}

ObjectStore::~ObjectStore()
{
    stop();
}

std::string ObjectStore::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string ObjectStore::storageURL() const
{
    return url("/v1/") + account;
}

std::string ObjectStore::s3Host(std::string_view bucket, std::string_view domain) const
{
    std::string host = std::string(domain) + ":" + std::to_string(m_port);
    // For bucket "photos" on port 8080 under "s3.test" this gives "photos.s3.test:8080"; with no
    // bucket it gives "s3.test:8080".
    return bucket.empty() ? host : std::string(bucket) + "." + host;
}

int ObjectStore::lateLoginsTaken() const
{
    std::ifstream record(m_folder.path() / "log" / "late-logins");
    int count = 0;
    // One line per late login; a missing file counts 0.
    for (std::string line; std::getline(record, line);)
        ++count;
    return count;
}

std::string ObjectStore::logs() const
{
    std::ostringstream text;
    std::error_code error;
    // The error code keeps a missing log folder from throwing; the loop then yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path() / "log", error)) {
        text << "--- " << entry.path().filename().string() << "\n";
        text << std::ifstream(entry.path()).rdbuf();
    }
    return text.str();
}

bool ObjectStore::stop()
{
    if (!m_supervisor)
        return false;
    // The port is cleared first so that isRunning() is false even when the stop fails; a second
    // call finds no supervisor and answers false.
    m_port = 0;
    bool finished = m_supervisor->finish(stopTimeLimit) == 0;
    std::optional<std::string> last = m_supervisor->readLine(std::chrono::seconds(1));
    if (!finished)
        m_supervisor->kill();
    m_supervisor.reset();
    // Clean only when finish gave 0 and the last line read was "STOPPED".
    return finished && last == "STOPPED";
}

} // namespace qv::testing
