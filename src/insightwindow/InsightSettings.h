#pragma once
// What the insight window remembers (QSettings, group "insight"), and the small dialog that
// edits the verification's DNS server, the Google/Bing ranges files and the time offset, and
// shows the published ranges stored for each row (their dates, the old ones flagged).
// Nothing is read or written before the window is opened. Saves are written on a thread of
// their own, in order: syncing the file can wait for the disk (below); a read waits for them.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestrova::insight {

struct StoreError;

struct InsightSettings {
    QString dnsServer;  // empty: the system's resolvers
    QString googleRanges;
    QString bingRanges;
    int tzMinutes = 0;
    // The crawl history: a SQLite file or a ClickHouse address (its password is never here:
    // StorePasswords keeps it); empty: DefaultStorePath().
    QString storePath;

    // storePath, or the library's default file.
    QString HistoryPath() const;
    static InsightSettings Load();
    void Save() const;
};

// Window geometry and splitter states, stored under "insight/": (key, state) pairs.
QByteArray LoadWindowState(const QString& key);
void SaveWindowState(const QList<QPair<QString, QByteArray>>& states);

// Waits until every save handed over so far is in the file (Load and LoadWindowState do).
void WaitForSavedSettings();

// The offsets the time-offset choosers list, in minutes, UTC-12:00 .. UTC+14:00.
const std::vector<int>& OffsetChoices();
// Fills `combo` with OffsetChoices and selects `minutes` (UTC when not listed).
void FillOffsetCombo(QComboBox* combo, int minutes);

// One line per downloadable ranges row of `directory` at `now` (Unix seconds): its name and
// id, the stored file's download date ("缺失" when there is none), its prefix count, and its
// state: "" when current, else "已 45 天未更新" (older than RangesStaleDays) or "无法使用：…".
struct StoredRangesRow {
    QString name, date, prefixes, state;
    bool flagged = false;  // missing, old or not usable
};
std::vector<StoredRangesRow> StoredRangesRows(const std::string& directory, std::int64_t now);

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    SettingsDialog(const InsightSettings& settings, QWidget* parent = nullptr);

    // The settings as edited; valid after the dialog was accepted.
    InsightSettings Result() const;
    // Checks the fields and accepts, or shows what is wrong in the dialog.
    void accept() override;
    QString ErrorText() const;

    QLineEdit* dnsEdit;
    QLineEdit* googleEdit;
    QLineEdit* bingEdit;
    QLineEdit* storeEdit;
    // 密码…: the ClickHouse history's password, asked through the seam; given to
    // StorePasswords when the dialog is accepted (enabled for a ClickHouse address).
    QPushButton* passwordButton;
    QComboBox* offsetCombo;
    // The stored ranges rows as shown (StoredRangesRows at the dialog's opening).
    std::vector<StoredRangesRow> storedRanges;

  private:
    static QString ClickHouseAddressError(const StoreError& e);
    void ShowError(const QString& text);
    QLabel* error_;
    std::optional<QString> password_;  // entered with 密码…
};

}  // namespace kestrova::insight
