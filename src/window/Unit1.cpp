// The main window: start-up, the column set-up and width refresh of the result lists, and the
// load, exit and upgrade commands. The three views are in Unit1Views.cpp.

#include "Unit1.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QUrl>
#include <array>

#include "Commands.h"
#include "Dialogs.h"
#include "ProcessMessages.h"
#include "Seams.h"
#include "TextConvert.h"

using kestrova::Q;
using kestrova::Utf8;

TForm1* Form1 = nullptr;
std::string SoftCode;
std::string SoftName;
std::string LogFileName;
std::unique_ptr<kestrova::TLogLines> LogLines;
const char* const MakerSite = KESTROVA_MAKER_SITE;
std::function<QWidget*(TForm1* owner)> MakeInsightWindow;

void FinalizeUnit1() {
    SoftCode.clear();
    SoftName.clear();
    LogFileName.clear();
    LogLines.reset();
}

namespace {

// The columns of both result lists: caption, width at set-up, width restored after each view.
struct ColumnSpec {
    const char* caption;
    int setupWidth;
    int refreshWidth;
};

constexpr std::array<ColumnSpec, kestrova::FieldCount> kColumns{{
    {"日期", 100, 100},
    {"时间", 90, 90},
    {"服务器", 100, 100},
    {"请求", 50, 50},
    {"请求文件", 150, 150},
    {"请求参数", 150, 150},
    {"客户端口", 60, 60},
    {"未知", 30, 30},
    {"客户端IP", 100, 110},
    {"客户端浏览器", 350, 550},
    {"状态", 100, 100},
}};

void SetUpColumns(TListView* list) {
    for (int i = 0; i < kestrova::FieldCount; ++i) list->Columns().Add();
    list->SetViewStyle(kestrova::vsReport);
    list->SetGridLines(true);
    for (int i = 0; i < kestrova::FieldCount; ++i)
        list->Column(i).SetCaption(QString::fromUtf8(kColumns[i].caption));
    for (int i = 0; i < kestrova::FieldCount; ++i) list->Column(i).SetWidth(kColumns[i].setupWidth);
}

void RefreshWidths(TListView* list) {
    for (int i = 0; i < kestrova::FieldCount; ++i) list->Column(i).SetWidth(kColumns[i].refreshWidth);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    Form1 = this;
    CreateLayout();
    ConnectHandlers();
    FormCreate(this);
}

TForm1::~TForm1() {
    kestrova::SetCommandsIdleHandler(nullptr);
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::ConnectHandlers() {
    auto bind = [this](auto handler) { return [this, handler](QObject* sender) { (this->*handler)(sender); }; };
    Button4->OnClick = bind(&TForm1::Button4Click);
    IIS1->OnClick = bind(&TForm1::IIS1Click);
    ButtonReadID->OnClick = bind(&TForm1::ButtonReadIDClick);
    Button_ShuaXin->OnClick = bind(&TForm1::Button_ShuaXinClick);
    Button_ReadSpider->OnClick = bind(&TForm1::Button_ReadSpiderClick);
    Button_ChuShiHua->OnClick = bind(&TForm1::Button_ChuShiHuaClick);
    Button3->OnClick = bind(&TForm1::Button3Click);
    Button5->OnClick = bind(&TForm1::Button5Click);
    Button6->OnClick = bind(&TForm1::Button6Click);
    N2->OnClick = bind(&TForm1::N2Click);
    N4->OnClick = bind(&TForm1::N4Click);
    N6->OnClick = bind(&TForm1::N6Click);
    kestrova::SetCommandsIdleHandler([this] { CloseWhenIdle(); });
}

void TForm1::FormCreate(QObject*) {
    SoftCode = "Quorvex";
    SoftName = "Kestrova";
    setWindowTitle(Q(SoftName) + Edit_SoftVer->text());
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), Q(SoftName));
    Button_ChuShiHua->Click();
}

// Column set-up of both result lists, once, when the window is created.
void TForm1::Button_ChuShiHuaClick(QObject*) {
    SetUpColumns(ListView1);
    SetUpColumns(ListView2);
}

// Width refresh of both result lists, the last step of every view.
void TForm1::Button_ShuaXinClick(QObject*) {
    RefreshWidths(ListView1);
    RefreshWidths(ListView2);
}

// Load an IIS log file chosen in the file dialog.
void TForm1::IIS1Click(QObject*) {
    // Rows that view the old log's text get their own copies first, so that the text goes when
    // the line list does.
    if (LogLines && LogLines->Text()) {
        ListView1->Items().ReleaseText(LogLines->Text());
        ListView2->Items().ReleaseText(LogLines->Text());
    }
    LogLines = std::make_unique<kestrova::TLogLines>();
    emit LogChanged();
    if (!OpenDialog1->Execute(this)) return;
    StatusBar1->SetPanelText(0, QStringLiteral("正在加载日志文件..."));
    kestrova::ProcessMessages();
    LogFileName = Utf8(OpenDialog1->FileName());
    LogLines->LoadFromFile(LogFileName);
    kestrova::DropHeader(*LogLines);
    emit LogChanged();
    StatusBar1->SetPanelText(0, QStringLiteral("日志文件加载完毕..."));
    StatusBar1->SetPanelText(1, QStringLiteral("日志共%1条").arg(LogLines->Count()));
    kestrova::ProcessMessages();
}

// Exit: closes the window as its close box does.
void TForm1::N2Click(QObject*) { close(); }

// Software upgrade: opens the maker's upgrade page in the default browser.
void TForm1::N4Click(QObject*) {
    const QString link = QStringLiteral("http://") + QString::fromUtf8(MakerSite) +
                         QStringLiteral("/?qq=") + Q(SoftCode) + Edit_SoftVer->text();
    // The link always starts with http:// and our own host, so it can only ever open a web page.
    kestrova::Seams().openUrl(QUrl(link, QUrl::TolerantMode));
}

// Crawler insight: opens the window on the loaded log, or raises it when it is open.
void TForm1::N6Click(QObject*) {
    if (!insightWindow_) {
        if (!MakeInsightWindow) return;
        insightWindow_ = MakeInsightWindow(this);
        if (!insightWindow_) return;
    }
    insightWindow_->show();
    insightWindow_->raise();
    insightWindow_->activateWindow();
}

// Closing while a command runs does not stop it: the window stays on screen and working until
// every running command has returned, then it closes and the application ends.
void TForm1::closeEvent(QCloseEvent* event) {
    if (kestrova::RunningCommands() > 0) {
        closePending_ = true;
        event->ignore();
        return;
    }
    closePending_ = false;
    // The insight window goes with the main window, its work cancelled.
    if (insightWindow_) insightWindow_->close();
    event->accept();
}

void TForm1::CloseWhenIdle() {
    if (closePending_) close();
}
