// Random commands fired at random yields of random commands, with a fixed seed: whatever the
// user starts while a command runs, nothing crashes, no error escapes a command, every list's
// view agrees with its rows, and the window closes only when the last command has returned.

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <random>

#include "Commands.h"
#include "ListModel.h"
#include "ListTable.h"
#include "ProcessMessages.h"
#include "WindowFixture.h"

namespace kestrova::testing {
namespace {

class NestingStressTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::vector<std::string> mixed;
        for (int i = 0; i < 60; ++i)
            mixed.push_back(LogLine(i, i % 7 == 0 ? "Mozilla/5.0+(compatible;+Baiduspider/2.0)" : "curl/8"));
        logs_ = {WriteLog("a.log", 40), WriteLog("b.log", mixed), WriteLog("c.log", 3),
                 WriteLog("d.log", {LogLine(0), "short line", LogLine(2)}), WriteFile("e.log", "")};
        SetYieldHook([this] { OnYield(); });
    }

    // One random command, run as the user's click runs it.
    void RandomCommand() {
        const int pick = static_cast<int>(rng_() % 9);
        switch (pick) {
            case 0: Load(logs_[rng_() % logs_.size()]); break;
            case 1: Run(form->ButtonReadID); break;
            case 2: Run(form->Button5); break;
            case 3: Run(form->Button6); break;
            case 4:
                form->Edit_SearchKey->setText(rng_() % 2 ? QStringLiteral("page1") : QStringLiteral("baidu"));
                Run(form->Button3);
                break;
            case 5:
                form->ComboBoxSpiderName->setCurrentIndex(static_cast<int>(rng_() % 5));
                Run(form->Button_ReadSpider);
                break;
            case 6: Run(form->Button4); break;
            case 7:
                form->Edit_FID->setText(QString::number(static_cast<int>(rng_() % 80) - 10));
                form->Edit_EID->setText(QString::number(static_cast<int>(rng_() % 120)));
                break;
            case 8: form->close(); break;
        }
    }

    void OnYield() {
        ++yieldCount_;
        if (depth_ < 3 && rng_() % 40 == 0) {
            ++depth_;
            RandomCommand();
            --depth_;
            // A close asked for inside a running command must not take effect yet.
            EXPECT_TRUE(form->isVisible());
        }
        if (rng_() % 16 == 0) ServiceEvents();
    }

    void ExpectListsConsistent() {
        for (TListView* list : {form->ListView1, form->ListView2}) {
            list->Publish();
            EXPECT_EQ(list->view()->model()->rowCount(), list->Items().Count());
        }
    }

    std::mt19937 rng_{20261214};
    std::vector<QString> logs_;
    int depth_ = 0;
    long yieldCount_ = 0;
};

TEST_F(NestingStressTest, RandomNestedCommandsKeepTheWindowConsistent) {
    QAbstractItemModelTester tester1(form->ListView1->view()->model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester tester2(form->ListView2->view()->model(),
                                     QAbstractItemModelTester::FailureReportingMode::Fatal);
    form->show();
    for (int step = 0; step < 3000; ++step) {
        RandomCommand();
        EXPECT_EQ(RunningCommands(), 0);
        ExpectListsConsistent();
        if (!form->isVisible()) form->show();  // a close took effect once the commands returned
        for (const QString& error : errors)
            ASSERT_TRUE(error.startsWith(QStringLiteral("List index out of bounds (")) ||
                        error.endsWith(QStringLiteral("is not a valid integer value.")))
                << error.toStdString();
        errors.clear();
    }
    EXPECT_GT(yieldCount_, 10000);
}

}  // namespace
}  // namespace kestrova::testing
