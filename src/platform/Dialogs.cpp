#include "Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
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

std::optional<QString> RealChooseFile(QWidget* owner, const QString& lastPath) {
    const QString path = QFileDialog::getOpenFileName(owner, QString(), lastPath);
    if (path.isEmpty()) return std::nullopt;
    return path;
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
