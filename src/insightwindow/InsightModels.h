#pragma once
// The insight window's tables over a summary and the verdicts so far: the engines (one row per
// engine, in the drop-down's order), the pages of one engine and the addresses of one engine.
// Verdicts arriving change cells in place (dataChanged), so a view keeps its selection.

#include <QAbstractTableModel>
#include <memory>
#include <vector>

#include "Summary.h"
#include "VerdictBook.h"

namespace kestrova::insight {

// What the models read: shared, so that every model sees the same summary and verdicts.
struct InsightData {
    std::shared_ptr<const Summary> summary;  // null before the first summary
    VerdictBook verdicts;

    const EngineSummary* Engine(std::size_t engine) const;
};

class EngineTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        // SOther: 1xx and codes outside 100..599 or "-"; the window shows it only where some exist.
        Name, Hits, Ips, Verified, Fake, Unverifiable, S2xx, S3xx, S4xx, S5xx, SOther, MeanMs, P95Ms,
        ColumnCount
    };
    explicit EngineTableModel(const InsightData& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The catalogue row of a model row.
    std::size_t EngineAt(int row) const;
    void SummaryChanged();   // after data.summary was replaced
    void VerdictsChanged();  // after verdicts were added

  private:
    QVariant Cell(const EngineSummary& engine, int column, int role) const;
    const InsightData& data_;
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
