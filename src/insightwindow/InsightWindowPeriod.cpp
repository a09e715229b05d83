// The insight window's handlers of the days it summarises and of the crawl history: the date
// row (presets, 从/到), 对比上一周期 (the Δ columns and 页面's page changes), the source 历史记录
// and 导入历史…. The work is the controller's; here what it tells is shown.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "Format.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "InsightWindow.h"

namespace kestrova::insight {
namespace {

const QDate Epoch(1970, 1, 1);

QDate DateOf(std::int64_t day) { return Epoch.addDays(day); }
std::int64_t DayOf(const QDate& date) { return Epoch.daysTo(date); }

}  // namespace

void InsightWindow::ConnectPeriod() {
    InsightController* c = controller_;
    connect(c, &InsightController::ImportStarted, this, &InsightWindow::ImportStarted);
    connect(c, &InsightController::ImportProgress, this, [this](int permille, const QString& text) {
        ui_.importProgress->setValue(permille);
        ui_.importProgress->setFormat(text);
    });
    connect(c, &InsightController::ImportDone, this, &InsightWindow::ImportFinished);
    connect(ui_.historyButton, &QRadioButton::clicked, this, &InsightWindow::UseHistory);
    connect(ui_.importFiles, &QAction::triggered, this, [this] { ImportHistory(false); });
    connect(ui_.importFolder, &QAction::triggered, this, [this] { ImportHistory(true); });
    connect(ui_.cancelImportButton, &QPushButton::clicked, this, &InsightWindow::CancelImport);
    connect(ui_.rangeCombo, &QComboBox::activated, this,
            [this](int) { SetPreset(RangePreset(ui_.rangeCombo->currentData().toInt())); });
    for (QDateEdit* edit : {ui_.fromEdit, ui_.toEdit})
        connect(edit, &QDateEdit::dateChanged, this, [this] { SetDates(ui_.fromEdit->date(), ui_.toEdit->date()); });
    connect(ui_.compareBox, &QCheckBox::toggled, this, &InsightWindow::SetCompare);
    connect(ui_.siteCombo, &QComboBox::activated, this, [this](int) {
        const QVariant site = ui_.siteCombo->currentData();
        SetSite(site.isValid() ? std::optional<std::string>(U(site.toString())) : std::nullopt);
    });
    connect(ui_.csvStatus, &QAction::triggered, this, [this] { ExportCsv(Table::StatusCodes); });
    connect(ui_.csvDirectories, &QAction::triggered, this, [this] { ExportCsv(Table::Directories); });
    ShowComparisonParts();
}

// ---- the days

void InsightWindow::SetPreset(RangePreset preset) {
    ui_.rangeCombo->setCurrentIndex(ui_.rangeCombo->findData(int(preset)));
    const bool custom = preset == RangePreset::Custom;
    ui_.fromEdit->setEnabled(custom);
    ui_.toEdit->setEnabled(custom);
    if (custom) {
        SetDates(ui_.fromEdit->date(), ui_.toEdit->date());
        return;
    }
    const std::optional<DateRange> range = PresetRange(preset, TodayAt(controller_->settings().tzMinutes));
    if (range) {
        const QSignalBlocker from(ui_.fromEdit), to(ui_.toEdit);
        ui_.fromEdit->setDate(DateOf(range->first));
        ui_.toEdit->setDate(DateOf(range->last));
    }
    controller_->SetRange(range);
    ShowComparisonParts();
}

void InsightWindow::SetDates(const QDate& from, const QDate& to) {
    {
        const QSignalBlocker a(ui_.fromEdit), b(ui_.toEdit), c(ui_.rangeCombo);
        ui_.rangeCombo->setCurrentIndex(ui_.rangeCombo->findData(int(RangePreset::Custom)));
        ui_.fromEdit->setEnabled(true);
        ui_.toEdit->setEnabled(true);
        ui_.fromEdit->setDate(from);
        ui_.toEdit->setDate(to);
    }
    // 从 after 到: the two days swapped, as the user most likely meant.
    const std::int64_t first = DayOf(from), last = DayOf(to);
    controller_->SetRange(DateRange{std::min(first, last), std::max(first, last)});
    ShowComparisonParts();
}

void InsightWindow::SetCompare(bool compare) {
    if (ui_.compareBox->isChecked() != compare) ui_.compareBox->setChecked(compare);  // toggled calls back
    controller_->SetCompare(compare);
    ShowComparisonParts();
}

void InsightWindow::ShowComparisonParts() {
    const std::optional<DateRange>& range = controller_->range();
    ui_.compareBox->setEnabled(range.has_value());
    ui_.compareBox->setToolTip(
        range ? QStringLiteral("同时统计同样长的前一段日期（%1），在图表中画成虚线，并在引擎表和页面中显示变化")
                    .arg(RangeText(PeriodBefore(*range)))
              : QStringLiteral("“全部”没有上一周期：先在“日期”中选一个范围（如最近 7 天）再对比"));
    // The columns and pages follow the summary shown, not the box: they change when it arrives.
    const bool shown = data().previous != nullptr;
    if (!ui_.engineTable) return;
    for (int column = EngineTableModel::DHits; column <= EngineTableModel::DP95; ++column)
        ui_.engineTable->setColumnHidden(column, !shown);
    // Room for the Δ columns at the default width: the verdict columns, empty before 验证真伪,
    // stay hidden until a verification starts.
    const bool verdicts = !shown || Verifying() || !data().verdicts.empty();
    for (int column = EngineTableModel::Verified; column <= EngineTableModel::Unverifiable; ++column)
        ui_.engineTable->setColumnHidden(column, !verdicts);
    ui_.pagesStack->setCurrentIndex(shown ? 1 : 0);
    ShowPageChangeCounts();
}

void InsightWindow::ShowPageChangeCounts() {
    if (!ui_.pageChangesLabel) return;
    const PageChangesModel* model = controller_->pageChangesModel();
    ui_.pageChangesLabel->setText(
        QStringLiteral("与上一周期相比：新增 %1 个页面，消失 %2 个页面")
            .arg(Thousands(std::int64_t(model->Gained())), Thousands(std::int64_t(model->Lost()))));
}

bool InsightWindow::ShowingPageChanges() const { return ui_.pagesStack && ui_.pagesStack->currentIndex() == 1; }

void InsightWindow::SetPageFilter(PageChangesModel::Filter filter) {
    EnsureTables();
    ui_.pageFilter->setCurrentIndex(ui_.pageFilter->findData(int(filter)));
    controller_->pageChangesModel()->SetFilter(filter);
}

// ---- the crawl history

void InsightWindow::UseHistory() {
    ui_.historyButton->setChecked(true);
    controller_->UseHistory();
}

void InsightWindow::ImportHistory(bool folder) {
    QStringList paths;
    if (folder) {
        if (const auto chosen = WindowSeams().chooseFolder(this, QStringLiteral("导入文件夹到历史记录（IIS 日志和压缩包）")))
            paths << *chosen;
    } else {
        paths = WindowSeams().openFiles(this, QStringLiteral("导入日志到历史记录"));
    }
    if (paths.isEmpty()) return;
    if (const std::optional<QString> error = controller_->StartImport(paths)) Message(*error);
}

void InsightWindow::CancelImport() {
    controller_->CancelImport();
    ui_.cancelImportButton->setEnabled(false);
}

void InsightWindow::ImportStarted(int) {
    ui_.importButton->setEnabled(false);
    ui_.importProgress->setValue(0);
    ui_.importProgress->setFormat(QStringLiteral("正在导入…"));
    ui_.importProgress->show();
    ui_.cancelImportButton->setEnabled(true);
    ui_.cancelImportButton->show();
}

void InsightWindow::ImportFinished(const QStringList& lines, const QString& error, bool cancelled) {
    ui_.importButton->setEnabled(true);
    ui_.importProgress->hide();
    ui_.cancelImportButton->hide();
    const QString path = controller_->HistoryShown();
    QString text = !error.isEmpty() ? QStringLiteral("导入失败：") + error
                   : cancelled      ? QStringLiteral("已取消：正在读的日志没有存入，之前的已存入 %1。").arg(path)
                                    : QStringLiteral("已导入到 %1。").arg(path);
    if (!controller_->UsingHistory() && error.isEmpty()) text += QStringLiteral("选“历史记录”查看。");
    WindowSeams().showList(this, QStringLiteral("导入历史 - 蜘蛛分析"), text, lines);
}

}  // namespace kestrova::insight
