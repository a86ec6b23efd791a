/*
 * Runs nginx in the foreground on two free loopback ports, plain and TLS, from a configuration
 * written into a temporary folder, and serves files the test writes under its document root. The
 * constructor makes the certificate and then calls start() up to five times; loggedRequests()
 * parses the access log in the format start() declares.
 */
#include "LoopbackNginx.h"

#include "testing/LoopbackCertificate.h"
#include "testing/LoopbackHTTPServer.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::testing {

namespace {

std::string readFile(const std::filesystem::path& path)
{
    // An absent or unreadable file gives an empty string, since nothing is copied from it.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

LoopbackNginx::LoopbackNginx()
    : m_root(m_folder.path() / "html")
{
    std::filesystem::create_directories(m_root);
    std::filesystem::create_directories(m_folder.path() / "temp");
    const auto certificate = m_folder.path() / "certificate.pem";
    const auto key = m_folder.path() / "key.pem";
    // Without a certificate the TLS listener cannot start, so nginx is not tried and running()
    // stays false.
    if (!makeLoopbackCertificate(certificate, key))
        return;
    // A port picked free may be taken in the moment before nginx binds it:
    // try a few.
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt)
        m_running = start();
    if (!m_running)
        ADD_FAILURE() << "nginx did not start: " << readFile(m_folder.path() / "error.log");
}

LoopbackNginx::~LoopbackNginx()
{
    // nginx does not end with its input: it is stopped.
    if (m_process)
        m_process->kill();
}

bool LoopbackNginx::start()
{
    // Each attempt picks new ports and rewrites the whole configuration, so a retry does not reuse
    // a port that was taken.
    m_port = LoopbackHTTPServer::closedPort();
    m_securePort = LoopbackHTTPServer::closedPort();
    const std::string prefix = m_folder.string();
    std::ofstream config(m_folder.path() / "nginx.conf");
    // With daemon and master_process off, nginx stays this one child process, so killing it stops
    // the server. Each log line holds the connection's serial number, the status and the quoted
    // method and URI. error_page 405 =200 turns a POST or PUT to a static file into a 200 with the
    // file, and keepalive_requests is high so that connections are not cut after a few requests.
    config << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           << "pid " << prefix << "/nginx.pid;\nerror_log " << prefix << "/error.log warn;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n"
           << "  log_format connections '$connection $status \"$request_method $uri\"';\n"
           << "  access_log " << prefix << "/access.log connections;\n"
           << "  client_body_temp_path " << prefix << "/temp/body;\n  proxy_temp_path " << prefix << "/temp/proxy;\n"
           << "  fastcgi_temp_path " << prefix << "/temp/fastcgi;\n  uwsgi_temp_path " << prefix << "/temp/uwsgi;\n"
           << "  scgi_temp_path " << prefix << "/temp/scgi;\n"
           << "  types { text/plain txt; text/html html; application/xml plist; }\n  default_type application/octet-stream;\n"
           << "  keepalive_timeout 60;\n  keepalive_requests 100000;\n  client_max_body_size 0;\n"
           << "  server {\n    listen 127.0.0.1:" << m_port << ";\n    listen 127.0.0.1:" << m_securePort << " ssl;\n"
           << "    ssl_certificate " << prefix << "/certificate.pem;\n    ssl_certificate_key " << prefix << "/key.pem;\n"
           << "    root " << m_root.string() << ";\n"
           << "    error_page 405 =200 $uri;\n"
           << "    location /gzip/ { gzip on; gzip_types *; gzip_min_length 0; gzip_proxied any; }\n"
           << "    location /short/ { keepalive_timeout 1; }\n"
           << "    location /fresh/ { expires 1h; }\n"
           << "    location /nostore/ { add_header Cache-Control \"no-cache, no-store\"; }\n"
           << "    location /private/ { auth_basic \"Quilt\"; auth_basic_user_file " << prefix << "/htpasswd; }\n"
           << "  }\n}\n";
    config.close();
    // The Basic credentials of "/private/": user "user", password "secret".
    std::ofstream(m_folder.path() / "htpasswd") << "user:{PLAIN}secret\n";
    // -e sends errors met before the configuration is read to the error.log that the constructor
    // prints on failure.
    m_process = std::make_unique<ChildProcess>(std::vector<std::string> { "nginx", "-p", prefix, "-c", prefix + "/nginx.conf", "-e", prefix + "/error.log" });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (LoopbackHTTPServer::acceptsConnections(m_port) && LoopbackHTTPServer::acceptsConnections(m_securePort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A server that never accepted on both ports is dropped before the next attempt.
    m_process.reset();
    return false;
}

void LoopbackNginx::addFile(const std::string& path, std::string_view bytes) const
{
    // Leading slashes are stripped, since a rooted path would replace m_root when joined; an empty
    // path or one of only slashes makes substr throw std::out_of_range.
    const auto file = m_root / path.substr(path.find_first_not_of('/'));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string LoopbackNginx::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::string LoopbackNginx::secureURL(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_securePort) + std::string(path);
}

std::string LoopbackNginx::certificatePEM() const
{
    return readFile(m_folder.path() / "certificate.pem");
}

std::vector<LoopbackNginx::LoggedRequest> LoopbackNginx::loggedRequests(size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto requests = loggedRequests();
    // Polls the log every 10 milliseconds for up to 30 seconds and returns what is logged by then,
    // even when fewer than count.
    while (requests.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        requests = loggedRequests();
    }
    return requests;
}

std::vector<LoopbackNginx::LoggedRequest> LoopbackNginx::loggedRequests() const
{
    std::vector<LoggedRequest> requests;
    std::istringstream lines(readFile(m_folder.path() / "access.log"));
    std::string line;
    while (std::getline(lines, line)) {
        LoggedRequest request {};
        std::istringstream fields(line);
        fields >> request.connection >> request.status;
        const auto quote = line.find('"');
        if (quote != std::string::npos)
            request.request = line.substr(quote + 1, line.rfind('"') - quote - 1);
        requests.push_back(request);
    }
    return requests;
}

} // namespace qv::testing
