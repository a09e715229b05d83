// Copying a row of a result list: Ctrl+C in the table, or "复制" in its context menu, puts the
// selected row on the clipboard as the tab-separated text that spreadsheets and editors paste
// as one row of cells.

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>

#include "ListRowStore.h"
#include "ListTable.h"
#include "ListView.h"
#include "RecordRow.h"
#include "TextConvert.h"

namespace kestrova {
namespace {

// The eleven cells of a row joined by tabs. The cells are the row's own texts, unchanged: a cell
// that the row does not have is empty, and the trailing space that a log field keeps from the
// line stays.
QString RowText(const ListRowStore& store, std::int64_t row) {
    QString text;
    for (int cell = 0; cell < FieldCount; ++cell) {
        if (cell > 0) text += QLatin1Char('\t');
        const std::string_view value = store.Cell(row, cell);
        text += Q(value);
    }
    return text;
}

// Catches Ctrl+C (and the platform's other copy keys) on the table before the table's own
// handling, which would copy the current cell only.
class CopyKeyFilter final : public QObject {
public:
    CopyKeyFilter(TListView* list, QObject* parent) : QObject(parent), list_(list) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::Copy)) {
                // Claim the keys ahead of any shortcut of the window, then copy on the press.
                event->accept();
                if (event->type() == QEvent::KeyPress) list_->CopySelectedRow();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TListView* list_;
};

}  // namespace

std::int64_t TListView::SelectedRow() const {
    const QItemSelectionModel* selection = view()->selectionModel();
    if (!selection) return -1;
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty()) return -1;
    const std::int64_t row = rows.first().row();
    return row < store().Count() ? row : -1;
}

void TListView::CopySelectedRow() {
    const std::int64_t row = SelectedRow();
    if (row < 0) return;
    QGuiApplication::clipboard()->setText(RowText(store(), row));
}

void TListView::InstallRowCopy() {
    ListTable* table = view();
    table->installEventFilter(new CopyKeyFilter(this, table));

    // A right click selects the row under the pointer first (the table does that on the press),
    // so the menu acts on the row the user pointed at.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& pos) {
        auto* menu = new QMenu(table);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* copy = menu->addAction(QStringLiteral("复制"));
        copy->setShortcut(QKeySequence::Copy);
        copy->setShortcutVisibleInContextMenu(true);
        copy->setEnabled(SelectedRow() >= 0);
        connect(copy, &QAction::triggered, this, &TListView::CopySelectedRow);
        // The table reports the position in the coordinates of its viewport.
        menu->popup(table->viewport()->mapToGlobal(pos));
    });
}

}  // namespace kestrova
