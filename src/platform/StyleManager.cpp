/*
 * Finds a style sheet by name in the style folder and applies it over Qt's Fusion style and a
 * fixed light palette. The sheet is found and opened before the application is touched, so a
 * failed call leaves its look as it was. The folder is one process-wide value, read afresh on each
 * call.
 */
#include "StyleManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QStyleFactory>

#include "Seams.h"

// The style resources live in this static library; they must be registered by hand.
static void InitStyleResources() { Q_INIT_RESOURCE(styles); }

namespace kestrova {
namespace {

QString& Folder() {
    static QString folder = QStringLiteral(":/styles");
    return folder;
}

QPalette LightPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf3, 0xf3, 0xf3));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor(0xfd, 0xfd, 0xfd));
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0xcc, 0xe4, 0xf7));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    return p;
}

}  // namespace

bool TStyleManager::TrySetStyle(const QString& name, bool showErrorDialog) {
    // The static initialiser registers the resources once, on the first call, ahead of the folder
    // listing that needs them.
    static const bool registered = (InitStyleResources(), true);
    (void)registered;
    const QDir dir(Folder());
    QString found;
    for (const QString& entry : dir.entryList({QStringLiteral("*.qss")}, QDir::Files)) {
        // Only the last suffix is dropped: "Dark.v2.qss" answers to "dark.v2", not to "dark".
        if (QFileInfo(entry).completeBaseName().compare(name, Qt::CaseInsensitive) == 0) {
            found = dir.filePath(entry);
            break;
        }
    }
    QFile sheet(found);
    if (found.isEmpty() || !sheet.open(QIODevice::ReadOnly)) {
        if (showErrorDialog) Seams().showStyleError(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    // QApplication takes ownership of the style; if none is created, the palette and sheet still
    // apply.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(LightPalette());
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}

// Affects later lookups only; a style already applied stays.
void TStyleManager::SetStyleFolder(const QString& folder) { Folder() = folder; }

QString TStyleManager::StyleFolder() { return Folder(); }

}  // namespace kestrova
