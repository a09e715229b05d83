#pragma once
// The insight window's tables over a summary and the verdicts so far: the engines (one row per
// catalogue row, grouped by category, each group led by its subtotal), the pages of one engine
// and the addresses of one engine.
// Verdicts arriving change cells in place (dataChanged), so a view keeps its selection; the
// address table tells only the rows whose verdicts arrived, and sorts itself (a permutation of
// its rows, off the GUI thread when it is long).

#include <QAbstractTableModel>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "AddressOrder.h"
#include "Catalogue.h"
#include "Summary.h"
#include "VerdictBook.h"

namespace kestrova::insight {

// What the models read: shared, so that every model sees the same summary and verdicts.
struct InsightData {
    std::shared_ptr<const Summary> summary;  // null before the first summary
    // The period before summary's, while comparing (null otherwise).
    std::shared_ptr<const Summary> previous;
    // The summary's address orders, made with it off the GUI thread; null: the models make
    // what they need themselves.
    std::shared_ptr<const SummaryOrders> orders;
    VerdictBook verdicts;

    const EngineSummary* Engine(std::size_t engine) const;
    const EngineSummary* PreviousEngine(std::size_t engine) const;
};

class EngineTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        // Devices: the mobile and PC crawlers' hits, for the rows that split them.
        // SOther: 1xx and codes outside 100..599 or "-"; the window shows it only where some exist.
        // D*: against the period before (data.previous); the window shows them while comparing.
        Name, Hits, Ips, Devices, Verified, Fake, Unverifiable, S2xx, S3xx, S4xx, S5xx, SOther, MeanMs, P95Ms,
        DHits, DIps, D4xx, D5xx, DP95, ColumnCount
    };
    explicit EngineTableModel(const InsightData& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The rows: the categories in catalogue order, each led by its subtotal row (a category
    // of one catalogue row has none), then its crawlers, most hits first (ties in catalogue
    // order). A view's proxy keeps the groups and the subtotals on top when it sorts
    // (GroupRole). Only `category`'s rows when one is set.
    void SetCategory(std::optional<Category> category);
    std::optional<Category> category() const { return category_; }
    // The catalogue row of a model row; CatalogueSize for a subtotal row.
    std::size_t EngineAt(int row) const;
    bool IsSubtotal(int row) const { return EngineAt(row) == CatalogueSize && row >= 0 && row < rowCount(); }
    // The first crawler row in the model's order (CatalogueSize when there is none).
    std::size_t FirstEngine() const;
    void SummaryChanged();   // after data.summary was replaced
    void VerdictsChanged();  // after verdicts were added

  private:
    struct Row {
        Category category;
        std::size_t engine;  // CatalogueSize: the category's subtotal
    };
    void Arrange();
    QVariant Cell(const EngineSummary& engine, int column, int role) const;
    QVariant SubtotalCell(Category category, int column, int role) const;
    QVariant OtherBotsTip() const;  // the top unknown crawlers, on 其他爬虫's name
    // A D* cell of `now` against `before` (EngineDeltas.cpp); no P95 for a subtotal.
    QVariant DeltaCell(const EngineSummary& now, const EngineSummary* before, std::int64_t ipsNow,
                       std::int64_t ipsBefore, int column, int role, bool subtotal) const;
    const InsightData& data_;
    std::optional<Category> category_;
    std::vector<Row> rows_;
    // Per category: the summed hits, status classes and times (engine CatalogueSize), and the
    // distinct addresses of all its crawlers.
    std::array<EngineSummary, 4> totals_;
    std::array<std::size_t, 4> addresses_{};
    // The same of the period before, while comparing.
    std::array<EngineSummary, 4> previousTotals_;
    std::array<std::size_t, 4> previousAddresses_{};
};

class PagesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Url, Hits, Errors, ColumnCount };
    explicit PagesModel(const InsightData& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows the pages of catalogue row `engine`, or none for -1.
    void ShowEngine(int engine);

  private:
    const InsightData& data_;
    int engine_ = -1;
};

class IpModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Ip, Hits, VerdictColumn, Host, Reason, ColumnCount };
    explicit IpModel(const InsightData& data, QObject* parent = nullptr);
    ~IpModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows every address of catalogue row `engine` (most hits first, or in the order last
    // sorted by), or none for -1.
    void ShowEngine(int engine);
    int Engine() const { return engine_; }
    // The verdicts were cleared or replaced: every row again.
    void VerdictsChanged();
    // `fresh` were added to the verdicts: only their rows change (and move, when the table is
    // sorted by a verdict's column).
    void VerdictsAdded(const std::vector<VerifyResult>& fresh);

    // Sorts the rows by `column` (ties in the first order); -1: the first order. A table of
    // more than BackgroundRows() rows is sorted on a thread of its own: its rows keep their
    // places until the new order is there (Sorting() until then, and the "busy" property).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool Sorting() const { return sorting_ != nullptr; }
    static int BackgroundRows();
    static void SetBackgroundRows(int rows);  // for tests
    // The row order a sort by `column` gives, ties in the first order: positions in `entries`.
    // `verdicts` by position (null: none yet). Reads nothing else: safe on any thread.
    static std::vector<std::uint32_t> SortedRows(const std::vector<const IpEntry*>& entries,
                                                 const std::vector<const VerifyResult*>& verdicts,
                                                 int column, Qt::SortOrder order);

    // What the table shows now, rows in its order, readable on any thread for as long as it
    // is held (copying or exporting a million rows in the background).
    class Snapshot {
      public:
        int RowCount() const { return int(rows.size()); }
        QVariant Cell(int row, int column, int role) const;

      private:
        friend class IpModel;
        std::shared_ptr<const Summary> summary;
        std::shared_ptr<const SummaryOrders> orders;
        std::shared_ptr<const void> verdictStore;
        AddressOrder own;
        const AddressOrder* order = nullptr;
        std::vector<const VerifyResult*> verdicts;
        std::vector<std::uint32_t> rows;
    };
    std::shared_ptr<const Snapshot> Shown() const;
    // A cell of an address and its verdict (null: none yet) as the table shows it.
    static QVariant CellOf(const IpEntry& row, const VerifyResult* verdict, int column, int role);

  signals:
    void SortingChanged(bool sorting);

  private:
    struct SortJob;
    const std::vector<const IpEntry*>& Entries() const;
    void StartSort();
    void PollSort();
    // Puts `rows` in place, moving the persistent indexes (a selection) with their rows.
    void ApplyOrder(std::vector<std::uint32_t> rows);
    bool SortedByVerdict() const { return sortColumn_ >= VerdictColumn; }

    const InsightData& data_;
    int engine_ = -1;
    // Kept for the pointers below (and for a sort running on another thread).
    std::shared_ptr<const Summary> summary_;
    std::shared_ptr<const SummaryOrders> orders_;
    std::shared_ptr<const void> verdictStore_;
    const AddressOrder* order_ = nullptr;  // the engine's, in orders_ or own_
    AddressOrder own_;                     // made here without orders
    // By position in the engine's first order: its verdict (null: none yet).
    std::vector<const VerifyResult*> verdicts_;
    // The same for the engines not shown (by catalogue row, with orders only): kept up to
    // date as verdicts arrive where valid, so that showing an engine looks none up.
    std::vector<std::vector<const VerifyResult*>> kept_;
    std::vector<bool> keptValid_;
    std::vector<std::uint32_t> rows_;     // row -> position
    std::vector<std::uint32_t> rowOf_;    // position -> row
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::shared_ptr<SortJob> sorting_;
    bool sortAgain_ = false;  // verdicts came while sorting by them
    QTimer* sortPoll_ = nullptr;
};

}  // namespace kestrova::insight
