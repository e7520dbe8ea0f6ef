// The data folder: beside the program while its folder can be written, else
// under $XDG_CONFIG_HOME (or ~/.config); and the lock that keeps a second
// copy from saving over the first one's session.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/datafolder.h"
#include "host/file.h"

namespace {

// A scratch tree every user can enter, removed at the end.
struct scratch {
    std::string dir;
    scratch()
    {
        char tmpl[] = "/tmp/vorlunex-data-XXXXXX";
        dir = mkdtemp(tmpl);
        chmod(dir.c_str(), 0755);
    }
    ~scratch()
    {
        pid_t pid = fork();
        if (pid == 0) {
            execlp("rm", "rm", "-rf", dir.c_str(), (char *)NULL);
            _exit(127);
        }
        int status;
        waitpid(pid, &status, 0);
    }
    std::string make(const char *name, mode_t mode)
    {
        std::string path = dir + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        chmod(path.c_str(), mode);
        return path;
    }
};

// What data_folder_choose picks in a folder this user may not write, run in a
// child (as "nobody" when the tests run as root, who may write anywhere),
// with the given environment: "folder|moved|work path of Vorlunex.sav|made".
std::string choose_unwritable(const std::string &folder, const char *xdg, const char *home)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (chdir(folder.c_str()) != 0) _exit(4);
        if (xdg) setenv("XDG_CONFIG_HOME", xdg, 1); else unsetenv("XDG_CONFIG_HOME");
        if (home) setenv("HOME", home, 1); else unsetenv("HOME");
        data_folder_choose();
        std::string r = std::string(data_folder()) + "|" + std::to_string(data_folder_moved()) + "|" +
                        data_work_path("Vorlunex.sav") + "|" + std::to_string(data_folder_make());
        if (write(fds[1], r.data(), r.size()) != (ssize_t)r.size()) _exit(5);
        _exit(0);
    }
    close(fds[1]);
    std::string r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed " + std::to_string(status);
    return r;
}

}  // namespace

TEST(DataFolder, BesideTheProgramWhileItsFolderCanBeWritten)
{
    scratch s;
    std::string program = s.make("program", 0755);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(program.c_str()), 0);
    setenv("XDG_CONFIG_HOME", (s.dir + "/config").c_str(), 1);
    data_folder_choose();
    EXPECT_STREQ(data_folder(), ".Vorlunex");
    EXPECT_EQ(data_folder_moved(), 0);
    EXPECT_STREQ(data_path("Vorlunex.ini"), ".Vorlunex/Vorlunex.ini");
    EXPECT_STREQ(data_work_path("Vorlunex.sav"), "Vorlunex.sav");
    EXPECT_TRUE(data_folder_make());
    EXPECT_TRUE(path_is_dir((program + "/.Vorlunex").c_str()));
    EXPECT_FALSE(path_exists((s.dir + "/config").c_str()));
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(chdir(old), 0);
}

TEST(DataFolder, UnwritableProgramFolderMovesEverythingToTheUserConfig)
{
    scratch s;
    std::string program = s.make("program", 0555);
    std::string home = s.make("home", 0777);
    std::string config = s.make("config", 0777);
    struct { const char *xdg; const char *home; std::string folder; } cases[] = {
        {config.c_str(), home.c_str(), config + "/vorlunex"},
        {NULL, home.c_str(), home + "/.config/vorlunex"},     // parents made as needed
        {"", home.c_str(), home + "/.config/vorlunex"},
        {"relative/cfg", home.c_str(), home + "/.config/vorlunex"},   // only an absolute path counts
    };
    for (auto &c : cases) {
        std::string want = c.folder + "|1|" + c.folder + "/Vorlunex.sav|1";
        EXPECT_EQ(choose_unwritable(program, c.xdg, c.home), want) << (c.xdg ? c.xdg : "(unset)");
    }
    EXPECT_FALSE(path_exists((program + "/.Vorlunex").c_str()));
    data_folder_set(NULL);
}

TEST(DataFolder, OnlyOneCopyHoldsTheLock)
{
    scratch s;
    std::string folder = s.make("data", 0755);
    data_folder_set((folder + "/vorlunex").c_str());
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t pid = fork();
    if (pid == 0) {
        char c = data_folder_lock() ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(done[0], &c, 1) != 1) _exit(1);   // held until the parent says
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y') << "the first copy takes the lock";
    EXPECT_EQ(data_folder_lock(), 0) << "a second copy is refused";
    EXPECT_EQ(data_folder_lock(), 0);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(data_folder_lock(), 1) << "free again once the first copy ended";
    EXPECT_EQ(data_folder_lock(), 1) << "held by this copy";
    EXPECT_TRUE(path_exists((folder + "/vorlunex/Vorlunex.lock").c_str()));
    data_folder_unlock();

    // A data folder where no lock file can be made is no other copy's.
    std::string blocked = folder + "/file";
    ASSERT_TRUE(file_write(blocked.c_str(), "x", 1));
    data_folder_set((blocked + "/vorlunex").c_str());
    EXPECT_EQ(data_folder_lock(), 1);
    data_folder_unlock();
    data_folder_set(NULL);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}
