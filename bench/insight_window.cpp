// kestrova-insight-bench [--files] FILE
// The crawler-insight window's summary of FILE, offscreen, as a user sees it: FILE is loaded as
// the main window loads a log (not timed), then the window opens on it and summarises the text
// the main window holds; with --files the window reads FILE itself as an added file. Times from
// the window's opening to the summary on screen, and measures the longest stretches in which
// the event loop did not run (a zero-interval timer notes every pass of the loop): while
// the window opens (its chart included), during the pass, and until the result is painted;
// then the time the window takes to close (it saves its size and splitters).
// Prints: records=N hits=H seconds=S opening_gap_ms=O max_gap_ms=G max_gap_at_s=T
//         result_gap_ms=R close_ms=C peak_rss_mib=M

#include <QApplication>
#include <QEvent>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchUtil.h"
#include "CrawlChart.h"
#include "InsightWindow.h"
#include "LogLines.h"
#include "WarmUp.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes paints of the window and of its chart (made in a later pass than the window).
class PaintSpy : public QObject {
  public:
    PaintSpy(kestrova::insight::InsightWindow*& window, bool& painted, bool& chartPainted)
        : window_(window), painted_(painted), chartPainted_(chartPainted) {}
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Paint || !window_) return false;
        if (receiver == window_) painted_ = true;
        if (window_->HasChart() && (receiver == window_->chart() || receiver->parent() == window_->chart()))
            chartPainted_ = true;
        return false;
    }

  private:
    kestrova::insight::InsightWindow*& window_;
    bool& painted_;
    bool& chartPainted_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool files = argc == 3 && std::strcmp(argv[1], "--files") == 0;
    if (argc != 2 && !files) {
        std::fprintf(stderr, "usage: kestrova-insight-bench [--files] FILE\n");
        return 2;
    }
    const std::string path = argv[argc - 1];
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

    QThreadPool::globalInstance()->waitForDone();
    // Gaps are noted in three stretches: the opening (the window built and painted, its chart
    // included), the pass (until the summary is shown), and the passes of the loop that paint
    // the result. Closing the window is timed on its own.
    enum Stretch { Opening, Pass, Result };
    double maxGapMs[3] = {0, 0, 0};
    double passGapAtS = 0;  // when the pass's longest gap ended, from the opening
    const Clock::time_point opened = Clock::now();
    Stretch stretch = Opening;
    bool painted = false;       // the window's first paint
    bool chartPainted = false;  // the chart's first paint, the end of the opening
    kestrova::insight::InsightWindow* window = nullptr;
    PaintSpy spy(window, painted, chartPainted);
    app.installEventFilter(&spy);
    bool closing = false;
    double closeMs = 0;
    Clock::time_point last = Clock::now();
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        if (gap > maxGapMs[stretch]) {
            maxGapMs[stretch] = gap;
            if (stretch == Pass) passGapAtS = std::chrono::duration<double>(now - opened).count();
        }
        if (stretch == Opening && painted && chartPainted) stretch = Pass;
        if (stretch == Result && chartPainted && !closing) {
            // The result is painted: one more pass, then the window is closed.
            closing = true;
            QTimer::singleShot(0, [&] {
                ticker.stop();
                const Clock::time_point start = Clock::now();
                window->close();
                closeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                app.quit();
            });
        }
        last = now;
    });

    kestrova::bench::Stopwatch watch;
    last = Clock::now();
    ticker.start();
    window = new kestrova::insight::InsightWindow(currentLog);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (files) window->UseFiles({QString::fromStdString(path)});
    window->show();
    double seconds = 0;
    QObject::connect(window, &kestrova::insight::InsightWindow::SummaryDone, [&] {
        seconds = watch.seconds();
        stretch = Result;
        chartPainted = false;  // until the chart paints the result
    });
    app.exec();
    ticker.stop();
    app.removeEventFilter(&spy);
    const auto& summary = *window->data().summary;
    long long hits = 0;
    for (const auto& e : summary.engines) hits += e.hits;
    std::printf("records=%lld hits=%lld seconds=%.3f opening_gap_ms=%.1f max_gap_ms=%.1f "
                "max_gap_at_s=%.2f result_gap_ms=%.1f close_ms=%.1f peak_rss_mib=%.0f\n",
                static_cast<long long>(summary.lines), hits, seconds, maxGapMs[Opening],
                maxGapMs[Pass], passGapAtS, maxGapMs[Result], closeMs, kestrova::bench::PeakRssMiB());
    delete window;
    return 0;
}
