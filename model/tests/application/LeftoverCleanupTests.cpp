// What the application removes from the user layouts folder before each
// listing: the temporary files of its own writes that did not end, and
// nothing else; never the file of a save another instance is making.
#include "model/QVApplicationLayoutFile.h"
#include "model/QVLayoutKeys.h"
#include "model/tests/support/ModelTestSupport.h"
#include "testing/FolderListing.h"
#include "testing/SystemCallStop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using qv::testing::LayoutRoot;

namespace {

std::string namesIn(const std::filesystem::path& folder)
{
    return qv::testing::sortedEntryNames(folder);
}

} // namespace

// Only unlocked files of the exact form the application's write of a
// layout file gives its temporary file go: the layout file's name (ending
// in "plist", or shortened to fit), a random end of six letters or digits,
// the mark. A hidden file a user named in a like way without a layout
// file's name, a locked one, and the layouts themselves stay.
TEST(LeftoverCleanup, OnlyTheApplicationsOwnTemporaryFilesGo)
{
    LayoutRoot layouts;
    const std::filesystem::path folder = layouts.root().hostPath(QVUserLayoutsFolder);
    const std::string shortened = "." + std::string(240, 'x') + ".Ab12Cd-saving";
    for (const std::string& name : { std::string(".A.plist.Ab12Cd-saving"), std::string(".Oddplist.Zz9Yy8-saving"), shortened,
             std::string(".todo.draft1-saving"), std::string(".notes.txt.Ab12Cd-saving"), std::string(".plists.Ab12Cd-saving"),
             std::string("A.plist"), std::string(".B.plist.Qq11Qq-saving") })
        std::ofstream(folder / name) << "bytes";
    // Another instance at work holds its file locked.
    const int writer = ::open((folder / ".B.plist.Qq11Qq-saving").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    std::vector<std::string> removed = QVApplicationLayoutFile::removeLeftoversOfUnfinishedWrites();
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string> { ".A.plist.Ab12Cd-saving", ".Oddplist.Zz9Yy8-saving", shortened }));
    EXPECT_EQ(namesIn(folder), ".B.plist.Qq11Qq-saving\n.notes.txt.Ab12Cd-saving\n.plists.Ab12Cd-saving\n.todo.draft1-saving\nA.plist\n");
    ::close(writer);
    EXPECT_EQ(QVApplicationLayoutFile::removeLeftoversOfUnfinishedWrites(), (std::vector<std::string> { ".B.plist.Qq11Qq-saving" }));
}

namespace {

// The name of the file a descriptor of the process is open on.
std::string openFileName(pid_t pid, uint64_t descriptor)
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error).filename().string();
}

} // namespace

// A second instance saves "A" while this one lists its layouts: stopped
// between making its temporary file and locking it (at the entry of that
// lock), its save is never taken for a leftover. The cleanup here removes
// nothing, and the save, let go, ends with its file in place.
TEST(LeftoverCleanup, ASaveAnotherInstanceHasYetToLockIsNoLeftover)
{
    LayoutRoot layouts;
    const std::filesystem::path folder = layouts.root().hostPath(QVUserLayoutsFolder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second instance: waits to be traced, then saves.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        Ref<NSDictionary> layout = NSDictionary::create({ { QVMadeByApplicationKey, true } });
        _exit(QVApplicationLayoutFile::inUserFolder("A.plist").create(layout) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);

    std::vector<std::string> removed { "not run" };
    std::string folderAtStop;
    // Stopped at the lock of its temporary file: the file is made, and
    // not locked yet.
    const bool stopped = qv::testing::runToSystemCall(
        child, [&](const __ptrace_syscall_info& call) { return call.entry.nr == SYS_flock && openFileName(child, call.entry.args[0]).starts_with(".A.plist."); });
    if (stopped) {
        folderAtStop = namesIn(folder);
        removed = QVApplicationLayoutFile::removeLeftoversOfUnfinishedWrites();
        ptrace(PTRACE_DETACH, child, nullptr, nullptr);
    } else {
        kill(child, SIGKILL);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(stopped) << "the save never came to lock its file";
    EXPECT_NE(folderAtStop, "") << "the save had made its file";
    EXPECT_EQ(removed, std::vector<std::string>()) << folderAtStop;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save ended well";
    EXPECT_EQ(namesIn(folder), "A.plist\n");
}
