// kestrova-bench SUBCOMMAND ARGS...
//   load FILE                 read FILE into the line list and drop the header
//   rows N                    append N rows one by one to a visible list (offscreen)
//   search KEYWORD FILE       keyword search in the real window (offscreen)
//   crawler ENGINE FILE       crawler search in the real window (offscreen)
//   showall FILE              the show-all in the real window (offscreen)
//   reload FILE OTHER         a page of FILE's rows, then the load of OTHER (offscreen)
//   table N BATCH VIEW        a bare table growing to N rows, BATCH per insert (offscreen)
// Each prints one line of key=value figures.
#include <cstdio>
#include <cstring>
#include <string>

int BenchLoad(int argc, char** argv);
#ifdef KESTROVA_BENCH_GUI
int BenchRows(int argc, char** argv);
int BenchViews(int argc, char** argv);
int BenchTable(int argc, char** argv);
#endif

int main(int argc, char** argv) {
    if (argc >= 2) {
        const std::string command = argv[1];
        if (command == "load") return BenchLoad(argc - 1, argv + 1);
#ifdef KESTROVA_BENCH_GUI
        if (command == "rows") return BenchRows(argc - 1, argv + 1);
        if (command == "search" || command == "crawler" || command == "showall" || command == "reload")
            return BenchViews(argc - 1, argv + 1);
        if (command == "table") return BenchTable(argc - 1, argv + 1);
#endif
    }
    std::fprintf(stderr, "usage: kestrova-bench load FILE | rows N | search KEYWORD FILE | crawler ENGINE FILE | "
                         "showall FILE | reload FILE OTHER | table N BATCH VIEW\n");
    return 2;
}
