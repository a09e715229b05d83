// The insight window's exports: a table as CSV, the fake addresses as a plain list and as IIS
// IP-restriction entries, and the chart as PNG. The files are written where the save dialog
// says; addresses the lists refuse are named to the user.

#include <QFile>
#include <QPixmap>
#include <QSaveFile>
#include <functional>
#include <memory>

#include "CrawlChart.h"
#include "Exports.h"
#include "Format.h"
#include "InsightSeams.h"
#include "InsightTable.h"
#include "InsightWindow.h"

namespace kestrova::insight {
namespace {

CsvCell CellOf(const QVariant& value) {
    if (value.typeId() == QMetaType::LongLong) return CsvCell::Number(value.toLongLong());
    return CsvCell(U(value.toString()));
}

// The rows of a table as the view shows them (sorted as shown), header first: each cell as
// its model exports it, a count as a number, anything else as text; a share followed by its
// hits where the model gives them (ExportCountRole); hidden columns left out.
// A cell by (row, column, role), of the view's model or of a snapshot of it.
using CellFn = std::function<QVariant(int row, int column, int role)>;

// The shown columns of a table, whether each has a count beside it, and the header row.
struct Layout {
    std::vector<int> columns;
    std::vector<bool> counted;
    std::vector<CsvCell> header;
};

Layout LayoutOf(const InsightTable* table) {
    const QAbstractItemModel* model = table->proxy();
    Layout layout;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!table->isColumnHidden(c)) layout.columns.push_back(c);
    for (const int c : layout.columns) {
        layout.header.emplace_back(U(model->headerData(c, Qt::Horizontal, ExportRole).toString()));
        const QVariant count = model->headerData(c, Qt::Horizontal, ExportCountRole);
        layout.counted.push_back(count.isValid());
        if (count.isValid()) layout.header.emplace_back(U(count.toString()));
    }
    return layout;
}

std::vector<std::vector<CsvCell>> RowsOf(const Layout& layout, int rowCount, const CellFn& cell) {
    std::vector<std::vector<CsvCell>> rows;
    rows.reserve(std::size_t(rowCount) + 1);
    rows.push_back(layout.header);
    for (int r = 0; r < rowCount; ++r) {
        std::vector<CsvCell> row;
        for (std::size_t k = 0; k < layout.columns.size(); ++k) {
            const int c = layout.columns[k];
            row.push_back(CellOf(cell(r, c, ExportRole)));
            if (layout.counted[k]) row.push_back(CellOf(cell(r, c, ExportCountRole)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<CsvCell>> RowsOf(const InsightTable* table) {
    const QAbstractItemModel* model = table->proxy();
    return RowsOf(LayoutOf(table), model->rowCount(),
                  [model](int row, int column, int role) { return model->index(row, column).data(role); });
}

// Whose addresses: the engine as the first column.
void WithEngine(std::vector<std::vector<CsvCell>>& rows, const std::string& engine) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r].insert(rows[r].begin(), CsvCell(r == 0 ? std::string("引擎") : engine));
}

QString Rejected(const std::vector<std::string>& rejected) {
    QStringList shown;
    for (std::size_t i = 0; i < rejected.size() && i < 5; ++i)
        shown << Q(ValidUtf8(rejected[i])).toHtmlEscaped().left(60);
    return QStringLiteral("%1 个冒充记录的客户端 IP 不是有效的公网地址，未写入文件：%2%3")
        .arg(rejected.size())
        .arg(shown.join(QStringLiteral("、")))
        .arg(rejected.size() > 5 ? QStringLiteral(" …") : QString());
}

}  // namespace

bool InsightWindow::NoDnsAnswer() {
    if (!LastVerifyStats().NoQueryAnswered()) return false;
    Message(QStringLiteral("DNS 服务器没有回答任何查询，无法判断哪些 IP 是冒充的：未写入文件。"));
    return true;
}

namespace {

// Writes `bytes` to `path` whole (a save file: nothing is left half written); what went wrong,
// or nothing.
QString SaveBytes(const QString& path, const std::string& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        return QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString());
    return {};
}

// Files larger than this are written (and synced to disk) off the GUI thread.
constexpr std::size_t BackgroundBytes = 4u << 20;

}  // namespace

bool InsightWindow::WriteFile(const QString& caption, const QString& suggested, const QString& filter,
                              std::string bytes) {
    const auto path = WindowSeams().saveFile(this, caption, suggested, filter);
    if (!path) return false;
    if (bytes.size() > BackgroundBytes) {
        auto error = std::make_shared<QString>();
        ipTable()->InBackground(
            [error, path = *path, bytes = std::move(bytes)] { *error = SaveBytes(path, bytes); },
            [this, error] {
                if (!error->isEmpty()) Message(*error);
            });
        return true;
    }
    const QString error = SaveBytes(*path, bytes);
    if (!error.isEmpty()) {
        Message(error);
        return false;
    }
    return true;
}

void InsightWindow::ExportCsv(Table table) {
    if (!data().summary) return;
    // 页面 as shown: while comparing, the pages of both periods with their changes.
    const bool changes = table == Table::Pages && ShowingPageChanges();
    InsightTable* view = table == Table::Engines       ? engineTable()
                         : changes                     ? pageChangesTable()
                         : table == Table::Pages       ? pagesTable()
                         : table == Table::StatusCodes ? statusTable()
                         : table == Table::Directories ? directoryTable()
                                                       : ipTable();
    const QString name = table == Table::Engines       ? QStringLiteral("crawler-engines.csv")
                         : changes                     ? QStringLiteral("crawler-page-changes.csv")
                         : table == Table::Pages       ? QStringLiteral("crawler-pages.csv")
                         : table == Table::StatusCodes ? QStringLiteral("crawler-status-codes.csv")
                         : table == Table::Directories ? QStringLiteral("crawler-directories.csv")
                                                       : QStringLiteral("crawler-ips.csv");
    const QString caption = QStringLiteral("导出表格 CSV"), filter = QStringLiteral("CSV 文件 (*.csv)");
    const int shown = controller_->ipModel()->Engine();
    const std::string engine = shown >= 0 ? U(EngineName(std::size_t(shown))) : std::string();
    if (table == Table::Ips && view->proxy()->rowCount() > IpModel::BackgroundRows()) {
        // A million rows: made into the document from what the table shows now, off the GUI
        // thread; then saved.
        auto bytes = std::make_shared<std::string>();
        view->InBackground(
            [bytes, layout = LayoutOf(view), shown = controller_->ipModel()->Shown(), engine] {
                // In parts of some thousand rows, so that the cells of only one are held.
                constexpr int part = 8192;
                for (int first = 0; first == 0 || first < shown->RowCount(); first += part) {
                    const int count = std::min(part, shown->RowCount() - first);
                    std::vector<std::vector<CsvCell>> rows =
                        RowsOf(layout, count, [&shown, first](int row, int column, int role) {
                            return shown->Cell(first + row, column, role);
                        });
                    WithEngine(rows, engine);
                    if (first > 0) rows.erase(rows.begin());  // the header once
                    const std::string text = CsvDocument(rows);
                    // Each part's document starts with the byte-order mark: once at the start.
                    bytes->append(first == 0 ? std::string_view(text) : std::string_view(text).substr(3));
                }
            },
            [this, bytes, caption, name, filter] { WriteFile(caption, name, filter, std::move(*bytes)); });
        return;
    }
    std::vector<std::vector<CsvCell>> rows = RowsOf(view);
    // Whose rows: the engine as the first column.
    if (table == Table::Ips || table == Table::StatusCodes || table == Table::Directories)
        WithEngine(rows, engine);
    WriteFile(caption, name, filter, CsvDocument(rows));
}

void InsightWindow::ExportFakeList() {
    SaveDenyList(
        [](const std::vector<VerifyResult>& fakes) {
            AddressList list = FakeAddressList(fakes);
            const bool listed = !list.text.empty();
            return std::make_pair(std::move(list), listed);
        },
        QStringLiteral("导出冒充 IP 列表"), QStringLiteral("fake-crawler-ips.txt"), QStringLiteral("文本文件 (*.txt)"));
}

void InsightWindow::ExportIisRestrictions() {
    SaveDenyList(
        [](const std::vector<VerifyResult>& fakes) {
            // The snippet is never empty: whether it lists an address, the plain list says.
            return std::make_pair(IisIpRestrictions(fakes), !FakeAddressList(fakes).text.empty());
        },
        QStringLiteral("导出 IIS IP 限制"), QStringLiteral("ipSecurity.xml"), QStringLiteral("XML 文件 (*.xml)"));
}

void InsightWindow::SaveDenyList(std::function<std::pair<AddressList, bool>(const std::vector<VerifyResult>&)> make,
                                 const QString& caption, const QString& suggested, const QString& filter) {
    if (data().verdicts.empty()) {
        Message(QStringLiteral("请先点击“验证真伪”。"));
        return;
    }
    if (NoDnsAnswer()) return;
    // The lists hold only the fake verdicts: only those are copied (in the listing order the
    // others take no part).
    auto fakes = [](const std::vector<const VerifyResult*>& results) {
        std::vector<VerifyResult> fake;
        for (const VerifyResult* result : results)
            if (result->verdict == Verdict::Fake) fake.push_back(*result);
        return fake;
    };
    auto made = std::make_shared<std::pair<AddressList, bool>>();
    // When made: "no fake" when it lists no address and refused none; else written (when it
    // lists some) and the refused addresses named.
    auto save = [this, made, caption, suggested, filter] {
        auto& [list, listed] = *made;
        if (!listed && list.rejected.empty()) {
            Message(QStringLiteral("没有冒充的蜘蛛 IP。"));
            return;
        }
        if (listed && !WriteFile(caption, suggested, filter, std::move(list.text))) return;
        if (!list.rejected.empty()) Message(Rejected(list.rejected));
    };
    const VerdictBook& verdicts = data().verdicts;
    if (verdicts.size() <= std::size_t(IpModel::BackgroundRows())) {
        *made = make(fakes(verdicts.Results()));
        save();
        return;
    }
    // The verdicts stay as they are while their storage is held: copied there, not here.
    ipTable()->InBackground([made, make = std::move(make), fakes, held = verdicts.Storage(),
                             results = verdicts.Results()] { *made = make(fakes(results)); },
                            std::move(save));
}

void InsightWindow::ExportChart() {
    if (!data().summary) return;
    const auto path = WindowSeams().saveFile(this, QStringLiteral("导出图表 PNG"),
                                             QStringLiteral("crawler-chart.png"),
                                             QStringLiteral("PNG 图片 (*.png)"));
    if (!path) return;
    if (!chart()->grab().save(*path, "PNG"))
        Message(QStringLiteral("无法写入文件 %1").arg(*path));
}

}  // namespace kestrova::insight
