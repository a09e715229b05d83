#pragma once
// The insight window's widgets and where they sit: the source row, the summary line, the chart
// above the engine table and its verification row, the pages and addresses tabs below, the
// export buttons. Made in three passes (see InsightWindow): the frame, then the tables, then the
// chart. Nothing here is connected: the window connects its handlers.

#include <QString>

class QComboBox;
class QLabel;
class QListView;
class QMenu;
class QAction;
class QCheckBox;
class QDateEdit;
class QStackedWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace kestrova::insight {

class CrawlChart;
class EngineTableModel;
class InsightTable;
class IpModel;
class PagesModel;
class PageChangesModel;
class StatusCodesModel;
class DirectoriesModel;
class UrlCrawlModel;

struct InsightParts {
    // Source and settings.
    QRadioButton* currentButton = nullptr;
    QRadioButton* filesButton = nullptr;
    QRadioButton* historyButton = nullptr;  // the crawl history (SQLite store)
    QPushButton* importButton = nullptr;    // 导入历史…, its menu: files or a folder
    QAction* importFiles = nullptr;
    QAction* importFolder = nullptr;
    QProgressBar* importProgress = nullptr;
    QPushButton* cancelImportButton = nullptr;
    QPushButton* addFilesButton = nullptr;
    QPushButton* addFolderButton = nullptr;
    QComboBox* offsetCombo = nullptr;
    QPushButton* settingsButton = nullptr;
    QLabel* sourceLabel = nullptr;
    // The files added (shown while they are the source): whole paths elided in the middle, the
    // path as tooltip; 移除所选 and 清空 edit the list.
    QWidget* filesRow = nullptr;
    QListView* fileList = nullptr;
    QPushButton* removeFilesButton = nullptr;
    QPushButton* clearFilesButton = nullptr;
    // The days: a preset (RangePreset's number), 从/到 (editable under 自定义), the comparison.
    QComboBox* rangeCombo = nullptr;
    QDateEdit* fromEdit = nullptr;
    QDateEdit* toEdit = nullptr;
    QCheckBox* compareBox = nullptr;
    // The sites of the logs (shown when they name any): 全部站点 (no data), or a site's name.
    QLabel* siteCaption = nullptr;
    QComboBox* siteCombo = nullptr;
    // The summary.
    QLabel* info = nullptr;
    QLabel* errors = nullptr;
    QProgressBar* summaryProgress = nullptr;
    QComboBox* categoryCombo = nullptr;  // 全部 (no data), or a Category's number
    QSplitter* splitter = nullptr;       // the chart above, the tables below
    QSplitter* lowerSplitter = nullptr;  // the engine table above the tabs
    QWidget* chartPane = nullptr;        // holds the chart once it is made
    QVBoxLayout* engineLayout = nullptr; // the engine table goes above the verification row
    QWidget* tabsPane = nullptr;         // holds the page and address tabs once they are made
    // The verification row.
    QPushButton* verifyButton = nullptr;
    QProgressBar* verifyProgress = nullptr;
    QPushButton* cancelVerifyButton = nullptr;
    QLabel* verifyLabel = nullptr;
    // The ranges update beside it.
    QPushButton* rangesButton = nullptr;
    QProgressBar* rangesProgress = nullptr;
    QPushButton* cancelRangesButton = nullptr;
    // The exports.
    QPushButton* csvButton = nullptr;
    QAction* csvEngines = nullptr;
    QAction* csvPages = nullptr;
    QAction* csvIps = nullptr;
    QAction* csvStatus = nullptr;
    QAction* csvDirectories = nullptr;
    QAction* csvUrls = nullptr;
    QPushButton* pngButton = nullptr;
    QPushButton* fakeListButton = nullptr;
    QPushButton* iisButton = nullptr;
    // Made in the later passes.
    InsightTable* engineTable = nullptr;
    QTabWidget* tabs = nullptr;
    InsightTable* pagesTable = nullptr;
    // 页面 while comparing: the pages of both periods, gained and lost, with a filter.
    QStackedWidget* pagesStack = nullptr;
    QComboBox* pageFilter = nullptr;
    QLabel* pageChangesLabel = nullptr;
    InsightTable* pageChangesTable = nullptr;
    // 状态码 and 目录: a note above each (what is missing, the query share), the level chooser.
    QLabel* statusNote = nullptr;
    InsightTable* statusTable = nullptr;
    QComboBox* directoryLevel = nullptr;  // 1 or 2
    QLabel* directoryNote = nullptr;
    InsightTable* directoryTable = nullptr;
    // URL 清单: the list chosen (a sitemap or a list file), the crawler and which of the three
    // lists, what was read, the progress, the table.
    QPushButton* urlChooseButton = nullptr;
    QAction* urlSitemap = nullptr;
    QAction* urlListFile = nullptr;
    QComboBox* urlEngineCombo = nullptr;  // 所有爬虫 (no data), or a catalogue row
    QComboBox* urlListCombo = nullptr;    // UrlCrawlModel::List
    QLabel* urlNote = nullptr;
    QProgressBar* urlProgress = nullptr;
    QPushButton* cancelUrlButton = nullptr;
    InsightTable* urlTable = nullptr;
    InsightTable* ipTable = nullptr;
    CrawlChart* chart = nullptr;
};

// The frame of `window`: every part but the tables and the chart, the time offset chooser at
// `tzMinutes`.
InsightParts BuildFrame(QWidget* window, int tzMinutes);
// The engine table in its place above the verification row, the pages and addresses tabs.
struct InsightTableModels {
    EngineTableModel* engines;
    PagesModel* pages;
    IpModel* ips;
    PageChangesModel* pageChanges;
    StatusCodesModel* status;
    DirectoriesModel* directories;
    UrlCrawlModel* urls;
};
void BuildTables(InsightParts& parts, const InsightTableModels& models);
// The chart in its pane.
void BuildChart(InsightParts& parts);

}  // namespace kestrova::insight
