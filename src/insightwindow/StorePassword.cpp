// The ClickHouse history's password: QtKeychain's asynchronous jobs, the memory of this run, and
// the question asked once where the desktop has no secret store.

#include "StorePassword.h"

#include <QPointer>
#include <QWidget>
#include <qt6keychain/keychain.h>
#include <utility>

#include "InsightSeams.h"

namespace kestrova::insight {
namespace {

const QString Service = QStringLiteral("Kestrova");

class QtKeychain : public StoreKeychain {
  public:
    void Read(const QString& key, std::function<void(const Answer&)> done) override {
        auto* job = new QKeychain::ReadPasswordJob(Service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // never a file beside the settings
        job->setKey(key);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* j) {
            Answer answer;
            if (j->error() == QKeychain::NoError)
                answer.password = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
            else if (j->error() != QKeychain::EntryNotFound)
                answer.error = j->errorString().isEmpty() ? QStringLiteral("无法使用系统的密钥存储") : j->errorString();
            done(answer);
        });
        job->start();
    }

    void Write(const QString& key, const QString& password, std::function<void(const QString&)> done) override {
        auto* job = new QKeychain::WritePasswordJob(Service);
        job->setAutoDelete(true);
        job->setInsecureFallback(false);
        job->setKey(key);
        job->setTextData(password);
        QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job* j) {
            done(j->error() == QKeychain::NoError ? QString()
                 : j->errorString().isEmpty()     ? QStringLiteral("无法使用系统的密钥存储")
                                                  : j->errorString());
        });
        job->start();
    }
};

}  // namespace

std::unique_ptr<StoreKeychain> DesktopKeychain() { return std::make_unique<QtKeychain>(); }

StorePasswords& StorePasswords::Instance() {
    static StorePasswords* passwords = new StorePasswords;  // lives as long as the process
    return *passwords;
}

StoreKeychain& StorePasswords::Keychain() {
    if (!keychain_) keychain_ = DesktopKeychain();
    return *keychain_;
}

std::optional<QString> StorePasswords::Get(const QString& address, QWidget* owner) {
    if (const auto known = known_.find(address); known != known_.end()) return known->second;
    if (reading_.count(address) || refused_.count(address)) return std::nullopt;
    reading_.insert(address);
    const int generation = generation_;
    Keychain().Read(address, [this, address, generation, owner = QPointer<QWidget>(owner)](
                                 const StoreKeychain::Answer& answer) {
        if (generation != generation_) return;
        reading_.erase(address);
        if (answer.password) {
            known_[address] = *answer.password;
        } else if (const std::optional<QString> given = WindowSeams().askPassword(owner, address)) {
            known_[address] = *given;
            // A secret store that holds none yet keeps it for the next run.
            if (answer.error.isEmpty()) Keychain().Write(address, *given, [](const QString&) {});
        } else {
            refused_.insert(address);
        }
        emit Ready(address);
    });
    return std::nullopt;
}

void StorePasswords::Set(const QString& address, const QString& password, std::function<void(const QString&)> done) {
    known_[address] = password;
    refused_.erase(address);
    Keychain().Write(address, password, [done = std::move(done)](const QString& error) {
        if (!done) return;
        done(error.isEmpty() ? QString()
                             : QStringLiteral("系统的密钥存储不可用（%1）：密码只在本次运行中记住，下次启动时会再询问。").arg(error));
    });
}

void StorePasswords::SetKeychain(std::unique_ptr<StoreKeychain> keychain) { keychain_ = std::move(keychain); }

void StorePasswords::Forget() {
    ++generation_;
    known_.clear();
    reading_.clear();
    refused_.clear();
}

}  // namespace kestrova::insight
