// Opening links with xdg-open (see shell.h).
#include "host/shell.h"

#include <errno.h>
#include <pthread.h>
#include <spawn.h>
#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Collects the finished opener so that it leaves no zombie behind.
static void *shell_reap(void *arg)
{
    pid_t pid = (pid_t)(long)arg;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return NULL;
}

int shell_open(const char *url)
{
    if (!url || (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0))
        return 0;
    for (const char *p = url; *p; p++)
        if ((unsigned char)*p < 0x20 || *p == 0x7F)
            return 0;   // no control bytes in an address
    char *argv[] = {(char *)"xdg-open", (char *)url, NULL};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", NULL, NULL, argv, environ) != 0)
        return 0;
    pthread_t t;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&t, &attr, shell_reap, (void *)(long)pid) != 0)
        waitpid(pid, NULL, WNOHANG);
    pthread_attr_destroy(&attr);
    return 1;
}
