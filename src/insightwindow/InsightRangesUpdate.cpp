// The insight window's handlers of 更新地址段: the download of the operators' published ranges
// runs in the controller; here its progress and, at the end, what was stored or kept per row.

#include <QProgressBar>
#include <QPushButton>

#include "Format.h"
#include "InsightWindow.h"
#include "ReasonText.h"

namespace kestrova::insight {

void InsightWindow::UpdateRanges() {
    if (const std::optional<QString> error = controller_->StartRangesUpdate()) Message(*error);
}

void InsightWindow::CancelRangesUpdate() {
    if (!controller_->UpdatingRanges()) return;
    controller_->CancelRangesUpdate();
    ui_.cancelRangesButton->setEnabled(false);
}

void InsightWindow::RangesUpdateStarted(int) {
    ui_.rangesProgress->setRange(0, 1000);
    ui_.rangesProgress->setValue(0);
    ui_.rangesProgress->setFormat(QStringLiteral("正在连接…"));
    ui_.rangesProgress->show();
    ui_.cancelRangesButton->setEnabled(true);
    ui_.cancelRangesButton->show();
    ui_.rangesButton->setEnabled(false);
}

void InsightWindow::RangesUpdateFinished(const QStringList& lines, bool allUpdated) {
    ui_.rangesProgress->hide();
    ui_.cancelRangesButton->hide();
    ui_.rangesButton->setEnabled(true);
    // The errors quote what the servers sent: shown as text, never as markup.
    QStringList shown;
    for (const QString& line : lines) shown << Literal(line).toHtmlEscaped();
    Message(QStringLiteral("<p>") +
            (allUpdated ? QStringLiteral("地址段已全部更新。") : QStringLiteral("部分地址段没有更新，原来的文件保持不变。")) +
            QStringLiteral("</p><p>") + shown.join(QStringLiteral("<br>")) +
            QStringLiteral("</p><p>下次“验证真伪”时使用。</p>"));
}

}  // namespace kestrova::insight
