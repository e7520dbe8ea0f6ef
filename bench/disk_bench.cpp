// The disk controllers at work: one function per controller prints the
// milliseconds an emulated frame takes while its drive reads (target at most
// 1 ms, 20 times real time).
//
// TR-DOS: a Pentagon booting a disk whose boot program loads a 16 KB CODE
// file over and over (10 RANDOMIZE USR 15619: REM : LOAD "big" CODE 32768,
// 20 GO TO 10), so the WD1793 moves sectors in nearly every frame.
//
// +3: a program in RAM reads track 0 (nine 512-byte sectors) through the
// uPD765 again and again, polling the main status and taking each byte as
// the ROM does; the byte timer runs every T-state of the execution phase.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "host/alert.h"
#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "machine/upd765.h"
#include "machine/wd1793.h"
#include "machine/z80.h"
#include "media/dsk.h"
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

// A standard DSK image: 40 cylinders of nine 512-byte sectors, R 1 to 9.
static std::vector<uint8_t> plain_disk(void)
{
    const int sectors = 9, block = 256 + sectors * 512;
    std::vector<uint8_t> d(256 + 40 * (size_t)block, 0);
    memcpy(d.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    d[48] = 40, d[49] = 1, d[50] = (uint8_t)block, d[51] = (uint8_t)(block >> 8);
    for (int c = 0; c < 40; c++) {
        uint8_t *t = d.data() + 256 + (size_t)c * block;
        memcpy(t, "Track-Info\r\n", 12);
        t[16] = (uint8_t)c, t[20] = 2, t[21] = sectors;
        for (int k = 0; k < sectors; k++) {
            uint8_t *e = t + 24 + 8 * k;
            e[0] = (uint8_t)c, e[2] = (uint8_t)(k + 1), e[3] = 2;
            for (int i = 0; i < 512; i++) t[256 + k * 512 + i] = (uint8_t)(c + k + i);
        }
    }
    return d;
}

// At 0x8000: motor on, then forever READ DATA of sectors 1-9 into 0xC000,
// the result read, and the byte at 0x8060 counted up once per track.
static const uint8_t plus3_reader[] = {
    0xF3,                    // 8000 di
    0x31, 0xF0, 0x7F,        //      ld sp,7FF0
    0x3E, 0x08,              //      ld a,08 (motor)
    0x01, 0xFD, 0x1F,        //      ld bc,1FFD
    0xED, 0x79,              //      out (c),a
    0x21, 0x52, 0x80,        // 800B again: ld hl,cmd
    0x1E, 0x09,              //      ld e,9
    0x01, 0xFD, 0x2F,        // 8010 send: ld bc,2FFD
    0xED, 0x78,              // 8013 w1: in a,(c)
    0x87,                    //      add a,a (request for master: carry)
    0x30, 0xFB,              //      jr nc,w1
    0x01, 0xFD, 0x3F,        //      ld bc,3FFD
    0x7E,                    //      ld a,(hl)
    0xED, 0x79,              //      out (c),a
    0x23,                    //      inc hl
    0x1D,                    //      dec e
    0x20, 0xEE,              //      jr nz,send
    0x21, 0x00, 0xC0,        // 8022 ld hl,C000
    0x01, 0xFD, 0x2F,        // 8025 exec: ld bc,2FFD
    0xED, 0x78,              // 8028 w2: in a,(c)
    0xF2, 0x28, 0x80,        //      jp p,w2
    0xE6, 0x20,              //      and 20 (execution phase)
    0x28, 0x0A,              //      jr z,result
    0x01, 0xFD, 0x3F,        //      ld bc,3FFD
    0xED, 0x78,              //      in a,(c)
    0x77,                    //      ld (hl),a
    0x23,                    //      inc hl
    0xC3, 0x25, 0x80,        //      jp exec
    0x01, 0xFD, 0x2F,        // 803B result: ld bc,2FFD
    0xED, 0x78,              //      in a,(c)
    0xFE, 0xD0,              //      cp D0
    0x20, 0x07,              //      jr nz,done
    0x01, 0xFD, 0x3F,        //      ld bc,3FFD
    0xED, 0x78,              //      in a,(c)
    0x18, 0xF0,              //      jr result
    0x21, 0x60, 0x80,        // 804B done: ld hl,count
    0x34,                    //      inc (hl)
    0xC3, 0x0B, 0x80,        //      jp again
    0x46, 0x00, 0x00, 0x00, 0x01, 0x02, 0x09, 0x2A, 0xFF,  // 8052 cmd: READ DATA C0 H0 R1 N2 EOT 9
};

static int bench_plus3(void)
{
    if (!machine_set_model(300, 0)) {
        printf("+3: skipped (no +3 ROM image)\n");
        return 0;
    }
    std::vector<uint8_t> disk = plain_disk();
    if (dsk_load(disk.data(), disk.size()) != DSK_OK) {
        printf("+3: the disk image was refused\n");
        return 1;
    }
    for (size_t i = 0; i < sizeof plus3_reader; i++) machine_write_page[2][i] = plus3_reader[i];
    machine_write_page[2][0x60] = 0;
    z80_jump(&machine_cpu, 0x8000);
    for (int i = 0; i < 20; i++) machine_frame(1, 1);   // into the first track
    const int frames = 500;
    int busy = 0;
    uint8_t tracks_before = machine_read_page[2][0x60];
    uint64_t start = time_ns();
    for (int i = 0; i < frames; i++) {
        machine_frame(1, 1);
        busy += machine_disk_tick != NULL;
    }
    double seconds = (double)(time_ns() - start) / 1e9;
    int tracks = (uint8_t)(machine_read_page[2][0x60] - tracks_before);
    double ms = seconds * 1000.0 / frames;
    double real = 1000.0 * machine_frame_tstates / machine_clock_hz;
    printf("+3 reading track 0: %d frames in %.3f s, %d tracks read, byte timer on at %d frame ends\n", frames,
           seconds, tracks, busy);
    printf("+3: %.3f ms per frame (target at most 1 ms), %.1f x real time\n", ms, real / ms);
    upd765_clear();
    return tracks > 0 ? 0 : 1;
}

int main(void)
{
    ZX_RF = 0;
    ZX_GRAIN = 0;
    app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
    tape_install_hooks();
    media_install_hooks();
    int failed = bench_trdos();
    failed |= bench_plus3();
    bitmap_free(app_screen);
    return failed;
}
