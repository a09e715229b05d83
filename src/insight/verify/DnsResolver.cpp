// The c-ares channel of the verification and the parsing of its answers.

#include "DnsResolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace kestrova::insight {

namespace {

enum class Kind { Ptr, A, Aaaa };

struct ParsedServer {
    Address address;
    int port = 53;
};

ParsedServer ParseServer(const std::string& server) {
    auto fail = [&](const std::string& why) {
        throw DnsError("DNS server '" + server + "': " + why);
    };
    std::string host = server;
    std::string portText;
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close == std::string::npos) fail("missing ']'");
        host = server.substr(1, close - 1);
        const std::string rest = server.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') fail("expected ':PORT' after ']'");
            portText = rest.substr(1);
            if (portText.empty()) fail("empty port");
        }
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        const std::size_t colon = server.find(':');
        host = server.substr(0, colon);
        portText = server.substr(colon + 1);
        if (portText.empty()) fail("empty port");
    }
    ParsedServer parsed;
    const std::optional<Address> address = ParseAddress(host);
    if (!address) fail("HOST must be an IPv4 or IPv6 address");
    parsed.address = *address;
    if (!portText.empty()) {
        if (portText.size() > 5) fail("port out of range");
        int port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') fail("port is not a number");
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) fail("port out of range");
        parsed.port = port;
    }
    return parsed;
}

void LibraryInit() {
    static std::once_flag once;
    static int status = ARES_SUCCESS;
    std::call_once(once, [] { status = ares_library_init(ARES_LIB_INIT_ALL); });
    if (status != ARES_SUCCESS)
        throw DnsError(std::string("c-ares cannot start: ") + ares_strerror(status));
}

}  // namespace

void CheckDnsServer(const std::string& server) {
    ParseServer(server);
}

struct DnsResolver::Channel {
    ares_channel channel = nullptr;
};

struct DnsResolver::Query {
    DnsResolver* resolver;
    std::uint64_t tag;
    Kind kind;
    Address address;  // PTR: the address asked for
};

DnsResolver::DnsResolver(const DnsOptions& options) : channel_(std::make_unique<Channel>()) {
    LibraryInit();
    std::string serverCsv;
    if (!options.server.empty()) {
        const ParsedServer server = ParseServer(options.server);
        serverCsv = server.address.isV4() ? server.address.ToString()
                                          : "[" + server.address.ToString() + "]";
        serverCsv += ":" + std::to_string(server.port);
    }
    ares_options init{};
    init.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
    init.timeout = std::max(1, options.timeoutMs);
    init.tries = std::max(1, options.tries);
    init.ndots = 1;
    init.domains = nullptr;
    init.ndomains = 0;
    char lookups[] = "b";  // DNS only: no hosts file
    init.lookups = lookups;
    const int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_NDOTS |
                     ARES_OPT_DOMAINS | ARES_OPT_LOOKUPS;
    const int status = ares_init_options(&channel_->channel, &init, mask);
    if (status != ARES_SUCCESS) {
        channel_->channel = nullptr;
        throw DnsError(std::string("DNS resolver cannot start: ") + ares_strerror(status));
    }
    if (!serverCsv.empty()) {
        const int set = ares_set_servers_ports_csv(channel_->channel, serverCsv.c_str());
        if (set != ARES_SUCCESS) {
            ares_destroy(channel_->channel);
            channel_->channel = nullptr;
            throw DnsError("DNS server '" + options.server + "': " + ares_strerror(set));
        }
    }
}

DnsResolver::~DnsResolver() {
    // Ends every pending query: each callback runs once more (ARES_EDESTRUCTION) and frees its
    // query while this object is still whole.
    if (channel_->channel != nullptr) ares_destroy(channel_->channel);
}

void DnsResolver::QueryPtr(const Address& address, std::uint64_t tag) {
    auto* query = new Query{this, tag, Kind::Ptr, address};
    ++pending_;
    ++sent_;
    ares_query(channel_->channel, address.ReverseName().c_str(), C_IN, T_PTR,
               &DnsResolver::OnAnswer, query);
}

void DnsResolver::QueryAddresses(const std::string& host, int family, std::uint64_t tag) {
    auto* query = new Query{this, tag, family == 4 ? Kind::A : Kind::Aaaa, {}};
    ++pending_;
    ++sent_;
    const std::string name = host + ".";
    ares_query(channel_->channel, name.c_str(), C_IN, family == 4 ? T_A : T_AAAA,
               &DnsResolver::OnAnswer, query);
}

void DnsResolver::OnAnswer(void* arg, int status, int, unsigned char* abuf, int alen) {
    std::unique_ptr<Query> query(static_cast<Query*>(arg));
    DnsResolver& self = *query->resolver;
    --self.pending_;
    DnsResult result;
    result.tag = query->tag;
    if (status == ARES_SUCCESS) {
        hostent* host = nullptr;
        int parsed = ARES_EBADRESP;
        if (query->kind == Kind::Ptr) {
            const Address& address = query->address;
            parsed = ares_parse_ptr_reply(abuf, alen, address.bytes.data(),
                                          static_cast<int>(address.size()),
                                          address.isV4() ? AF_INET : AF_INET6, &host);
            if (parsed == ARES_SUCCESS && host != nullptr) {
                // c-ares lists every PTR name among the aliases, in answer order.
                if (host->h_aliases != nullptr)
                    for (char** alias = host->h_aliases; *alias != nullptr; ++alias)
                        result.names.emplace_back(*alias);
                if (result.names.empty() && host->h_name != nullptr)
                    result.names.emplace_back(host->h_name);
            }
        } else {
            parsed = query->kind == Kind::A
                         ? ares_parse_a_reply(abuf, alen, &host, nullptr, nullptr)
                         : ares_parse_aaaa_reply(abuf, alen, &host, nullptr, nullptr);
            if (parsed == ARES_SUCCESS && host != nullptr && host->h_addr_list != nullptr) {
                const int family = query->kind == Kind::A ? 4 : 6;
                const std::size_t length = family == 4 ? 4 : 16;
                if (static_cast<std::size_t>(host->h_length) == length)
                    for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
                        Address address;
                        address.family = family;
                        std::copy_n(reinterpret_cast<const std::uint8_t*>(*entry), length,
                                    address.bytes.begin());
                        result.addresses.push_back(address);
                    }
            }
        }
        if (host != nullptr) ares_free_hostent(host);
        if (parsed == ARES_SUCCESS) {
            result.outcome = DnsOutcome::Answer;
            if (result.names.empty() && result.addresses.empty()) {
                result.outcome = DnsOutcome::NoSuchName;
                result.error = "empty answer";
            }
        } else if (parsed == ARES_ENODATA) {
            result.outcome = DnsOutcome::NoSuchName;
            result.error = "empty answer";
        } else {
            result.outcome = DnsOutcome::NoAnswer;
            result.error = std::string("unusable answer: ") + ares_strerror(parsed);
        }
    } else if (status == ARES_ENOTFOUND) {
        result.outcome = DnsOutcome::NoSuchName;
        result.error = "NXDOMAIN";
    } else if (status == ARES_ENODATA) {
        result.outcome = DnsOutcome::NoSuchName;
        result.error = "empty answer";
    } else if (status == ARES_ETIMEOUT) {
        result.outcome = DnsOutcome::NoAnswer;
        result.error = "timed out";
    } else if (status == ARES_ECONNREFUSED || status == ARES_ESERVFAIL || status == ARES_EREFUSED) {
        result.outcome = DnsOutcome::NoAnswer;
        result.error = "server failure or refused";
    } else {
        result.outcome = DnsOutcome::NoAnswer;
        result.error = ares_strerror(status);
    }
    self.done_.push_back(std::move(result));
}

std::vector<DnsResult> DnsResolver::Poll(int maxWaitMs) {
    if (done_.empty() && pending_ > 0) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel_->channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            const bool readable = ARES_GETSOCK_READABLE(bits, i);
            const bool writable = ARES_GETSOCK_WRITABLE(bits, i);
            if (!readable && !writable) continue;
            fds[count].fd = sockets[i];
            fds[count].events =
                static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
            fds[count].revents = 0;
            ++count;
        }
        timeval max{maxWaitMs / 1000, (maxWaitMs % 1000) * 1000};
        timeval wait{};
        const timeval* next = ares_timeout(channel_->channel, &max, &wait);
        const int waitMs = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
        const int ready = poll(fds, count, waitMs);
        if (ready > 0) {
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                const bool in = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
                const bool out = (fds[i].revents & POLLOUT) != 0;
                ares_process_fd(channel_->channel, in ? fds[i].fd : ARES_SOCKET_BAD,
                                out ? fds[i].fd : ARES_SOCKET_BAD);
            }
        } else {
            ares_process_fd(channel_->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
        }
    }
    std::vector<DnsResult> finished;
    finished.swap(done_);
    return finished;
}

}  // namespace kestrova::insight
