/*
 * Starts a program directly with fork and exec, waits for it to end, and returns its exit code and
 * output. RunCli puts the kestrova-cli path in front of the arguments and leaves the rest to
 * RunProgram. The child writes to two fixed file names in the caller's directory, read back after
 * waitpid, so runs that overlap need a directory each.
 */
#include "CliRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace kestrova::test {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult RunProgram(const std::vector<std::string>& args, const std::string& dir,
                     const std::vector<std::string>* env) {
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    std::vector<std::string> argStore(args);
    std::vector<char*> argv;
    // The pointers lead into argStore, which must not change before the exec.
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    if (env) {
        envStore = *env;
        for (std::string& entry : envStore) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    // With empty args nothing is forked and exitCode stays -1.
    const pid_t pid = argv[0] == nullptr ? -1 : fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execvpe(argv[0], argv.data(), env ? envp.data() : environ);
        // _exit skips the exit handlers and stream buffers copied from the parent.
        _exit(127);
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    RunResult result;
    if (pid > 0 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = ReadAll(out);
    result.err = ReadAll(err);
    return result;
}

RunResult RunCli(const std::vector<std::string>& args, const std::string& dir,
                 const std::vector<std::string>* env) {
    std::vector<std::string> command{KESTROVA_CLI};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, dir, env);
}

}  // namespace kestrova::test
