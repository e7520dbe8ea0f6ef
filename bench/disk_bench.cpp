// The disk controllers at work: one function per controller prints the
// milliseconds an emulated frame takes while its drive reads (target at most
// 1 ms, 20 times real time).
//
// TR-DOS: a Pentagon booting a disk whose boot program loads a 16 KB CODE
// file over and over (10 RANDOMIZE USR 15619: REM : LOAD "big" CODE 32768,
// 20 GO TO 10), so the WD1793 moves sectors in nearly every frame.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/alert.h"
#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "machine/wd1793.h"
#include "media/loader.h"
#include "media/tape.h"

typedef std::vector<uint8_t> bytes;

// A number in a BASIC line: its digits, then 0x0E and its 5-byte integer form.
static void basic_number(bytes &line, const char *digits, unsigned value)
{
    line.insert(line.end(), digits, digits + strlen(digits));
    line.insert(line.end(), {0x0E, 0, 0, (uint8_t)value, (uint8_t)(value >> 8), 0});
}

static void basic_line(bytes &program, unsigned number, const bytes &body)
{
    program.insert(program.end(), {(uint8_t)(number >> 8), (uint8_t)number, (uint8_t)(body.size() + 1),
                                   (uint8_t)((body.size() + 1) >> 8)});
    program.insert(program.end(), body.begin(), body.end());
    program.push_back(0x0D);
}

static bytes trdos_bench_disk(void)
{
    enum { RANDOMIZE = 0xF9, USR = 0xC0, REM = 0xEA, GOTO = 0xEC };
    bytes l10 = {RANDOMIZE, USR}, l20 = {GOTO}, program;
    basic_number(l10, "15619", 15619);
    // TR-DOS reads the command after REM as text.
    const char command[] = ": LOAD \"big\" CODE 32768";
    l10.insert(l10.end(), {':', REM});
    l10.insert(l10.end(), command, command + strlen(command));
    basic_number(l20, "10", 10);
    basic_line(program, 10, l10);
    basic_line(program, 20, l20);
    size_t length = program.size();
    program.insert(program.end(), {0x80, 0xAA, 10, 0});

    bytes disk(655360, 0);
    auto entry = [&](int i, const char *name, char type, unsigned start, unsigned len, int sectors, int first) {
        uint8_t *e = &disk[16 * i];
        memset(e, ' ', 8);
        memcpy(e, name, strlen(name));
        e[8] = (uint8_t)type;
        e[9] = (uint8_t)start, e[10] = (uint8_t)(start >> 8);
        e[11] = (uint8_t)len, e[12] = (uint8_t)(len >> 8);
        e[13] = (uint8_t)sectors, e[14] = (uint8_t)(first % 16), e[15] = (uint8_t)(first / 16);
    };
    int boot_sectors = (int)(program.size() + 255) / 256;
    entry(0, "boot", 'B', (unsigned)length, (unsigned)length, boot_sectors, 16);
    entry(1, "big", 'C', 32768, 16384, 64, 16 + boot_sectors);
    memcpy(&disk[16 * 256], program.data(), program.size());
    for (int i = 0; i < 16384; i++) disk[(size_t)(16 + boot_sectors) * 256 + i] = (uint8_t)(i * 13);
    int free_at = 16 + boot_sectors + 64;
    uint8_t *s = &disk[8 * 256];
    s[0xE1] = (uint8_t)(free_at % 16), s[0xE2] = (uint8_t)(free_at / 16), s[0xE3] = 0x16, s[0xE4] = 2;
    s[0xE5] = (uint8_t)(2560 - free_at), s[0xE6] = (uint8_t)((2560 - free_at) >> 8), s[0xE7] = 0x10;
    return disk;
}

static int bench_trdos(void)
{
    if (!machine_model_available(129) || !media_trdos_boot_data) {
        printf("TR-DOS: skipped (no Pentagon 128 or TR-DOS ROM image in this build)\n");
        return 0;
    }
    ZX_AUTOLOAD = 1;
    machine_set_model(129, 0);
    bytes disk = trdos_bench_disk();
    if (media_insert("bench.trd", disk.data(), disk.size(), 1) != 1) {
        printf("TR-DOS: the disk did not boot\n");
        return 1;
    }
    for (int i = 0; i < 100; i++) machine_frame(1, 1);  // into the loop
    const int frames = 2000;
    int busy = 0;
    uint64_t all = 0, moving = 0;
    for (int i = 0; i < frames; i++) {
        int offset = machine_wd1793.offset, sector = machine_wd1793.sector;
        uint64_t t0 = time_ns();
        machine_frame(1, 1);
        uint64_t t = time_ns() - t0;
        all += t;
        if (machine_wd1793.offset != offset || machine_wd1793.sector != sector) busy++, moving += t;
    }
    double ms = busy ? (double)moving / 1e6 / busy : 0, ms_all = (double)all / 1e6 / frames;
    double real_ms = 1000.0 * machine_frame_tstates / machine_clock_hz;
    printf("TR-DOS reading a 16 KB file in a loop: %d frames, %d of them moving sector data\n", frames, busy);
    printf("TR-DOS %.3f ms per frame moving sectors (target at most 1 ms), %.1f x real time; %.3f ms over all frames\n",
           ms, real_ms / ms, ms_all);
    return busy == 0;
}

int main(void)
{
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    tape_install_hooks();
    media_install_hooks();
    int failed = bench_trdos();
    bitmap_free(app_screen);
    return failed;
}
