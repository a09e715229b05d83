#pragma once
// Qt's own texts (the file dialog, the buttons of a dialog box) in the desktop's language:
// Qt's translations for the locale, from Qt's translations folder (Debian's
// qt6-translations-l10n). The program's own texts are not translated.

#include <QLocale>

class QTranslator;

namespace kestrova {

// Installs Qt's translation for `locale` into the application; the translator (owned by the
// application), or null when Qt has none for it (English, or the package not installed).
QTranslator* InstallQtTranslations(const QLocale& locale = QLocale::system());

}  // namespace kestrova
