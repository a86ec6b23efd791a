/*
 * Resumes a traced process from one system-call boundary to the next until the caller's predicate
 * accepts a call entry. It gives up after sixty seconds or when a ptrace call or the wait fails.
 * waitpid is polled with WNOHANG, so the deadline holds even when the process does not stop. A
 * stop that is neither a system-call stop nor a PTRACE_EVENT_STOP has its signal passed on at the
 * next resume.
 */
#include "SystemCallStop.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <sys/wait.h>
#include <thread>

namespace qv::testing {

bool runToSystemCall(pid_t pid, const std::function<bool(const __ptrace_syscall_info&)>& stopHere)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int signal = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0)
            return false;
        signal = 0;
        int status = 0;
        pid_t stopped = 0;
        while ((stopped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (stopped != pid || !WIFSTOPPED(status))
            return false;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info {};
            // Only entries are offered to stopHere. Exits, and stops whose information cannot be
            // read, just resume the process.
            if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY
                && stopHere(info))
                return true;
        } else if (status >> 16 != PTRACE_EVENT_STOP) {
            // A signal for the process: it gets it.
            signal = WSTOPSIG(status);
        }
    }
    return false;
}

} // namespace qv::testing
