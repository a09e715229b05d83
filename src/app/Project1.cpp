// Program entry: initialise the application, set its title and visual style, create the main
// window and run the event loop until the window is closed.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <string>

#include "Application.h"
#include "InsightWiring.h"
#include "LogLines.h"
#include "QtTranslations.h"
#include "StyleManager.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt's dialogs in the desktop's language; the program's own texts are as written.
    kestrova::InstallQtTranslations();
    // A code page setting that names nothing iconv knows would otherwise go unnoticed.
    if (const std::string warning = kestrova::AnsiCodePageWarning(); !warning.empty())
        std::fputs(warning.c_str(), stderr);
    // The application icon on every window and its task-bar entry; the launcher's name lets the
    // desktop match the running window to the installed launcher.
    QIcon icon;
    for (const char* size : {"48", "128", "256"})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrova.Kestrova"));
    kestrova::TApplication::Initialize();
    kestrova::TApplication::SetMainFormOnTaskBar(true);
    kestrova::TApplication::SetTitle(QStringLiteral("Kestrova"));
    kestrova::TStyleManager::TrySetStyle(QStringLiteral("Light"));
    kestrova::InstallInsightWindow();
    auto* form = new TForm1;
    kestrova::TApplication::SetMainForm(form);
    const int result = kestrova::TApplication::Run();
    delete form;
    FinalizeUnit1();
    return result;
}
