// The views of the log: the range view with its paging, the hidden show-all, the keyword
// search and the crawler search. Each lets the window process its events after every line it
// examines and every row it adds, so other commands can run nested inside it; a walk fixes its
// range of indices first but asks the line list for each line when it needs it.

#include <QComboBox>
#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <optional>

#include "CrawlerTable.h"
#include "Dialogs.h"
#include "KeywordScanner.h"
#include "MatchList.h"
#include "PieceTokenScanner.h"
#include "ProcessMessages.h"
#include "RunTimeError.h"
#include "TextConvert.h"
#include "TextRules.h"
#include "Unit1.h"
#include "Unit_Veltro_Function.h"

using kestrova::FillRecordRow;
using kestrova::IntToStr;
using kestrova::ProcessMessages;
using kestrova::Q;
using kestrova::ShowMessage;
using kestrova::StrToInt;
using kestrova::Utf8;

namespace {

// Lines each page moves by.
constexpr std::int32_t PageStep = 100;

// The user-agent field: piece 9 of a line cut at single spaces.
constexpr std::size_t UserAgentPiece = 9;

std::int64_t LineCount() { return LogLines ? LogLines->Count() : 0; }

std::string_view LineAt(std::int64_t index) {
    if (!LogLines) throw kestrova::ListIndexError(index);
    return LogLines->Line(index);
}

// The loaded log's text: rows filled from its lines view it instead of copying their cells.
const kestrova::SharedText& CurrentText() {
    static const kestrova::SharedText none;
    return LogLines ? LogLines->Text() : none;
}

std::int32_t Wrapped(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// The text of a control as a command reads it at each step. The user can change it only while
// the window processes events, so it is read again only after a service of the event loop.
class LiveText {
public:
    explicit LiveText(std::function<QString()> read) : read_(std::move(read)) {}
    const QString& Get() {
        if (!valid_ || epoch_ != kestrova::ServiceEpoch()) {
            text_ = read_();
            utf8_ = Utf8(text_);
            withSuffix_.clear();
            epoch_ = kestrova::ServiceEpoch();
            valid_ = true;
        }
        return text_;
    }
    const std::string& Utf8Text() {
        Get();
        return utf8_;
    }
    // The text followed by `suffix` (one suffix per reader).
    const QString& Followed(const QString& suffix) {
        Get();
        if (withSuffix_.isEmpty()) withSuffix_ = text_ + suffix;
        return withSuffix_;
    }

private:
    std::function<QString()> read_;
    QString text_;
    std::string utf8_;
    QString withSuffix_;
    std::uint64_t epoch_ = 0;
    bool valid_ = false;
};

// The fill pass of a search: clears `list`, then adds one row per selected line, writing
// `label` (as it reads at that moment) + `words` + the row count + "条" on panel 2 after each.
void ShowMatches(TListView* list, const kestrova::TMatchList& matches, TStatusBar* status,
                 LiveText& label, const QString& words) {
    list->Items().Clear();
    const std::int64_t count = matches.Count();
    for (std::int64_t m = 0; m < count; ++m) {
        // A line of a log replaced during the pass is copied: only the loaded text is viewed.
        kestrova::TListItem row = list->Items().Add(CurrentText());
        FillRecordRow(row, matches[m]);
        status->SetPanelCountText(2, label.Followed(words), list->Items().Count(), QStringLiteral("条"));
        ProcessMessages();
    }
}

}  // namespace

// Show line `index` as a new row at the end of ListView1.
void TForm1::ShowLineInListView1(std::int64_t index) {
    kestrova::TListItem row = ListView1->Items().Add(CurrentText());
    FillRecordRow(row, LineAt(index));
}

// Range view: the lines from the first index up to, not including, the end index.
void TForm1::ButtonReadIDClick(QObject*) {
    // Every failure in here ends the view silently.
    try {
        if (LogFileName.empty()) {
            ShowMessage(QStringLiteral("请加载日志文件！"));
            return;
        }
        std::int64_t n = LineCount();
        std::int64_t e = StrToInt(Utf8(Edit_EID->text()));
        std::int64_t f = 0;
        std::int64_t last = 0;
        if (e < n) {
            ListView1->Items().Clear();
            f = StrToInt(Utf8(Edit_FID->text()));
            e = StrToInt(Utf8(Edit_EID->text()));
            last = e - 1;
        } else {
            ListView1->Items().Clear();
            f = StrToInt(Utf8(Edit_FID->text()));
            n = LineCount();
            last = n - 1;
        }
        for (std::int64_t i = f; i <= last; ++i) {
            ShowLineInListView1(i);
            StatusBar1->SetPanelCountText(2, QStringLiteral("加载日志共"), ListView1->Items().Count(), QStringLiteral("条"));
            ProcessMessages();
        }
        Button_ShuaXin->Click();
    } catch (...) {
    }
}

// Next page: the old end index becomes the first, and the page is PageStep lines wide.
void TForm1::Button5Click(QObject*) {
    if (Edit_FID->text().isEmpty() || Edit_EID->text().isEmpty()) {
        ShowMessage(QStringLiteral("缺乏参数无法查询！"));
        return;
    }
    Edit_FID->setText(Q(IntToStr(StrToInt(Utf8(Edit_EID->text())))));
    Edit_EID->setText(Q(IntToStr(Wrapped(std::int64_t{StrToInt(Utf8(Edit_EID->text()))} + PageStep))));
    ButtonReadID->Click();
}

// Previous page: both indices move back by PageStep.
void TForm1::Button6Click(QObject*) {
    if (Edit_FID->text().isEmpty() || Edit_EID->text().isEmpty()) {
        ShowMessage(QStringLiteral("缺乏参数无法查询！"));
        return;
    }
    if (Edit_FID->text() == QStringLiteral("0")) {
        ShowMessage(QStringLiteral("没有上一页了！"));
        return;
    }
    Edit_FID->setText(Q(IntToStr(Wrapped(std::int64_t{StrToInt(Utf8(Edit_FID->text()))} - PageStep))));
    Edit_EID->setText(Q(IntToStr(Wrapped(std::int64_t{StrToInt(Utf8(Edit_EID->text()))} - PageStep))));
    ButtonReadID->Click();
}

// Show all: appends every line of the log to ListView1.
void TForm1::Button4Click(QObject*) {
    const std::int64_t n = LineCount();
    for (std::int64_t i = 0; i < n; ++i) {
        ShowLineInListView1(i);
        ProcessMessages();
    }
}

// Keyword search: every line that holds the keyword, ASCII letters compared without case.
void TForm1::Button3Click(QObject*) {
    if (Edit_SearchKey->text().isEmpty() || LogFileName.empty()) {
        ShowMessage(QStringLiteral("关键词不可为空或日志文件没有加载！"));
        return;
    }
    kestrova::TMatchList matches;
    kestrova::KeywordScanner scanner;
    LiveText keyword([this] { return Edit_SearchKey->text(); });
    const std::int64_t n = LineCount();
    for (std::int64_t i = 0; i < n; ++i) {
        // A line longer than one piece of the scanner's search is searched a piece at a time,
        // yielding between pieces; after a yield the line, the log and the keyword are read anew.
        for (;;) {
            const std::string_view line = LineAt(i);
            const kestrova::SharedText& text = LogLines->Text();
            if (!scanner.IsFor(text, keyword.Utf8Text())) scanner.Reset(text, keyword.Utf8Text());
            const std::optional<bool> found = scanner.Step(line);
            if (found) {
                if (*found) matches.Add(text, line);
                break;
            }
            ProcessMessages();
        }
        ProcessMessages();
    }
    ShowMatches(ListView1, matches, StatusBar1, keyword, QStringLiteral("相关日志共"));
    Button_ShuaXin->Click();
}

// Crawler search: every line whose user-agent field holds the chosen crawler's token.
void TForm1::Button_ReadSpiderClick(QObject*) {
    if (LogFileName.empty()) {
        ShowMessage(QStringLiteral("请加载日志文件！"));
        return;
    }
    kestrova::TMatchList matches;
    kestrova::PieceTokenScanner scanner(UserAgentPiece,
                                        kestrova::CrawlerToken(Utf8(ComboBoxSpiderName->currentText())));
    const std::int64_t n = LineCount();
    for (std::int64_t i = 0; i < n; ++i) {
        // A line longer than one step of the scanner is searched a step at a time, yielding
        // between the steps; after a yield the line and the log are read anew. A line of fewer
        // than ten pieces throws ListIndexError(UserAgentPiece).
        for (;;) {
            const std::string_view line = LineAt(i);
            const kestrova::SharedText& text = LogLines->Text();
            if (!scanner.IsFor(text)) scanner.Reset(text);
            const std::optional<bool> found = scanner.Step(line);
            if (found) {
                if (*found) matches.Add(text, line);
                break;
            }
            ProcessMessages();
        }
        ProcessMessages();
    }
    LiveText engine([this] { return ComboBoxSpiderName->currentText(); });
    ShowMatches(ListView2, matches, StatusBar1, engine, QStringLiteral("抓取日志共"));
    Button_ShuaXin->Click();
}
