// The insight window from the main window: the 工具 menu sits between 文件 and 关于 and opens
// the window on the loaded log; a new load restarts its pass; closing the main window closes
// it. Until it is opened nothing is written.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QStandardPaths>

#include "../gui/WindowFixture.h"
#include "InsightFixture.h"
#include "InsightSettings.h"
#include "InsightWindow.h"
#include "InsightWiring.h"

namespace kestrova::testing {
namespace {

using insight::InsightWindow;
using insight::testing::WaitUntil;

class InsightMenuTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        insight::WaitForSavedSettings();  // nothing of an earlier test is still being written
        InstallInsightWindow();
    }
    InsightWindow* Insight() const { return qobject_cast<InsightWindow*>(form->InsightWindow()); }
    bool WaitIdle() const {
        return WaitUntil([this] { return Insight() && !Insight()->Summarising(); });
    }
};

QStringList FilesUnder(const QString& path) {
    QStringList files;
    QDir dir(path);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.isDir()) files << FilesUnder(info.filePath());
        else files << info.filePath();
    }
    return files;
}

TEST_F(InsightMenuTest, ToolsMenuSitsBetweenFileAndAbout) {
    QStringList titles;
    for (QAction* action : form->MainMenu1->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral(" 文 件 "), QStringLiteral(" 工 具 "), QStringLiteral(" 关 于 ")}));
    EXPECT_EQ(form->N5->actions().size(), 1);
    EXPECT_EQ(form->N6->text(), QStringLiteral("蜘蛛分析…"));
}

TEST_F(InsightMenuTest, OpensOnTheLoadedLogAndFollowsTheNextLoad) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    const QStringList before = FilesUnder(config) + FilesUnder(cache);
    std::vector<std::string> first;
    for (int i = 0; i < 7; ++i) first.push_back(LogLine(i, "Mozilla/5.0+(compatible;+Baiduspider/2.0)"));
    Load(WriteLog("u_ex261201.log", first));
    // Loading alone writes nothing.
    EXPECT_EQ(FilesUnder(config) + FilesUnder(cache), before);

    Run(form->N6);
    ASSERT_NE(Insight(), nullptr);
    EXPECT_TRUE(Insight()->isVisible());
    EXPECT_EQ(Insight()->windowTitle(), QStringLiteral("蜘蛛分析 - Kestrova"));
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Insight()->data().summary);
    EXPECT_EQ(Insight()->data().summary->lines, 7);
    EXPECT_EQ(Insight()->data().summary->engines[0].hits, 7);

    // The menu item again raises the same window.
    InsightWindow* opened = Insight();
    Run(form->N6);
    EXPECT_EQ(Insight(), opened);

    Load(WriteLog("u_ex261202.log", 3));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Insight()->data().summary->lines, 3);
    EXPECT_EQ(Insight()->data().summary->engines[0].hits, 0);
    // Only the window's own settings were written.
    for (const QString& file : FilesUnder(cache)) ADD_FAILURE() << file.toStdString();
}

TEST_F(InsightMenuTest, ClosingTheMainWindowClosesIt) {
    Load(WriteLog("u_ex261201.log", 5));
    Run(form->N6);
    ASSERT_NE(Insight(), nullptr);
    QPointer<InsightWindow> insight = Insight();
    form->close();
    EXPECT_TRUE(insight.isNull() || !insight->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return insight.isNull(); }));
}

}  // namespace
}  // namespace kestrova::testing
