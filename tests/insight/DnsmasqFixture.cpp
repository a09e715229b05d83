// dnsmasq started and stopped by the tests, probed with hand-made DNS queries so that the
// fixture does not depend on the resolver it helps to test.

#include "DnsmasqFixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrova::test {

namespace {

constexpr const char* ProbeDomain = "probe.kestrova-fixture.test";

// A UDP socket bound to a free loopback port; returns the socket and writes the port.
int BindLoopbackUdp(int& port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int FreePort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        int port = 0;
        const int udp = BindLoopbackUdp(port);
        if (udp < 0) continue;
        const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool ok =
            tcp >= 0 && bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (tcp >= 0) close(tcp);
        close(udp);
        if (ok) return port;
    }
    throw std::runtime_error("no free loopback port");
}

namespace {

// A DNS query for `name`, type A, id `id`.
std::string QueryPacket(const std::string& name, std::uint16_t id) {
    std::string packet;
    packet += static_cast<char>(id >> 8);
    packet += static_cast<char>(id & 0xff);
    packet += std::string("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        packet += static_cast<char>(dot - start);
        packet += name.substr(start, dot - start);
        start = dot + 1;
    }
    packet += std::string("\x00\x00\x01\x00\x01", 5);
    return packet;
}

// Milliseconds left until `deadline`, at least 0.
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Waits up to `ms` for the child `pid` to exit and reaps it; false when it is still running.
// Waits on a process file descriptor where the kernel has them, else looks every millisecond.
bool WaitExit(pid_t pid, int ms) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd exited{pidFd, POLLIN, 0};
        while (poll(&exited, 1, MsLeft(deadline)) < 0 && errno == EINTR) {
        }
        close(pidFd);
        return waitpid(pid, &status, WNOHANG) == pid;
    }
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (MsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/kestrova-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string TempDir::Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
}

std::string DnsmasqBinary() {
    for (const char* candidate :
         {"/usr/sbin/dnsmasq", "/usr/bin/dnsmasq", "/usr/local/sbin/dnsmasq"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

Dnsmasq::Dnsmasq(const std::vector<std::string>& lines) {
    int deadPort = 0;
    deadSocket_ = BindLoopbackUdp(deadPort);
    if (deadSocket_ < 0) throw std::runtime_error("cannot bind the dead port");
    std::vector<std::string> resolved = lines;
    for (std::string& line : resolved) {
        const std::size_t at = line.find("{dead}");
        if (at != std::string::npos) line.replace(at, 6, "127.0.0.1#" + std::to_string(deadPort));
    }
    for (int attempt = 0; attempt < 5; ++attempt)
        if (Start(resolved)) return;
    Stop();
    throw std::runtime_error("dnsmasq did not start; see " + dir_.path() + "/dnsmasq.err");
}

Dnsmasq::~Dnsmasq() {
    Stop();
    if (deadSocket_ >= 0) close(deadSocket_);
}

bool Dnsmasq::Start(const std::vector<std::string>& lines) {
    port_ = FreePort();
    std::ostringstream config;
    config << "port=" << port_ << "\n"
           << "listen-address=127.0.0.1\n"
           << "bind-interfaces\n"
           << "no-resolv\n"
           << "no-hosts\n"
           << "no-poll\n"
           << "log-queries\n"
           << "log-facility=" << dir_.path() << "/queries.log\n"
           << "dns-forward-max=5000\n"
           << "local=/in-addr.arpa/\n"
           << "local=/ip6.arpa/\n"
           << "local=/kestrova-fixture.test/\n"
           << "address=/" << ProbeDomain << "/127.0.0.1\n";
    for (const std::string& line : lines) config << line << "\n";
    const std::string configFile = dir_.Write("dnsmasq.conf", config.str());
    const std::string errFile = dir_.path() + "/dnsmasq.err";
    const std::string binary = DnsmasqBinary();
    const std::string confArg = "--conf-file=" + configFile;

    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        if (err >= 0) dup2(err, 2);
        // --no-daemon keeps dnsmasq in the foreground under the test's own user id.
        execl(binary.c_str(), binary.c_str(), "--no-daemon", confArg.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    // Ready when a probe is answered. Until dnsmasq listens, a probe is refused at once (the
    // port-unreachable reply reaches the connected socket), and the next follows a moment later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {  // e.g. the port was taken meanwhile
            pid_ = -1;
            return false;
        }
        switch (Probe(200)) {
            case ProbeResult::Answered:
                return true;
            case ProbeResult::Refused:
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                break;
            case ProbeResult::Silent:
                break;
        }
    }
    Stop();
    return false;
}

Dnsmasq::ProbeResult Dnsmasq::Probe(int timeoutMs) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return ProbeResult::Silent;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const std::uint16_t id = static_cast<std::uint16_t>(0x4b00 + probes_);
    const std::string name = "p" + std::to_string(probes_++) + "." + ProbeDomain;
    const std::string packet = QueryPacket(name, id);
    ProbeResult result = ProbeResult::Silent;
    // Connected, so that a closed port's refusal comes back as an error on the socket.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, packet.data(), packet.size(), 0) == static_cast<ssize_t>(packet.size())) {
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, timeoutMs) == 1) {
            unsigned char reply[512];
            const ssize_t n = recv(fd, reply, sizeof reply, 0);
            if (n >= 12 && reply[0] == (id >> 8) && reply[1] == (id & 0xff))
                result = ProbeResult::Answered;
            else if (n < 0 && errno == ECONNREFUSED)
                result = ProbeResult::Refused;
        }
    } else if (errno == ECONNREFUSED) {
        result = ProbeResult::Refused;
    }
    close(fd);
    return result;
}

std::vector<std::string> Dnsmasq::Queries() {
    const std::string logFile = dir_.path() + "/queries.log";
    // Told of every write to the log from here on; the log is read again after each.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, logFile.c_str(), IN_MODIFY) < 0) {
        if (watch >= 0) close(watch);
        throw std::runtime_error("cannot watch " + logFile);
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{watch};
    const std::string marker = "p" + std::to_string(probes_) + "." + ProbeDomain;
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt)
        answered = Probe(500) == ProbeResult::Answered;
    if (!answered) throw std::runtime_error("dnsmasq stopped answering");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (true) {
        std::ifstream in(logFile);
        std::vector<std::string> queries;
        bool sawMarker = false;
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t at = line.find("query[");
            if (at == std::string::npos) continue;
            if (line.find(ProbeDomain) != std::string::npos) {
                if (line.find(marker) != std::string::npos) sawMarker = true;
                continue;
            }
            // "query[PTR] 4.3.2.1.in-addr.arpa from 127.0.0.1" -> "PTR 4.3.2.1.in-addr.arpa"
            const std::size_t close = line.find(']', at);
            const std::size_t from = line.find(" from ", close);
            if (close == std::string::npos || from == std::string::npos) continue;
            queries.push_back(line.substr(at + 6, close - at - 6) + " " +
                              line.substr(close + 2, from - close - 2));
        }
        if (sawMarker) return queries;
        pollfd written{watch, POLLIN, 0};
        if (poll(&written, 1, MsLeft(deadline)) <= 0)
            throw std::runtime_error("dnsmasq's query log lags behind");
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
    }
}

void Dnsmasq::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!WaitExit(pid_, 3000)) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

SilentDnsServer::SilentDnsServer() {
    socket_ = BindLoopbackUdp(port_);
    if (socket_ < 0) throw std::runtime_error("cannot bind a UDP port on loopback");
}

SilentDnsServer::~SilentDnsServer() {
    close(socket_);
}

}  // namespace kestrova::test
