// The real dialogs behind the insight window's seams.

#include "InsightSeams.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

namespace kestrova::insight {
namespace {

InsightSeams Defaults() {
    InsightSeams seams;
    seams.saveFile = [](QWidget* owner, const QString& caption, const QString& suggested,
                        const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(owner, caption, suggested, filter);
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    seams.openFiles = [](QWidget* owner, const QString& caption) {
        return QFileDialog::getOpenFileNames(owner, caption, QString(),
                                             LogFilesFilter());
    };
    seams.chooseFolder = [](QWidget* owner, const QString& caption) -> std::optional<QString> {
        const QString path = QFileDialog::getExistingDirectory(owner, caption);
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    seams.showMessage = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("蜘蛛分析 - Kestrova"), text);
    };
    seams.showList = [](QWidget* owner, const QString& title, const QString& text, const QStringList& lines) {
        QDialog dialog(owner);
        dialog.setWindowTitle(title);
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto* list = new QListWidget;
        list->setUniformItemSizes(true);  // thousands of sources stay quick
        list->addItems(lines);            // names and messages as text, never markup
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(label);
        layout->addWidget(list, 1);
        layout->addWidget(buttons);
        dialog.resize(720, 420);
        dialog.exec();
    };
    seams.askPassword = [](QWidget* owner, const QString& address) -> std::optional<QString> {
        bool ok = false;
        const QString password = QInputDialog::getText(
            owner, QStringLiteral("历史记录的密码 - 蜘蛛分析"),
            QStringLiteral("%1 的密码：").arg(address), QLineEdit::Password, QString(), &ok);
        if (!ok) return std::nullopt;
        return password;
    };
    return seams;
}

}  // namespace

QString LogFilesFilter() {
    return QStringLiteral("IIS 日志和压缩包 (*.log *.zip *.gz *.tgz *.bz2 *.xz *.7z *.tar);;所有文件 (*)");
}

InsightSeams& WindowSeams() {
    static InsightSeams seams = Defaults();
    return seams;
}

void RestoreDefaultWindowSeams() { WindowSeams() = Defaults(); }

}  // namespace kestrova::insight
