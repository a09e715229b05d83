#pragma once
// The insight window's tables over a summary and the verdicts so far: the engines (one row per
// catalogue row, grouped by category, each group led by its subtotal), the pages of one engine
// and the addresses of one engine.
// Verdicts arriving change cells in place (dataChanged), so a view keeps its selection.

#include <QAbstractTableModel>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "Catalogue.h"
#include "Summary.h"
#include "VerdictBook.h"

namespace kestrova::insight {

// What the models read: shared, so that every model sees the same summary and verdicts.
struct InsightData {
    std::shared_ptr<const Summary> summary;  // null before the first summary
    // The period before summary's, while comparing (null otherwise).
    std::shared_ptr<const Summary> previous;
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

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows every address of catalogue row `engine` (most hits first), or none for -1.
    void ShowEngine(int engine);
    int Engine() const { return engine_; }
    void VerdictsChanged();

  private:
    struct Row {
        std::string ip;
        std::int64_t hits;
    };
    const InsightData& data_;
    int engine_ = -1;
    std::vector<Row> rows_;
};

}  // namespace kestrova::insight
