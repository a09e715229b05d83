#pragma once
// A real ClickHouse for the store tests: Debian's clickhouse-server on 127.0.0.1 at free ports
// (HTTP, native TCP, interserver), with a configuration the fixture writes and its data, temporary
// files and logs in a temporary folder, ready once its /ping answers. Two users: "default"
// without a password, for the tests' own statements, and "kestrova" with a password that holds
// quotes, a backslash and spaces, for the store. Nothing leaves the machine.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "DnsmasqFixture.h"

namespace kestrova::test {

// The path of clickhouse-server, or empty when it is not installed (the tests then skip).
std::string ClickHouseBinary();

struct ClickHousePorts {
    int http = 0, tcp = 0, interserver = 0;
    static ClickHousePorts Free();
};

class ClickHouseServer {
  public:
    static constexpr const char* User = "kestrova";
    static constexpr const char* Password = "pa ss'wo\"rd\\x1";

    // `extraConfig`: more elements of the server's configuration (a cluster's remote_servers).
    // Without `ports`, free ones (others, should another program take one first). Throws
    // std::runtime_error when the server does not come up.
    explicit ClickHouseServer(const std::string& extraConfig = {},
                              std::optional<ClickHousePorts> ports = std::nullopt);
    ~ClickHouseServer();
    ClickHouseServer(const ClickHouseServer&) = delete;
    ClickHouseServer& operator=(const ClickHouseServer&) = delete;

    const ClickHousePorts& ports() const { return ports_; }
    // clickhouse://kestrova@127.0.0.1:PORT/DATABASE
    std::string Address(const std::string& database) const;
    // Runs `sql` as "default"; returns the answer. Throws std::runtime_error with the server's
    // text when it fails.
    std::string Query(const std::string& sql) const;
    // A database of its own for a test: store_1, store_2, ...
    std::string NewDatabase();

    // Kills the server (SIGKILL), as a crash would; Start brings it back on the same ports and
    // data. Stop (and the destructor) kill it too.
    void Kill();
    void Start();
    void Stop();

  private:
    void WriteConfig(const std::string& extraConfig);

    TempDir dir_;
    std::string probeUser_;
    ClickHousePorts ports_;
    int pid_ = -1;
    int databases_ = 0;
};

// What `make` makes (servers started at ports it finds free itself, as a cluster or an HTTPS port
// needs), made again when a server does not come up: another program may take a port between
// its being found free and the server's start. The last failure after `attempts` is thrown.
template <typename Make>
auto WithFreePorts(Make make, int attempts = 5) {
    for (int attempt = 1;; ++attempt) {
        try {
            return make();
        } catch (const std::runtime_error&) {
            if (attempt == attempts) throw;
        }
    }
}

// The one server of this test program, started on first use and stopped at its end; nullptr
// when clickhouse-server is not installed.
ClickHouseServer* SharedClickHouse();

}  // namespace kestrova::test
