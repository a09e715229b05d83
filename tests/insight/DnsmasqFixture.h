#pragma once
// A real DNS server for the verification tests: dnsmasq on 127.0.0.1 at a free port, serving
// only the records a test gives it (no upstream, no hosts file), logging every query so a test
// can see what reached it. A "dead" UDP port held open by the test never answers: forwarding a
// zone there makes a zone that never answers. Nothing leaves the machine.

#include <string>
#include <vector>

namespace kestrova::test {

// A fresh directory under TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes `text` to path()/name and returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const;

  private:
    std::string path_;
};

// A port of 127.0.0.1 free for both UDP and TCP at the moment of the call; throws
// std::runtime_error when none is found.
int FreePort();

// The path of dnsmasq, or empty when it is not installed (the tests then skip).
std::string DnsmasqBinary();

class Dnsmasq {
  public:
    // `lines` are dnsmasq configuration lines (ptr-record=..., host-record=..., local=/.../,
    // server=/zone/127.0.0.1#DEADPORT ...); "{dead}" in a line is replaced by the never-answering
    // server "127.0.0.1#PORT". in-addr.arpa and ip6.arpa are answered locally (NXDOMAIN for names
    // without a record). Throws std::runtime_error when dnsmasq does not come up.
    explicit Dnsmasq(const std::vector<std::string>& lines);
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;

    int port() const { return port_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

    // The names of the queries that reached the server since it started,
    // "PTR 4.3.2.1.in-addr.arpa", "A crawl.baidu.com" ..., in order; the fixture's own probes left
    // out. Synchronised by a probe query: everything asked before the call is in the list.
    std::vector<std::string> Queries();

    // Stops the server (the destructor does it too).
    void Stop();

  private:
    enum class ProbeResult { Answered, Refused, Silent };
    bool Start(const std::vector<std::string>& lines);
    // One query for a name of the probe domain: answered, refused (nothing listens on the
    // port) or no answer within `timeoutMs`.
    ProbeResult Probe(int timeoutMs);

    TempDir dir_;
    int port_ = 0;
    int deadSocket_ = -1;
    int pid_ = -1;
    int probes_ = 0;
};

// A DNS server that is down: a UDP port on 127.0.0.1 held open that never answers.
class SilentDnsServer {
  public:
    SilentDnsServer();  // throws std::runtime_error when no port can be bound
    ~SilentDnsServer();
    SilentDnsServer(const SilentDnsServer&) = delete;
    SilentDnsServer& operator=(const SilentDnsServer&) = delete;
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace kestrova::test
