// The status-code and directory tables of one engine.

#include "WhereModels.h"

#include <QStringList>

#include "Format.h"

namespace kestrova::insight {
namespace {

// Values from the log (URLs, paths) are shown as text: a view never reads them as markup.
QVariant Text(const QString& text, int role) {
    if (role == Qt::DisplayRole || role == ExportRole || role == SortRole || role == Qt::ToolTipRole) return text;
    return {};
}

QVariant Alignment(bool left) {
    return left ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

// ---- status codes

StatusCodesModel::StatusCodesModel(const InsightData& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {}

const std::vector<StatusCodeStat>* StatusCodesModel::Codes() const {
    if (engine_ < 0) return nullptr;
    const EngineSummary* e = data_.Engine(std::size_t(engine_));
    return e && e->statusCodes ? &*e->statusCodes : nullptr;
}

bool StatusCodesModel::NotLogged() const {
    if (engine_ < 0) return false;
    const EngineSummary* e = data_.Engine(std::size_t(engine_));
    return e && !e->statusCodes;
}

void StatusCodesModel::ShowEngine(int engine) {
    beginResetModel();
    engine_ = engine;
    endResetModel();
}

int StatusCodesModel::rowCount(const QModelIndex& parent) const {
    const auto* codes = Codes();
    return parent.isValid() || !codes ? 0 : int(codes->size());
}

int StatusCodesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant StatusCodesModel::data(const QModelIndex& index, int role) const {
    const auto* codes = Codes();
    if (!index.isValid() || !codes || index.row() >= int(codes->size())) return {};
    if (role == Qt::TextAlignmentRole) return Alignment(index.column() == Code || index.column() == Pages);
    const StatusCodeStat& s = (*codes)[std::size_t(index.row())];
    switch (index.column()) {
        case Code: {
            const QString text = s.code == StatusCodeOther ? QStringLiteral("其他") : QString::number(s.code);
            if (role == Qt::ToolTipRole && s.code == StatusCodeOther)
                return QStringLiteral("“-”、不是数字或不在 100–599 之间的状态码");
            if (role == SortRole) return double(s.code == StatusCodeOther ? 1000 : s.code);
            if (role == Qt::ForegroundRole && s.code >= 400) return QColor(0xc6, 0x28, 0x28);
            return role == Qt::ToolTipRole ? QVariant() : Text(text, role);
        }
        case Hits: return CountCell(s.hits, role);
        case ShareColumn: return ShareCellOf(s.hits, data_.Engine(std::size_t(engine_))->hits, role);
        case Pages: {
            // The most-asked pages of the code, with their hits.
            QStringList shown;
            for (const UrlStat& url : s.topUrls) shown << Q(url.url) + QStringLiteral(" (") + Thousands(url.hits) + QLatin1Char(')');
            if (role == Qt::ToolTipRole) return shown.join(QLatin1Char('\n'));
            if (role == SortRole) return s.topUrls.empty() ? QString() : Q(s.topUrls.front().url);
            return Text(shown.join(QStringLiteral("、")), role);
        }
        default: return {};
    }
}

QVariant StatusCodesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return Alignment(section == Code || section == Pages);
    if (role != Qt::DisplayRole && role != ExportRole) return {};
    static const char* const captions[ColumnCount] = {"状态码", "次数", "占比", "抓取最多的页面（次数）"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

// ---- directories

DirectoriesModel::DirectoriesModel(const InsightData& data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {}

const std::vector<DirectoryStat>* DirectoriesModel::Directories() const {
    if (engine_ < 0) return nullptr;
    const EngineSummary* e = data_.Engine(std::size_t(engine_));
    if (!e) return nullptr;
    return level_ == 2 ? &e->directories2 : &e->directories;
}

void DirectoriesModel::ShowEngine(int engine) {
    beginResetModel();
    engine_ = engine;
    endResetModel();
}

void DirectoriesModel::SetLevel(int level) {
    if (level == level_) return;
    beginResetModel();
    level_ = level;
    endResetModel();
}

int DirectoriesModel::rowCount(const QModelIndex& parent) const {
    const auto* directories = Directories();
    return parent.isValid() || !directories ? 0 : int(directories->size());
}

int DirectoriesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant DirectoriesModel::data(const QModelIndex& index, int role) const {
    const auto* directories = Directories();
    if (!index.isValid() || !directories || index.row() >= int(directories->size())) return {};
    if (role == Qt::TextAlignmentRole) return Alignment(index.column() == Path);
    const DirectoryStat& d = (*directories)[std::size_t(index.row())];
    switch (index.column()) {
        case Path: return Text(Q(d.path), role);
        case Hits: return CountCell(d.hits, role);
        case ShareColumn: return ShareCellOf(d.hits, data_.Engine(std::size_t(engine_))->hits, role);
        case Errors: return CountCell(d.errors, role);
        case ErrorShare: return ShareCellOf(d.errors, d.hits, role);
        default: return {};
    }
}

QVariant DirectoriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole) return Alignment(section == Path);
    if (role != Qt::DisplayRole && role != ExportRole) return {};
    static const char* const captions[ColumnCount] = {"目录", "次数", "占比", "错误 (4xx+5xx)", "错误率"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(captions[section]) : QVariant();
}

}  // namespace kestrova::insight
