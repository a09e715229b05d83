#pragma once
// TListView: a report-style result list. Rows live in a compact store (a row filled from a line
// of the loaded log views that log's text; other rows are copied into one UTF-8 arena with cut
// positions), shown through a Qt model/view pair, never a widget item per row.
//
// The surface follows what the window's commands use of a list view:
//   Items().Clear()      remove every row; the columns stay
//   Items().Add()        append an empty row at the end and return it; Add(text) lets the
//                        row view its cells in `text` (a loaded log) instead of copying them
//   Items().ReleaseText(text)  copy the rows that view `text` and let go of it
//   Items().Count()      the number of rows now in the store (exact at every moment)
//   row.SetCaption / row.AddSubItem     fill the row (a kestrova::RowSink, see FillRecordRow)
//   Columns().Add()      append a column (empty caption, width 50)
//   Column(i).SetCaption / SetWidth / Width / AutoSize
//   SetViewStyle(vsReport), SetGridLines(true)
// Beyond that, Ctrl+C and the context menu entry "复制" copy the selected row (ListCopy.cpp).
// Rows added between two services of the event loop reach the view at the next service
// (ProcessMessages), so a million rows cost a million appends, not a million repaints.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "LogLines.h"
#include "RecordRow.h"

namespace kestrova {

class ListTable;

class ListRowStore;
class ListModel;
class TListView;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

// One row of a list, by index. Valid while the row exists.
class TListItem final : public RowSink {
public:
    TListItem(TListView* list, std::int64_t index) : list_(list), index_(index) {}
    std::int64_t Index() const { return index_; }
    void SetCaption(std::string_view text) override;
    void AddSubItem(std::string_view text) override;
    void SetPieces(std::string_view line, const std::size_t* ends, int count) override;
    std::string Caption() const;
    std::vector<std::string> SubItems() const;

private:
    TListView* list_;
    std::int64_t index_;
};

class TListItems {
public:
    explicit TListItems(TListView* list) : list_(list) {}
    void Clear();
    // A row filled from a line of `source` (FillRecordRow) views its cells there.
    TListItem Add(const SharedText& source = {});
    // Copies the rows that view `text` into the list's own store; afterwards the list holds no
    // reference to it.
    void ReleaseText(const SharedText& text);
    std::int64_t Count() const;
    TListItem operator[](std::int64_t index) const { return TListItem(list_, index); }

private:
    TListView* list_;
};

class TListColumn {
public:
    TListColumn(TListView* list, int index) : list_(list), index_(index) {}
    QString Caption() const;
    void SetCaption(const QString& caption);
    int Width() const;
    void SetWidth(int width);
    bool AutoSize() const;
    void SetAutoSize(bool on);
    // The width the auto-size rule gives this column when the others leave it none.
    void SetAutoSizeMinimum(int width);

private:
    TListView* list_;
    int index_;
};

class TListColumns {
public:
    explicit TListColumns(TListView* list) : list_(list) {}
    TListColumn Add();
    int Count() const;
    TListColumn operator[](int index) const { return TListColumn(list_, index); }

private:
    TListView* list_;
};

class TListView : public QWidget {
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);
    ~TListView() override;

    TListItems Items() { return TListItems(this); }
    TListColumns Columns() { return TListColumns(this); }
    TListColumn Column(int index) { return TListColumn(this, index); }

    TViewStyle ViewStyle() const;
    void SetViewStyle(TViewStyle style);
    bool GridLines() const;
    void SetGridLines(bool on);

    // The Qt pieces, for tests and the window's layout.
    ListTable* view() const;
    ListModel* model() const;
    ListRowStore& store();
    const ListRowStore& store() const;

    // Makes the rows added since the last service visible to the view now.
    void Publish();

    // The selected row, or -1 when none is.
    std::int64_t SelectedRow() const;
    // Puts the selected row on the clipboard as its eleven cells (caption, then sub-items 1 to
    // 10, as the row holds them; missing cells empty) joined by tabs. Does nothing when no row
    // is selected.
    void CopySelectedRow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Wires Ctrl+C and the context menu of the table to CopySelectedRow.
    void InstallRowCopy();

    friend class TListItem;
    friend class TListItems;
    friend class TListColumn;
    friend class TListColumns;
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace kestrova
