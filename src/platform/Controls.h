#pragma once
// The controls whose behaviour the window's commands rely on beyond what Qt gives:
// buttons and menu items that can be clicked by the program, and a status bar with panels.

#include <QAction>
#include <QPushButton>
#include <QStatusBar>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;

namespace kestrova {

using TNotifyEvent = std::function<void(QObject* sender)>;

// A button whose click handler the program can run directly (Click), visible or not. A click by
// the user runs the handler as a command (see RunCommand).
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(const QString& caption, QWidget* parent = nullptr);
    TNotifyEvent OnClick;
    // Runs the click handler at once and returns when it returns; errors pass to the caller.
    void Click();

protected:
    // Enter clicks the button that has the focus, as Space does. The window has no default
    // button, so Enter anywhere else does nothing.
    void keyPressEvent(QKeyEvent* event) override;
};

// A menu item with a click handler, run as a command when the user chooses it.
class TMenuItem : public QAction {
    Q_OBJECT
public:
    explicit TMenuItem(const QString& caption, QObject* parent = nullptr);
    TNotifyEvent OnClick;
    void Click();
};

// A status bar of panels: fixed widths for all panels but the last, which runs to the right
// end of the bar. A panel's text is set at once (PanelText reads it back); the label on screen
// follows at the next service of the event loop, so a command that counts rows a million times
// repaints the bar once a frame, not a million times.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    TStatusBar(const std::vector<int>& panelWidths, QWidget* parent = nullptr);
    ~TStatusBar() override;
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    // Sets a panel to `before` + the count in decimal + `after`. The text is composed only when
    // it is read or shown, so a view can count a million rows without building a million texts.
    void SetPanelCountText(int index, const QString& before, std::int64_t count, const QString& after);
    int PanelWidth(int index) const;

private:
    struct PanelContent {
        QString text;  // the whole text, or the part before the count
        std::int64_t count = -1;  // -1: no count
        QString after;
        QString Compose() const;
    };
    void Flush();
    void ScheduleFlush();

    std::vector<QLabel*> panels_;
    std::vector<PanelContent> texts_;
    bool flushPosted_ = false;
    int listenerId_ = 0;
};

}  // namespace kestrova
