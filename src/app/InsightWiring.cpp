// The main window's log as the insight window sees it: the shared text from the first line
// after the dropped header to its end (no copy), the header lines, the file's name.

#include "InsightWiring.h"

#include "InsightWindow.h"
#include "TextConvert.h"
#include "Unit1.h"
#include "WarmUp.h"

namespace kestrova {
namespace {

insight::LoadedLog CurrentLog() {
    insight::LoadedLog log;
    if (!LogLines || !LogLines->Text() || LogLines->Count() == 0) return log;
    const SharedText& text = LogLines->Text();
    const char* begin = LogLines->Line(0).data();
    const char* end = text->data() + text->size();
    log.owner = text;
    log.text = std::string_view(begin, static_cast<std::size_t>(end - begin));
    log.header = LogLines->HeaderText();
    log.fileName = Q(LogFileName);
    log.cutAtNul = LogLines->CutAtNul();
    return log;
}

}  // namespace

void InstallInsightWindow() {
    insight::WarmUpInsightWindow();
    MakeInsightWindow = [](TForm1* owner) -> QWidget* {
        auto* window = new insight::InsightWindow(&CurrentLog, owner);
        QObject::connect(owner, &TForm1::LogChanged, window, &insight::InsightWindow::LogChanged);
        return window;
    };
}

}  // namespace kestrova
