// kestrova-bench search KEYWORD FILE | crawler ENGINE FILE | showall FILE | reload FILE OTHER
// Runs the real window offscreen: loads FILE through the load command (the file dialog seam
// answers FILE), then times one keyword or crawler search, or the show-all, from its click to
// its return. `reload` shows the first 100 lines of FILE, then times the load of OTHER: its
// peak RSS tells whether the two texts were ever held at once.
// Prints: matches=N seconds=S peak_rss_mib=M max_gap_ms=G
// where G is the longest stretch in which the window did not service its events.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "Application.h"
#include "BenchUtil.h"
#include "Commands.h"
#include "ProcessMessages.h"
#include "Seams.h"
#include "Unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

int Usage() {
    std::fprintf(stderr,
                 "usage: kestrova-bench search KEYWORD FILE | crawler ENGINE FILE | showall FILE | "
                 "reload FILE OTHER\n");
    return 2;
}

}  // namespace

int BenchViews(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[0];
    if (command == "showall" ? argc != 2 : argc != 3) return Usage();
    if (command != "search" && command != "crawler" && command != "showall" && command != "reload")
        return Usage();
    const QString argument = QString::fromUtf8(argv[1]);
    QString file = QString::fromUtf8(command == "showall" || command == "reload" ? argv[1] : argv[2]);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "kestrova-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    kestrova::TApplication::SetTitle(QStringLiteral("Kestrova"));

    bool failed = false;
    kestrova::PlatformSeams& seams = kestrova::Seams();
    seams.chooseFile = [&file](QWidget*, const QString&) -> std::optional<QString> { return file; };
    seams.showMessage = [&](const QString& text) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        failed = true;
    };
    seams.showError = seams.showMessage;

    TForm1 form;
    form.show();
    kestrova::ServiceEvents();
    kestrova::RunCommand([&] { form.IIS1->Click(); });
    if (failed) return 1;

    Clock::time_point lastService = Clock::now();
    Clock::time_point started = lastService;
    double maxGapMs = 0;
    double maxGapAtS = 0;  // when the longest gap ended, from the click
    auto noteService = [&] {
        const Clock::time_point now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastService).count();
        if (gap > maxGapMs) {
            maxGapMs = gap;
            maxGapAtS = std::chrono::duration<double>(now - started).count();
        }
        lastService = now;
    };
    const int listener = kestrova::AddPreServiceListener(noteService);

    TListView* list = form.ListView1;
    kestrova::bench::Stopwatch watch;
    started = lastService = Clock::now();
    if (command == "reload") {
        form.Edit_FID->setText(QStringLiteral("0"));
        form.Edit_EID->setText(QStringLiteral("100"));
        kestrova::RunCommand([&] { form.ButtonReadID->Click(); });
        file = QString::fromUtf8(argv[2]);
        started = lastService = Clock::now();
        watch = kestrova::bench::Stopwatch();
        kestrova::RunCommand([&] { form.IIS1->Click(); });
    } else if (command == "showall") {
        kestrova::RunCommand([&] { form.Button4->Click(); });
    } else if (command == "search") {
        form.Edit_SearchKey->setText(argument);
        kestrova::RunCommand([&] { form.Button3->Click(); });
    } else {
        form.ComboBoxSpiderName->setCurrentText(argument);
        list = form.ListView2;
        kestrova::RunCommand([&] { form.Button_ReadSpider->Click(); });
    }
    const double seconds = watch.seconds();
    noteService();
    kestrova::RemovePreServiceListener(listener);

    std::printf("matches=%lld seconds=%.3f peak_rss_mib=%.0f max_gap_ms=%.1f max_gap_at_s=%.2f\n",
                static_cast<long long>(list->Items().Count()), seconds, kestrova::bench::PeakRssMiB(), maxGapMs,
                maxGapAtS);
    if (failed) std::fprintf(stderr, "the command ended with the box above\n");
    return failed ? 1 : 0;
}
