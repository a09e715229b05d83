// Sorting, row selection and copying of the insight window's tables.

#include "InsightTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>
#include <QKeyEvent>
#include <QStyleOptionHeader>
#include <QThreadPool>
#include <algorithm>
#include <atomic>

#include "Format.h"
#include "InsightModels.h"

namespace kestrova::insight {
namespace {

// Sorts by SortRole within the groups a model gives by GroupRole: the groups stay in their
// order, each led by its subtotal, whichever column and direction is chosen.
class GroupedProxy : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(GroupRole), b = right.data(GroupRole);
        if (a.isValid() && b.isValid() && a.toInt() != b.toInt())
            // Sorting descending asks lessThan(right, left): answer so that the groups keep
            // their own order either way.
            return sortOrder() == Qt::AscendingOrder ? a.toInt() < b.toInt() : a.toInt() > b.toInt();
        return QSortFilterProxyModel::lessThan(left, right);
    }
};

// The column headers without the selection's state: Qt's header asks the selection model
// whether the neighbours of each column it paints are selected, which looks at every row of
// the column (a million rows selected: tens of milliseconds at every paint). These tables never
// highlight their columns; everything else is as Qt's header sets it.
class PlainHeader : public QHeaderView {
  public:
    using QHeaderView::QHeaderView;

  protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logical) const override {
        if (!option || !model()) return;
        option->section = logical;
        option->orientation = orientation();
        option->text = model()->headerData(logical, orientation(), Qt::DisplayRole).toString();
        const QVariant alignment = model()->headerData(logical, orientation(), Qt::TextAlignmentRole);
        option->textAlignment = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : defaultAlignment();
        option->iconAlignment = Qt::AlignVCenter;
        if (isSortIndicatorShown() && sortIndicatorSection() == logical)
            option->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                                               : QStyleOptionHeader::SortUp;
        int first = -1, last = -1;
        for (int visual = 0; visual < count(); ++visual) {
            if (isSectionHidden(logicalIndex(visual))) continue;
            if (first < 0) first = visual;
            last = visual;
        }
        const int visual = visualIndex(logical);
        option->position = first == last        ? QStyleOptionHeader::OnlyOneSection
                           : visual == first    ? QStyleOptionHeader::Beginning
                           : visual == last     ? QStyleOptionHeader::End
                                                : QStyleOptionHeader::Middle;
        option->selectedPosition = QStyleOptionHeader::NotAdjacent;
    }
};

}  // namespace

InsightTable::InsightTable(QAbstractItemModel* model, QWidget* parent) : QTableView(parent) {
    if (auto* ips = qobject_cast<IpModel*>(model)) {
        proxy_ = new QIdentityProxyModel(this);  // its sort() is the model's
        proxy_->setSourceModel(model);
        connect(ips, &IpModel::SortingChanged, this, [this](bool sorting) {
            modelSorting_ = sorting;
            UpdateBusy();
        });
    } else {
        auto* grouped = new GroupedProxy(this);
        grouped->setSourceModel(model);
        grouped->setSortRole(SortRole);
        grouped->setDynamicSortFilter(true);
        proxy_ = grouped;
    }
    auto* header = new PlainHeader(Qt::Horizontal, this);
    header->setSectionsClickable(true);
    setHorizontalHeader(header);
    setModel(proxy_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setHighlightSections(false);
    setSortingEnabled(true);
}

struct InsightTable::Background {
    std::atomic<bool> finished{false};
    std::function<void()> done;
};

std::vector<int> InsightTable::SelectedRows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QString InsightTable::SelectedText() const {
    const int columns = proxy_->columnCount();
    QStringList lines;
    QStringList header;
    for (int c = 0; c < columns; ++c) header << proxy_->headerData(c, Qt::Horizontal).toString();
    lines << header.join(QLatin1Char('\t'));
    for (int row : SelectedRows()) {
        QStringList cells;
        for (int c = 0; c < columns; ++c) cells << proxy_->index(row, c).data().toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void InsightTable::CopySelection() {
    if (!selectionModel()->hasSelection()) return;
    auto* ips = qobject_cast<IpModel*>(proxy_->sourceModel());
    std::vector<int> rows = ips ? SelectedRows() : std::vector<int>();
    if (!ips || rows.size() <= std::size_t(IpModel::BackgroundRows())) {
        QApplication::clipboard()->setText(SelectedText());
        return;
    }
    // The same text, made from what the table shows now (its rows map one to one).
    QStringList header;
    for (int c = 0; c < proxy_->columnCount(); ++c) header << proxy_->headerData(c, Qt::Horizontal).toString();
    auto text = std::make_shared<QString>();
    InBackground(
        [text, header, rows = std::move(rows), shown = ips->Shown()] {
            QString& out = *text;
            out = header.join(QLatin1Char('\t'));
            out += QLatin1Char('\n');
            for (int row : rows) {
                for (int c = 0; c < header.size(); ++c) {
                    if (c > 0) out += QLatin1Char('\t');
                    out += shown->Cell(row, c, Qt::DisplayRole).toString();
                }
                out += QLatin1Char('\n');
            }
        },
        [text] { QApplication::clipboard()->setText(*text); });
}

void InsightTable::InBackground(std::function<void()> work, std::function<void()> done) {
    auto job = std::make_shared<Background>();
    job->done = std::move(done);
    background_.push_back(job);
    // On the application's pool, which the application waits for as it ends: a copy or an
    // export still being made then never outlives what it reads.
    QThreadPool::globalInstance()->start([job, work = std::move(work)] {
        work();
        job->finished.store(true);
    });
    if (!backgroundPoll_) {
        backgroundPoll_ = new QTimer(this);
        backgroundPoll_->setInterval(10);
        connect(backgroundPoll_, &QTimer::timeout, this, &InsightTable::PollBackground);
    }
    backgroundPoll_->start();
    UpdateBusy();
}

void InsightTable::PollBackground() {
    std::vector<std::shared_ptr<Background>> finished;
    std::erase_if(background_, [&](const std::shared_ptr<Background>& job) {
        if (!job->finished.load()) return false;
        finished.push_back(job);
        return true;
    });
    if (background_.empty()) backgroundPoll_->stop();
    UpdateBusy();
    for (const auto& job : finished) job->done();
}

void InsightTable::UpdateBusy() { setProperty("busy", modelSorting_ || !background_.empty()); }

void InsightTable::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace kestrova::insight
