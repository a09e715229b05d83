#pragma once
// What the insight window remembers (QSettings, group "insight"), and the small dialog that
// edits the verification's DNS server, the Google/Bing ranges files and the time offset.
// Nothing is read or written before the window is opened. Saves are written on a thread of
// their own, in order: syncing the file can wait for the disk (below); a read waits for them.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kestrova::insight {

struct InsightSettings {
    QString dnsServer;  // empty: the system's resolvers
    QString googleRanges;
    QString bingRanges;
    int tzMinutes = 0;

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
    QComboBox* offsetCombo;

  private:
    QLabel* error_;
};

}  // namespace kestrova::insight
