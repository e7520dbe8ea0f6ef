// The data folder and its lock (see datafolder.h).
#include "host/datafolder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/file.h"
#include "host/log.h"
#include "host/text.h"

#define DATA_FOLDER_BESIDE ".Vorlunex"
#define DATA_LOCK_NAME "Vorlunex.lock"

static char data_folder_path[PATH_MAX] = DATA_FOLDER_BESIDE;
static int data_moved;
static int data_lock_fd = -1;

void data_folder_set(const char *folder)
{
    snprintf(data_folder_path, sizeof data_folder_path, "%s", folder && *folder ? folder : DATA_FOLDER_BESIDE);
    data_moved = folder && *folder;
}

// $XDG_CONFIG_HOME/vorlunex, else ~/.config/vorlunex; "" without a home.
static const char *data_user_folder(void)
{
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return tmp_format("%s/vorlunex", config);
    const char *home = getenv("HOME");
    if (!home || home[0] != '/') {
        struct passwd *pw = getpwuid(getuid());
        home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : NULL;
    }
    return home ? tmp_format("%s/.config/vorlunex", home) : "";
}

void data_folder_choose(void)
{
    // The test is on the effective ids: a folder on a read-only file system
    // or one this user may not write.
    if (faccessat(AT_FDCWD, ".", W_OK, AT_EACCESS) == 0) {
        data_folder_set(NULL);
        return;
    }
    const char *user = data_user_folder();
    if (!*user || strlen(user) >= sizeof data_folder_path) {
        data_folder_set(NULL);
        return;
    }
    data_folder_set(user);
    log_printf("The program's folder cannot be written: settings and session are kept in %s\n", user);
}

int data_folder_moved(void) { return data_moved; }

const char *data_folder(void) { return data_folder_path; }

int data_folder_make(void)
{
    if (path_is_dir(data_folder_path)) return 1;
    // Each missing parent of a moved folder first (~/.config may not exist yet).
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s", data_folder_path);
    for (char *p = path + 1; data_moved && *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(path, 0755);
        *p = '/';
    }
    mkdir(path, 0755);
    return path_is_dir(data_folder_path);
}

const char *data_path(const char *name) { return tmp_format("%s/%s", data_folder_path, name ? name : ""); }

const char *data_work_path(const char *name) { return data_moved ? data_path(name) : tmp_format("%s", name); }

int data_folder_lock(void)
{
    if (data_lock_fd >= 0) return 1;
    data_folder_make();
    int fd = open(data_path(DATA_LOCK_NAME), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 1;   // nothing can be saved there either; saving says why
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int busy = errno == EWOULDBLOCK;
        close(fd);
        return !busy;
    }
    data_lock_fd = fd;
    return 1;
}

void data_folder_unlock(void)
{
    if (data_lock_fd < 0) return;
    close(data_lock_fd);
    data_lock_fd = -1;
}
