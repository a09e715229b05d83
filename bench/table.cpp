// kestrova-bench table N BATCH VIEW: grows a visible table (offscreen) by BATCH rows per model
// insert up to N rows and repaints it after each, as a result list grows while a view fills it.
// VIEW is "listtable" (the result lists' table) or "qtableview" (Qt's, its row header hidden and
// fixed, as the result lists used it). The rows exist only as a count, so only the view's own
// work is measured. Prints:
//   rows           rows at the end
//   seconds        the whole growth
//   max_insert_ms  the longest model insert (the view learning of a batch)
//   max_paint_ms   the longest repaint after an insert
//   max_paint_at   rows shown at that repaint
//   peak_rss_mib   peak resident size of the process
#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchUtil.h"
#include "ListTable.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rows that exist only as a count; eleven columns whose cells name their row.
class CountModel final : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 11; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return QString::number(index.row());
    }
    void Append(int rows) {
        beginInsertRows({}, rows_, rows_ + rows - 1);
        rows_ += rows;
        endInsertRows();
    }

private:
    int rows_ = 0;
};

}  // namespace

int BenchTable(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrova-bench table N BATCH listtable|qtableview\n");
        return 2;
    }
    const long long total = std::atoll(argv[1]);
    const int batch = std::atoi(argv[2]);
    const std::string kind = argv[3];
    if (total <= 0 || batch <= 0 || (kind != "listtable" && kind != "qtableview")) {
        std::fprintf(stderr, "N and BATCH must be positive; VIEW listtable or qtableview\n");
        return 2;
    }
    QApplication app(argc, argv);
    CountModel model;
    std::unique_ptr<QAbstractItemView> view;
    if (kind == "listtable") {
        auto table = std::make_unique<kestrova::ListTable>();
        table->setShowGrid(true);
        view = std::move(table);
    } else {
        auto table = std::make_unique<QTableView>();
        table->verticalHeader()->hide();
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 4);
        view = std::move(table);
    }
    view->setModel(&model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->resize(1000, 600);
    view->show();
    QApplication::processEvents();

    kestrova::bench::Stopwatch watch;
    double maxInsert = 0, maxPaint = 0;
    long long maxPaintAt = 0;
    for (long long rows = 0; rows < total;) {
        const int add = static_cast<int>(std::min<long long>(batch, total - rows));
        const Clock::time_point insert = Clock::now();
        model.Append(add);
        maxInsert = std::max(maxInsert, MsSince(insert));
        rows += add;
        const Clock::time_point paint = Clock::now();
        view->viewport()->repaint();
        QApplication::processEvents();
        const double ms = MsSince(paint);
        if (ms > maxPaint) {
            maxPaint = ms;
            maxPaintAt = rows;
        }
    }
    std::printf("rows=%lld seconds=%.3f max_insert_ms=%.1f max_paint_ms=%.1f max_paint_at=%lld "
                "peak_rss_mib=%.0f\n",
                total, watch.seconds(), maxInsert, maxPaint, maxPaintAt, kestrova::bench::PeakRssMiB());
    return 0;
}
