// kestrova-bench rows N [FILE]: appends N rows one by one to a visible result list, the way the
// views do (Items().Add(), FillRecordRow, a yield after each row), offscreen.
//
// The lines come from FILE in turn (directive lines skipped; the rows view FILE's text), or from
// a small built-in generator of IIS lines with 15 fields of about 250 bytes (the rows copy
// them). Prints:
//   rows        rows appended
//   seconds     time of the append loop (the final service after it not included)
//   row_text_mib  bytes of the cell texts the rows hold
//   store_mib   bytes the row store holds for them (per-row places, arena, side table; not FILE)
//   peak_rss_mib  peak resident size of the process
//   max_gap_ms  longest time between two services of the event loop during the loop
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "BenchUtil.h"
#include "ListRowStore.h"
#include "ListView.h"
#include "ProcessMessages.h"
#include "RecordRow.h"
#include "RunTimeError.h"

namespace {

using Clock = std::chrono::steady_clock;

// The whole of FILE as one shared text, as a load keeps it.
kestrova::SharedText ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    kestrova::TextBuffer text;
    text.append(bytes);
    return std::make_shared<const kestrova::TextBuffer>(std::move(text));
}

// The lines of `text` (directive lines skipped) as views into it.
std::vector<std::string_view> CutLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(line);
    }
    return lines;
}

// Deterministic IIS lines in the field order date time s-ip cs-method cs-uri-stem
// cs-uri-query s-port cs-username c-ip cs(User-Agent) cs(Referer) sc-status sc-substatus
// sc-win32-status time-taken.
std::vector<std::string> GenerateLines(int count) {
    static const char* const kStems[] = {"/", "/index.html", "/products/list.aspx",
                                         "/images/banner-2014.jpg", "/css/site.min.css",
                                         "/news/2014/08/26/detail.aspx", "/robots.txt"};
    static const char* const kAgents[] = {
        "Mozilla/5.0+(Windows+NT+6.1;+WOW64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/"
        "36.0.1985.143+Safari/537.36",
        "Mozilla/5.0+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)",
        "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)",
        "Mozilla/5.0+(compatible;+MSIE+10.0;+Windows+NT+6.1;+Trident/6.0)",
        "Sogou+web+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)",
        "Mozilla/5.0+(Windows+NT+6.1;+WOW64;+rv:31.0)+Gecko/20100101+Firefox/31.0",
        "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+7_1_2+like+Mac+OS+X)+AppleWebKit/537.51.2+"
        "(KHTML,+like+Gecko)+Version/7.0+Mobile/11D257+Safari/9537.53"};
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60);
        const std::string stem = kStems[next(std::size(kStems))];
        const std::string query = next(3) == 0 ? "id=" + std::to_string(next(100000)) : "-";
        const std::string client = "61.135." + std::to_string(next(256)) + "." +
                                   std::to_string(next(256));
        const std::string referer =
            next(4) == 0 ? "-"
                         : "http://www.example.com" + std::string(kStems[next(std::size(kStems))]) +
                               "?utm_source=search&utm_medium=cpc&from=" +
                               std::to_string(next(100000));
        static const char* const kStatus[] = {"200", "200", "200", "304", "404"};
        lines.push_back("2014-08-26 " + std::string(time) + " 10.0.0.5 GET " + stem + " " +
                        query + " 80 - " + client + " " + kAgents[next(std::size(kAgents))] +
                        " " + referer + " " + kStatus[next(std::size(kStatus))] + " 0 0 " +
                        std::to_string(next(900) + 15));
    }
    return lines;
}

}  // namespace

int BenchRows(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kestrova-bench rows N [FILE]\n");
        return 2;
    }
    using namespace kestrova;
    const long long rows = std::atoll(argv[1]);
    // Rows of FILE's lines view FILE's text, as the views' rows view the loaded log; rows of the
    // generated lines are copied.
    const SharedText fileText = argc == 3 ? ReadText(argv[2]) : SharedText();
    const std::vector<std::string> generated =
        argc == 3 ? std::vector<std::string>() : GenerateLines(4096);
    const std::vector<std::string_view> lines =
        argc == 3 ? CutLines(fileText->view())
                  : std::vector<std::string_view>(generated.begin(), generated.end());
    if (rows < 0 || lines.empty()) {
        std::fprintf(stderr, "kestrova-bench rows: no rows to append\n");
        return 2;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    // A list as the window sets it up: report view, grid lines, the eleven columns.
    TListView list;
    list.resize(975, 604);
    static const int kWidths[] = {100, 90, 100, 50, 150, 150, 60, 30, 100, 350, 100};
    for (int width : kWidths) list.Columns().Add().SetWidth(width);
    list.SetViewStyle(vsReport);
    list.SetGridLines(true);
    list.show();
    ServiceEvents();

    Clock::time_point lastService;
    double maxGapMs = 0;
    const int listener = AddPreServiceListener([&] {
        const Clock::time_point now = Clock::now();
        maxGapMs =
            std::max(maxGapMs, std::chrono::duration<double, std::milli>(now - lastService).count());
        lastService = now;
    });

    long long failed = 0;
    const bench::Stopwatch stopwatch;
    lastService = Clock::now();
    for (long long i = 0; i < rows; ++i) {
        TListItem row = list.Items().Add(fileText);
        try {
            FillRecordRow(row, lines[static_cast<std::size_t>(i) % lines.size()]);
        } catch (const RunTimeError&) {
            ++failed;  // a short line: the row stays as far as it got
        }
        ProcessMessages();
    }
    const double seconds = stopwatch.seconds();
    ServiceEvents();
    RemovePreServiceListener(listener);

    const ListRowStore& store = list.store();
    std::uint64_t textBytes = 0;
    for (std::int64_t r = 0; r < store.Count(); ++r)
        for (int cell = 0; cell < store.CellCount(r); ++cell) textBytes += store.Cell(r, cell).size();
    const double mib = 1024.0 * 1024.0;
    std::printf("rows=%lld seconds=%.3f row_text_mib=%.1f store_mib=%.1f peak_rss_mib=%.1f "
                "max_gap_ms=%.1f\n",
                static_cast<long long>(store.Count()), seconds, textBytes / mib,
                store.MemoryBytes() / mib, bench::PeakRssMiB(), maxGapMs);
    if (failed > 0) std::fprintf(stderr, "%lld short lines left partly filled rows\n", failed);
    return 0;
}
