// The insight window: its handlers. The widgets are made, in passes, in InsightLayout; the work
// is done by the controller. Here the buttons are wired to it, what it tells is shown, and the
// window remembers its size and splitters.

#include "InsightWindow.h"

#include <QAction>
#include <algorithm>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>

#include "Format.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "ReasonText.h"
#include <QScopeGuard>

namespace kestrova::insight {
namespace {

const QString EmptyText = QStringLiteral("加载日志或添加文件后显示抓取统计");

}  // namespace

InsightWindow::InsightWindow(LoadedLogFn currentLog, QWidget* parent)
    : QWidget(parent, Qt::Window),
      controller_(new InsightController(std::move(currentLog), InsightSettings::Load(), this)) {
    setWindowTitle(QStringLiteral("蜘蛛分析 - Kestrova"));
    setAttribute(Qt::WA_DeleteOnClose);
    ui_ = BuildFrame(this, controller_->settings().tzMinutes);
    Connect();
    ConnectPeriod();
    UpdateButtons();

    resize(1100, 800);
    const QByteArray geometry = LoadWindowState(QStringLiteral("geometry"));
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    const QByteArray split = LoadWindowState(QStringLiteral("splitter"));
    if (!split.isEmpty()) ui_.splitter->restoreState(split);
    const QByteArray lower = LoadWindowState(QStringLiteral("lowerSplitter"));
    if (!lower.isEmpty()) ui_.lowerSplitter->restoreState(lower);

    controller_->StartSummary();
}

InsightWindow::~InsightWindow() {
    controller_->StopWork();
    // The views read the controller's models: they go before it does.
    delete ui_.splitter;
    delete controller_;
}

void InsightWindow::Connect() {
    InsightController* c = controller_;
    connect(c, &InsightController::SummaryStarted, this, &InsightWindow::SummaryStarted);
    connect(c, &InsightController::SummaryProgress, this, &InsightWindow::SummaryProgress);
    connect(c, &InsightController::SummaryDone, this, &InsightWindow::SummaryFinished);
    connect(c, &InsightController::VerificationStarted, this, &InsightWindow::VerificationStarted);
    connect(c, &InsightController::VerifyProgress, ui_.verifyProgress, &QProgressBar::setValue);
    connect(c, &InsightController::VerificationDone, this, &InsightWindow::VerificationFinished);
    connect(c, &InsightController::LateWarnings, this, &InsightWindow::LateWarnings);
    connect(c, &InsightController::VerifyWarnings, this, &InsightWindow::VerifyWarnings);
    connect(c, &InsightController::RangesUpdateStarted, this, &InsightWindow::RangesUpdateStarted);
    connect(c, &InsightController::RangesProgress, this, [this](int permille, const QString& text) {
        ui_.rangesProgress->setValue(permille);
        ui_.rangesProgress->setFormat(text);
    });
    connect(c, &InsightController::RangesUpdateDone, this, &InsightWindow::RangesUpdateFinished);
    connect(ui_.rangesButton, &QPushButton::clicked, this, &InsightWindow::UpdateRanges);
    connect(ui_.cancelRangesButton, &QPushButton::clicked, this, &InsightWindow::CancelRangesUpdate);
    connect(ui_.categoryCombo, &QComboBox::activated, this, [this](int) {
        const QVariant chosen = ui_.categoryCombo->currentData();
        SetCategory(chosen.isValid() ? std::optional<Category>(Category(chosen.toInt())) : std::nullopt);
    });

    connect(ui_.currentButton, &QRadioButton::clicked, this, &InsightWindow::UseCurrentLog);
    connect(ui_.filesButton, &QRadioButton::clicked, this, &InsightWindow::FilesChosen);
    connect(ui_.addFilesButton, &QPushButton::clicked, this, &InsightWindow::AddFiles);
    connect(ui_.addFolderButton, &QPushButton::clicked, this, &InsightWindow::AddFolder);
    connect(ui_.removeFilesButton, &QPushButton::clicked, this, &InsightWindow::RemoveSelectedFiles);
    connect(ui_.clearFilesButton, &QPushButton::clicked, this, &InsightWindow::ClearFiles);
    connect(ui_.offsetCombo, &QComboBox::activated, this,
            [this](int) { SetOffset(ui_.offsetCombo->currentData().toInt()); });
    connect(ui_.settingsButton, &QPushButton::clicked, this, &InsightWindow::OpenSettings);
    connect(ui_.verifyButton, &QPushButton::clicked, this, &InsightWindow::StartVerification);
    connect(ui_.cancelVerifyButton, &QPushButton::clicked, this, &InsightWindow::CancelVerification);
    connect(ui_.csvEngines, &QAction::triggered, this, [this] { ExportCsv(Table::Engines); });
    connect(ui_.csvPages, &QAction::triggered, this, [this] { ExportCsv(Table::Pages); });
    connect(ui_.csvIps, &QAction::triggered, this, [this] { ExportCsv(Table::Ips); });
    connect(ui_.pngButton, &QPushButton::clicked, this, &InsightWindow::ExportChart);
    connect(ui_.fakeListButton, &QPushButton::clicked, this, &InsightWindow::ExportFakeList);
    connect(ui_.iisButton, &QPushButton::clicked, this, &InsightWindow::ExportIisRestrictions);
}

void InsightWindow::closeEvent(QCloseEvent* event) {
    controller_->StopWork();
    SaveWindowState({{QStringLiteral("geometry"), saveGeometry()},
                     {QStringLiteral("splitter"), ui_.splitter->saveState()},
                     {QStringLiteral("lowerSplitter"), ui_.lowerSplitter->saveState()}});
    event->accept();
}

// ---- the source and the settings

void InsightWindow::LogChanged() { controller_->LogChanged(); }

void InsightWindow::UseCurrentLog() {
    ui_.currentButton->setChecked(true);
    controller_->UseCurrentLog();
}

void InsightWindow::UseFiles(const QStringList& paths) {
    controller_->UseFiles(paths);
    (controller_->UsingFiles() ? ui_.filesButton : ui_.currentButton)->setChecked(true);
}

void InsightWindow::FilesChosen() {
    if (controller_->Files().isEmpty()) AddFiles();
    else UseFiles(controller_->Files());
    if (controller_->Files().isEmpty()) ui_.currentButton->setChecked(!controller_->UsingFiles());
}

void InsightWindow::AddFiles() {
    const QStringList chosen = WindowSeams().openFiles(this, QStringLiteral("添加日志文件"));
    if (chosen.isEmpty()) return;
    QStringList paths = controller_->UsingFiles() ? controller_->Files() : QStringList();
    for (const QString& path : chosen)
        if (!paths.contains(path)) paths << path;
    UseFiles(paths);
}

void InsightWindow::AddFolder() {
    const auto folder = WindowSeams().chooseFolder(this, QStringLiteral("添加文件夹（IIS 日志和压缩包）"));
    if (!folder) return;
    QStringList found;
    if (const std::optional<QString> error = InsightController::FolderFiles(*folder, found)) return Message(*error);
    QStringList paths = controller_->UsingFiles() ? controller_->Files() : QStringList();
    for (const QString& path : found)
        if (!paths.contains(path)) paths << path;
    UseFiles(paths);
}

void InsightWindow::RemoveSelectedFiles() {
    QStringList paths = controller_->Files();
    QModelIndexList rows = ui_.fileList->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    for (const QModelIndex& row : rows)
        if (row.row() < paths.size()) paths.removeAt(row.row());
    UseFiles(paths);
}

void InsightWindow::ClearFiles() { UseFiles({}); }

void InsightWindow::SetOffset(int minutes) {
    const int index = ui_.offsetCombo->findData(minutes);
    if (index >= 0) ui_.offsetCombo->setCurrentIndex(index);
    InsightSettings settings = controller_->settings();
    if (settings.tzMinutes == minutes) return;
    settings.tzMinutes = minutes;
    controller_->SetSettings(settings);
}

void InsightWindow::OpenSettings() {
    SettingsDialog dialog(controller_->settings(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const InsightSettings edited = dialog.Result();
    if (edited.tzMinutes != controller_->settings().tzMinutes)
        ui_.offsetCombo->setCurrentIndex(ui_.offsetCombo->findData(edited.tzMinutes));
    controller_->SetSettings(edited);
}

void InsightWindow::ShowSource() {
    ui_.filesRow->setVisible(controller_->UsingFiles());
    ui_.sourceLabel->setToolTip(QString());
    if (controller_->UsingHistory()) {
        ui_.sourceLabel->setText(QStringLiteral("历史记录：") + controller_->HistoryShown());
    } else if (!controller_->UsingFiles()) {
        const LoadedLog log = controller_->CurrentLog();
        ui_.sourceLabel->setText(QStringLiteral("当前日志：") + (log.owner ? log.fileName : QStringLiteral("（未加载）")));
    } else {
        QStringList shown;
        for (const QString& path : controller_->Files()) shown << QDir::toNativeSeparators(path);
        static_cast<QStringListModel*>(ui_.fileList->model())->setStringList(shown);
        ui_.sourceLabel->setText(QStringLiteral("%1 个文件").arg(shown.size()));
        ui_.sourceLabel->setToolTip(shown.join(QLatin1Char('\n')));
    }
}

// ---- the summary

void InsightWindow::SummaryStarted(bool running) {
    ui_.verifyProgress->hide();
    ui_.cancelVerifyButton->hide();
    ui_.verifyLabel->clear();
    ui_.errors->hide();
    ui_.errors->clear();
    ShowSource();
    if (!running) ShowChart(CrawlBuckets{}, EmptyText);
    ui_.summaryProgress->setValue(0);
    ui_.summaryProgress->setVisible(running);
    ui_.info->setText(running ? QStringLiteral("正在统计…") : EmptyText);
    UpdateButtons();
}

void InsightWindow::SummaryProgress(int permille, const QString& format) {
    ui_.summaryProgress->setValue(permille);
    ui_.summaryProgress->setFormat(format);
}

void InsightWindow::SummaryFinished(const QStringList& errors, const QStringList& skipped) {
    ui_.summaryProgress->hide();
    if (!skipped.isEmpty())  // archive members that are not logs: a note under the source
        ui_.sourceLabel->setText(ui_.sourceLabel->text() +
                                 QStringLiteral("\n已跳过压缩包中 %1 个不是日志的成员：").arg(skipped.size()) +
                                 skipped.mid(0, 5).join(QStringLiteral("、")) +
                                 (skipped.size() > 5 ? QStringLiteral(" …") : QString()));
    if (!errors.isEmpty()) {
        ui_.errors->setText(errors.join(QLatin1Char('\n')));
        ui_.errors->show();
    }
    ui_.info->setText(controller_->SummaryLine());
    ShowComparisonParts();
    ShowSites();
    ShowSummaryChart();
    SelectEngine(controller_->engineModel()->FirstEngine());  // the first in the table's order
    // The 其他 column only where a crawler got a 1xx or an unusual status.
    const Summary& s = *data().summary;
    const bool otherStatus = std::any_of(s.engines.begin(), s.engines.end(), [](const EngineSummary& e) {
        return e.status && e.status->c1xx + e.status->other > 0;
    });
    ui_.engineTable->setColumnHidden(EngineTableModel::SOther, !otherStatus);
    UpdateButtons();
    emit SummaryDone();
}

void InsightWindow::ShowSummaryChart() {
    if (data().summary)
        ShowChart(controller_->ChartBuckets(), controller_->ChartEmptyText(), controller_->PreviousChartBuckets());
}

void InsightWindow::SetCategory(std::optional<Category> category) {
    const int index = category ? ui_.categoryCombo->findData(int(*category)) : 0;
    ui_.categoryCombo->setCurrentIndex(index < 0 ? 0 : index);
    if (category == controller_->category()) return;
    const QModelIndexList selected =
        ui_.engineTable ? ui_.engineTable->selectionModel()->selectedRows() : QModelIndexList();
    std::size_t engine = CatalogueSize;
    if (!selected.isEmpty())
        engine = controller_->engineModel()->EngineAt(ui_.engineTable->proxy()->mapToSource(selected.front()).row());
    controller_->SetCategory(category);
    ShowSummaryChart();
    // The crawler selected stays selected when it is still shown; else the first shown.
    if (engine == CatalogueSize || (category && Catalogue()[engine].category != *category))
        engine = controller_->engineModel()->FirstEngine();
    if (data().summary) SelectEngine(engine);
}

void InsightWindow::EngineSelected() {
    const auto shown = qScopeGuard([this] {
        ShowPageChangeCounts();
        ShowWhereNotes();
    });
    const QModelIndexList rows = ui_.engineTable->selectionModel()->selectedRows();
    int engine = -1;
    if (!rows.isEmpty()) {
        const QModelIndex source = ui_.engineTable->proxy()->mapToSource(rows.front());
        const std::size_t row = controller_->engineModel()->EngineAt(source.row());
        if (row < CatalogueSize) engine = int(row);  // a subtotal shows no pages or addresses
    }
    controller_->ShowEngine(engine);
}

// ---- the verification

void InsightWindow::StartVerification() {
    if (const std::optional<QString> error = controller_->StartVerification()) Message(*error);
}

void InsightWindow::VerificationStarted(int total) {
    ui_.verifyLabel->setStyleSheet(QString());
    ui_.verifyProgress->setRange(0, total);
    ui_.verifyProgress->setValue(0);
    ui_.verifyProgress->show();
    ui_.cancelVerifyButton->show();
    ui_.verifyLabel->setText(QStringLiteral("正在验证…"));
    ShowComparisonParts();  // the verdict columns
    UpdateButtons();
}

void InsightWindow::CancelVerification() {
    if (!controller_->Verifying()) return;
    controller_->CancelVerification();
    ui_.verifyLabel->setText(QStringLiteral("正在取消…"));
    ui_.cancelVerifyButton->setEnabled(false);
}

void InsightWindow::VerificationFinished(const QStringList& notes, bool complete) {
    if (complete && ui_.tabs) ui_.tabs->setCurrentWidget(ui_.ipTable);  // the verdicts are there
    ui_.verifyLabel->setText(notes.join(QLatin1Char('\n')));
    ui_.verifyLabel->setStyleSheet(LastVerifyStats().NoQueryAnswered() ? QStringLiteral("color: #c62828") : QString());
    ui_.verifyProgress->hide();
    ui_.cancelVerifyButton->hide();
    ui_.cancelVerifyButton->setEnabled(true);
    UpdateButtons();
    emit VerificationDone();
}

void InsightWindow::VerifyWarnings(const QStringList& warnings) {
    ui_.verifyLabel->setText(QStringLiteral("正在验证…\n") + warnings.join(QLatin1Char('\n')));
}

void InsightWindow::LateWarnings(const QStringList& warnings) {
    ui_.verifyLabel->setText(ui_.verifyLabel->text() + QLatin1Char('\n') + warnings.join(QLatin1Char('\n')));
}

// ---- the window's state

void InsightWindow::UpdateButtons() {
    const bool haveSummary = data().summary != nullptr;
    // No deny list from a verification that DNS never answered.
    const bool verdicts = !data().verdicts.empty() && !Verifying() && !LastVerifyStats().NoQueryAnswered();
    ui_.verifyButton->setEnabled(haveSummary && !Verifying());
    ui_.csvButton->setEnabled(haveSummary);
    ui_.pngButton->setEnabled(haveSummary);
    ui_.fakeListButton->setEnabled(verdicts);
    ui_.iisButton->setEnabled(verdicts);
}

void InsightWindow::Message(const QString& text) { WindowSeams().showMessage(this, text); }

}  // namespace kestrova::insight
