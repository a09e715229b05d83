// The insight window's layout, its source (the loaded log or added files), the time offset and
// the settings dialog, and what it remembers of itself (size, splitters).

#include "InsightWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "CrawlChart.h"
#include "Format.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "SummaryJob.h"
#include "VerifyJob.h"

namespace kestrova::insight {
namespace {

QPushButton* Button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

InsightWindow::InsightWindow(LoadedLogFn currentLog, QWidget* parent)
    : QWidget(parent, Qt::Window), currentLog_(std::move(currentLog)) {
    setWindowTitle(QStringLiteral("蜘蛛分析 - Kestrova"));
    setAttribute(Qt::WA_DeleteOnClose);
    settings_ = InsightSettings::Load();
    engineModel_ = new EngineTableModel(data_, this);
    pagesModel_ = new PagesModel(data_, this);
    ipModel_ = new IpModel(data_, this);
    poll_ = new QTimer(this);
    poll_->setInterval(30);
    connect(poll_, &QTimer::timeout, this, &InsightWindow::Poll);
    CreateLayout();

    resize(1100, 800);
    const QByteArray geometry = LoadWindowState(QStringLiteral("geometry"));
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QByteArray split = LoadWindowState(QStringLiteral("splitter"));
    if (!split.isEmpty()) splitter_->restoreState(split);
    const QByteArray lower = LoadWindowState(QStringLiteral("lowerSplitter"));
    if (!lower.isEmpty()) lowerSplitter_->restoreState(lower);

    StartSummary();
}

InsightWindow::~InsightWindow() {
    StopWork();
    // The views and models read data_: they go before it does.
    delete splitter_;
    delete engineModel_;
    delete pagesModel_;
    delete ipModel_;
}

void InsightWindow::CreateLayout() {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("来源")));
    currentButton_ = new QRadioButton(QStringLiteral("当前日志"));
    filesButton_ = new QRadioButton(QStringLiteral("其他文件"));
    auto* group = new QButtonGroup(this);
    group->addButton(currentButton_);
    group->addButton(filesButton_);
    currentButton_->setChecked(true);
    connect(currentButton_, &QRadioButton::clicked, this, [this] { UseCurrentLog(); });
    connect(filesButton_, &QRadioButton::clicked, this, [this] {
        if (files_.isEmpty()) AddFiles();
        else UseFiles(files_);
        if (files_.isEmpty()) currentButton_->setChecked(!useFiles_);
    });
    top->addWidget(currentButton_);
    top->addWidget(filesButton_);
    addFilesButton_ = Button(QStringLiteral("添加文件…"), this);
    addFolderButton_ = Button(QStringLiteral("添加文件夹…"), this);
    connect(addFilesButton_, &QPushButton::clicked, this, [this] { AddFiles(); });
    connect(addFolderButton_, &QPushButton::clicked, this, [this] { AddFolder(); });
    top->addWidget(addFilesButton_);
    top->addWidget(addFolderButton_);
    top->addStretch(1);
    top->addWidget(new QLabel(QStringLiteral("时区")));
    offsetCombo_ = new QComboBox;
    FillOffsetCombo(offsetCombo_, settings_.tzMinutes);
    connect(offsetCombo_, &QComboBox::activated, this,
            [this](int) { SetOffset(offsetCombo_->currentData().toInt()); });
    top->addWidget(offsetCombo_);
    settingsButton_ = Button(QStringLiteral("设置…"), this);
    connect(settingsButton_, &QPushButton::clicked, this, [this] { OpenSettings(); });
    top->addWidget(settingsButton_);

    sourceLabel_ = new QLabel;
    sourceLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sourceLabel_->setWordWrap(true);
    info_ = new QLabel;
    info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = info_->font();
    bold.setBold(true);
    info_->setFont(bold);
    errors_ = new QLabel;
    errors_->setStyleSheet(QStringLiteral("color: #c62828"));
    errors_->setWordWrap(true);
    errors_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errors_->hide();
    summaryProgress_ = new QProgressBar;
    summaryProgress_->setRange(0, 1000);
    summaryProgress_->setMaximumWidth(320);
    summaryProgress_->hide();
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(info_, 1);
    infoRow->addWidget(summaryProgress_);

    chartPane_ = new QWidget;
    chartPane_->setMinimumHeight(CrawlChart::MinimumHeight);
    auto* chartLayout = new QVBoxLayout(chartPane_);
    chartLayout->setContentsMargins(0, 0, 0, 0);

    verifyButton_ = Button(QStringLiteral("验证真伪"), this);
    verifyButton_->setToolTip(
        QStringLiteral("用反向和正向 DNS 解析（以及谷歌/必应公布的 IP 段）核对每个蜘蛛 IP (F5)"));
    verifyButton_->setShortcut(QKeySequence(Qt::Key_F5));
    connect(verifyButton_, &QPushButton::clicked, this, [this] { StartVerification(); });
    verifyProgress_ = new QProgressBar;
    verifyProgress_->setFormat(QStringLiteral("%v / %m IP"));
    verifyProgress_->setMaximumWidth(320);
    verifyProgress_->hide();
    cancelVerifyButton_ = Button(QStringLiteral("取消"), this);
    cancelVerifyButton_->hide();
    connect(cancelVerifyButton_, &QPushButton::clicked, this, [this] { CancelVerification(); });
    verifyLabel_ = new QLabel;
    verifyLabel_->setWordWrap(true);
    auto* verifyRow = new QHBoxLayout;
    verifyRow->addWidget(verifyButton_);
    verifyRow->addWidget(verifyProgress_);
    verifyRow->addWidget(cancelVerifyButton_);
    verifyRow->addWidget(verifyLabel_, 1);

    auto* enginePane = new QWidget;
    engineLayout_ = new QVBoxLayout(enginePane);
    engineLayout_->setContentsMargins(0, 0, 0, 0);
    engineLayout_->addStretch(1);  // the engine table's place until it is made
    engineLayout_->addLayout(verifyRow);
    tabsPane_ = new QWidget;
    auto* tabsLayout = new QVBoxLayout(tabsPane_);
    tabsLayout->setContentsMargins(0, 0, 0, 0);

    lowerSplitter_ = new QSplitter(Qt::Vertical);
    lowerSplitter_->addWidget(enginePane);
    lowerSplitter_->addWidget(tabsPane_);
    lowerSplitter_->setChildrenCollapsible(false);
    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->addWidget(chartPane_);
    splitter_->addWidget(lowerSplitter_);
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 2);
    splitter_->setStretchFactor(1, 3);
    splitter_->setSizes({330, 470});
    lowerSplitter_->setSizes({210, 260});

    csvButton_ = Button(QStringLiteral("导出表格 CSV…"), this);
    csvMenu_ = new QMenu(csvButton_);
    csvMenu_->addAction(QStringLiteral("引擎表"), this, [this] { ExportCsv(Table::Engines); });
    csvMenu_->addAction(QStringLiteral("页面表（所选引擎）"), this, [this] { ExportCsv(Table::Pages); });
    csvMenu_->addAction(QStringLiteral("IP 表（所选引擎）"), this, [this] { ExportCsv(Table::Ips); });
    csvButton_->setMenu(csvMenu_);
    pngButton_ = Button(QStringLiteral("导出图表 PNG…"), this);
    connect(pngButton_, &QPushButton::clicked, this, [this] { ExportChart(); });
    fakeListButton_ = Button(QStringLiteral("导出冒充 IP 列表…"), this);
    connect(fakeListButton_, &QPushButton::clicked, this, [this] { ExportFakeList(); });
    iisButton_ = Button(QStringLiteral("导出 IIS IP 限制…"), this);
    connect(iisButton_, &QPushButton::clicked, this, [this] { ExportIisRestrictions(); });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(csvButton_);
    bottom->addWidget(pngButton_);
    bottom->addWidget(fakeListButton_);
    bottom->addWidget(iisButton_);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(sourceLabel_);
    layout->addLayout(infoRow);
    layout->addWidget(errors_);
    layout->addWidget(splitter_, 1);
    layout->addLayout(bottom);
    UpdateButtons();
}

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

void InsightWindow::EnsureTables() {
    if (engineTable_) return;
    engineTable_ = new InsightTable(engineModel_);
    engineTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    engineTable_->sortByColumn(-1, Qt::AscendingOrder);
    engineTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    engineTable_->horizontalHeader()->setStretchLastSection(false);
    connect(engineTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { EngineSelected(); });
    // In place of the stretch that kept its room.
    delete engineLayout_->takeAt(0);
    engineLayout_->insertWidget(0, engineTable_, 1);

    pagesTable_ = new InsightTable(pagesModel_);
    pagesTable_->sortByColumn(-1, Qt::AscendingOrder);
    pagesTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    ipTable_ = new InsightTable(ipModel_);
    ipTable_->sortByColumn(IpModel::VerdictColumn, Qt::AscendingOrder);
    ipTable_->horizontalHeader()->setStretchLastSection(true);
    ipTable_->setColumnWidth(IpModel::Ip, 150);
    ipTable_->setColumnWidth(IpModel::Hits, 80);
    ipTable_->setColumnWidth(IpModel::VerdictColumn, 70);
    ipTable_->setColumnWidth(IpModel::Host, 300);
    tabs_ = new QTabWidget;
    tabs_->addTab(pagesTable_, QStringLiteral("页面"));
    tabs_->addTab(ipTable_, QStringLiteral("IP"));
    tabsPane_->layout()->addWidget(tabs_);
}

InsightTable* InsightWindow::engineTable() {
    EnsureTables();
    return engineTable_;
}

InsightTable* InsightWindow::pagesTable() {
    EnsureTables();
    return pagesTable_;
}

InsightTable* InsightWindow::ipTable() {
    EnsureTables();
    return ipTable_;
}

QTabWidget* InsightWindow::detailTabs() {
    EnsureTables();
    return tabs_;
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

void InsightWindow::EnsureChart() {
    if (chart_) return;
    chart_ = new CrawlChart;
    chartPane_->layout()->addWidget(chart_);
    ShowPendingChart();
}

CrawlChart* InsightWindow::chart() {
    EnsureChart();
    ShowPendingChart();
    return chart_;
}

void InsightWindow::ShowChart(const CrawlBuckets& buckets, const QString& emptyText) {
    pendingChart_ = ChartContent{buckets, emptyText};
    // The labels and tables are laid out and painted first (the next pass), then the chart.
    if (chart_) Later(2, [this] { ShowPendingChart(); });
}

void InsightWindow::ShowPendingChart() {
    if (!chart_ || !pendingChart_) return;
    const ChartContent content = std::move(*pendingChart_);
    pendingChart_.reset();
    chart_->Show(content.buckets, content.emptyText);
}

void InsightWindow::closeEvent(QCloseEvent* event) {
    StopWork();
    SaveWindowState({{QStringLiteral("geometry"), saveGeometry()},
                     {QStringLiteral("splitter"), splitter_->saveState()},
                     {QStringLiteral("lowerSplitter"), lowerSplitter_->saveState()}});
    event->accept();
}

void InsightWindow::LogChanged() {
    if (!useFiles_) StartSummary();
}

void InsightWindow::UseCurrentLog() {
    useFiles_ = false;
    currentButton_->setChecked(true);
    StartSummary();
}

void InsightWindow::UseFiles(const QStringList& paths) {
    files_ = paths;
    useFiles_ = !files_.isEmpty();
    (useFiles_ ? filesButton_ : currentButton_)->setChecked(true);
    StartSummary();
}

void InsightWindow::AddFiles() {
    const QStringList chosen = WindowSeams().openFiles(this, QStringLiteral("添加日志文件"));
    if (chosen.isEmpty()) return;
    QStringList paths = useFiles_ ? files_ : QStringList();
    for (const QString& path : chosen)
        if (!paths.contains(path)) paths << path;
    UseFiles(paths);
}

void InsightWindow::AddFolder() {
    const auto folder = WindowSeams().chooseFolder(this, QStringLiteral("添加文件夹（u_ex*.log）"));
    if (!folder) return;
    const QDir dir(*folder);
    const QStringList names =
        dir.entryList({QStringLiteral("u_ex*.log")}, QDir::Files | QDir::Readable, QDir::Name);
    if (names.isEmpty()) {
        Message(QStringLiteral("文件夹中没有 u_ex*.log 日志文件：") + QDir::toNativeSeparators(*folder));
        return;
    }
    QStringList paths = useFiles_ ? files_ : QStringList();
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (!paths.contains(path)) paths << path;
    }
    UseFiles(paths);
}

void InsightWindow::SetOffset(int minutes) {
    const int index = offsetCombo_->findData(minutes);
    if (index >= 0) offsetCombo_->setCurrentIndex(index);
    if (settings_.tzMinutes == minutes) return;
    settings_.tzMinutes = minutes;
    settings_.Save();
    StartSummary();
}

void InsightWindow::OpenSettings() {
    SettingsDialog dialog(settings_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const InsightSettings edited = dialog.Result();
    const bool newOffset = edited.tzMinutes != settings_.tzMinutes;
    settings_ = edited;
    settings_.Save();
    if (newOffset) {
        offsetCombo_->setCurrentIndex(offsetCombo_->findData(settings_.tzMinutes));
        StartSummary();
    }
}

void InsightWindow::ShowSource() {
    if (!useFiles_) {
        const LoadedLog log = currentLog_ ? currentLog_() : LoadedLog{};
        sourceLabel_->setText(log.owner ? QStringLiteral("当前日志：") + log.fileName
                                        : QStringLiteral("当前日志：（未加载）"));
        return;
    }
    QStringList names;
    for (const QString& path : files_) names << QFileInfo(path).fileName();
    QString text = QStringLiteral("%1 个文件：").arg(files_.size());
    if (names.size() > 8) text += names.mid(0, 8).join(QStringLiteral("、")) + QStringLiteral(" …");
    else text += names.join(QStringLiteral("、"));
    sourceLabel_->setText(text);
    sourceLabel_->setToolTip(files_.join(QLatin1Char('\n')));
}

void InsightWindow::UpdateButtons() {
    const bool haveSummary = data_.summary != nullptr;
    verifyButton_->setEnabled(haveSummary && !verifyJob_);
    csvButton_->setEnabled(haveSummary);
    pngButton_->setEnabled(haveSummary);
    fakeListButton_->setEnabled(!data_.verdicts.empty() && !verifyJob_);
    iisButton_->setEnabled(!data_.verdicts.empty() && !verifyJob_);
}

void InsightWindow::Message(const QString& text) { WindowSeams().showMessage(this, text); }

QString InsightWindow::InfoText() const { return info_->text(); }
QString InsightWindow::ErrorsText() const { return errors_->isHidden() ? QString() : errors_->text(); }
QString InsightWindow::VerifyText() const { return verifyLabel_->text(); }

void InsightWindow::SelectEngine(std::size_t engine) {
    EnsureTables();
    for (int row = 0; row < engineTable_->proxy()->rowCount(); ++row) {
        const QModelIndex source = engineTable_->proxy()->mapToSource(engineTable_->proxy()->index(row, 0));
        if (engineModel_->EngineAt(source.row()) == engine) {
            engineTable_->selectRow(row);
            return;
        }
    }
}

void InsightWindow::EngineSelected() {
    const QModelIndexList rows = engineTable_->selectionModel()->selectedRows();
    int engine = -1;
    if (!rows.isEmpty()) {
        const QModelIndex source = engineTable_->proxy()->mapToSource(rows.front());
        engine = int(engineModel_->EngineAt(source.row()));
    }
    pagesModel_->ShowEngine(engine);
    ipModel_->ShowEngine(engine);
}

}  // namespace kestrova::insight
