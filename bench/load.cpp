// kestrova-bench load FILE: the load command's store operations on FILE, timed in-process.
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "BenchUtil.h"
#include "LogLines.h"
#include "RunTimeError.h"

int BenchLoad(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrova-bench load FILE\n");
        return 2;
    }
    using namespace kestrova;
    const bench::Stopwatch stopwatch;
    try {
        auto lines = std::make_unique<TLogLines>();  // 1. a new, empty line list
        const std::string logFileName = argv[1];     // 2. the file name
        lines->LoadFromFile(logFileName);            // 3. read the file
        DropHeader(*lines);                          // 4. drop the header
        const std::int64_t count = lines->Count();   // 5. count
        const double seconds = stopwatch.seconds();
        std::printf("lines=%lld seconds=%.3f peak_rss_mib=%.1f\n", static_cast<long long>(count),
                    seconds, bench::PeakRssMiB());
    } catch (const RunTimeError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Out of memory\n");  // the text the window's error box shows
        return 1;
    }
    return 0;
}
