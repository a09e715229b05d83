// kestrova-insight-bench [--files] [--verify --dns-server HOST:PORT] FILE
// The crawler-insight window on FILE, offscreen, as a user works with it: FILE is loaded as the
// main window loads a log (not timed), then the window opens on it and summarises the text the
// main window holds; with --files the window reads FILE itself as an added file. Then, in turn:
// the addresses verified against HOST:PORT (with --verify), every column of each table sorted
// both ways, each crawler with addresses selected, each category shown, every row of each
// table copied (Ctrl+C), and the tables and deny lists exported (through the window's seams,
// to the temporary folder). A zero-interval timer notes every pass of the event loop; each
// phase prints the longest stretch in which the loop did not run (the GUI thread's longest
// pause) and its wall time:
//   phase=NAME seconds=S max_gap_ms=G rss_mib=R peak_rss_mib=P
// (R: the resident set at the phase's end, P: the peak so far)
// open (until the window and its chart are painted), summary (until the result is painted),
// verify, sort_engines, sort_pages, sort_ips, engines, categories, copy, export.
// Last, over all phases (max_gap_at_s: when the longest pause ended, from the opening):
//   records=N hits=H seconds=S opening_gap_ms=O max_gap_ms=G max_gap_at_s=T
//   result_gap_ms=R close_ms=C peak_rss_mib=M
// A step that its table does in the background (a table says so in its "busy" property) ends
// when the table is done. With KESTROVA_BENCH_GAPS set, every pause over 30 ms is written to
// stderr with the step it fell in and its end on the monotonic clock (to find it in a profile
// recorded with `perf record -k CLOCK_MONOTONIC`).

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BenchUtil.h"
#include "CrawlChart.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "InsightWindow.h"
#include "LogLines.h"
#include "WarmUp.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrova::insight::InsightTable;
using kestrova::insight::InsightWindow;

// Notes paints of the window and of its chart (made in a later pass than the window).
class PaintSpy : public QObject {
  public:
    PaintSpy(InsightWindow*& window, bool& painted, bool& chartPainted)
        : window_(window), painted_(painted), chartPainted_(chartPainted) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Paint || !window_) return false;
        if (receiver == window_) painted_ = true;
        if (window_->HasChart() && (receiver == window_->chart() || receiver->parent() == window_->chart()))
            chartPainted_ = true;
        return false;
    }

  private:
    InsightWindow*& window_;
    bool& painted_;
    bool& chartPainted_;
};

// One step of a phase: what it does, and when it is done (checked at every pass of the loop).
struct Step {
    std::string phase;
    std::function<void()> start;
    std::function<bool()> done;
};

bool Busy(const QObject* table) { return table && table->property("busy").toBool(); }

int Usage() {
    std::fprintf(stderr, "usage: kestrova-insight-bench [--files] [--verify --dns-server HOST:PORT] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool files = false, verify = false;
    std::string dnsServer, path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0) files = true;
        else if (std::strcmp(argv[i], "--verify") == 0) verify = true;
        else if (std::strcmp(argv[i], "--dns-server") == 0 && i + 1 < argc) dnsServer = argv[++i];
        else if (argv[i][0] == '-' || !path.empty()) return Usage();
        else path = argv[i];
    }
    if (path.empty() || (verify && dnsServer.empty())) return Usage();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "kestrova-insight-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);

    // As the program does when it starts; the window opens later, when the read-ahead is done.
    kestrova::insight::WarmUpInsightWindow();
    kestrova::TLogLines lines;
    if (!files) {
        try {
            lines.LoadFromFile(path);
            kestrova::DropHeader(lines);
        } catch (...) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
    }
    auto currentLog = [&lines] {
        kestrova::insight::LoadedLog log;
        if (!lines.Text() || lines.Count() == 0) return log;
        const char* begin = lines.Line(0).data();
        log.owner = lines.Text();
        log.text = std::string_view(begin, std::size_t(lines.Text()->data() + lines.Text()->size() - begin));
        log.header = lines.HeaderText();
        return log;
    };
    // The exports write to the temporary folder; messages are not shown.
    const QString exportDir = QDir::tempPath();
    kestrova::insight::WindowSeams().saveFile = [exportDir](QWidget*, const QString&, const QString& suggested,
                                                          const QString&) -> std::optional<QString> {
        return exportDir + QStringLiteral("/kestrova-insight-bench-") + suggested;
    };
    kestrova::insight::WindowSeams().showMessage = [](QWidget*, const QString&) {};

    QThreadPool::globalInstance()->waitForDone();
    const Clock::time_point opened = Clock::now();
    bool painted = false;       // the window's first paint
    bool chartPainted = false;  // the chart's first paint, the end of the opening
    bool summaryDone = false, verificationDone = false;
    InsightWindow* window = nullptr;
    PaintSpy spy(window, painted, chartPainted);
    app.installEventFilter(&spy);
    double seconds = 0;  // from the opening to the summary
    kestrova::bench::Stopwatch watch;

    // The crawler rows with addresses, most addresses first.
    auto enginesWithAddresses = [&] {
        std::vector<std::pair<std::size_t, std::size_t>> found;  // (addresses, engine)
        for (const auto& e : window->data().summary->engines)
            if (!e.ipHits.empty()) found.emplace_back(e.ipHits.size(), e.engine);
        std::sort(found.rbegin(), found.rend());
        std::vector<std::size_t> engines;
        for (const auto& f : found) engines.push_back(f.second);
        return engines;
    };
    auto tables = [&] {
        return std::vector<InsightTable*>{window->engineTable(), window->pagesTable(), window->ipTable()};
    };
    auto idle = [&] {
        for (InsightTable* table : tables())
            if (Busy(table)) return false;
        return true;
    };

    std::vector<Step> steps;
    steps.push_back({"open",
                     [&] {
                         window = new InsightWindow(currentLog);
                         window->setAttribute(Qt::WA_DeleteOnClose, false);
                         QObject::connect(window, &InsightWindow::SummaryDone, [&] {
                             seconds = watch.seconds();
                             summaryDone = true;
                             chartPainted = false;  // until the chart paints the result
                         });
                         QObject::connect(window, &InsightWindow::VerificationDone, [&] { verificationDone = true; });
                         if (files) window->UseFiles({QString::fromStdString(path)});
                         window->show();
                     },
                     [&] { return summaryDone || (painted && chartPainted); }});
    steps.push_back({"summary", [] {}, [&] { return summaryDone && chartPainted; }});
    // The phases after the summary are added when it is there (they depend on its engines).
    std::size_t current = 0;
    bool started = false;
    int settle = 0;  // passes of the loop since the step was done (its paints)
    std::vector<std::pair<std::string, std::pair<double, double>>> phases;  // (name, (seconds, gap))
    double overallGap = 0, overallGapAt = 0, openingGap = 0, resultGap = 0;
    Clock::time_point phaseStart = Clock::now();
    double phaseGap = 0;
    bool added = false;

    auto addPhases = [&] {
        added = true;
        const std::vector<std::size_t> engines = enginesWithAddresses();
        const std::size_t biggest = engines.empty() ? 0 : engines.front();
        auto showBiggest = [&, biggest] {
            window->SelectEngine(biggest);
            window->detailTabs()->setCurrentWidget(window->ipTable());
        };
        if (verify) {
            steps.push_back({"verify",
                             [&, showBiggest] {
                                 showBiggest();
                                 // The fakes on top as the verdicts arrive.
                                 window->ipTable()->sortByColumn(kestrova::insight::IpModel::VerdictColumn,
                                                                 Qt::AscendingOrder);
                                 kestrova::insight::InsightSettings settings = window->controller().settings();
                                 settings.dnsServer = QString::fromStdString(dnsServer);
                                 window->controller().SetSettings(settings);
                                 window->StartVerification();
                             },
                             [&] { return verificationDone && idle(); }});
        }
        const char* names[] = {"sort_engines", "sort_pages", "sort_ips"};
        for (int t = 0; t < 3; ++t) {
            steps.push_back({names[t], [&, t, showBiggest] {
                                 showBiggest();
                                 window->detailTabs()->setCurrentWidget(t == 1 ? window->pagesTable()
                                                                               : window->ipTable());
                             },
                             idle});
            const int columns = tables()[std::size_t(t)]->model()->columnCount();
            for (int c = 0; c < columns; ++c)
                for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder})
                    steps.push_back({names[t], [&, t, c, order] { tables()[std::size_t(t)]->sortByColumn(c, order); },
                                     idle});
        }
        for (std::size_t engine : engines)
            steps.push_back({"engines", [&, engine] { window->SelectEngine(engine); }, idle});
        for (int c = 0; c <= int(kestrova::insight::Category::Other); ++c)
            steps.push_back({"categories", [&, c] { window->SetCategory(kestrova::insight::Category(c)); }, idle});
        steps.push_back({"categories", [&] { window->SetCategory(std::nullopt); }, idle});
        for (int t = 0; t < 3; ++t)
            steps.push_back({"copy", [&, t, showBiggest] {
                                 if (t == 2) showBiggest();
                                 InsightTable* table = tables()[std::size_t(t)];
                                 table->setFocus();
                                 table->selectAll();
                                 QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
                                 QApplication::sendEvent(table, &press);
                             },
                             idle});
        using Table = InsightWindow::Table;
        for (Table table : {Table::Engines, Table::Pages, Table::Ips})
            steps.push_back({"export", [&, table] { window->ExportCsv(table); }, idle});
        if (verify) {
            steps.push_back({"export", [&] { window->ExportFakeList(); }, idle});
            steps.push_back({"export", [&] { window->ExportIisRestrictions(); }, idle});
        }
    };

    bool closing = false;
    double closeMs = 0;
    Clock::time_point last = Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    auto endPhase = [&](const std::string& phase) {
        const double s = std::chrono::duration<double>(Clock::now() - phaseStart).count();
        std::printf("phase=%s seconds=%.3f max_gap_ms=%.1f rss_mib=%.0f peak_rss_mib=%.0f\n", phase.c_str(), s,
                    phaseGap, kestrova::bench::RssMiB(), kestrova::bench::PeakRssMiB());
        std::fflush(stdout);
        if (phase == "open") openingGap = phaseGap;
        phaseGap = 0;
        phaseStart = Clock::now();
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        if (closing) return;
        phaseGap = std::max(phaseGap, gap);
        if (gap > 30 && std::getenv("KESTROVA_BENCH_GAPS"))
            std::fprintf(stderr, "gap %.1f ms ending at %.6f in step %zu (%s)%s\n", gap,
                         std::chrono::duration<double>(now.time_since_epoch()).count(), current,
                         current < steps.size() ? steps[current].phase.c_str() : "-", started ? "" : " before it starts");
        if (current < steps.size() && steps[current].phase == "summary" && summaryDone)
            resultGap = std::max(resultGap, gap);
        if (gap > overallGap) {
            overallGap = gap;
            overallGapAt = std::chrono::duration<double>(now - opened).count();
        }
        if (current >= steps.size()) {
            // Done: one more pass, then the window is closed.
            closing = true;
            QTimer::singleShot(0, [&] {
                ticker.stop();
                const Clock::time_point start = Clock::now();
                window->close();
                closeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                app.quit();
            });
            return;
        }
        Step& step = steps[current];
        if (!started) {
            started = true;
            settle = 0;
            step.start();  // its own time counts in the next gap
            return;
        }
        if (!step.done()) return;
        if (++settle < 3) return;
        const std::string phase = step.phase;  // addPhases moves the steps
        const bool lastOfPhase = current + 1 >= steps.size() || steps[current + 1].phase != phase;
        if (phase == "summary" && !added) addPhases();
        if (lastOfPhase) endPhase(phase);
        ++current;
        started = false;
    });

    last = Clock::now();
    ticker.start();
    app.exec();
    ticker.stop();
    app.removeEventFilter(&spy);
    const auto& summary = *window->data().summary;
    long long hits = 0;
    for (const auto& e : summary.engines) hits += e.hits;
    std::printf("records=%lld hits=%lld seconds=%.3f opening_gap_ms=%.1f max_gap_ms=%.1f "
                "max_gap_at_s=%.2f result_gap_ms=%.1f close_ms=%.1f peak_rss_mib=%.0f\n",
                static_cast<long long>(summary.lines), hits, seconds, openingGap, overallGap, overallGapAt,
                resultGap, closeMs, kestrova::bench::PeakRssMiB());
    delete window;
    return 0;
}
