// The insight window's settings in QSettings and the settings dialog. The DNS server is checked
// with the verifier's own rules before it is kept. Saves go to one writer thread: QSettings
// ends each write with fdatasync, and on ext4 that waits for a journal commit, which first
// writes out whatever other programs left dirty: 0.65 s right after a 1 GiB log was written.
// The window (and the main window beside it) must not stop for that.

#include "InsightSettings.h"

#include "DayHour.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QThreadPool>
#include <QVBoxLayout>
#include <ctime>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "DnsResolver.h"
#include "Format.h"
#include "InsightSeams.h"
#include "RangesStore.h"
#include "StorePassword.h"
#include "VisitStore.h"

namespace kestrova::insight {
namespace {

QSettings Store() { return QSettings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova")); }

// The writer: one thread, so saves land in the order given. A child of the application, whose
// end deletes it, and deleting a pool waits for its work: nothing handed over is lost.
// Used from the GUI thread only.
QPointer<QThreadPool>& WriterPool() {
    static QPointer<QThreadPool> pool;
    return pool;
}

using Values = std::vector<std::pair<QString, QVariant>>;

void Write(Values values) {
    auto write = [values = std::move(values)] {
        QSettings s = Store();
        for (const auto& [key, value] : values) s.setValue(key, value);
    };
    QPointer<QThreadPool>& pool = WriterPool();
    if (!pool && QCoreApplication::instance()) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
    }
    if (pool) pool->start(std::move(write));
    else write();  // no application: nothing to keep responsive
}

}  // namespace

void WaitForSavedSettings() {
    if (QThreadPool* pool = WriterPool()) pool->waitForDone();
}

InsightSettings InsightSettings::Load() {
    WaitForSavedSettings();
    QSettings s = Store();
    InsightSettings settings;
    settings.dnsServer = s.value(QStringLiteral("insight/dnsServer")).toString();
    settings.googleRanges = s.value(QStringLiteral("insight/googleRanges")).toString();
    settings.bingRanges = s.value(QStringLiteral("insight/bingRanges")).toString();
    settings.storePath = s.value(QStringLiteral("insight/storePath")).toString();
    // Until chosen: the machine's own offset (IIS writes UTC, the webmaster reads local time).
    settings.tzMinutes = s.value(QStringLiteral("insight/tzMinutes"), MachineUtcOffsetMinutes()).toInt();
    return settings;
}

void InsightSettings::Save() const {
    Write({{QStringLiteral("insight/dnsServer"), dnsServer},
           {QStringLiteral("insight/googleRanges"), googleRanges},
           {QStringLiteral("insight/bingRanges"), bingRanges},
           {QStringLiteral("insight/storePath"), storePath},
           {QStringLiteral("insight/tzMinutes"), tzMinutes}});
}

QByteArray LoadWindowState(const QString& key) {
    WaitForSavedSettings();
    return Store().value(QStringLiteral("insight/") + key).toByteArray();
}

void SaveWindowState(const QList<QPair<QString, QByteArray>>& states) {
    Values values;
    for (const auto& [key, state] : states) values.emplace_back(QStringLiteral("insight/") + key, state);
    Write(std::move(values));
}

const std::vector<int>& OffsetChoices() {
    static const std::vector<int> choices = [] {
        std::vector<int> c;
        for (int h = -12; h <= 14; ++h) {
            c.push_back(h * 60);
            if (h == 5) c.push_back(330);   // India
            if (h == 5) c.push_back(345);   // Nepal
            if (h == 9) c.push_back(570);   // central Australia
        }
        return c;
    }();
    return choices;
}

void FillOffsetCombo(QComboBox* combo, int minutes) {
    combo->clear();
    int selected = -1;
    for (int m : OffsetChoices()) {
        combo->addItem(OffsetText(m), m);
        if (m == minutes) selected = combo->count() - 1;
    }
    if (selected < 0) selected = combo->findData(0);
    combo->setCurrentIndex(selected);
}

std::vector<StoredRangesRow> StoredRangesRows(const std::string& directory, std::int64_t now) {
    std::vector<StoredRangesRow> rows;
    const RangesStore store(directory);
    // Every row that a ranges file is kept for: those without a published address too, whose
    // file the user puts there by hand and verification reads all the same.
    for (const std::size_t engine : RangesRows()) {
        const CatalogueRow& catalogue = Catalogue()[engine];
        const RangesSource source{std::string(catalogue.id), std::string(catalogue.rangesUrl)};
        const bool published = !source.url.empty();
        const StoredRangesInfo info = store.Describe(source, now);
        StoredRangesRow row;
        row.name = EngineName(engine) + QLatin1Char(' ') + QLatin1Char('(') + Q(source.id) + QLatin1Char(')');
        row.prefixes = QStringLiteral("—");
        if (!info.present || directory.empty()) {
            row.date = QStringLiteral("缺失");
            // Without a published address nothing can be downloaded: said, not warned of.
            row.flagged = published;
            if (!published)
                row.state = QStringLiteral("没有公开的下载地址，可手动放入 %1.json").arg(Q(source.id));
        } else {
            row.date = Q(IsoUtc(info.fetched).substr(0, 10));
            if (!info.error.empty()) {
                row.state = QStringLiteral("无法使用：") + Q(info.error);
                row.flagged = true;
            } else {
                row.prefixes = Thousands(std::int64_t(info.prefixes));
                if (info.stale) {
                    row.state = QStringLiteral("已 %1 天未更新").arg(info.ageDays);
                    row.flagged = true;
                } else if (!published) {
                    row.state = QStringLiteral("手动放入");
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString InsightSettings::HistoryPath() const {
    return storePath.isEmpty() ? Q(DefaultStorePath()) : storePath;
}

SettingsDialog::SettingsDialog(const InsightSettings& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置 - 蜘蛛分析"));
    auto* form = new QFormLayout;
    dnsEdit = new QLineEdit(settings.dnsServer);
    dnsEdit->setPlaceholderText(QStringLiteral("系统默认（例如 127.0.0.1:5353）"));
    form->addRow(QStringLiteral("DNS 服务器"), dnsEdit);

    auto fileRow = [this, form](const QString& caption, const QString& value,
                                const QString& placeholder = QStringLiteral("不使用")) {
        auto* edit = new QLineEdit(value);
        edit->setPlaceholderText(placeholder);
        auto* browse = new QPushButton(QStringLiteral("浏览…"));
        connect(browse, &QPushButton::clicked, this, [this, edit, caption] {
            const QStringList files = WindowSeams().openFiles(this, caption);
            if (!files.isEmpty()) edit->setText(files.front());
        });
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(browse);
        form->addRow(caption, row);
        return edit;
    };
    googleEdit = fileRow(QStringLiteral("谷歌 IP 段文件（代替已存的 google.json）"), settings.googleRanges);
    bingEdit = fileRow(QStringLiteral("必应 IP 段文件（代替已存的 bing.json）"), settings.bingRanges);
    storeEdit = fileRow(QStringLiteral("历史记录（文件或 ClickHouse 地址）"), settings.storePath,
                        QDir::toNativeSeparators(Q(DefaultStorePath())));
    storeEdit->setToolTip(QStringLiteral("“导入历史…”写入、“历史记录”读取的 SQLite 文件（空着用默认位置），"
                                         "或 ClickHouse 地址 clickhouse://[用户@]主机:端口/数据库（HTTPS 用 clickhouses://）"));
    // The ClickHouse store's password: beside the address, never in it nor in the settings.
    passwordButton = new QPushButton(QStringLiteral("密码…"));
    passwordButton->setToolTip(QStringLiteral("ClickHouse 的密码保存在系统的密钥存储中，不写入设置文件"));
    form->addRow(QString(), passwordButton);
    const auto clickhouse = [this] {
        passwordButton->setEnabled(IsClickHouseAddress(U(storeEdit->text().trimmed())));
    };
    clickhouse();
    connect(storeEdit, &QLineEdit::textChanged, this, clickhouse);
    connect(passwordButton, &QPushButton::clicked, this, [this] {
        QString shown;
        try {
            shown = Q(ClickHouseAddressShown(U(storeEdit->text().trimmed())));
        } catch (const StoreError& e) {
            return ShowError(ClickHouseAddressError(e));
        }
        if (std::optional<QString> given = WindowSeams().askPassword(this, shown)) {
            password_ = std::move(given);
            passwordButton->setText(QStringLiteral("密码…（已输入）"));
        }
    });

    offsetCombo = new QComboBox;
    FillOffsetCombo(offsetCombo, settings.tzMinutes);
    form->addRow(QStringLiteral("时区"), offsetCombo);

    // The stored ranges: what a verification reads, and how old it is.
    const std::string directory = RangesStore::DefaultDirectory();
    storedRanges = StoredRangesRows(directory, std::int64_t(std::time(nullptr)));
    auto* rangesBox = new QGroupBox(QStringLiteral("已存的地址段（“更新地址段”下载）"));
    auto* grid = new QGridLayout(rangesBox);
    const QString captions[] = {QStringLiteral("爬虫"), QStringLiteral("下载日期"), QStringLiteral("地址段数"),
                                QStringLiteral("状态")};
    for (int c = 0; c < 4; ++c) {
        auto* caption = new QLabel(QStringLiteral("<b>%1</b>").arg(captions[c]));
        grid->addWidget(caption, 0, c, c == 2 ? Qt::AlignRight : Qt::AlignLeft);
    }
    for (std::size_t i = 0; i < storedRanges.size(); ++i) {
        const StoredRangesRow& row = storedRanges[i];
        const QString cells[] = {row.name, row.date, row.prefixes, row.state};
        for (int c = 0; c < 4; ++c) {
            auto* cell = new QLabel(cells[c]);
            cell->setTextFormat(Qt::PlainText);  // an error may quote the file
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (row.flagged && c > 0) cell->setStyleSheet(QStringLiteral("color: #b45309"));
            grid->addWidget(cell, int(i) + 1, c, c == 2 ? Qt::AlignRight : Qt::AlignLeft);
        }
    }
    grid->setColumnStretch(3, 1);
    auto* where = new QLabel(directory.empty() ? QStringLiteral("没有存放目录（XDG_DATA_HOME 和 HOME 都未设置）")
                                               : QDir::toNativeSeparators(Q(directory)));
    where->setTextFormat(Qt::PlainText);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(where, int(storedRanges.size()) + 1, 0, 1, 4);

    error_ = new QLabel;
    error_->setStyleSheet(QStringLiteral("color: #c62828"));
    error_->setWordWrap(true);
    error_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(rangesBox);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    resize(520, sizeHint().height());
}

InsightSettings SettingsDialog::Result() const {
    InsightSettings s;
    s.dnsServer = dnsEdit->text().trimmed();
    s.googleRanges = googleEdit->text().trimmed();
    s.bingRanges = bingEdit->text().trimmed();
    s.storePath = storeEdit->text().trimmed();
    s.tzMinutes = offsetCombo->currentData().toInt();
    return s;
}

QString SettingsDialog::ClickHouseAddressError(const StoreError& e) {
    return QStringLiteral("历史记录的 ClickHouse 地址无效（应为 clickhouse://[用户@]主机:端口/数据库，"
                          "HTTPS 用 clickhouses://；密码不写在地址里，用“密码…”输入）：") +
           QString::fromUtf8(e.what());
}

void SettingsDialog::ShowError(const QString& text) {
    error_->setText(text);
    error_->show();
}

void SettingsDialog::accept() {
    const InsightSettings s = Result();
    if (!s.dnsServer.isEmpty()) {
        try {
            CheckDnsServer(U(s.dnsServer));
        } catch (const DnsError& e) {
            return ShowError(QStringLiteral("DNS 服务器无效：") + QString::fromUtf8(e.what()));
        }
    }
    QString shown;
    if (IsClickHouseAddress(U(s.storePath))) {
        try {
            shown = Q(ClickHouseAddressShown(U(s.storePath)));
        } catch (const StoreError& e) {
            return ShowError(ClickHouseAddressError(e));
        }
    }
    // The password goes to the secret store (or this run's memory), never to the settings.
    if (password_ && !shown.isEmpty())
        StorePasswords::Instance().Set(shown, *password_, [](const QString& note) {
            if (!note.isEmpty()) WindowSeams().showMessage(nullptr, note);
        });
    error_->hide();
    QDialog::accept();
}

QString SettingsDialog::ErrorText() const { return error_->isHidden() ? QString() : error_->text(); }

}  // namespace kestrova::insight
