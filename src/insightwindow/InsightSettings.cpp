// The insight window's settings in QSettings and the settings dialog. The DNS server is checked
// with the verifier's own rules before it is kept.

#include "InsightSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "DnsResolver.h"
#include "Format.h"
#include "InsightSeams.h"

namespace kestrova::insight {
namespace {

QSettings Store() { return QSettings(QStringLiteral("Kestrova"), QStringLiteral("Kestrova")); }

}  // namespace

InsightSettings InsightSettings::Load() {
    QSettings s = Store();
    InsightSettings settings;
    settings.dnsServer = s.value(QStringLiteral("insight/dnsServer")).toString();
    settings.googleRanges = s.value(QStringLiteral("insight/googleRanges")).toString();
    settings.bingRanges = s.value(QStringLiteral("insight/bingRanges")).toString();
    settings.tzMinutes = s.value(QStringLiteral("insight/tzMinutes"), 0).toInt();
    return settings;
}

void InsightSettings::Save() const {
    QSettings s = Store();
    s.setValue(QStringLiteral("insight/dnsServer"), dnsServer);
    s.setValue(QStringLiteral("insight/googleRanges"), googleRanges);
    s.setValue(QStringLiteral("insight/bingRanges"), bingRanges);
    s.setValue(QStringLiteral("insight/tzMinutes"), tzMinutes);
}

QByteArray LoadWindowState(const QString& key) {
    return Store().value(QStringLiteral("insight/") + key).toByteArray();
}

void SaveWindowState(const QString& key, const QByteArray& state) {
    Store().setValue(QStringLiteral("insight/") + key, state);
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

SettingsDialog::SettingsDialog(const InsightSettings& settings, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("设置 - 蜘蛛分析"));
    auto* form = new QFormLayout;
    dnsEdit = new QLineEdit(settings.dnsServer);
    dnsEdit->setPlaceholderText(QStringLiteral("系统默认（例如 127.0.0.1:5353）"));
    form->addRow(QStringLiteral("DNS 服务器"), dnsEdit);

    auto fileRow = [this, form](const QString& caption, const QString& value) {
        auto* edit = new QLineEdit(value);
        edit->setPlaceholderText(QStringLiteral("不使用"));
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
    googleEdit = fileRow(QStringLiteral("谷歌 IP 段文件 (googlebot.json)"), settings.googleRanges);
    bingEdit = fileRow(QStringLiteral("必应 IP 段文件 (bingbot.json)"), settings.bingRanges);

    offsetCombo = new QComboBox;
    FillOffsetCombo(offsetCombo, settings.tzMinutes);
    form->addRow(QStringLiteral("时区"), offsetCombo);

    error_ = new QLabel;
    error_->setStyleSheet(QStringLiteral("color: #c62828"));
    error_->setWordWrap(true);
    error_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    resize(520, sizeHint().height());
}

InsightSettings SettingsDialog::Result() const {
    InsightSettings s;
    s.dnsServer = dnsEdit->text().trimmed();
    s.googleRanges = googleEdit->text().trimmed();
    s.bingRanges = bingEdit->text().trimmed();
    s.tzMinutes = offsetCombo->currentData().toInt();
    return s;
}

void SettingsDialog::accept() {
    const InsightSettings s = Result();
    if (!s.dnsServer.isEmpty()) {
        try {
            CheckDnsServer(U(s.dnsServer));
        } catch (const DnsError& e) {
            error_->setText(QStringLiteral("DNS 服务器无效：") + QString::fromUtf8(e.what()));
            error_->show();
            return;
        }
    }
    error_->hide();
    QDialog::accept();
}

QString SettingsDialog::ErrorText() const { return error_->isHidden() ? QString() : error_->text(); }

}  // namespace kestrova::insight
