// The layout of the main window: every control in its container, at its place and size in
// pixels at 96 dots per inch, with its captions, default texts and tab order.

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <limits>

#include "Unit1.h"

namespace {

// "宋体" (SimSun) is a Windows face; Debian's CJK faces stand in for it so that no Chinese
// text ever shows as boxes.
QFont SongTi(int pixelHeight) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans Mono CJK SC")});
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

template <typename Control>
Control* Place(Control* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

QGroupBox* CaptionlessGroupBox(QWidget* parent) {
    auto* box = new QGroupBox(parent);
    box->setFlat(false);
    return box;
}

// A page that holds a group box of controls along the top (57 high) and a group box with a
// result list filling the rest.
void StackPage(QWidget* page, QGroupBox* top, QGroupBox* rest, TListView* list) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    top->setFixedHeight(57);
    pageLayout->addWidget(top);
    pageLayout->addWidget(rest, 1);
    auto* restLayout = new QVBoxLayout(rest);
    restLayout->setContentsMargins(2, 14, 2, 2);
    restLayout->addWidget(list);
}

}  // namespace

void TForm1::CreateLayout() {
    setFont(SongTi(12));

    // Status bar along the bottom, in the system's status-bar font.
    StatusBar1 = new TStatusBar({500, 250, 50}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFont(QApplication::font("QStatusBar"));
    StatusBar1->setFixedHeight(19);
    setStatusBar(StatusBar1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    setCentralWidget(PageControl1);

    TabSheet1 = new QWidget;
    TabSheet3 = new QWidget;
    TabSheet2 = new QWidget;
    PageControl1->addTab(TabSheet1, QString());
    PageControl1->addTab(TabSheet3, QStringLiteral("搜索引擎抓取日志"));
    PageControl1->addTab(TabSheet2, QStringLiteral("关于"));
    PageControl1->setCurrentWidget(TabSheet1);

    // First page: range view and keyword search.
    GroupBox4 = CaptionlessGroupBox(TabSheet1);
    GroupBox1 = CaptionlessGroupBox(TabSheet1);
    ListView1 = new TListView(GroupBox1);
    StackPage(TabSheet1, GroupBox4, GroupBox1, ListView1);
    Label3 = Place(new QLabel(QStringLiteral("按量查看"), GroupBox4), 16, 24, 48, 12);
    Edit_FID = Place(new QLineEdit(QStringLiteral("0"), GroupBox4), 72, 21, 57, 20);
    Edit_EID = Place(new QLineEdit(QStringLiteral("100"), GroupBox4), 152, 21, 57, 20);
    ButtonReadID = Place(new TButton(QStringLiteral("查看"), GroupBox4), 215, 19, 75, 25);
    Button5 = Place(new TButton(QStringLiteral("下一页"), GroupBox4), 296, 19, 75, 25);
    Button6 = Place(new TButton(QStringLiteral("上一页"), GroupBox4), 377, 19, 75, 25);
    Label4 = Place(new QLabel(QStringLiteral("按关键词"), GroupBox4), 704, 24, 48, 12);
    Edit_SearchKey = Place(new QLineEdit(GroupBox4), 757, 21, 121, 20);
    Button3 = Place(new TButton(QStringLiteral("查看"), GroupBox4), 883, 19, 75, 25);
    // The boxes take any text: Qt's default limit of 32,767 characters is lifted.
    for (QLineEdit* edit : {Edit_FID, Edit_EID, Edit_SearchKey})
        edit->setMaxLength(std::numeric_limits<int>::max());

    // The layout's four columns of ListView1: column 0 captioned "000" and auto-sized, three
    // more with the defaults. The column set-up adds and captions the rest.
    ListView1->Columns().Add().SetCaption(QStringLiteral("000"));
    ListView1->Column(0).SetAutoSize(true);
    // When the other columns leave it no width at all, the date column keeps the width that
    // shows a date instead of vanishing.
    ListView1->Column(0).SetAutoSizeMinimum(100);
    for (int i = 1; i < 4; ++i) ListView1->Columns().Add();

    // Second page: crawler search.
    GroupBox5 = CaptionlessGroupBox(TabSheet3);
    GroupBox2 = CaptionlessGroupBox(TabSheet3);
    ListView2 = new TListView(GroupBox2);
    StackPage(TabSheet3, GroupBox5, GroupBox2, ListView2);
    Label2 = Place(new QLabel(QStringLiteral("查询搜索引擎抓取日志"), GroupBox5), 16, 24, 120, 12);
    ComboBoxSpiderName = Place(new QComboBox(GroupBox5), 142, 21, 145, 20);
    ComboBoxSpiderName->setEditable(false);  // pick only: the user cannot type
    ComboBoxSpiderName->addItems({QStringLiteral("百度搜索"), QStringLiteral("谷歌搜索"),
                                  QStringLiteral("搜狗搜索"), QStringLiteral("360搜索"),
                                  QStringLiteral("必应搜索")});
    ComboBoxSpiderName->setCurrentIndex(0);
    Button_ReadSpider = Place(new TButton(QStringLiteral("查看"), GroupBox5), 293, 19, 75, 25);

    // Third page: About.
    Label1 = Place(new QLabel(QString::fromUtf8(MakerSite), TabSheet2), 400, 256, 144, 24);
    Label1->setFont(SongTi(24));
    Label1->setWordWrap(true);
    Label1->adjustSize();

    // Hidden internal controls: never reachable by mouse or keyboard; the program clicks or
    // reads them.
    GroupBox3 = Place(new QGroupBox(QStringLiteral("GroupBox3"), this), 360, 184, 361, 345);
    GroupBox3->setVisible(false);
    Button_ChuShiHua = Place(new TButton(QStringLiteral("Button_ChuShiHua"), GroupBox3), 24, 23, 161, 25);
    Button_ShuaXin = Place(new TButton(QStringLiteral("刷新"), GroupBox3), 24, 54, 161, 25);
    Edit_SoftVer = Place(new QLineEdit(QStringLiteral("1.01.20140826"), GroupBox3), 24, 85, 121, 20);
    Edit_SoftVer->setVisible(false);
    Button4 = Place(new TButton(QStringLiteral("Button4"), GroupBox3), 30, 128, 75, 25);
    Button4->setVisible(false);

    // Main menu, no keyboard accelerators.
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setFont(QApplication::font("QMenuBar"));
    setMenuBar(MainMenu1);
    N1 = MainMenu1->addMenu(QStringLiteral(" 文 件 "));
    IIS1 = new TMenuItem(QStringLiteral("加载IIS日志文件"), N1);
    N2 = new TMenuItem(QStringLiteral("退出"), N1);
    N1->addAction(IIS1);
    N1->addAction(N2);
    N5 = MainMenu1->addMenu(QStringLiteral(" 工 具 "));
    N6 = new TMenuItem(QStringLiteral("蜘蛛分析…"), N5);
    N5->addAction(N6);
    N3 = MainMenu1->addMenu(QStringLiteral(" 关 于 "));
    N4 = new TMenuItem(QStringLiteral("软件升级"), N3);
    N3->addAction(N4);
    // The menu items have no accelerators; Alt alone highlights the menu bar (the style's own
    // menu-bar navigation), and F10 opens the first menu.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, MainMenu1,
            [this] { MainMenu1->setActiveAction(N1->menuAction()); });

    openDialog_ = std::make_unique<TOpenDialog>();
    OpenDialog1 = openDialog_.get();

    // Tab order within each container, as the layout numbers it.
    setTabOrder(ListView1, Edit_FID);
    setTabOrder(Edit_FID, Edit_EID);
    setTabOrder(Edit_EID, ButtonReadID);
    setTabOrder(ButtonReadID, Edit_SearchKey);
    setTabOrder(Edit_SearchKey, Button3);
    setTabOrder(Button3, Button5);
    setTabOrder(Button5, Button6);
    setTabOrder(ListView2, ComboBoxSpiderName);
    setTabOrder(ComboBoxSpiderName, Button_ReadSpider);

    // Client area 987 x 727 (page control above a 19-pixel status bar), plus the menu bar.
    resize(987, 727 + MainMenu1->sizeHint().height());
}
