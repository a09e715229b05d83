#pragma once
// TApplication: the application object of the window library. It carries the title that every
// message box shows as its caption, creates the main window and runs the event loop.

#include <QString>
#include <functional>

class QWidget;

namespace kestrova {

class TApplication {
public:
    static void Initialize();
    static void SetTitle(const QString& title);
    static QString Title();
    // Every top-level window has its own task-bar entry on the Linux desktops; kept for the
    // start-up sequence, it changes nothing there.
    static void SetMainFormOnTaskBar(bool on);
    // Makes `form` the main window: closing it ends the event loop.
    static void SetMainForm(QWidget* form);
    static QWidget* MainForm();
    // Shows the main window centred on the desktop and runs the event loop until it closes.
    static int Run();
};

}  // namespace kestrova
