// The insight window's handlers of URL 清单: the sitemap or list file chosen, the crawler and
// the list shown, the progress of the comparison and its CSV (the three lists in one table, as
// kestrova-cli urls --csv writes it).

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Format.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "InsightWindow.h"

namespace kestrova::insight {

void InsightWindow::ConnectUrls() {
    InsightController* c = controller_;
    connect(c, &InsightController::UrlCrawlStarted, this, &InsightWindow::UrlCrawlStarted);
    connect(c, &InsightController::UrlCrawlProgress, ui_.urlProgress, &QProgressBar::setValue);
    connect(c, &InsightController::UrlCrawlDone, this, &InsightWindow::UrlCrawlFinished);
    connect(ui_.urlSitemap, &QAction::triggered, this, [this] { ChooseUrlList(true); });
    connect(ui_.urlListFile, &QAction::triggered, this, [this] { ChooseUrlList(false); });
    connect(ui_.cancelUrlButton, &QPushButton::clicked, controller_, &InsightController::CancelUrlCrawl);
    connect(ui_.urlEngineCombo, &QComboBox::activated, this, [this](int) {
        const QVariant row = ui_.urlEngineCombo->currentData();
        SetUrlEngine(row.isValid() ? std::optional<std::size_t>(row.toULongLong()) : std::nullopt);
    });
    connect(ui_.urlListCombo, &QComboBox::activated, this,
            [this](int) { SetUrlList(UrlCrawlModel::List(ui_.urlListCombo->currentData().toInt())); });
    SetUrlList(UrlCrawlModel::List::NeverFetched);
    connect(ui_.csvUrls, &QAction::triggered, this, &InsightWindow::ExportUrlCsv);
}

void InsightWindow::ChooseUrlList(bool sitemap) {
    const QStringList chosen =
        WindowSeams().openFiles(this, sitemap ? QStringLiteral("选择网站地图") : QStringLiteral("选择 URL 列表文件"));
    if (chosen.isEmpty()) return;
    const QVariant row = ui_.urlEngineCombo->currentData();
    controller_->StartUrlCrawl(chosen.front(), sitemap,
                               row.isValid() ? std::optional<std::size_t>(row.toULongLong()) : std::nullopt);
}

void InsightWindow::SetUrlEngine(std::optional<std::size_t> row) {
    EnsureTables();
    ui_.urlEngineCombo->setCurrentIndex(row ? ui_.urlEngineCombo->findData(qulonglong(*row)) : 0);
    if (!controller_->UrlListPath().isEmpty()) controller_->StartUrlCrawl(controller_->UrlListPath(), controller_->UrlListIsSitemap(), row);
}

void InsightWindow::SetUrlList(UrlCrawlModel::List list) {
    EnsureTables();
    ui_.urlListCombo->setCurrentIndex(ui_.urlListCombo->findData(int(list)));
    UrlCrawlModel* model = controller_->urlModel();
    model->SetList(list);
    for (int column = 0; column < UrlCrawlModel::ColumnCount; ++column)
        ui_.urlTable->setColumnHidden(column, !model->HasColumn(column));
}

void InsightWindow::UrlCrawlStarted() {
    ui_.urlProgress->setValue(0);
    ui_.urlProgress->show();
    ui_.cancelUrlButton->show();
    ui_.urlNote->setText(QStringLiteral("正在比对 ") + QFileInfo(controller_->UrlListPath()).fileName() + QStringLiteral("…"));
}

void InsightWindow::UrlCrawlFinished(const QString& error, const QStringList& fileErrors) {
    ui_.urlProgress->hide();
    ui_.cancelUrlButton->hide();
    QString text = controller_->urlCrawl() ? controller_->UrlCrawlText() : error;
    if (!fileErrors.isEmpty()) text += QStringLiteral("\n未能读取：") + fileErrors.join(QStringLiteral("；"));
    ui_.urlNote->setText(text);
    ui_.urlNote->setStyleSheet(controller_->urlCrawl() && fileErrors.isEmpty() ? QString()
                                                                                : QStringLiteral("color: #c62828"));
}

void InsightWindow::ExportUrlCsv() {
    const std::shared_ptr<const UrlCrawl> crawl = controller_->urlCrawl();
    if (!crawl) {
        Message(QStringLiteral("请先在“URL 清单”中选择网站地图或 URL 列表。"));
        return;
    }
    WriteFile(QStringLiteral("导出 URL 清单 CSV"), QStringLiteral("crawler-urls.csv"), QStringLiteral("CSV 文件 (*.csv)"),
              UrlCrawlToCsv(*crawl));
}

}  // namespace kestrova::insight
