#include "ListModel.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <climits>

#include "ListRowStore.h"
#include "TextConvert.h"

namespace kestrova {
namespace {

// The event that RequestPublish() posts to the model.
const QEvent::Type kPublishEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

int publishIntervalMs = 100;

// Qt counts rows in int; a store beyond that shows its first INT_MAX rows.
int ClampRows(std::int64_t rows) {
    return static_cast<int>(std::min<std::int64_t>(rows, INT_MAX));
}

}  // namespace

ListModel::ListModel(ListRowStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store), publishedGeneration_(store.Generation()) {
    sincePublish_.start();
    publishTimer_.setSingleShot(true);
    connect(&publishTimer_, &QTimer::timeout, this, &ListModel::Publish);
}

void ListModel::SetPublishInterval(int milliseconds) { publishIntervalMs = std::max(0, milliseconds); }

void ListModel::PublishIfDue() {
    if (publishIntervalMs == 0 || sincePublish_.elapsed() >= publishIntervalMs) Publish();
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : published_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // Between a Clear() and the next Publish() the view may still ask for rows the store no
    // longer holds (a modal box painting the list); they show empty.
    std::string_view cell = store_.Cell(index.row(), index.column());
    if (role == Qt::DisplayRole) cell = ShownPart(cell);
    return Q(cell);
}

std::string_view ListModel::ShownPart(std::string_view cell) {
    // A column shows a few hundred characters at most; laying out a field of hundreds of
    // megabytes (a broken log can hold one) would stall the window at every repaint. The store
    // keeps the whole text; copying a row takes it from there.
    if (cell.size() <= kMaxShownBytes) return cell;
    std::size_t end = kMaxShownBytes;
    while (end > 0 && (static_cast<unsigned char>(cell[end]) & 0xC0) == 0x80) --end;  // whole characters
    return cell.substr(0, end);
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= columnCount()) return {};
    return captions_[section];
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == 0) flags |= Qt::ItemIsEditable;
    return flags;
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole) return false;
    if (index.row() >= store_.Count()) return false;
    store_.SetCaption(index.row(), Utf8(value.toString()));
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

int ListModel::AddColumn() {
    const int column = columnCount();
    beginInsertColumns(QModelIndex(), column, column);
    captions_.emplace_back();
    endInsertColumns();
    return column;
}

QString ListModel::ColumnCaption(int column) const {
    if (column < 0 || column >= columnCount()) return {};
    return captions_[column];
}

void ListModel::SetColumnCaption(int column, const QString& caption) {
    if (column < 0 || column >= columnCount() || captions_[column] == caption) return;
    captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void ListModel::Publish() {
    sincePublish_.restart();
    publishTimer_.stop();
    const int rows = ClampRows(store_.Count());
    if (store_.Generation() != publishedGeneration_ || rows < published_) {
        // Cleared since the last publish (and perhaps refilled): the rows the view knows are
        // gone, so it starts over with what the store holds now.
        beginResetModel();
        publishedGeneration_ = store_.Generation();
        published_ = rows;
        endResetModel();
        return;
    }
    if (rows == published_) return;
    beginInsertRows(QModelIndex(), published_, rows - 1);
    published_ = rows;
    endInsertRows();
}

void ListModel::RequestPublish() {
    if (publishIntervalMs > 0) {
        if (!publishTimer_.isActive())
            publishTimer_.start(static_cast<int>(std::max<qint64>(0, publishIntervalMs - sincePublish_.elapsed())));
        return;
    }
    if (publishPosted_) return;
    publishPosted_ = true;
    QCoreApplication::postEvent(this, new QEvent(kPublishEvent));
}

void ListModel::RepaintRow(std::int64_t row) {
    if (store_.Generation() != publishedGeneration_ || row < 0 || row >= published_) return;
    if (columnCount() == 0) return;
    const int r = static_cast<int>(row);
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

bool ListModel::event(QEvent* event) {
    if (event->type() == kPublishEvent) {
        publishPosted_ = false;
        Publish();
        return true;
    }
    return QAbstractTableModel::event(event);
}

}  // namespace kestrova
