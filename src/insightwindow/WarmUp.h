#pragma once
// Reads ahead, off the GUI thread, what the insight window's first opening reads from disk, so
// that with a cold page cache (after a reboot, or once memory ran short) those reads do not fall
// on the GUI thread while the window is built: the code the program has mapped, its own and its
// libraries' (Qt Charts above all, which nothing but this window runs; also the parts of Qt
// Widgets the main window never ran), and the font files it writes with. Not the settings file: the
// program reads no file of its own before the window is opened.

namespace kestrova::insight {

// Starts the read-ahead on a thread of the application's pool (which the application waits for
// when it ends) and returns at once. Call it once the QApplication exists, early.
void WarmUpInsightWindow();

}  // namespace kestrova::insight
