// kestrova-verify-scale: the verification of a very large number of distinct crawler addresses
// against a DNS server the caller runs on loopback (bench/insight_scale.py starts a dnsmasq that
// answers NXDOMAIN for every reverse name, so every address is a fake Baiduspider). Measures
// the whole run (time, queries, most queries in flight, peak RSS), then cancels fresh runs at
// given moments and measures how long Verify takes to return after the cancel was asked for
// (the cache is written after the return, and that write is timed on its own).
// Never run by ctest.
//
//   kestrova-verify-scale --dns-server 127.0.0.1:PORT [--addresses N] [--window W]
//                         [--cache-dir DIR] [--cancel-at MS,MS,...] [--cancels-only]

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Verifier.h"

namespace {

using namespace kestrova::insight;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// N distinct public IPv4 addresses from 45.0.0.0 on, as a log would hold them.
std::vector<Candidate> Candidates(std::size_t n) {
    std::vector<Candidate> candidates;
    candidates.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t a = 0x2D000000u + static_cast<std::uint32_t>(i);
        candidates.push_back({0,
                              std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) +
                                  "." + std::to_string((a >> 8) & 255) + "." +
                                  std::to_string(a & 255),
                              1});
    }
    return candidates;
}

[[noreturn]] void Usage() {
    std::fprintf(
        stderr,
        "usage: kestrova-verify-scale --dns-server HOST:PORT [--addresses N] [--window W]\n"
        "                             [--cache-dir DIR] [--cancel-at MS,MS,...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string server, cacheDir;
    std::size_t count = 1000000;
    int window = 100000;
    std::vector<int> cancelAt;
    bool full = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cancels-only") {
            full = false;
            continue;
        }
        if (i + 1 >= argc) Usage();
        const std::string value = argv[++i];
        if (arg == "--dns-server")
            server = value;
        else if (arg == "--addresses")
            count = std::stoul(value);
        else if (arg == "--window")
            window = std::stoi(value);
        else if (arg == "--cache-dir")
            cacheDir = value;
        else if (arg == "--cancel-at") {
            std::size_t start = 0;
            while (start < value.size()) {
                std::size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                cancelAt.push_back(std::stoi(value.substr(start, comma - start)));
                start = comma + 1;
            }
        } else
            Usage();
    }
    if (server.empty()) Usage();

    VerifyOptions options;
    options.dns.server = server;
    options.window = window;
    options.useCache = !cacheDir.empty();
    options.cacheDirectory = cacheDir;

    const std::vector<Candidate> candidates = Candidates(count);
    std::printf("addresses %zu, window option %d, cache %s\n", count, window,
                cacheDir.empty() ? "off" : cacheDir.c_str());
    if (full) {
        Verifier verifier(options, [](const std::string& w) {
            std::fprintf(stderr, "warning: %s\n", w.c_str());
        });
        const auto start = Clock::now();
        const std::vector<VerifyResult> results = verifier.Verify(candidates);
        const double seconds = Seconds(Clock::now() - start);
        std::size_t verdicts[3] = {0, 0, 0};
        for (const VerifyResult& r : results) ++verdicts[static_cast<int>(r.verdict)];
        std::printf("full run: %.2f s, %.0f addresses/s, queries %llu, most in flight %zu\n",
                    seconds, static_cast<double>(results.size()) / seconds,
                    static_cast<unsigned long long>(verifier.stats().queries),
                    verifier.stats().peakInFlight);
        std::printf("verdicts: verified %zu, fake %zu, unverifiable %zu\n", verdicts[0],
                    verdicts[1], verdicts[2]);
        std::printf("peak RSS after the full run: %ld MiB\n", PeakRssMiB());
    }

    // Cancels: a second thread asks at a moment; the progress callback sees the request. The
    // cache stays on: a cancelled run still saves what it found.
    double worst = 0;
    for (const int ms : cancelAt) {
        std::atomic<bool> asked{false};
        std::atomic<Clock::rep> askedAt{0};
        Verifier verifier(options);
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            askedAt = Clock::now().time_since_epoch().count();
            asked = true;
        });
        std::size_t doneAtCancel = 0;
        bool cancelled = false;
        Clock::time_point seen{};
        // The longest stretch without a progress check, from the call on: where a late cancel
        // is seen late.
        const Clock::time_point called = Clock::now();
        Clock::time_point lastCheck = called;
        double longestStretch = 0, stretchEndedAfter = 0;
        std::size_t stretchEndedAt = 0;
        try {
            verifier.Verify(candidates, {}, [&](std::size_t done, std::size_t) {
                const auto now = Clock::now();
                if (Seconds(now - lastCheck) > longestStretch) {
                    longestStretch = Seconds(now - lastCheck);
                    stretchEndedAt = done;
                    stretchEndedAfter = Seconds(now - called);
                }
                lastCheck = now;
                doneAtCancel = done;
                if (!asked.load()) return true;
                if (seen == Clock::time_point{}) seen = Clock::now();
                return false;
            });
        } catch (const Cancelled&) {
            cancelled = true;
        }
        const auto returned = Clock::now();
        verifier.SaveCancelled();  // after the return, as a window's job thread does
        const double saving = Seconds(Clock::now() - returned);
        canceller.join();
        const Clock::time_point requested{Clock::duration(askedAt.load())};
        const double latency = Seconds(returned - requested);
        if (cancelled) worst = std::max(worst, latency);
        std::printf(
            "cancel at %d ms: %s, returned %.1f ms after the request (seen after %.1f ms), "
            "%zu verdicts done, cache written %.1f ms after the return\n",
            ms, cancelled ? "cancelled" : "finished first", latency * 1000,
            cancelled ? Seconds(seen - requested) * 1000 : 0.0, doneAtCancel, saving * 1000);
        std::printf(
            "  longest stretch without a progress check: %.1f ms, ended %.1f ms into the run at "
            "%zu verdicts done\n",
            longestStretch * 1000, stretchEndedAfter * 1000, stretchEndedAt);
    }
    if (!cancelAt.empty()) std::printf("slowest cancel: %.1f ms\n", worst * 1000);
    std::printf("peak RSS: %ld MiB\n", PeakRssMiB());
    return 0;
}
