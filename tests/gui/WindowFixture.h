#pragma once
// A main window driven in-process: the boxes, the file dialog and the browser go through
// recording seams, commands run as the user's clicks run them, and a test can run its own code
// (a nested command, a change of an edit box) at a chosen yield of a running command.

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Unit1.h"

namespace kestrova::testing {

// One IIS log line of the default fields; `userAgent` goes into field 9.
std::string LogLine(int index, const std::string& userAgent = "Mozilla/5.0+(Windows+NT+10.0)");

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the test's folder and returns its full path.
    QString WriteFile(const std::string& name, const std::string& bytes);
    // A log: the four header lines, then `lines` (each followed by CR LF).
    QString WriteLog(const std::string& name, const std::vector<std::string>& lines);
    QString WriteLog(const std::string& name, int lineCount);

    // Runs a command as a click by the user does (errors reach the error box).
    void Run(TButton* button);
    void Run(TMenuItem* item);
    // The load command with the dialog answering `path` (or cancelled when nullopt).
    void Load(const std::optional<QString>& path);

    // Runs `action` at the `n`-th yield (1-based) from now on, once.
    void AtYield(int n, std::function<void()> action);

    QString Panel(int index) const { return form->StatusBar1->PanelText(index); }
    std::vector<int> Widths(TListView* list, int count) const;
    static std::string Caption(TListView* list, std::int64_t row);
    static std::vector<std::string> Cells(TListView* list, std::int64_t row);

    TForm1* form = nullptr;
    std::vector<QString> messages;
    std::vector<QString> errors;
    std::vector<QString> styleErrors;
    std::vector<QString> openedUrls;
    std::deque<std::optional<QString>> dialogAnswers;
    std::vector<QString> dialogInitialPaths;
    int yields = 0;

private:
    QTemporaryDir dir_;
    std::vector<std::pair<int, std::function<void()>>> yieldActions_;
};

}  // namespace kestrova::testing
