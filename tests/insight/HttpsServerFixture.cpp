// The HTTPS server fixture: certificates by the openssl command, the server by https_server.py.

#include "HttpsServerFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CliRun.h"

namespace kestrova::test {

namespace {

// True when `command` (a program and an argument that only prints its version) runs.
bool Runs(const std::vector<std::string>& command) {
    TempDir dir;
    return RunProgram(command, dir.path()).exitCode == 0;
}

void Openssl(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> command = {"openssl"};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult result = RunProgram(command, dir);
    if (result.exitCode != 0)
        throw std::runtime_error("openssl " + args[0] + " failed: " + result.err);
}

// A P-256 key and a self-signed CA certificate "NAME.key", "NAME.pem" in `dir`.
void MakeCa(const std::string& dir, const std::string& name, const std::string& subject) {
    Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", dir + "/" + name + ".key", "-out", dir + "/" + name + ".pem",
             "-days", "2", "-subj", subject},
            dir);
}

}  // namespace

std::string HttpsServerMissing() {
    static const std::string missing = [] {
        if (!Runs({"openssl", "version"})) return std::string("openssl is not installed");
        if (!Runs({"python3", "--version"})) return std::string("python3 is not installed");
        return std::string();
    }();
    return missing;
}

TestCertificates MakeTestCertificates(const TempDir& dir) {
    const std::string& d = dir.path();
    MakeCa(d, "ca", "/CN=Kestrova test CA");
    MakeCa(d, "other", "/CN=Kestrova other CA");
    Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
            d);
    const std::string extensions =
        dir.Write("server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                 "basicConstraints=CA:FALSE\n");
    Openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
             d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
             "-extfile", extensions},
            d);
    return {d + "/ca.pem", d + "/other.pem", d + "/server.pem", d + "/server.key"};
}

HttpsServer::HttpsServer(const nlohmann::json& routes) {
    const std::string& d = dir_.path();
    const TestCertificates certificates = MakeTestCertificates(dir_);
    caFile_ = certificates.caFile;
    otherCaFile_ = certificates.otherCaFile;

    const std::string routesFile = dir_.Write("routes.json", routes.dump());
    const std::string portFile = d + "/port";
    const std::string cert = d + "/server.pem", key = d + "/server.key";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        execlp("python3", "python3", KESTROVA_HTTPS_SERVER, cert.c_str(), key.c_str(),
               routesFile.c_str(), portFile.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The server writes its port once it listens.
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
        const std::string text = ReadAll(portFile);
        if (!text.empty()) {
            port_ = std::stoi(text);
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("https_server.py exited");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error("https_server.py did not start");
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace kestrova::test
