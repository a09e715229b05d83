// The real message and error boxes, as a person sees them: opened through the default seams and
// inspected (then closed) from inside their own modal loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "Application.h"
#include "Dialogs.h"
#include "Seams.h"

namespace kestrova {
namespace {

// Runs `inspect` on the modal box once it is open, then closes it with its escape button.
void WhenBoxOpens(std::function<void(QMessageBox*)> inspect) {
    // The zero timer fires only when an event loop runs, so this must be called before the
    // blocking call that opens the box; the lambda then runs inside that box's own loop.
    QTimer::singleShot(0, [inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // A failed ASSERT in `inspect` returns from `inspect` alone, so the box is still closed
        // and the blocked test can go on.
        inspect(box);
        box->escapeButton() ? box->escapeButton()->click() : box->reject();
    });
}

class RealBoxesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Undoes any seam replaced earlier in the process, so that the real boxes open.
        RestoreDefaultSeams();
        TApplication::SetTitle(QStringLiteral("Kestrova"));
    }
};

TEST_F(RealBoxesTest, MessageBoxIsCaptionedPlainAndWrappedToHalfTheScreen) {
    // 18 characters repeated 40 times give 720, too long for one line within half a screen, so the
    // label has to wrap.
    const QString longText = QStringLiteral("关键词不可为空或日志文件没有加载！ ").repeated(40);
    bool inspected = false;
    WhenBoxOpens([&](QMessageBox* box) {
        inspected = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Kestrova"));
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        // Must be fatal: `front()` below needs a non-empty list.
        ASSERT_EQ(box->buttons().size(), 1);
        QAbstractButton* ok = box->buttons().front();
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        EXPECT_EQ(box->defaultButton(), ok);
        EXPECT_EQ(box->escapeButton(), ok);
        // Qt's own object name for the label that holds a message box's text.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_LE(label->width(), QApplication::primaryScreen()->availableGeometry().width() / 2);
    });
    ShowMessage(longText);
    // Still false if no box opened, since the checks in the lambda would then never have run.
    EXPECT_TRUE(inspected);
}

TEST_F(RealBoxesTest, ErrorBoxShowsTheStopIconAndThePeriod) {
    bool inspected = false;
    WhenBoxOpens([&](QMessageBox* box) {
        inspected = true;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Kestrova"));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        // The text passed in below has no final period; the box adds it.
        EXPECT_EQ(box->text(), QStringLiteral("'x' is not a valid integer value."));
        EXPECT_EQ(box->buttons().size(), 1);
    });
    ShowErrorBox(QStringLiteral("'x' is not a valid integer value"));
    EXPECT_TRUE(inspected);
}

TEST_F(RealBoxesTest, MissingStyleBoxHasOneCloseButton) {
    bool inspected = false;
    WhenBoxOpens([&](QMessageBox* box) {
        inspected = true;
        EXPECT_EQ(box->text(), QStringLiteral("Style 'Light' not found"));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("Close"));
    });
    // Called through the seam itself, and here the text is expected back unchanged, with no period
    // added.
    Seams().showStyleError(QStringLiteral("Style 'Light' not found"));
    EXPECT_TRUE(inspected);
}

}  // namespace
}  // namespace kestrova
