#pragma once
// Runs the built kestrova-cli, or another program, without a shell, and captures what it printed.

#include <string>
#include <vector>

namespace kestrova::test {

struct RunResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Runs `args` (args[0] is the program, looked up in PATH unless it holds a slash); stdout and
// stderr go through files in `dir`. With `env` the program gets exactly those NAME=VALUE
// entries, else this process's environment. exitCode is 127 when the program cannot be started.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& dir,
                     const std::vector<std::string>* env = nullptr);

// Runs kestrova-cli with `args`; stdout and stderr go through files in `dir`. With `env` the
// program gets exactly those NAME=VALUE entries, else this process's environment.
RunResult RunCli(const std::vector<std::string>& args, const std::string& dir,
                 const std::vector<std::string>* env = nullptr);

}  // namespace kestrova::test
