/*
 * Runs another program with its standard input and output on pipes and talks to it a line at a
 * time. The constructor forks and wires the pipes, send writes whole lines, and readLine gathers
 * output in m_buffer and hands back one line per call; waitForLine is built on readLine. finish
 * closes the input and reaps the child within a deadline, and kill ends it with SIGKILL. The
 * destructor tries finish for ten seconds, then kill.
 */
#include "ChildProcess.h"

#include "Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <algorithm>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    // Both pipes are close-on-exec, so only the ends duplicated onto descriptors 0 and 1 reach the
    // executed program, because dup2 clears the flag on the copies.
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("pipe failed");
    }
    // With SIGPIPE ignored, writing to a child that has ended makes write fail with EPIPE, and
    // send return false, instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    std::vector<char*> arguments = execArguments(argv);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        execOrExit(arguments);
    }
    // The parent drops the child's ends: if output[1] stayed open here, the output would never
    // reach its end when the child exits. These close even when fork failed.
    close(input[0]);
    close(output[1]);
    if (m_pid < 0) {
        close(input[1]);
        close(output[0]);
        throw std::runtime_error("fork failed");
    }
    m_input = input[1];
    m_output = output[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && finish(std::chrono::seconds(10)) < 0)
        kill();
    if (m_output >= 0)
        close(m_output);
}

bool ChildProcess::send(const std::string& line)
{
    std::string data = line + "\n";
    size_t written = 0;
    // The loop carries on after partial writes, and it never starts once the input is closed, so a
    // closed input gives false.
    while (m_input >= 0 && written < data.size()) {
        ssize_t count = write(m_input, data.data() + written, data.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return written == data.size();
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeLimit)
{
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (true) {
        // Only what came since the last look: a line of megabytes comes in
        // many reads, and looking through all of it again after each would
        // take time to the square of its length.
        size_t end = m_buffer.find('\n', m_scanned);
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            m_scanned = 0;
            return line;
        }
        m_scanned = m_buffer.size();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Text after the last line end stays in m_buffer when the output ends or time runs out,
        // and comes back only once its line end arrives. The time left is truncated, so a
        // remainder under a millisecond counts as none.
        if (left.count() <= 0 || m_output < 0)
            return std::nullopt;
        pollfd descriptor { m_output, POLLIN, 0 };
        int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t count = read(m_output, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        m_buffer.append(buffer, static_cast<size_t>(count));
    }
}

bool ChildProcess::waitForLine(const std::string& line, std::vector<std::string>* before, std::chrono::milliseconds timeLimit)
{
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Clamped at zero: readLine still returns a line already in its buffer when no time is
        // left, so buffered lines are seen after the deadline.
        std::optional<std::string> next = readLine(std::max(left, std::chrono::milliseconds(0)));
        if (!next)
            return false;
        if (*next == line)
            return true;
        if (before)
            before->push_back(*next);
    }
}

void ChildProcess::closeInput()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
}

int ChildProcess::finish(std::chrono::milliseconds timeLimit)
{
    closeInput();
    auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (m_pid > 0) {
        pid_t done = waitpid(m_pid, &m_status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            break;
        }
        if (done < 0 && errno != EINTR)
            return -1;
        // On timeout m_pid is kept, so kill or the destructor can still reap the child.
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        usleep(1000);
    }
    // Also -1 for a child ended by a signal; a later call after reaping returns the stored status
    // again.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
}

void ChildProcess::kill()
{
    // Killed before its input closes: a program that ends at the end of its
    // input must not get to end normally first, as a killed one never does.
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
    closeInput();
    if (m_pid <= 0)
        return;
    while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) { }
    m_pid = -1;
}

} // namespace qv::testing
