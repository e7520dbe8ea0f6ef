// Running another program from a test: an argument vector (no shell), its
// standard output read back.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// Runs a program with an argument vector; its standard output, and its exit
// status in *status (-1 when it could not run).
static inline std::string run_program(const std::vector<std::string> &args, int *status)
{
    int fds[2];
    *status = -1;
    if (pipe(fds) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, (size_t)n);
    close(fds[0]);
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) *status = WEXITSTATUS(wstatus);
    return out;
}
