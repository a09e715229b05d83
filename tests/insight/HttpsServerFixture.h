#pragma once
// An HTTPS server of our own on 127.0.0.1 for the download tests (https_server.py), with a
// certificate made for the test by the openssl command: a test CA signs the server's
// certificate for 127.0.0.1, and a second CA that signed nothing stands for "a certificate not
// from the given CA". The server runs until the object goes. Nothing leaves the machine.

#include <nlohmann/json.hpp>
#include <string>

#include "DnsmasqFixture.h"

namespace kestrova::test {

// Empty when openssl and python3 are there; else what is missing (the tests then skip).
std::string HttpsServerMissing();

// A test CA, a second CA that signed nothing, and a server certificate for 127.0.0.1 and
// localhost signed by the first, made in `dir` by the openssl command. Throws
// std::runtime_error when openssl fails.
struct TestCertificates {
    std::string caFile, otherCaFile, certificateFile, keyFile;
};
TestCertificates MakeTestCertificates(const TempDir& dir);

class HttpsServer {
  public:
    // `routes` as https_server.py reads them. Throws std::runtime_error when the certificates
    // cannot be made or the server does not come up.
    explicit HttpsServer(const nlohmann::json& routes);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // https://127.0.0.1:PORT
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // The CA that signed the server's certificate, and one that did not.
    const std::string& caFile() const { return caFile_; }
    const std::string& otherCaFile() const { return otherCaFile_; }

  private:
    TempDir dir_;
    std::string caFile_;
    std::string otherCaFile_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace kestrova::test
