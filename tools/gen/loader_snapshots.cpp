// Build-time generator of the built-in loader snapshots: boots each model on
// the emulated machine with its embedded ROMs, enters the command or menu
// choice through the keyboard matrix, runs until the ROM's tape loader
// (LD-BYTES) polls for edges, and writes the state as a version 3 .z80 file
// into a C++ source of byte arrays.
//
//   loader_snapshots OUTPUT.cpp
//
// A model whose ROM image is not built in gets an empty entry (no loader
// snapshot); any other failure to reach the loader fails the build.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/file.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/loader.h"
#include "media/snapshot.h"

// This program is linked with the core's objects but without the data it
// makes: these empty tables stand in for it.
const uint8_t *const media_loader_snapshot_data[MEDIA_LOADER_SLOTS] = {};
const size_t media_loader_snapshot_size[MEDIA_LOADER_SLOTS] = {};

// What each slot enters. Typed with the headless typing rules ("\n" ENTER,
// "\d" cursor down); "\E" switches 48 BASIC to extended mode (both shifts) so
// that the next letter gives its extended keyword: "\Ei" is CODE. In 48 BASIC
// keywords are single keys: j LOAD, v CLS, m PAUSE, r RUN.
typedef struct slot_plan {
    int model;
    int boot_frames;
    const char *steps[3];  // typed one after another, 100 frames apart
} slot_plan;

static const slot_plan plans[MEDIA_LOADER_SLOTS] = {
    {16, 150, {"j\"\"\\n"}},
    {48, 150, {"j\"\"\\n"}},
    {128, 200, {"\\n"}},                                   // menu: Tape Loader
    {200, 200, {"\\d\\d\\d\\n", "j\"\"\\n"}},              // menu: 48 BASIC, then LOAD ""
    {210, 200, {"\\d\\d\\d\\n", "j\"\"\\n"}},
    {300, 200, {"\\n"}},                                   // menu: Loader
    {16, 150, {"j\"\"\\Ei\\n"}},                           // LOAD "" CODE
    {48, 150, {"j\"\"\\Ei\\n"}},
    {128, 200, {"\\d\\d\\d\\n", "v:m50:j\"\"\\Ei\\n"}},    // CLS: PAUSE 50: LOAD "" CODE
    {200, 200, {"\\d\\d\\d\\n", "10v:m40:j\"\"\\Ei\\n", "r\\n"}},  // 10 CLS: PAUSE 40: LOAD "" CODE / RUN
    {210, 200, {"\\d\\d\\d\\n", "10v:m40:j\"\"\\Ei\\n", "r\\n"}},
    {300, 200, {"\\d\\d\\d\\n", "10v:m40:j\"\"\\Ei\\n", "r\\n"}},
};

// --- a +3 disk controller with an empty drive ---------------------------------
// Until the machine has a real uPD765, the +3 loader meets one whose drives
// are never ready, so it gives up on the disk and loads from tape: every
// command is taken and answered as the controller answers with no disk.
static uint8_t fdc_command[9];
static int fdc_have, fdc_need;
static uint8_t fdc_result[7];
static int fdc_results, fdc_given, fdc_seek_done;

static int fdc_length(uint8_t op)
{
    switch (op & 0x1F) {
    case 0x03: return 3;                 // specify
    case 0x04: case 0x07: case 0x0A: return 2;  // drive status, recalibrate, read id
    case 0x08: return 1;                 // sense interrupt
    case 0x0F: return 3;                 // seek
    case 0x05: case 0x06: case 0x09: case 0x0C: case 0x0D: case 0x11: case 0x19: case 0x1D: return 9;
    default: return 1;
    }
}

static void fdc_execute(void)
{
    uint8_t op = fdc_command[0] & 0x1F, unit = fdc_command[1] & 3;
    fdc_results = fdc_given = 0;
    switch (op) {
    case 0x03:
        break;
    case 0x04:
        fdc_result[fdc_results++] = (uint8_t)(0x10 | unit);  // track 0, not ready
        break;
    case 0x07: case 0x0F:
        fdc_seek_done = 1;
        break;
    case 0x08:
        if (fdc_seek_done) {
            fdc_seek_done = 0;
            fdc_result[fdc_results++] = 0x68;  // abnormal end, seek end, not ready
            fdc_result[fdc_results++] = 0;
        } else {
            fdc_result[fdc_results++] = 0x80;  // nothing pending
        }
        break;
    case 0x0A: case 0x05: case 0x06: case 0x09: case 0x0C: case 0x0D: case 0x11: case 0x19: case 0x1D:
        fdc_result[fdc_results++] = (uint8_t)(0x48 | unit);  // abnormal end, not ready
        for (int i = 1; i < 7; i++) fdc_result[fdc_results++] = 0;
        break;
    default:
        fdc_result[fdc_results++] = 0x80;  // invalid command
        break;
    }
}

static uint8_t fdc_status(void) { return fdc_given < fdc_results ? 0xD0 : 0x80; }

static uint8_t fdc_read(void)
{
    return fdc_given < fdc_results ? fdc_result[fdc_given++] : 0xFF;
}

static void fdc_write(uint8_t value)
{
    if (fdc_given < fdc_results) return;
    if (fdc_have == 0) fdc_need = fdc_length(value);
    fdc_command[fdc_have++] = value;
    if (fdc_have == fdc_need) {
        fdc_have = 0;
        fdc_execute();
    }
}

static void frames(int n)
{
    for (int i = 0; i < n; i++) {
        if (typing_busy()) typing_frame();
        machine_frame(-1, 1);
    }
}

// Types text; "\E" holds both shift keys as one key press.
static void enter(const char *text)
{
    std::string part;
    for (const char *p = text;; p++) {
        if (*p && !(p[0] == '\\' && p[1] == 'E')) {
            part += *p;
            continue;
        }
        typing_start(part.c_str());
        while (typing_busy()) frames(1);
        part.clear();
        if (!*p) break;
        p++;
        for (int i = 0; i < TYPING_HOLD_FRAMES + TYPING_RELEASE_FRAMES; i++) {
            machine_keyboard_clear();
            if (i < TYPING_HOLD_FRAMES) {
                machine_press_key(ZXKEY_CAPS);
                machine_press_key(ZXKEY_SYMBOL);
            }
            machine_frame(-1, 1);
        }
    }
    machine_keyboard_clear();
}

// The ROM's LD-BYTES and its edge loops, with the 48 BASIC ROM paged in.
static int in_tape_loader(int model)
{
    int basic = model >= 210 ? 3 : model >= 128 ? 1 : 0;
    return machine_rom_page_in_slot0() == basic && machine_cpu.pc >= 0x0556 && machine_cpu.pc < 0x0610;
}

// The 48 BASIC page of the model holds the standard tape loader: LD-BYTES
// begins INC D; EX AF,AF'; DEC D; DI at 0x0556. A stand-in BASIC (such as the
// open-source image used when the machine's own ROM is not supplied) has its
// own loader, which these snapshots cannot wait in.
static int has_standard_loader(int model)
{
    static const uint8_t entry[4] = {0x14, 0x08, 0x15, 0xF3};
    int basic = model >= 210 ? 3 : model >= 128 ? 1 : 0;
    return memcmp(machine_rom + basic * 0x4000 + 0x0556, entry, sizeof entry) == 0;
}

static uint8_t *make_slot(int slot, size_t *size)
{
    const slot_plan *plan = &plans[slot];
    if (!machine_model_available(plan->model) || !machine_set_model(plan->model, 0)) {
        fprintf(stderr, "loader_snapshots: slot %d: no ROM image for model %d, left empty\n", slot, plan->model);
        return NULL;
    }
    if (!has_standard_loader(plan->model)) {
        fprintf(stderr, "loader_snapshots: slot %d: model %d has no standard tape loader in its ROM, left empty\n",
                slot, plan->model);
        return NULL;
    }
    frames(plan->boot_frames);
    for (const char *step : plan->steps) {
        if (!step) break;
        enter(step);
        frames(100);
    }
    // Twice in a row at a frame's end: the loader is polling for edges.
    int hits = 0;
    for (int i = 0; i < 3000 && hits < 2; i++) {
        frames(1);
        hits = in_tape_loader(plan->model) ? hits + 1 : 0;
    }
    if (hits < 2) {
        fprintf(stderr, "loader_snapshots: slot %d (model %d) never reached the tape loader (pc %04X)\n", slot,
                plan->model, machine_cpu.pc);
        exit(1);
    }
    for (int i = 0; i < 64 && !(machine_cpu.step == Z80_STEP_FETCH || z80_at_boundary(&machine_cpu)); i++)
        machine_run_tstates(1);
    uint8_t *z80 = snapshot_write_z80(size);
    if (!z80) {
        fprintf(stderr, "loader_snapshots: slot %d: no instruction boundary to write at\n", slot);
        exit(1);
    }
    return z80;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: loader_snapshots OUTPUT.cpp\n");
        return 2;
    }
    ZX_RF = 0;
    ZX_GRAIN = 0;
    if (!machine_upd765_status) {
        machine_upd765_status = fdc_status;
        machine_upd765_read = fdc_read;
        machine_upd765_write = fdc_write;
    }
    ZX = 48;
    machine_pentagon = 0;
    machine_configure(0);
    std::string out = "// Generated by tools/gen/loader_snapshots.cpp: the built-in loader snapshots.\n"
                      "#include \"media/loader.h\"\n\n";
    std::string table = "const uint8_t *const media_loader_snapshot_data[MEDIA_LOADER_SLOTS] = {\n";
    std::string sizes = "const size_t media_loader_snapshot_size[MEDIA_LOADER_SLOTS] = {\n";
    for (int slot = 0; slot < MEDIA_LOADER_SLOTS; slot++) {
        size_t n = 0;
        uint8_t *z80 = make_slot(slot, &n);
        if (!z80) {
            table += "    NULL,\n";
            sizes += "    0,\n";
            continue;
        }
        char line[160];
        snprintf(line, sizeof line, "static const uint8_t slot%d[%zu] = {  // model %d\n", slot, n, plans[slot].model);
        out += line;
        for (size_t i = 0; i < n; i++) {
            snprintf(line, sizeof line, "%s%d,%s", i % 24 ? "" : "    ", z80[i], i % 24 == 23 || i + 1 == n ? "\n" : "");
            out += line;
        }
        out += "};\n";
        snprintf(line, sizeof line, "    slot%d,\n", slot);
        table += line;
        snprintf(line, sizeof line, "    %zu,\n", n);
        sizes += line;
        free(z80);
    }
    out += "\n" + table + "};\n" + sizes + "};\n";
    if (!file_write(argv[1], out.data(), out.size())) {
        fprintf(stderr, "loader_snapshots: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
