#pragma once
// Asynchronous DNS through c-ares for the verification: PTR lookups of addresses and A/AAAA
// lookups of names, told apart by outcome: an answer, "no such name" (NXDOMAIN or an empty
// answer) and "no answer" (time-out, SERVFAIL, REFUSED, no network). Only DNS is asked: no
// hosts file, no search domains. Queries are started, then Poll() collects what has finished;
// the caller keeps the number in flight small (a resolver's socket drops datagrams beyond a
// few hundred).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Address.h"

namespace kestrova::insight {

struct DnsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DnsOptions {
    // "HOST:PORT", "HOST" (port 53) or "[IPv6]:PORT"; HOST must be an address. Empty: the
    // system's resolvers (/etc/resolv.conf).
    std::string server;
    int timeoutMs = 1000;  // first try; c-ares doubles it on each retry
    int tries = 2;
};

// Checks a --dns-server value; throws DnsError saying what is wrong.
void CheckDnsServer(const std::string& server);

enum class DnsOutcome { Answer, NoSuchName, NoAnswer };

struct DnsResult {
    std::uint64_t tag = 0;  // the caller's tag of the query
    DnsOutcome outcome = DnsOutcome::NoAnswer;
    std::vector<std::string> names;  // PTR: the names in answer order, as received
    std::vector<Address> addresses;  // A/AAAA: the addresses
    std::string error;               // for NoAnswer/NoSuchName: c-ares' words
};

class DnsResolver {
  public:
    // Throws DnsError when the channel cannot be set up or the server is not valid.
    explicit DnsResolver(const DnsOptions& options);
    ~DnsResolver();
    DnsResolver(const DnsResolver&) = delete;
    DnsResolver& operator=(const DnsResolver&) = delete;

    // The PTR names of `address`.
    void QueryPtr(const Address& address, std::uint64_t tag);
    // The A (family 4) or AAAA (family 6) records of `host` (a normalised host name).
    void QueryAddresses(const std::string& host, int family, std::uint64_t tag);

    std::size_t Pending() const { return pending_; }
    // Waits at most `maxWaitMs` for sockets or time-outs, then returns the queries that ended.
    std::vector<DnsResult> Poll(int maxWaitMs);
    // Queries sent so far (for the tests and benchmarks).
    std::uint64_t QueriesSent() const { return sent_; }

  private:
    struct Channel;
    struct Query;
    static void OnAnswer(void* arg, int status, int timeouts, unsigned char* abuf, int alen);

    std::unique_ptr<Channel> channel_;
    std::vector<DnsResult> done_;
    std::size_t pending_ = 0;
    std::uint64_t sent_ = 0;
};

}  // namespace kestrova::insight
