#include "Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "Application.h"
#include "Seams.h"

namespace kestrova {
namespace {

QRect ScreenGeometry() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void RealShowMessage(const QString& text) {
    QMessageBox box;
    box.setWindowTitle(TApplication::Title());
    box.setIcon(QMessageBox::NoIcon);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Wrap at word boundaries to at most half the screen's width.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
        label->setMaximumWidth(ScreenGeometry().width() / 2);
    }
    box.adjustSize();
    box.move(ScreenGeometry().center() - box.rect().center());
    box.exec();
}

void RealShowError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, TApplication::Title(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RealShowStyleError(const QString& text) {
    QMessageBox box(QMessageBox::Critical, TApplication::Title(), text);
    box.setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    box.exec();
}

// An open dialog that also returns the typed name of a file that does not exist: the load then
// reports the open error that names it. A desktop's own dialog refuses such a name in its open
// mode, so Qt's dialog is used.
std::optional<QString> RealChooseFile(QWidget* owner, const QString& lastPath) {
    QFileDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!lastPath.isEmpty()) {
        const QFileInfo last(lastPath);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

void RealOpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

PlatformSeams DefaultSeams() {
    return PlatformSeams{RealShowMessage, RealShowError, RealShowStyleError, RealChooseFile,
                         RealOpenUrl};
}

}  // namespace

PlatformSeams& Seams() {
    static PlatformSeams seams = DefaultSeams();
    return seams;
}

void RestoreDefaultSeams() { Seams() = DefaultSeams(); }

void ShowMessage(const QString& text) { Seams().showMessage(text); }

QString ErrorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

void ShowErrorBox(const QString& message) { Seams().showError(ErrorBoxText(message)); }

}  // namespace kestrova
