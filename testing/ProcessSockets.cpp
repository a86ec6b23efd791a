/*
 * Matches the socket inodes of this process's open descriptors against the kernel's IPv4 TCP
 * table, keeping the rows whose remote port is the one asked.
 */
#include "testing/ProcessSockets.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace qv::testing {

std::map<std::string, std::string> socketsOfThisProcessTo(int port)
{
    std::set<std::string> own;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind("socket:[", 0) == 0)
            own.insert(target.substr(8, target.size() - 9));
    }
    std::map<std::string, std::string> sockets;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >> inode;
        const auto colon = remote.find(':');
        // Ports in the table are hexadecimal, hence base 16; the table's header line was skipped
        // above.
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && own.count(inode))
            sockets[inode] = state;
    }
    return sockets;
}

} // namespace qv::testing
