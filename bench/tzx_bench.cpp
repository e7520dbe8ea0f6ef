// TZX reading time for tapes that ask for far more work than they hold
// (loops of 65,535 passes, jumps that never end, symbols of no pulses) and
// for a large ordinary tape. Prints, per file, its size, the result, the
// work steps counted and the wall-clock time of tape_load_tzx.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "host/alert.h"
#include "host/log.h"
#include "media/tape.h"
#include "media/tzx.h"

typedef std::vector<uint8_t> bytes;

static void put16(bytes &b, uint32_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); }
static void put32(bytes &b, uint32_t v) { put16(b, v), put16(b, v >> 16); }
static void append(bytes &b, const bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

static bytes tzx(const bytes &blocks)
{
    bytes b = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    append(b, blocks);
    return b;
}

static bytes loop(const bytes &inside)
{
    bytes b = {0x24, 0xFF, 0xFF};
    append(b, inside);
    b.push_back(0x25);
    return b;
}

static bytes standard(size_t n)
{
    bytes b = {0x10};
    put16(b, 1000), put16(b, (uint32_t)n);
    b.push_back(0xFF);
    b.insert(b.end(), n - 1, 0x5A);
    return b;
}

// One data table of asd symbols of npd pulses; totd symbols of 1 bit (8 with 256).
static bytes generalized(int asd, int npd, uint16_t pulse, uint32_t totd)
{
    bytes body;
    put16(body, 0), put32(body, 0), body.push_back(0), body.push_back(0);
    put32(body, totd), body.push_back((uint8_t)npd), body.push_back((uint8_t)(asd & 0xFF));
    for (int s = 0; s < asd; s++) {
        body.push_back(1);
        for (int j = 0; j < npd; j++) put16(body, pulse);
    }
    body.insert(body.end(), ((uint64_t)totd * (asd == 256 ? 8 : 1) + 7) / 8, 0);
    bytes g = {0x19};
    put32(g, (uint32_t)body.size());
    append(g, body);
    return g;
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
        {"message in a 65,535-pass loop", tzx(loop(bytes{0x31, 5, 2, 'h', 'i'}))},
        {"64 KB block in a 65,535-pass loop", tzx(loop(standard(65535)))},
        {"260 KB of no-pulse symbols in a loop", tzx(loop(generalized(2, 1, 0, 260000 * 8)))},
        {"256 x 255 symbol table in a loop", tzx(loop(generalized(256, 255, 1000, 1)))},
        {"64 KB direct recording in a loop", tzx(loop(direct(65535)))},
        {"65 s pause in a loop", tzx(loop(bytes{0x20, 0xFF, 0xFF}))},
        {"two jumps to each other", tzx(bytes{0x23, 1, 0, 0x23, 0xFF, 0xFF})},
        {"ordinary: 100 blocks of 16 KB", [] {
             bytes b;
             for (int i = 0; i < 100; i++) append(b, standard(16384));
             return tzx(b);
         }()},
    };
    double worst = 0;
    printf("%-40s %10s %6s %12s %9s\n", "tape", "bytes", "result", "steps", "seconds");
    for (auto &c : cases) {
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        int r = tape_load_tzx(c.file.data(), c.file.size());
        clock_gettime(CLOCK_MONOTONIC, &b);
        double s = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) / 1e9;
        if (s > worst) worst = s;
        printf("%-40s %10zu %6d %12llu %9.3f\n", c.name, c.file.size(), r, (unsigned long long)tape_tzx_work(), s);
    }
    printf("slowest read: %.3f s\n", worst);
    return 0;
}
