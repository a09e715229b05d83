// The insight window's widgets, laid out: the frame at once, the tables and the chart in the
// passes that follow the first paint (or at once when a part is asked for before its pass).

#include "InsightLayout.h"

#include <QItemSelectionModel>
#include <QTimer>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QStackedWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "CrawlChart.h"
#include "Format.h"
#include "InsightModels.h"
#include "InsightPeriod.h"
#include "PageChangesModel.h"
#include "UrlCrawlModel.h"
#include "WhereModels.h"
#include "InsightSettings.h"
#include "InsightTable.h"
#include "InsightWindow.h"

namespace kestrova::insight {
namespace {

QPushButton* Button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

QLabel* SelectableLabel() {
    auto* label = new QLabel;
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QHBoxLayout* SourceRow(InsightParts& p, QWidget* window, int tzMinutes) {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("来源")));
    p.currentButton = new QRadioButton(QStringLiteral("当前日志"));
    p.filesButton = new QRadioButton(QStringLiteral("其他文件"));
    p.historyButton = new QRadioButton(QStringLiteral("历史记录"));
    p.historyButton->setToolTip(QStringLiteral("读取“导入历史…”保存的抓取记录（SQLite 文件，位置见“设置…”）"));
    auto* group = new QButtonGroup(window);
    group->addButton(p.currentButton);
    group->addButton(p.filesButton);
    group->addButton(p.historyButton);
    p.currentButton->setChecked(true);
    top->addWidget(p.currentButton);
    top->addWidget(p.filesButton);
    p.addFilesButton = Button(QStringLiteral("添加文件…"), window);
    p.addFolderButton = Button(QStringLiteral("添加文件夹…"), window);
    top->addWidget(p.addFilesButton);
    top->addWidget(p.addFolderButton);
    top->addWidget(p.historyButton);
    p.importButton = Button(QStringLiteral("导入历史…"), window);
    p.importButton->setToolTip(QStringLiteral("把日志（文件、文件夹、压缩包）中的蜘蛛抓取存入历史记录；导入过的日志不会重复计入"));
    auto* importMenu = new QMenu(p.importButton);
    p.importFiles = importMenu->addAction(QStringLiteral("导入文件或压缩包…"));
    p.importFolder = importMenu->addAction(QStringLiteral("导入文件夹…"));
    p.importButton->setMenu(importMenu);
    top->addWidget(p.importButton);
    p.importProgress = new QProgressBar;
    p.importProgress->setRange(0, 1000);
    p.importProgress->setMaximumWidth(260);
    p.importProgress->hide();
    top->addWidget(p.importProgress);
    p.cancelImportButton = Button(QStringLiteral("取消导入"), window);
    p.cancelImportButton->hide();
    top->addWidget(p.cancelImportButton);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("时区")));
    p.offsetCombo = new QComboBox;
    FillOffsetCombo(p.offsetCombo, tzMinutes);
    top->addWidget(p.offsetCombo);
    p.settingsButton = Button(QStringLiteral("设置…"), window);
    top->addWidget(p.settingsButton);
    return top;
}

// Paths with their native separators, each its own tooltip (the view may elide it).
class FileListModel : public QStringListModel {
  public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::ToolTipRole) role = Qt::DisplayRole;
        return QStringListModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QStringListModel::flags(index) & ~Qt::ItemIsEditable;
    }
};

QWidget* FilesRow(InsightParts& p, QWidget* window) {
    p.filesRow = new QWidget;
    p.fileList = new QListView;
    p.fileList->setModel(new FileListModel(p.fileList));
    p.fileList->setTextElideMode(Qt::ElideMiddle);
    p.fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    p.fileList->setUniformItemSizes(true);
    p.fileList->setMaximumHeight(p.fileList->fontMetrics().height() * 5);
    p.removeFilesButton = Button(QStringLiteral("移除所选"), window);
    p.clearFilesButton = Button(QStringLiteral("清空"), window);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(p.removeFilesButton);
    buttons->addWidget(p.clearFilesButton);
    buttons->addStretch(1);
    auto* row = new QHBoxLayout(p.filesRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(p.fileList, 1);
    row->addLayout(buttons);
    p.filesRow->hide();
    return p.filesRow;
}

// 日期 [全部 ▾] 从 [..] 到 [..] ☐ 对比上一周期
QHBoxLayout* RangeRow(InsightParts& p) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("日期")));
    p.rangeCombo = new QComboBox;
    p.rangeCombo->addItem(QStringLiteral("全部"), int(RangePreset::All));
    p.rangeCombo->addItem(QStringLiteral("昨天"), int(RangePreset::Yesterday));
    p.rangeCombo->addItem(QStringLiteral("最近 7 天"), int(RangePreset::Last7));
    p.rangeCombo->addItem(QStringLiteral("最近 30 天"), int(RangePreset::Last30));
    p.rangeCombo->addItem(QStringLiteral("自定义"), int(RangePreset::Custom));
    p.rangeCombo->setToolTip(QStringLiteral("只统计这些日期（按所选时区）的抓取，各来源都适用"));
    row->addWidget(p.rangeCombo);
    const auto dateEdit = [] {
        auto* edit = new QDateEdit;
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
        edit->setEnabled(false);
        edit->setToolTip(QStringLiteral("在“日期”中选“自定义”后可改"));
        return edit;
    };
    row->addWidget(new QLabel(QStringLiteral("从")));
    p.fromEdit = dateEdit();
    row->addWidget(p.fromEdit);
    row->addWidget(new QLabel(QStringLiteral("到")));
    p.toEdit = dateEdit();
    row->addWidget(p.toEdit);
    p.compareBox = new QCheckBox(QStringLiteral("对比上一周期"));
    p.compareBox->setEnabled(false);
    row->addWidget(p.compareBox);
    row->addSpacing(16);
    p.siteCaption = new QLabel(QStringLiteral("站点"));
    p.siteCombo = new QComboBox;
    p.siteCombo->addItem(QStringLiteral("全部站点"));
    p.siteCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    p.siteCombo->setToolTip(QStringLiteral("只看一个站点（s-sitename、cs-host 或 W3SVC 文件夹）"));
    p.siteCaption->hide();
    p.siteCombo->hide();
    row->addWidget(p.siteCaption);
    row->addWidget(p.siteCombo);
    row->addStretch(1);
    return row;
}

QHBoxLayout* VerifyRow(InsightParts& p, QWidget* window) {
    p.verifyButton = Button(QStringLiteral("验证真伪"), window);
    p.verifyButton->setToolTip(
        QStringLiteral("用反向和正向 DNS 解析（以及运营商公布的 IP 段）核对每个蜘蛛 IP (F5)"));
    p.verifyButton->setShortcut(QKeySequence(Qt::Key_F5));
    p.verifyProgress = new QProgressBar;
    p.verifyProgress->setFormat(QStringLiteral("%v / %m IP"));
    p.verifyProgress->setMaximumWidth(320);
    p.verifyProgress->hide();
    p.cancelVerifyButton = Button(QStringLiteral("取消"), window);
    p.cancelVerifyButton->hide();
    p.verifyLabel = new QLabel;
    p.verifyLabel->setTextFormat(Qt::PlainText);  // notes name files and quote the library
    p.verifyLabel->setWordWrap(true);
    p.rangesButton = Button(QStringLiteral("更新地址段"), window);
    p.rangesButton->setToolTip(
        QStringLiteral("从各运营商公布的地址下载蜘蛛 IP 段（只在点击时下载；设置… 中可看各文件的日期）"));
    p.rangesProgress = new QProgressBar;
    p.rangesProgress->setMaximumWidth(240);
    p.rangesProgress->hide();
    p.cancelRangesButton = Button(QStringLiteral("取消下载"), window);
    p.cancelRangesButton->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(p.verifyButton);
    row->addWidget(p.verifyProgress);
    row->addWidget(p.cancelVerifyButton);
    row->addWidget(p.verifyLabel, 1);
    row->addWidget(p.rangesButton);
    row->addWidget(p.rangesProgress);
    row->addWidget(p.cancelRangesButton);
    return row;
}

QHBoxLayout* ExportRow(InsightParts& p, QWidget* window) {
    p.csvButton = Button(QStringLiteral("导出表格 CSV…"), window);
    auto* menu = new QMenu(p.csvButton);
    p.csvEngines = menu->addAction(QStringLiteral("引擎表"));
    p.csvPages = menu->addAction(QStringLiteral("页面表（所选引擎）"));
    p.csvIps = menu->addAction(QStringLiteral("IP 表（所选引擎）"));
    p.csvStatus = menu->addAction(QStringLiteral("状态码表（所选引擎）"));
    p.csvDirectories = menu->addAction(QStringLiteral("目录表（所选引擎）"));
    p.csvUrls = menu->addAction(QStringLiteral("URL 清单（三个列表）"));
    p.csvButton->setMenu(menu);
    p.pngButton = Button(QStringLiteral("导出图表 PNG…"), window);
    p.fakeListButton = Button(QStringLiteral("导出冒充 IP 列表…"), window);
    p.iisButton = Button(QStringLiteral("导出 IIS IP 限制…"), window);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(p.csvButton);
    bottom->addWidget(p.pngButton);
    bottom->addWidget(p.fakeListButton);
    bottom->addWidget(p.iisButton);
    bottom->addStretch(1);
    return bottom;
}

}  // namespace

InsightParts BuildFrame(QWidget* window, int tzMinutes) {
    InsightParts p;
    QHBoxLayout* top = SourceRow(p, window, tzMinutes);

    p.sourceLabel = SelectableLabel();
    p.sourceLabel->setWordWrap(true);
    p.info = SelectableLabel();
    QFont bold = p.info->font();
    bold.setBold(true);
    p.info->setFont(bold);
    // The range, the period before and the notes make a long line: it wraps rather than
    // widening the window past its default size.
    p.info->setWordWrap(true);
    p.errors = new QLabel;
    p.errors->setStyleSheet(QStringLiteral("color: #c62828"));
    p.errors->setWordWrap(true);
    p.errors->setTextInteractionFlags(Qt::TextSelectableByMouse);
    p.errors->hide();
    p.summaryProgress = new QProgressBar;
    p.summaryProgress->setRange(0, 1000);
    p.summaryProgress->setMaximumWidth(320);
    p.summaryProgress->hide();
    p.categoryCombo = new QComboBox;
    p.categoryCombo->addItem(QStringLiteral("全部"));
    for (const Category category : {Category::Search, Category::Ai, Category::Seo, Category::Other})
        p.categoryCombo->addItem(CategoryText(category), int(category));
    p.categoryCombo->setToolTip(QStringLiteral("只看一类爬虫：引擎表和图表"));
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(p.info, 1);
    infoRow->addWidget(p.summaryProgress);
    infoRow->addWidget(new QLabel(QStringLiteral("类别")));
    infoRow->addWidget(p.categoryCombo);

    p.chartPane = new QWidget;
    p.chartPane->setMinimumHeight(CrawlChart::MinimumHeight);
    auto* chartLayout = new QVBoxLayout(p.chartPane);
    chartLayout->setContentsMargins(0, 0, 0, 0);

    QHBoxLayout* verifyRow = VerifyRow(p, window);
    auto* enginePane = new QWidget;
    p.engineLayout = new QVBoxLayout(enginePane);
    p.engineLayout->setContentsMargins(0, 0, 0, 0);
    p.engineLayout->addStretch(1);  // the engine table's place until it is made
    p.engineLayout->addLayout(verifyRow);
    p.tabsPane = new QWidget;
    auto* tabsLayout = new QVBoxLayout(p.tabsPane);
    tabsLayout->setContentsMargins(0, 0, 0, 0);

    p.lowerSplitter = new QSplitter(Qt::Vertical);
    p.lowerSplitter->addWidget(enginePane);
    p.lowerSplitter->addWidget(p.tabsPane);
    p.lowerSplitter->setChildrenCollapsible(false);
    p.splitter = new QSplitter(Qt::Vertical);
    p.splitter->addWidget(p.chartPane);
    p.splitter->addWidget(p.lowerSplitter);
    p.splitter->setChildrenCollapsible(false);
    p.splitter->setStretchFactor(0, 2);
    p.splitter->setStretchFactor(1, 3);
    p.splitter->setSizes({330, 470});
    p.lowerSplitter->setSizes({210, 260});

    QHBoxLayout* bottom = ExportRow(p, window);
    auto* layout = new QVBoxLayout(window);
    layout->addLayout(top);
    layout->addWidget(FilesRow(p, window));
    layout->addLayout(RangeRow(p));
    layout->addWidget(p.sourceLabel);
    layout->addLayout(infoRow);
    layout->addWidget(p.errors);
    layout->addWidget(p.splitter, 1);
    layout->addLayout(bottom);
    return p;
}

namespace {

// 页面 while comparing: a filter (全部 / 新增 / 消失) with the counts, over the pages of both periods.
QWidget* PageChangesPane(InsightParts& p, PageChangesModel* pageChanges) {
    auto* pane = new QWidget;
    p.pageFilter = new QComboBox;
    p.pageFilter->addItem(QStringLiteral("全部页面"), int(PageChangesModel::Filter::All));
    p.pageFilter->addItem(QStringLiteral("只看新增"), int(PageChangesModel::Filter::Gained));
    p.pageFilter->addItem(QStringLiteral("只看消失"), int(PageChangesModel::Filter::Lost));
    p.pageChangesLabel = new QLabel;
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(p.pageFilter);
    filterRow->addWidget(p.pageChangesLabel, 1);
    p.pageChangesTable = new InsightTable(pageChanges);
    p.pageChangesTable->sortByColumn(-1, Qt::AscendingOrder);
    p.pageChangesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->addLayout(filterRow);
    layout->addWidget(p.pageChangesTable, 1);
    return pane;
}

// A table under a line of its own (a note, a chooser).
QWidget* NotedPane(QLayout* top, InsightTable* table) {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->addLayout(top);
    layout->addWidget(table, 1);
    return pane;
}

QWidget* StatusPane(InsightParts& p, StatusCodesModel* status) {
    p.statusNote = new QLabel;
    p.statusNote->setTextFormat(Qt::PlainText);
    p.statusTable = new InsightTable(status);
    p.statusTable->sortByColumn(-1, Qt::AscendingOrder);
    p.statusTable->horizontalHeader()->setStretchLastSection(true);
    p.statusTable->setColumnWidth(StatusCodesModel::Code, 70);
    p.statusTable->setColumnWidth(StatusCodesModel::Hits, 90);
    p.statusTable->setColumnWidth(StatusCodesModel::ShareColumn, 70);
    auto* top = new QHBoxLayout;
    top->addWidget(p.statusNote, 1);
    return NotedPane(top, p.statusTable);
}

QWidget* DirectoriesPane(InsightParts& p, DirectoriesModel* directories) {
    p.directoryLevel = new QComboBox;
    p.directoryLevel->addItem(QStringLiteral("一级目录（/news）"), 1);
    p.directoryLevel->addItem(QStringLiteral("二级目录（/news/2026）"), 2);
    p.directoryNote = new QLabel;
    p.directoryNote->setTextFormat(Qt::PlainText);
    p.directoryTable = new InsightTable(directories);
    p.directoryTable->sortByColumn(-1, Qt::AscendingOrder);
    p.directoryTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* top = new QHBoxLayout;
    top->addWidget(p.directoryLevel);
    top->addWidget(p.directoryNote, 1);
    return NotedPane(top, p.directoryTable);
}

QWidget* UrlsPane(InsightParts& p, UrlCrawlModel* urls) {
    p.urlChooseButton = new QPushButton(QStringLiteral("选择清单…"));
    p.urlChooseButton->setAutoDefault(false);
    p.urlChooseButton->setToolTip(QStringLiteral("网站地图（sitemap.xml、索引、.xml.gz）或每行一个 URL 的文本文件；只读本机文件"));
    auto* menu = new QMenu(p.urlChooseButton);
    p.urlSitemap = menu->addAction(QStringLiteral("网站地图（sitemap）…"));
    p.urlListFile = menu->addAction(QStringLiteral("URL 列表文件（每行一个）…"));
    p.urlChooseButton->setMenu(menu);
    p.urlEngineCombo = new QComboBox;
    p.urlEngineCombo->addItem(QStringLiteral("所有爬虫"));
    for (std::size_t row = 0; row < CatalogueSize; ++row) p.urlEngineCombo->addItem(EngineName(row), qulonglong(row));
    p.urlListCombo = new QComboBox;
    p.urlListCombo->addItem(QStringLiteral("从未抓取的清单 URL"), int(UrlCrawlModel::List::NeverFetched));
    p.urlListCombo->addItem(QStringLiteral("抓取了但不在清单中"), int(UrlCrawlModel::List::NotListed));
    p.urlListCombo->addItem(QStringLiteral("清单中每个 URL 的抓取"), int(UrlCrawlModel::List::Listed));
    p.urlNote = new QLabel(QStringLiteral("选择网站地图或 URL 列表后，与所选日期内的抓取比对"));
    p.urlNote->setTextFormat(Qt::PlainText);
    p.urlProgress = new QProgressBar;
    p.urlProgress->setRange(0, 1000);
    p.urlProgress->setMaximumWidth(200);
    p.urlProgress->hide();
    p.cancelUrlButton = new QPushButton(QStringLiteral("取消"));
    p.cancelUrlButton->setAutoDefault(false);
    p.cancelUrlButton->hide();
    p.urlTable = new InsightTable(urls);
    p.urlTable->sortByColumn(-1, Qt::AscendingOrder);
    p.urlTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* top = new QHBoxLayout;
    top->addWidget(p.urlChooseButton);
    top->addWidget(p.urlEngineCombo);
    top->addWidget(p.urlListCombo);
    top->addWidget(p.urlNote, 1);
    top->addWidget(p.urlProgress);
    top->addWidget(p.cancelUrlButton);
    return NotedPane(top, p.urlTable);
}

}  // namespace

void BuildTables(InsightParts& p, const InsightTableModels& models) {
    EngineTableModel* engines = models.engines;
    PagesModel* pages = models.pages;
    IpModel* ips = models.ips;
    PageChangesModel* pageChanges = models.pageChanges;
    p.engineTable = new InsightTable(engines);
    p.engineTable->setSelectionMode(QAbstractItemView::SingleSelection);
    p.engineTable->sortByColumn(-1, Qt::AscendingOrder);
    p.engineTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    p.engineTable->horizontalHeader()->setStretchLastSection(false);
    // In place of the stretch that kept its room.
    delete p.engineLayout->takeAt(0);
    p.engineLayout->insertWidget(0, p.engineTable, 1);

    p.pagesTable = new InsightTable(pages);
    p.pagesTable->sortByColumn(-1, Qt::AscendingOrder);
    p.pagesTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    p.ipTable = new InsightTable(ips);
    p.ipTable->sortByColumn(IpModel::VerdictColumn, Qt::AscendingOrder);
    p.ipTable->horizontalHeader()->setStretchLastSection(true);
    p.ipTable->setColumnWidth(IpModel::Ip, 150);
    p.ipTable->setColumnWidth(IpModel::Hits, 80);
    p.ipTable->setColumnWidth(IpModel::VerdictColumn, 70);
    p.ipTable->setColumnWidth(IpModel::Host, 300);
    p.tabs = new QTabWidget;
    p.pagesStack = new QStackedWidget;
    p.pagesStack->addWidget(p.pagesTable);
    p.pagesStack->addWidget(PageChangesPane(p, pageChanges));
    p.tabs->addTab(p.pagesStack, QStringLiteral("页面"));
    p.tabs->addTab(p.ipTable, QStringLiteral("IP"));
    p.tabs->addTab(StatusPane(p, models.status), QStringLiteral("状态码"));
    p.tabs->addTab(DirectoriesPane(p, models.directories), QStringLiteral("目录"));
    p.tabs->addTab(UrlsPane(p, models.urls), QStringLiteral("URL 清单"));
    p.tabsPane->layout()->addWidget(p.tabs);
}

void BuildChart(InsightParts& p) {
    p.chart = new CrawlChart;
    p.chartPane->layout()->addWidget(p.chart);
}

// ---- the window built in passes


void InsightWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (stepsScheduled_) return;
    // The frame is being painted: the tables follow two passes later (the pass that delivers
    // this paint may run what is posted now as well), the chart once they are painted (the pass
    // that shows them, then the one that paints them).
    stepsScheduled_ = true;
    Later(2, [this] {
        EnsureTables();
        Later(2, [this] { EnsureChart(); });
    });
}

void InsightWindow::Later(int passes, std::function<void()> step) {
    if (passes <= 0) {
        step();
        return;
    }
    // With the window as context: a window deleted meanwhile runs nothing.
    QTimer::singleShot(0, this, [this, passes, step = std::move(step)]() mutable {
        Later(passes - 1, std::move(step));
    });
}

void InsightWindow::EnsureTables() {
    if (ui_.engineTable) return;
    InsightController* c = controller_;
    BuildTables(ui_, {c->engineModel(), c->pagesModel(), c->ipModel(), c->pageChangesModel(), c->statusModel(),
                      c->directoriesModel(), c->urlModel()});
    ShowComparisonParts();
    ConnectWhere();
    connect(ui_.engineTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &InsightWindow::EngineSelected);
}

void InsightWindow::EnsureChart() {
    if (ui_.chart) return;
    BuildChart(ui_);
    ShowPendingChart();
}

InsightTable* InsightWindow::engineTable() {
    EnsureTables();
    return ui_.engineTable;
}

InsightTable* InsightWindow::pagesTable() {
    EnsureTables();
    return ui_.pagesTable;
}

InsightTable* InsightWindow::ipTable() {
    EnsureTables();
    return ui_.ipTable;
}

void InsightWindow::SelectEngine(std::size_t engine) {
    EnsureTables();
    QAbstractProxyModel* proxy = ui_.engineTable->proxy();
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex source = proxy->mapToSource(proxy->index(row, 0));
        if (controller_->engineModel()->EngineAt(source.row()) == engine) {
            ui_.engineTable->selectRow(row);
            return;
        }
    }
}

QString InsightWindow::InfoText() const { return ui_.info->text(); }
QString InsightWindow::ErrorsText() const { return ui_.errors->isHidden() ? QString() : ui_.errors->text(); }
QString InsightWindow::SourceText() const { return ui_.sourceLabel->text(); }
QString InsightWindow::VerifyText() const { return ui_.verifyLabel->text(); }
bool InsightWindow::VerifyTextIsError() const { return !ui_.verifyLabel->styleSheet().isEmpty(); }


InsightTable* InsightWindow::statusTable() {
    EnsureTables();
    return ui_.statusTable;
}

InsightTable* InsightWindow::urlTable() {
    EnsureTables();
    return ui_.urlTable;
}

InsightTable* InsightWindow::directoryTable() {
    EnsureTables();
    return ui_.directoryTable;
}

InsightTable* InsightWindow::pageChangesTable() {
    EnsureTables();
    return ui_.pageChangesTable;
}

QTabWidget* InsightWindow::detailTabs() {
    EnsureTables();
    return ui_.tabs;
}

CrawlChart* InsightWindow::chart() {
    EnsureChart();
    ShowPendingChart();
    return ui_.chart;
}

void InsightWindow::ShowChart(const CrawlBuckets& buckets, const QString& emptyText,
                              const std::optional<CrawlBuckets>& previous) {
    pendingChart_ = ChartContent{buckets, emptyText, previous};
    // The labels and tables are laid out and painted first (the next pass), then the chart.
    if (ui_.chart) Later(2, [this] { ShowPendingChart(); });
}

void InsightWindow::ShowPendingChart() {
    if (!ui_.chart || !pendingChart_) return;
    const ChartContent content = std::move(*pendingChart_);
    pendingChart_.reset();
    ui_.chart->Show(content.buckets, content.emptyText, content.previous);
}

}  // namespace kestrova::insight
