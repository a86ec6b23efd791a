#pragma once

#include <map>
#include <string>

namespace qv::testing {

// The TCP sockets of this process connected to the port, by inode, each
// with its state as the kernel's table gives it: "01" established, "08"
// closed by the peer and not yet by this process. A test watches through
// it what happens to a connection it cannot reach otherwise (kept alive,
// closed by the server).
std::map<std::string, std::string> socketsOfThisProcessTo(int port);

} // namespace qv::testing
