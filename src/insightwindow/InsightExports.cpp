// The insight window's exports: a table as CSV, the fake addresses as a plain list and as IIS
// IP-restriction entries, and the chart as PNG. The files are written where the save dialog
// says; addresses the lists refuse are named to the user.

#include <QFile>
#include <QPixmap>
#include <QSaveFile>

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
std::vector<std::vector<CsvCell>> RowsOf(const InsightTable* table) {
    const QAbstractItemModel* model = table->proxy();
    std::vector<std::vector<CsvCell>> rows;
    std::vector<CsvCell> header;
    std::vector<bool> counted;
    std::vector<int> columns;  // those shown
    for (int c = 0; c < model->columnCount(); ++c)
        if (!table->isColumnHidden(c)) columns.push_back(c);
    for (const int c : columns) {
        header.emplace_back(U(model->headerData(c, Qt::Horizontal, ExportRole).toString()));
        const QVariant count = model->headerData(c, Qt::Horizontal, ExportCountRole);
        counted.push_back(count.isValid());
        if (count.isValid()) header.emplace_back(U(count.toString()));
    }
    rows.push_back(std::move(header));
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<CsvCell> row;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int c = columns[k];
            row.push_back(CellOf(model->index(r, c).data(ExportRole)));
            if (counted[k]) row.push_back(CellOf(model->index(r, c).data(ExportCountRole)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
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

bool InsightWindow::WriteFile(const QString& caption, const QString& suggested, const QString& filter,
                              const std::string& bytes) {
    const auto path = WindowSeams().saveFile(this, caption, suggested, filter);
    if (!path) return false;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit()) {
        Message(QStringLiteral("无法写入文件 %1：%2").arg(*path, file.errorString()));
        return false;
    }
    return true;
}

void InsightWindow::ExportCsv(Table table) {
    if (!data().summary) return;
    // 页面 as shown: while comparing, the pages of both periods with their changes.
    const bool changes = table == Table::Pages && ShowingPageChanges();
    const InsightTable* view = table == Table::Engines       ? engineTable()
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
    std::vector<std::vector<CsvCell>> rows = RowsOf(view);
    if (table == Table::Ips || table == Table::StatusCodes || table == Table::Directories) {
        // Whose rows: the engine as the first column.
        const int shown = controller_->ipModel()->Engine();
        const std::string engine = shown >= 0 ? U(EngineName(std::size_t(shown))) : std::string();
        for (std::size_t r = 0; r < rows.size(); ++r)
            rows[r].insert(rows[r].begin(), CsvCell(r == 0 ? std::string("引擎") : engine));
    }
    WriteFile(QStringLiteral("导出表格 CSV"), name, QStringLiteral("CSV 文件 (*.csv)"), CsvDocument(rows));
}

void InsightWindow::ExportFakeList() {
    if (data().verdicts.empty()) {
        Message(QStringLiteral("请先点击“验证真伪”。"));
        return;
    }
    if (NoDnsAnswer()) return;
    const AddressList list = FakeAddressList(data().verdicts.All());
    if (list.text.empty() && list.rejected.empty()) {
        Message(QStringLiteral("没有冒充的蜘蛛 IP。"));
        return;
    }
    if (!list.text.empty() &&
        !WriteFile(QStringLiteral("导出冒充 IP 列表"), QStringLiteral("fake-crawler-ips.txt"),
                   QStringLiteral("文本文件 (*.txt)"), list.text))
        return;
    if (!list.rejected.empty()) Message(Rejected(list.rejected));
}

void InsightWindow::ExportIisRestrictions() {
    if (data().verdicts.empty()) {
        Message(QStringLiteral("请先点击“验证真伪”。"));
        return;
    }
    if (NoDnsAnswer()) return;
    const AddressList list = IisIpRestrictions(data().verdicts.All());
    const AddressList plain = FakeAddressList(data().verdicts.All());
    if (plain.text.empty() && list.rejected.empty()) {
        Message(QStringLiteral("没有冒充的蜘蛛 IP。"));
        return;
    }
    if (!plain.text.empty() &&
        !WriteFile(QStringLiteral("导出 IIS IP 限制"), QStringLiteral("ipSecurity.xml"),
                   QStringLiteral("XML 文件 (*.xml)"), list.text))
        return;
    if (!list.rejected.empty()) Message(Rejected(list.rejected));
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
