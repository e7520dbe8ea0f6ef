// zexrun FILE.com: runs a CP/M instruction exerciser on the Z80 core, prints
// its output, then "T-states N seconds S MHz X". Exit status 1 when the file
// cannot be read, the program printed an ERROR line or did not finish.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "tools/cpm_shim.h"

static cpm_machine zex_machine;

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zexrun FILE.com\n");
        return 2;
    }
    if (!cpm_load(&zex_machine, argv[1])) {
        fprintf(stderr, "zexrun: cannot load %s\n", argv[1]);
        return 1;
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
