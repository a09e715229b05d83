#pragma once
// Small helpers shared by the benchmark subcommands.

#include <chrono>
#include <string>

namespace kestrova::bench {

// Peak resident set size of this process in MiB (VmHWM).
double PeakRssMiB();
// Resident set size of this process now, in MiB (VmRSS).
double RssMiB();

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kestrova::bench
