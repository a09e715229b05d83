// Program entry: initialise the application, set its title and visual style, create the main
// window and run the event loop until the window is closed.

#include <QApplication>

#include "Application.h"
#include "StyleManager.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kestrova::TApplication::Initialize();
    kestrova::TApplication::SetMainFormOnTaskBar(true);
    kestrova::TApplication::SetTitle(QStringLiteral("Kestrova"));
    kestrova::TStyleManager::TrySetStyle(QStringLiteral("Light"));
    auto* form = new TForm1;
    kestrova::TApplication::SetMainForm(form);
    const int result = kestrova::TApplication::Run();
    delete form;
    FinalizeUnit1();
    return result;
}
