#pragma once
// ListModel: a table model over a ListRowStore for the table (ListTable) of a TListView.
//
// The store changes at once; the model tells the view about it only at Publish(). A view that
// hears of every appended row lays itself out a million times; one that hears of them in a
// batch every service of the event loop lays out a few hundred times. So rowCount() is the
// published count, which lags Count() of the store until the next Publish().
//
// Cells are UTF-8 in the store and become QStrings only here, for the rows being painted.

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrova {

class ListRowStore;

class ListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(ListRowStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Column 0 takes an edited caption; it changes the text shown and nothing else.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The part of a cell that the view shows: all of it up to kMaxShownBytes, else the whole
    // UTF-8 characters before that.
    static constexpr std::size_t kMaxShownBytes = 64 * 1024;
    static std::string_view ShownPart(std::string_view cell);

    // Appends a column with an empty caption; returns its index.
    int AddColumn();
    QString ColumnCaption(int column) const;
    void SetColumnCaption(int column, const QString& caption);

    // Brings the view up to the store: the rows appended since the last call, or a reset
    // when the store was cleared since then.
    void Publish();
    // Publish() when the publish interval has passed since the last one. The yield calls this
    // before each service of the event loop.
    void PublishIfDue();
    // Asks for a Publish() from any event loop once the publish interval has passed, so that
    // rows added just before a command returns, or while a modal box runs its own loop, still
    // reach the view. Cheap to call for every row: at most one request is pending at a time.
    void RequestPublish();
    // A view repaints all it shows when it hears of new rows, which costs milliseconds. While
    // rows pour in it hears of them at most every `milliseconds` (100 by default); 0 publishes
    // at every service. Input is still serviced at the yield's own pace.
    static void SetPublishInterval(int milliseconds);
    // Repaints a row that the view already shows after its cells changed. Inline: it runs for
    // every cell appended, almost always to a row the view does not know yet.
    void RowChanged(std::int64_t row) {
        if (row < published_) RepaintRow(row);
    }

protected:
    bool event(QEvent* event) override;

private:
    void RepaintRow(std::int64_t row);

    ListRowStore& store_;
    std::vector<QString> captions_;
    int published_ = 0;
    std::uint64_t publishedGeneration_ = 0;
    bool publishPosted_ = false;
    QElapsedTimer sincePublish_;
    QTimer publishTimer_;
};

}  // namespace kestrova
