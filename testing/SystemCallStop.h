#pragma once

#include <functional>
#include <sys/ptrace.h>
#include <sys/types.h>

namespace qv::testing {

// Runs a process this one traces (with PTRACE_O_TRACESYSGOOD), stopping it
// at the entry of each of its system calls, until `stopHere` picks one;
// the process is left stopped there. Signals meant for it are passed on.
// Whether that call came within a minute, however busy the machine: a
// process waiting in a system call is waited for without blocking.
bool runToSystemCall(pid_t pid, const std::function<bool(const __ptrace_syscall_info&)>& stopHere);

} // namespace qv::testing
