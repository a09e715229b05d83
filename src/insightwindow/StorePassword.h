#pragma once
// The password of a ClickHouse crawl history for the insight window. It is kept in the desktop's
// secret store (through QtKeychain, behind StoreKeychain so that tests use one of their own) and
// in this process's memory once known, never in the settings file. Where there is no secret
// store (no D-Bus or no secret service: a headless machine), the user is asked once per run
// through the window's seam and the answer is kept in memory only. The secret store answers
// asynchronously: the password arrives through StorePasswords::Ready, on the GUI thread.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QWidget;

namespace kestrova::insight {

// The desktop's secret store, one password per key (a store's address). Each call answers
// later, on the GUI thread, through its function.
class StoreKeychain {
  public:
    struct Answer {
        std::optional<QString> password;  // none: nothing kept for the key
        QString error;                    // not empty: the secret store could not be used
    };
    virtual ~StoreKeychain() = default;
    virtual void Read(const QString& key, std::function<void(const Answer&)> done) = 0;
    // `done` gets the error, empty when it was kept.
    virtual void Write(const QString& key, const QString& password, std::function<void(const QString& error)> done) = 0;
};

// QtKeychain's jobs (service "Kestrova"), never with its insecure fallback to a file.
std::unique_ptr<StoreKeychain> DesktopKeychain();

class StorePasswords : public QObject {
    Q_OBJECT
  public:
    // The one of this process (its passwords live as long as it does).
    static StorePasswords& Instance();

    // The password of `address` when it is known in memory; else nothing, and the secret store
    // is read (once for however many ask meanwhile): Ready(address) follows, after the user was
    // asked when the secret store holds none or cannot be used. `owner`: the asking dialog's.
    std::optional<QString> Get(const QString& address, QWidget* owner);
    // A password given in 设置…: kept in memory at once and written to the secret store;
    // `done` gets what to tell the user (empty when the secret store keeps it).
    void Set(const QString& address, const QString& password, std::function<void(const QString& note)> done = {});
    // Whether the user did not give one when asked: not asked again in this run until Set
    // gives one (the jobs fail naming the store meanwhile).
    bool Refused(const QString& address) const { return refused_.count(address) > 0; }

    // For tests: the secret store used from now on (null: the desktop's), and every password
    // forgotten, as in a new run.
    void SetKeychain(std::unique_ptr<StoreKeychain> keychain);
    void Forget();

  signals:
    void Ready(const QString& address);

  private:
    StoreKeychain& Keychain();
    std::unique_ptr<StoreKeychain> keychain_;
    std::map<QString, QString> known_;
    std::set<QString> reading_, refused_;
    int generation_ = 0;  // of Forget, so that an answer of before is dropped
};

}  // namespace kestrova::insight
