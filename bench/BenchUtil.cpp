#include "BenchUtil.h"

#include <fstream>
#include <sstream>

namespace kestrova::bench {

namespace {

double StatusMiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            std::istringstream fields(line.substr(field.size()));
            double kib = 0;
            fields >> kib;
            return kib / 1024.0;
        }
    }
    return 0;
}

}  // namespace

double PeakRssMiB() { return StatusMiB("VmHWM:"); }

double RssMiB() { return StatusMiB("VmRSS:"); }

}  // namespace kestrova::bench
