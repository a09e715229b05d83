// clickhouse-server started and stopped by the store tests (see ClickHouseFixture.h).

#include "ClickHouseFixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "HttpClient.h"

namespace kestrova::test {

namespace {

// `text` for an XML element's content.
std::string XmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

insight::HttpResponse Post(int port, const std::string& path, const std::string& body) {
    insight::HttpRequest request;
    request.method = body.empty() ? "GET" : "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    request.body = body;
    insight::HttpOptions options;
    options.allowPlainHttpOnLoopback = true;
    options.maxBytes = std::uint64_t{256} << 20;
    options.connectTimeout = std::chrono::seconds(2);
    options.timeout = std::chrono::seconds(120);
    return insight::HttpFetch(request, options);
}

// Stops the shared server at the end of the test program.
class SharedServerEnd : public ::testing::Environment {
  public:
    void TearDown() override;
};

std::unique_ptr<ClickHouseServer>& SharedSlot() {
    static std::unique_ptr<ClickHouseServer> server;
    return server;
}

void SharedServerEnd::TearDown() {
    SharedSlot().reset();
}

[[maybe_unused]] const auto* const kSharedServerEnd =
    ::testing::AddGlobalTestEnvironment(new SharedServerEnd);

}  // namespace

std::string ClickHouseBinary() {
    for (const char* candidate : {"/usr/sbin/clickhouse-server", "/usr/bin/clickhouse-server"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

ClickHousePorts ClickHousePorts::Free() {
    ClickHousePorts ports;
    ports.http = FreePort();
    do ports.tcp = FreePort();
    while (ports.tcp == ports.http);
    do ports.interserver = FreePort();
    while (ports.interserver == ports.http || ports.interserver == ports.tcp);
    return ports;
}

ClickHouseServer::ClickHouseServer(const std::string& extraConfig,
                                   std::optional<ClickHousePorts> ports) {
    // A user of this server's own, so that the fixture knows it is its server that answers and
    // not another test program's that took a port it had found free.
    std::random_device random;
    probeUser_ = "probe_" + std::to_string(random()) + "_" + std::to_string(random());
    for (int attempt = 1;; ++attempt) {
        ports_ = ports.value_or(ClickHousePorts::Free());
        WriteConfig(extraConfig);
        try {
            Start();
            return;
        } catch (const std::runtime_error&) {
            if (ports || attempt == 5) throw;
        }
    }
}

void ClickHouseServer::WriteConfig(const std::string& extraConfig) {
    const std::string& d = dir_.path();
    // Lean: small caches, no system log tables, one background pool thread set small, so that
    // several test programs (and their sanitizer runs) start servers side by side quickly.
    std::ostringstream config;
    config << "<?xml version=\"1.0\"?>\n<yandex>\n"
           << "  <logger><level>warning</level><log>" << d << "/server.log</log><errorlog>" << d
           << "/server.err.log</errorlog><console>0</console></logger>\n"
           << "  <listen_host>127.0.0.1</listen_host>\n"
           << "  <http_port>" << ports_.http << "</http_port>\n"
           << "  <tcp_port>" << ports_.tcp << "</tcp_port>\n"
           << "  <interserver_http_port>" << ports_.interserver << "</interserver_http_port>\n"
           << "  <interserver_http_host>127.0.0.1</interserver_http_host>\n"
           << "  <path>" << d << "/data/</path>\n"
           << "  <tmp_path>" << d << "/tmp/</tmp_path>\n"
           << "  <user_files_path>" << d << "/user_files/</user_files_path>\n"
           << "  <format_schema_path>" << d << "/format_schemas/</format_schema_path>\n"
           << "  <users_config>" << d << "/users.xml</users_config>\n"
           << "  <default_profile>default</default_profile>\n"
           << "  <default_database>default</default_database>\n"
           << "  <timezone>UTC</timezone>\n"
           << "  <mark_cache_size>67108864</mark_cache_size>\n"
           << "  <uncompressed_cache_size>67108864</uncompressed_cache_size>\n"
           << "  <max_concurrent_queries>64</max_concurrent_queries>\n"
           << "  <background_pool_size>4</background_pool_size>\n"
           << extraConfig << "\n</yandex>\n";
    dir_.Write("config.xml", config.str());
    std::ostringstream users;
    users << "<?xml version=\"1.0\"?>\n<yandex>\n"
          << "  <profiles><default><max_memory_usage>4000000000</max_memory_usage>"
          << "<background_pool_size>4</background_pool_size></default></profiles>\n"
          << "  <users>\n"
          << "    <default><password></password><networks><ip>127.0.0.1</ip></networks>"
          << "<profile>default</profile><quota>default</quota></default>\n"
          << "    <" << User << "><password>" << XmlText(Password) << "</password><networks><ip>"
          << "127.0.0.1</ip></networks><profile>default</profile><quota>default</quota></" << User
          << ">\n    <" << probeUser_ << "><password></password><networks><ip>127.0.0.1</ip>"
          << "</networks><profile>default</profile><quota>default</quota></" << probeUser_
          << ">\n  </users>\n  <quotas><default></default></quotas>\n</yandex>\n";
    dir_.Write("users.xml", users.str());
}

ClickHouseServer::~ClickHouseServer() {
    Stop();
}

void ClickHouseServer::Start() {
    const std::string binary = ClickHouseBinary();
    const std::string configArg = "--config-file=" + dir_.path() + "/config.xml";
    const std::string outFile = dir_.path() + "/server.out";
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A test program killed before its end (a closed pipe, a time-out) takes its server
        // with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // In the foreground, under the test's own user (root too: the server needs no other).
        execl(binary.c_str(), binary.c_str(), configArg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    // Ready when /ping answers, and this server's own user is known there; a server that exits
    // (a port taken meanwhile) is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int wait = 1; std::chrono::steady_clock::now() < deadline; wait = std::min(wait * 2, 50)) {
        try {
            if (Post(ports_.http, "/ping", {}).status == 200) {
                if (Post(ports_.http, "/?user=" + probeUser_ + "&query=SELECT%201", {}).status == 200)
                    return;
                break;  // another server answers on the port
            }
        } catch (const insight::HttpError&) {
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    Stop();
    throw std::runtime_error("clickhouse-server did not start; see " + dir_.path() +
                             "/server.err.log and server.out");
}

void ClickHouseServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Killed, not asked to stop: its data goes with the temporary folder, and a server asked to stop
// (SIGTERM) takes a second to, once per test program.
void ClickHouseServer::Stop() {
    Kill();
}

std::string ClickHouseServer::Address(const std::string& database) const {
    return std::string("clickhouse://") + User + "@127.0.0.1:" + std::to_string(ports_.http) + "/" +
           database;
}

std::string ClickHouseServer::Query(const std::string& sql) const {
    const insight::HttpResponse response = Post(ports_.http, "/", sql);
    if (response.status != 200)
        throw std::runtime_error("clickhouse: " + sql + ": " + response.body);
    return response.body;
}

std::string ClickHouseServer::NewDatabase() {
    const std::string name = "store_" + std::to_string(++databases_);
    Query("CREATE DATABASE " + name);
    return name;
}

ClickHouseServer* SharedClickHouse() {
    std::unique_ptr<ClickHouseServer>& server = SharedSlot();
    if (!server && !ClickHouseBinary().empty()) server = std::make_unique<ClickHouseServer>();
    return server.get();
}

}  // namespace kestrova::test
