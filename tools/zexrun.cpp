// zexrun [--only LIST] [--skip-missing] FILE.com: runs a CP/M instruction
// exerciser on the Z80 core, prints its output, then
// "T-states N seconds S MHz X".
//
// --only LIST keeps only the exerciser's tests numbered in LIST (from 0, in
// the program's order; ranges such as "0-4,7,9-"), so that parts of one
// exerciser can run side by side. --skip-missing exits with 77 when FILE
// does not exist. Exit status 1 when the file cannot be run, the program
// printed an ERROR line or did not finish.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "tools/cpm_shim.h"

static cpm_machine zex_machine;

// Whether test number n is in a list such as "0-4,7,9-".
static bool zex_listed(const char *list, unsigned n)
{
    const char *p = list;
    while (*p) {
        char *end;
        unsigned long lo = strtoul(p, &end, 10), hi = lo;
        if (end == p) return false;
        p = end;
        if (*p == '-') {
            p++;
            hi = (*p >= '0' && *p <= '9') ? strtoul(p, &end, 10) : ~0ul;
            if (*p >= '0' && *p <= '9') p = end;
        }
        if (n >= lo && n <= hi) return true;
        if (*p == ',') p++;
    }
    return false;
}

// The exercisers walk a table of test addresses ending in 0, loaded by
// LD HL,table / LD A,(HL) / INC HL / OR (HL) / JP Z. Keeps the listed
// entries; returns the number kept, or -1 when the table is not found.
static int zex_select(uint8_t *mem, const char *list)
{
    static const uint8_t walk[] = {0x7E, 0x23, 0xB6, 0xCA};
    for (unsigned a = CPM_LOAD; a + 7 < CPM_BDOS_BODY; a++) {
        if (mem[a] != 0x21 || memcmp(mem + a + 3, walk, sizeof walk)) continue;
        unsigned table = mem[a + 1] | mem[a + 2] << 8, out = table, kept = 0;
        for (unsigned n = 0, at = table; at + 1 < CPM_BDOS_BODY; n++, at += 2) {
            uint8_t lo = mem[at], hi = mem[at + 1];
            if (!lo && !hi) break;
            if (!zex_listed(list, n)) continue;
            mem[out] = lo;
            mem[out + 1] = hi;
            out += 2;
            kept++;
        }
        mem[out] = mem[out + 1] = 0;
        return (int)kept;
    }
    return -1;
}

int main(int argc, char **argv)
{
    const char *only = NULL, *path = NULL;
    bool skip_missing = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--only") && i + 1 < argc)
            only = argv[++i];
        else if (!strcmp(argv[i], "--skip-missing"))
            skip_missing = true;
        else if (argv[i][0] != '-' && !path)
            path = argv[i];
        else
            path = NULL, i = argc;
    }
    if (!path) {
        fprintf(stderr, "usage: zexrun [--only LIST] [--skip-missing] FILE.com\n");
        return 2;
    }
    struct stat st;
    if (skip_missing && stat(path, &st) != 0) {
        printf("skipped: %s not found\n", path);
        return 77;
    }
    if (!cpm_load(&zex_machine, path)) {
        fprintf(stderr, "zexrun: cannot load %s\n", path);
        return 1;
    }
    if (only) {
        int kept = zex_select(zex_machine.mem, only);
        if (kept < 0) {
            fprintf(stderr, "zexrun: %s has no test table that --only can select from\n", path);
            return 1;
        }
        printf("zexrun: %d tests selected by --only %s\n", kept, only);
    }
    zex_machine.out = stdout;
    z80_state cpu;
    int finished = 0;
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    uint64_t tstates = cpm_run(&zex_machine, &cpu, 0, &finished);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double seconds = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    if (zex_machine.line_len) printf("\n");
    printf("T-states %llu seconds %.2f MHz %.1f\n", (unsigned long long)tstates, seconds,
           seconds > 0 ? (double)tstates / seconds / 1e6 : 0.0);
    return finished && !zex_machine.errors ? 0 : 1;
}
