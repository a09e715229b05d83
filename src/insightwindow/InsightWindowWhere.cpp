// The insight window's handlers of where the crawl goes: the 状态码 and 目录 tabs of the engine
// selected (their notes and the directory level), and the site chooser.

#include <QAction>
#include <QComboBox>
#include <QLabel>

#include "Format.h"
#include "InsightTable.h"
#include "InsightWindow.h"

namespace kestrova::insight {

void InsightWindow::ConnectWhere() {
    connect(ui_.directoryLevel, &QComboBox::activated, this,
            [this](int) { SetDirectoryLevel(ui_.directoryLevel->currentData().toInt()); });
    ShowWhereNotes();
    ConnectUrls();
}

void InsightWindow::SetDirectoryLevel(int level) {
    EnsureTables();
    ui_.directoryLevel->setCurrentIndex(ui_.directoryLevel->findData(level));
    controller_->directoriesModel()->SetLevel(level);
}

void InsightWindow::ShowWhereNotes() {
    if (!ui_.statusNote) return;
    const int engine = controller_->ipModel()->Engine();
    const EngineSummary* e = engine >= 0 ? data().Engine(std::size_t(engine)) : nullptr;
    if (!e) {
        const QString choose = data().summary ? QStringLiteral("在上方引擎表中选一个爬虫") : QString();
        ui_.statusNote->setText(choose);
        ui_.directoryNote->setText(choose);
        return;
    }
    const QString name = EngineName(e->engine);
    ui_.statusNote->setText(!e->statusCodes ? QStringLiteral("日志没有记录状态码（sc-status），无法按状态码统计")
                            : e->hits == 0  ? name + QStringLiteral("：没有抓取")
                                            : name + QStringLiteral("：每个状态码的次数和抓取最多的页面（悬停可看全部）"));
    // The share of hits on URLs with a query string: crawl spent on ?sort= pages.
    ui_.directoryNote->setText(
        e->hits == 0 ? name + QStringLiteral("：没有抓取")
                     : name + QStringLiteral("：带查询参数（?…）的抓取 %1（%2 次）")
                                  .arg(Share(e->queryHits, e->hits), Thousands(e->queryHits)));
}

void InsightWindow::ShowSites() {
    const Summary* s = data().summary.get();
    const bool any = s && !s->sites.empty();
    ui_.siteCaption->setVisible(any || controller_->site());
    ui_.siteCombo->setVisible(any || controller_->site());
    const QSignalBlocker blocked(ui_.siteCombo);
    ui_.siteCombo->clear();
    ui_.siteCombo->addItem(QStringLiteral("全部站点"));
    if (s)
        for (const SiteStat& site : s->sites)
            ui_.siteCombo->addItem(QStringLiteral("%1（%2 次）").arg(Q(site.site), Thousands(site.hits)), Q(site.site));
    if (const auto& chosen = controller_->site()) {
        int index = ui_.siteCombo->findData(Q(*chosen));
        if (index < 0) {  // chosen, but without hits now (another range): still shown as chosen
            ui_.siteCombo->addItem(Q(*chosen), Q(*chosen));
            index = ui_.siteCombo->count() - 1;
        }
        ui_.siteCombo->setCurrentIndex(index);
    }
}

void InsightWindow::SetSite(const std::optional<std::string>& site) {
    controller_->SetSite(site);
    ShowSites();
}

}  // namespace kestrova::insight
