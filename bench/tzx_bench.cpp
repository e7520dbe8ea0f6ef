// TZX reading time for tapes that ask for far more work than they hold
// (loops of 65,535 passes, jumps that never end, symbols of no pulses) and
// for a large ordinary tape. Prints, per file, its size, the result, the
// work steps counted and the wall-clock time of tape_load_tzx, then the
// time the media loader takes for it (a read on trial, then into the deck
// when the trial takes it).
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "host/log.h"
#include "media/loader.h"
#include "media/tzx.h"
#include "tests/tape_fixture.h"

static bytes standard(size_t n)
{
    bytes b = {0x10};
    put16(b, 1000), put16(b, (uint32_t)n);
    b.push_back(0xFF);
    b.insert(b.end(), n - 1, 0x5A);
    return b;
}

static bytes direct(size_t n)
{
    bytes b = {0x15};
    put16(b, 79), put16(b, 0), b.push_back(8);
    b.push_back((uint8_t)n), b.push_back((uint8_t)(n >> 8)), b.push_back((uint8_t)(n >> 16));
    b.insert(b.end(), n, 0);
    return b;
}

static int quiet_alert(const char *, const char *) { return 1; }
static int quiet_puts(const char *) { return 1; }
static int quiet_printf(const char *, va_list) { return 0; }

int main(void)
{
    alert_hook = quiet_alert;
    log_set_hooks(quiet_puts, quiet_printf);
    struct {
        const char *name;
        bytes file;
    } cases[] = {
        {"message in a 65,535-pass loop", tzx_file(tzx_loop(65535, bytes{0x31, 5, 2, 'h', 'i'}))},
        {"64 KB block in a 65,535-pass loop", tzx_file(tzx_loop(65535, standard(65535)))},
        {"260 KB of no-pulse symbols in a loop", tzx_file(tzx_loop(65535, tzx_generalized(2, 1, 0, 260000 * 8)))},
        {"256 x 255 symbol table in a loop", tzx_file(tzx_loop(65535, tzx_generalized(256, 255, 1000, 1)))},
        {"64 KB direct recording in a loop", tzx_file(tzx_loop(65535, direct(65535)))},
        {"65 s pause in a loop", tzx_file(tzx_loop(65535, bytes{0x20, 0xFF, 0xFF}))},
        {"two jumps to each other", tzx_file(bytes{0x23, 1, 0, 0x23, 0xFF, 0xFF})},
        {"ordinary: 100 blocks of 16 KB", [] {
             bytes b;
             for (int i = 0; i < 100; i++) append(b, standard(16384));
             return tzx_file(b);
         }()},
    };
    double worst = 0, worst_loader = 0;
    auto seconds = [](const struct timespec &a, const struct timespec &b) {
        return (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
    };
    printf("%-40s %10s %6s %12s %9s %9s\n", "tape", "bytes", "result", "steps", "seconds", "loader");
    for (auto &c : cases) {
        struct timespec a, b, d;
        clock_gettime(CLOCK_MONOTONIC, &a);
        int r = tape_load_tzx(c.file.data(), c.file.size());
        clock_gettime(CLOCK_MONOTONIC, &b);
        unsigned long long steps = (unsigned long long)tape_tzx_work();
        media_load_data(c.file.data(), c.file.size(), 0);
        clock_gettime(CLOCK_MONOTONIC, &d);
        double s = seconds(a, b), l = seconds(b, d);
        if (s > worst) worst = s;
        if (l > worst_loader) worst_loader = l;
        printf("%-40s %10zu %6d %12llu %9.3f %9.3f\n", c.name, c.file.size(), r, steps, s, l);
    }
    printf("slowest read: %.3f s, through the loader: %.3f s\n", worst, worst_loader);
    return 0;
}
