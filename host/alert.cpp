// Message boxes and the fatal stop (see alert.h).
#include "host/alert.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

alert_fn alert_hook = alert_stderr;
alert_notice_fn alert_unshown_hook;

int alert_headless(void)
{
    const char *v = getenv("VORLUNEX_HEADLESS");
    return v && v[0] && strcmp(v, "0") != 0;
}

int alert_stderr(const char *caption, const char *text)
{
    fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    fflush(stderr);
    return 1;
}

int alert_unshown(const char *caption, const char *text)
{
    alert_stderr(caption, text);
    if (alert_unshown_hook) alert_unshown_hook(caption ? caption : "", text ? text : "");
    return 1;
}

int alert(const char *caption, const char *text)
{
    alert_fn fn = alert_hook ? alert_hook : alert_stderr;
    return fn(caption ? caption : "", text ? text : "");
}

// A debugger is attached when the kernel names a tracer for this process.
static int alert_debugger_attached(void)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    int pid = 0;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "TracerPid:", 10) == 0) {
            pid = atoi(line + 10);
            break;
        }
    fclose(f);
    return pid != 0;
}

void die(const char *text)
{
    if (!text)
        text = "";
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
    // The stderr form would only repeat the line just written.
    if (alert_hook && alert_hook != alert_stderr && !alert_headless())
        alert_hook("Warning", text);
    if (alert_debugger_attached())
        raise(SIGTRAP);
    exit(-1);
}
