#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

class HTTPTransport;

// For tests only: answers host names in place of the system's resolver, so
// that a test of an unknown host sends no query off this machine. The
// resolver gives the address of a name, or nothing for a name that does
// not resolve; address literals are not asked. An empty function restores
// the system's resolver.
void setHostResolverForTesting(std::function<std::optional<std::string>(const std::string& host)> resolver);

// For tests only: what curl tells a transport of a connection's socket, on
// the transport's owner thread, in whatever order a test needs, whatever
// curl's own order is: it wants the socket watched for reading; it is
// about to close it; it no longer wants it watched.
void tellSocketWantedForTesting(HTTPTransport& transport, int socket);
void tellSocketClosingForTesting(HTTPTransport& transport, int socket);
void tellSocketRemovedForTesting(HTTPTransport& transport, int socket);

} // namespace qv
