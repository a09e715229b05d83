/*
 * Drives the main form inside the test process and records what it would show or ask. SetUp swaps
 * the platform seams and the yield hook for lambdas that fill the fixture's vectors, then creates
 * the form; TearDown deletes the form before it puts the defaults back. Load queues a dialog
 * answer and clicks the load command, which collects it through the chooseFile seam, while actions
 * given to AtYield wait until the hook has counted down to them.
 */
#include "WindowFixture.h"

#include <QFile>

#include "Application.h"
#include "Commands.h"
#include "ProcessMessages.h"
#include "Seams.h"

namespace kestrova::testing {

// The seconds wrap at 60 but the page and id do not: index 61 gives 08:00:01, /page61.html and
// id=61.
std::string LogLine(int index, const std::string& userAgent) {
    const int second = index % 60;
    return "2026-12-01 08:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) +
           " 10.0.0.5 GET /page" + std::to_string(index) + ".html id=" + std::to_string(index) +
           " 443 - 203.0.113.9 " + userAgent + " https://example.org/ 200 0 0 15";
}

void WindowTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    TApplication::SetTitle(QStringLiteral("Kestrova"));
    PlatformSeams& seams = Seams();
    seams.showMessage = [this](const QString& text) { messages.push_back(text); };
    seams.showError = [this](const QString& text) { errors.push_back(text); };
    seams.showStyleError = [this](const QString& text) { styleErrors.push_back(text); };
    seams.openUrl = [this](const QUrl& url) { openedUrls.push_back(url.toString()); };
    seams.chooseFile = [this](QWidget*, const QString& lastPath) -> std::optional<QString> {
        dialogInitialPaths.push_back(lastPath);
        std::optional<QString> answer;
        // With no queued answer the result stays nullopt, which stands for a cancelled dialog.
        if (!dialogAnswers.empty()) {
            answer = std::move(dialogAnswers.front());
            dialogAnswers.pop_front();
        }
        return answer;
    };
    SetYieldHook([this] {
        ++yields;
        // Copy out the due actions first: an action may add new ones.
        std::vector<std::function<void()>> due;
        for (auto it = yieldActions_.begin(); it != yieldActions_.end();) {
            // A count of 3 steps to 2, 1 and 0, so the action runs at the third yield. A count of
            // 0 would step to -1 and not fire.
            if (--it->first == 0) {
                due.push_back(std::move(it->second));
                it = yieldActions_.erase(it);
            } else {
                ++it;
            }
        }
        // An action may run a nested command whose yields re-enter this hook. The due list is
        // local to each call, so a nested call cannot run these actions again.
        for (auto& action : due) action();
    });
    form = new TForm1;
}

void WindowTest::TearDown() {
    delete form;
    form = nullptr;
    FinalizeUnit1();
    // The hook and the seams capture this fixture, so they must be replaced before it is
    // destroyed.
    SetYieldHook(nullptr);
    RestoreDefaultSeams();
}

QString WindowTest::WriteFile(const std::string& name, const std::string& bytes) {
    const QString path = dir_.filePath(QString::fromStdString(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writing by size keeps NUL bytes inside the content, which a C string would cut off.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

QString WindowTest::WriteLog(const std::string& name, const std::vector<std::string>& lines) {
    std::string text =
        "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n"
        "#Date: 2026-12-01 08:00:00\r\n"
        "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
        "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return WriteFile(name, text);
}

QString WindowTest::WriteLog(const std::string& name, int lineCount) {
    std::vector<std::string> lines;
    for (int i = 0; i < lineCount; ++i) lines.push_back(LogLine(i));
    return WriteLog(name, lines);
}

void WindowTest::Run(TButton* button) {
    RunCommand([button] { button->Click(); });
}

void WindowTest::Run(TMenuItem* item) {
    RunCommand([item] { item->Click(); });
}

void WindowTest::Load(const std::optional<QString>& path) {
    dialogAnswers.push_back(path);
    Run(form->IIS1);
}

void WindowTest::AtYield(int n, std::function<void()> action) {
    yieldActions_.emplace_back(n, std::move(action));
}

std::vector<int> WindowTest::Widths(TListView* list, int count) const {
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) widths.push_back(list->Column(i).Width());
    return widths;
}

std::string WindowTest::Caption(TListView* list, std::int64_t row) {
    return list->Items()[row].Caption();
}

std::vector<std::string> WindowTest::Cells(TListView* list, std::int64_t row) {
    // The caption is cell 0, so cell 5 is sub item 4.
    std::vector<std::string> cells{list->Items()[row].Caption()};
    for (const std::string& sub : list->Items()[row].SubItems()) cells.push_back(sub);
    return cells;
}

}  // namespace kestrova::testing
