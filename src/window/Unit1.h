#pragma once
// The main window of Kestrova: its controls, its global state and its command handlers.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "Controls.h"
#include "ListView.h"
#include "LogLines.h"
#include "OpenDialog.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTabWidget;

using kestrova::TButton;
using kestrova::TListView;
using kestrova::TMenuItem;
using kestrova::TOpenDialog;
using kestrova::TStatusBar;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls of the layout.
    TStatusBar* StatusBar1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QLabel* Label1;
    QGroupBox* GroupBox1;
    TListView* ListView1;
    QMenuBar* MainMenu1;
    QMenu* N1;
    TMenuItem* IIS1;
    TOpenDialog* OpenDialog1;
    QWidget* TabSheet3;
    QGroupBox* GroupBox2;
    TListView* ListView2;
    QGroupBox* GroupBox3;
    TButton* Button_ShuaXin;
    QGroupBox* GroupBox4;
    QLineEdit* Edit_SoftVer;
    TButton* Button4;
    QGroupBox* GroupBox5;
    QLineEdit* Edit_FID;
    QLineEdit* Edit_EID;
    TButton* ButtonReadID;
    QLabel* Label2;
    QComboBox* ComboBoxSpiderName;
    TButton* Button_ReadSpider;
    QLabel* Label3;
    TButton* Button_ChuShiHua;
    QLineEdit* Edit_SearchKey;
    TButton* Button3;
    QLabel* Label4;
    TButton* Button5;
    TButton* Button6;
    TMenuItem* N2;
    QMenu* N3;
    TMenuItem* N4;
    QMenu* N5;
    TMenuItem* N6;

    // Event handlers.
    void FormCreate(QObject* Sender);
    void Button4Click(QObject* Sender);
    void IIS1Click(QObject* Sender);
    void ButtonReadIDClick(QObject* Sender);
    void Button_ShuaXinClick(QObject* Sender);
    void Button_ReadSpiderClick(QObject* Sender);
    void Button_ChuShiHuaClick(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void N2Click(QObject* Sender);
    void N4Click(QObject* Sender);
    void N6Click(QObject* Sender);

    // The crawler-insight window while it is open (null otherwise).
    QWidget* InsightWindow() const { return insightWindow_; }

signals:
    // The loaded log was replaced: emitted when a load empties the line list and again when it
    // has read the new log.
    void LogChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateLayout();
    void ConnectHandlers();
    void ShowLineInListView1(std::int64_t index);
    void CloseWhenIdle();

    std::unique_ptr<TOpenDialog> openDialog_;
    bool closePending_ = false;
    QPointer<QWidget> insightWindow_;
};

// Global state of the window's unit.
extern TForm1* Form1;
extern std::string SoftCode;
extern std::string SoftName;
extern std::string LogFileName;
// The lines of the loaded log; none before the first load command.
extern std::unique_ptr<kestrova::TLogLines> LogLines;

// The host of the maker's web site (a build setting): the About label and the upgrade link.
extern const char* const MakerSite;

// Makes the crawler-insight window for the main window (the program sets it: the window unit
// does not link that window). The window is owned by `owner` and follows its LogChanged.
extern std::function<QWidget*(TForm1* owner)> MakeInsightWindow;

// Releases the unit's global texts and line list, as at program end.
void FinalizeUnit1();
