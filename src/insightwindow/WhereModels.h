#pragma once
// Where one engine's crawl goes, as two tables over its summary: every exact status code with
// its hits, share and most-asked pages (404: the pages it keeps asking for), and its
// directories (the first path segment, or the first two) with their hits and errors. Rows are
// read from the summary in place: no item of their own.

#include <QAbstractTableModel>

#include "InsightModels.h"

namespace kestrova::insight {

class StatusCodesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Code, Hits, ShareColumn, Pages, ColumnCount };
    explicit StatusCodesModel(const InsightData& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Shows catalogue row `engine`, or nothing for -1 (also after a new summary: call again).
    void ShowEngine(int engine);
    // The engine shown logs no sc-status: the view says so instead of showing no row.
    bool NotLogged() const;

  private:
    const std::vector<StatusCodeStat>* Codes() const;
    const InsightData& data_;
    int engine_ = -1;
};

class DirectoriesModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { Path, Hits, ShareColumn, Errors, ErrorShare, ColumnCount };
    explicit DirectoriesModel(const InsightData& data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void ShowEngine(int engine);
    // 1: the first path segment ("/news"); 2: the first two ("/news/2026").
    void SetLevel(int level);
    int level() const { return level_; }

  private:
    const std::vector<DirectoryStat>* Directories() const;
    const InsightData& data_;
    int engine_ = -1;
    int level_ = 1;
};

}  // namespace kestrova::insight
