#pragma once
// Connects the crawler-insight window to the main window: the menu item makes it over the log
// the main window holds, and each load of the main window reaches it.

namespace kestrova {

// Sets MakeInsightWindow, and starts reading ahead what the window will first read from disk.
void InstallInsightWindow();

}  // namespace kestrova
