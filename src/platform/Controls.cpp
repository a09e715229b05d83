#include "Controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSizePolicy>

#include "Commands.h"
#include "ProcessMessages.h"

namespace kestrova {

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { RunCommand([this] { Click(); }); });
}

void TButton::Click() {
    if (OnClick) OnClick(this);
}

void TButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TMenuItem::TMenuItem(const QString& caption, QObject* parent) : QAction(caption, parent) {
    connect(this, &QAction::triggered, this, [this] { RunCommand([this] { Click(); }); });
}

void TMenuItem::Click() {
    if (OnClick) OnClick(this);
}

TStatusBar::TStatusBar(const std::vector<int>& panelWidths, QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
    for (std::size_t i = 0; i < panelWidths.size(); ++i) {
        auto* panel = new QLabel(this);
        panel->setTextFormat(Qt::PlainText);
        panel->setMinimumWidth(0);
        // Sunken panels, so that each one's edges show as a desktop status bar draws them (a
        // visual style may draw its own border instead).
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        const bool last = i + 1 == panelWidths.size();
        if (!last) {
            panel->setFixedWidth(panelWidths[i]);
            addWidget(panel, 0);
        } else {
            // A long text must not widen the window: the panel takes what is left.
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            addWidget(panel, 1);
        }
        panels_.push_back(panel);
    }
    texts_.resize(panels_.size());
    listenerId_ = AddPreServiceListener([this] { Flush(); });
}

TStatusBar::~TStatusBar() { RemovePreServiceListener(listenerId_); }

QString TStatusBar::PanelContent::Compose() const {
    return count < 0 ? text : text + QString::number(count) + after;
}

QString TStatusBar::PanelText(int index) const { return texts_.at(index).Compose(); }

void TStatusBar::SetPanelText(int index, const QString& text) {
    texts_.at(index) = PanelContent{text, -1, QString()};
    ScheduleFlush();
}

void TStatusBar::SetPanelCountText(int index, const QString& before, std::int64_t count,
                                   const QString& after) {
    PanelContent& content = texts_.at(index);
    // A list being filled sets the same words with each row: only the count changes.
    if (!content.text.isSharedWith(before)) content.text = before;
    content.count = count;
    if (!content.after.isSharedWith(after)) content.after = after;
    ScheduleFlush();
}

void TStatusBar::ScheduleFlush() {
    if (!flushPosted_) {
        // Also reach the screen when the command returns to the event loop without yielding.
        flushPosted_ = true;
        QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
    }
}

void TStatusBar::Flush() {
    flushPosted_ = false;
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const QString text = texts_[i].Compose();
        if (panels_[i]->text() != text) panels_[i]->setText(text);
    }
}

int TStatusBar::PanelWidth(int index) const { return panels_.at(index)->width(); }

}  // namespace kestrova
