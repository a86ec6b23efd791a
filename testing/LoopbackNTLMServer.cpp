/*
 * Starts testing/ntlm-server.py under the project's Python as a proxy or a server, plain or TLS,
 * learns its port from the first line it prints, and turns each later "REQUEST" line into a
 * Request.
 */
#include "LoopbackNTLMServer.h"

#include "testing/LoopbackCertificate.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv::testing {

std::vector<std::string> LoopbackNTLMServer::command(Kind kind, const TemporaryDirectory& folder)
{
    std::vector<std::string> command { pythonInterpreter(), sourceDirectory() + "/testing/ntlm-server.py", kind == Kind::Proxy ? "proxy" : "server" };
    // Only the TLS server takes more arguments: the paths of a certificate and key made for
    // loopback in the test's folder before the server starts.
    if (kind != Kind::SecureServer)
        return command;
    const std::string certificate = (folder.path() / "certificate.pem").string();
    const std::string key = (folder.path() / "key.pem").string();
    makeLoopbackCertificate(certificate, key);
    command.push_back(certificate);
    command.push_back(key);
    return command;
}

LoopbackNTLMServer::LoopbackNTLMServer(Kind kind)
    : m_secure(kind == Kind::SecureServer)
    , m_process(command(kind, m_folder))
{
    auto line = m_process.readLine();
    if (!line || line->rfind("READY ", 0) != 0) {
        ADD_FAILURE() << "the NTLM server did not start";
        return;
    }
    // Skips the six characters of "READY ", so a line such as "READY 41234" gives port 41234.
    m_port = std::stoi(line->substr(6));
}

std::string LoopbackNTLMServer::url(const std::string& path) const
{
    return (m_secure ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

std::optional<LoopbackNTLMServer::Request> LoopbackNTLMServer::nextRequest()
{
    auto line = m_process.readLine(std::chrono::seconds(30));
    if (!line)
        return std::nullopt;
    std::istringstream words(*line);
    std::string tag;
    Request request;
    // A line with another tag or fewer than six words is still consumed and answers none, so one
    // stray line ends the wait.
    if (!(words >> tag >> request.connection >> request.method >> request.target >> request.message >> request.verdict) || tag != "REQUEST")
        return std::nullopt;
    return request;
}

} // namespace qv::testing
