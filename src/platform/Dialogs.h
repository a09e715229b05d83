#pragma once
// The boxes that commands show.

#include <QString>

namespace kestrova {

// ShowMessage: modal, centred on the screen, captioned with the application title, no icon,
// the text wrapped at word boundaries to at most half the screen's width, one OK button that
// is both default and cancel. Returns when the box is closed.
void ShowMessage(const QString& text);

// The application's error box for an error raised inside a command: application title, stop
// icon, one OK button. A period is added when the message's last character's code is above
// that of the period (U+002E).
void ShowErrorBox(const QString& message);

// The error text as the error box shows it.
QString ErrorBoxText(const QString& message);

}  // namespace kestrova
