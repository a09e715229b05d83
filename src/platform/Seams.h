#pragma once
// The places where the program meets a person or the desktop: the message box, the error box,
// the file dialog and the opening of a web address. Each goes through a replaceable function so
// tests can drive every command in-process and observe what it shows.

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

namespace kestrova {

struct PlatformSeams {
    // A modal message box with the application title, no icon and one OK button.
    std::function<void(const QString& text)> showMessage;
    // The application's error box for an error that ended a command (text already final).
    std::function<void(const QString& text)> showError;
    // The start-up box of a missing visual style, with one Close button.
    std::function<void(const QString& text)> showStyleError;
    // The file-open dialog: the chosen file's full path, or nothing when cancelled.
    std::function<std::optional<QString>(QWidget* owner, const QString& lastPath)> chooseFile;
    // Opens a web address with the desktop's default action; the result is not examined.
    std::function<void(const QUrl& url)> openUrl;
};

// The seams in force. Defaults show real Qt dialogs and use QDesktopServices.
PlatformSeams& Seams();

// Puts the real implementations back (tests call this in tear-down).
void RestoreDefaultSeams();

}  // namespace kestrova
