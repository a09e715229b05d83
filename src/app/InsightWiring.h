#pragma once
// Connects the crawler-insight window to the main window: the menu item makes it over the log
// the main window holds, and each load of the main window reaches it.

namespace kestrova {

// Sets MakeInsightWindow.
void InstallInsightWindow();

}  // namespace kestrova
