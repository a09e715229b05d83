#pragma once
// TStyleManager: switches the application to a visual style carried inside the executable.
// Styles are Qt resources named <Name>.qss under a style folder (":/styles" by default); the
// name is matched without regard to case.

#include <QString>

namespace kestrova {

class TStyleManager {
public:
    // Switches to the named style. When no style of that name exists and `showErrorDialog` is
    // set, shows the error box "Style '<name>' not found" with one Close button. Returns
    // whether the style was applied; the application keeps the system's look otherwise.
    static bool TrySetStyle(const QString& name, bool showErrorDialog = true);

    // Test seam: where the styles are looked up.
    static void SetStyleFolder(const QString& folder);
    static QString StyleFolder();
};

}  // namespace kestrova
