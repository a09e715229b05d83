#include "Application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace kestrova {
namespace {

QString& TitleText() {
    static QString title;
    return title;
}

QPointer<QWidget>& Main() {
    static QPointer<QWidget> form;
    return form;
}

}  // namespace

void TApplication::Initialize() { QApplication::setQuitOnLastWindowClosed(true); }

void TApplication::SetTitle(const QString& title) { TitleText() = title; }

QString TApplication::Title() { return TitleText(); }

void TApplication::SetMainFormOnTaskBar(bool) {}

void TApplication::SetMainForm(QWidget* form) { Main() = form; }

QWidget* TApplication::MainForm() { return Main(); }

int TApplication::Run() {
    QWidget* form = Main();
    if (!form) return 0;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        QRect frame = form->frameGeometry();
        frame.moveCenter(desktop.center());
        form->move(frame.topLeft());
    }
    form->show();
    return QApplication::exec();
}

}  // namespace kestrova
