// Build-time generator of the built-in loader snapshots: boots each model on
// the emulated machine with its embedded ROMs, enters the command or menu
// choice through the keyboard matrix, runs until the ROM's tape loader
// (LD-BYTES) polls for edges, and writes the state as a version 3 .z80 file
// into a C++ source of byte arrays; beside them the +3 disk boot snapshot
// (the menu's Loader stopped before it reaches the disk controller).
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
const uint8_t *const media_plus3_boot_snapshot = NULL;
const size_t media_plus3_boot_snapshot_size = 0;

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

// --- the +3 disk boot snapshot -----------------------------------------------
// The menu's Loader boots the disk in drive A. The snapshot is taken at the
// instruction boundary before the loader's first access to the disk
// controller after ENTER, so that loaded over a disk it goes on to read it.
// While armed, a probe run every T-state (through the byte timer's plug
// point, which also keeps the frames on the T-state loop) keeps the CPU as
// it was at the latest boundary; the controller's ports write the snapshot
// from that copy on the first access. The instructions that reach the
// controller (IN, OUT, INI, OUTI and their kin) change no memory before
// their port access, so memory and latches are still those of the boundary.
static int boot_armed;
static z80_state boot_cpu;
static uint64_t boot_frame_base;
static int boot_frame_t;
static uint8_t *boot_z80;
static size_t boot_z80_size;
static uint8_t (*real_status)(void);
static uint8_t (*real_read)(void);
static void (*real_write)(uint8_t);

static void boot_probe(void)
{
    if (!z80_at_boundary(&machine_cpu)) return;
    boot_cpu = machine_cpu;
    boot_frame_t = (int)(machine_tstates - 1 - boot_frame_base);
}

static void boot_capture(void)
{
    if (!boot_armed) return;
    boot_armed = 0;
    z80_state now = machine_cpu;
    int frame_t = machine_frame_t;
    machine_cpu = boot_cpu;
    machine_frame_t = boot_frame_t;
    boot_z80 = snapshot_write_z80(&boot_z80_size);
    machine_cpu = now;
    machine_frame_t = frame_t;
}

static uint8_t watch_status(void)
{
    boot_capture();
    return real_status();
}

static uint8_t watch_read(void)
{
    boot_capture();
    return real_read();
}

static void watch_write(uint8_t value)
{
    boot_capture();
    real_write(value);
}

static uint8_t *make_plus3_boot(size_t *size)
{
    if (!machine_model_available(300) || !machine_set_model(300, 0) || !has_standard_loader(300)) {
        fprintf(stderr, "loader_snapshots: no +3 ROM image: no disk boot snapshot\n");
        return NULL;
    }
    frames(200);
    real_status = machine_upd765_status;
    real_read = machine_upd765_read;
    real_write = machine_upd765_write;
    machine_upd765_status = watch_status;
    machine_upd765_read = watch_read;
    machine_upd765_write = watch_write;
    machine_disk_tick = boot_probe;
    boot_cpu = machine_cpu;
    boot_armed = 1;
    typing_start("\\n");
    for (int i = 0; i < 1000 && boot_armed; i++) {
        boot_frame_base = machine_tstates;
        if (typing_busy()) typing_frame();
        machine_frame(-1, 1);
    }
    if (machine_disk_tick == boot_probe) machine_disk_tick = NULL;
    machine_upd765_status = real_status;
    machine_upd765_read = real_read;
    machine_upd765_write = real_write;
    machine_keyboard_clear();
    if (boot_armed || !boot_z80) {
        fprintf(stderr, "loader_snapshots: the +3 loader never reached the disk controller (pc %04X)\n",
                machine_cpu.pc);
        exit(1);
    }
    *size = boot_z80_size;
    return boot_z80;
}

// A byte array of the generated source.
static void put_array(std::string &out, const char *name, const uint8_t *data, size_t n, const char *comment)
{
    char line[160];
    snprintf(line, sizeof line, "static const uint8_t %s[%zu] = {  // %s\n", name, n, comment);
    out += line;
    for (size_t i = 0; i < n; i++) {
        snprintf(line, sizeof line, "%s%d,%s", i % 24 ? "" : "    ", data[i], i % 24 == 23 || i + 1 == n ? "\n" : "");
        out += line;
    }
    out += "};\n";
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: loader_snapshots OUTPUT.cpp\n");
        return 2;
    }
    ZX_RF = 0;
    ZX_GRAIN = 0;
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
        char line[160], name[16];
        snprintf(name, sizeof name, "slot%d", slot);
        snprintf(line, sizeof line, "model %d", plans[slot].model);
        put_array(out, name, z80, n, line);
        snprintf(line, sizeof line, "    slot%d,\n", slot);
        table += line;
        snprintf(line, sizeof line, "    %zu,\n", n);
        sizes += line;
        free(z80);
    }
    out += "\n" + table + "};\n" + sizes + "};\n";
    size_t boot_size = 0;
    uint8_t *boot = make_plus3_boot(&boot_size);
    if (boot) {
        put_array(out, "plus3_boot", boot, boot_size, "model 300, the menu's Loader");
        out += "const uint8_t *const media_plus3_boot_snapshot = plus3_boot;\n";
        out += "const size_t media_plus3_boot_snapshot_size = sizeof plus3_boot;\n";
        free(boot);
    } else {
        out += "const uint8_t *const media_plus3_boot_snapshot = NULL;\n";
        out += "const size_t media_plus3_boot_snapshot_size = 0;\n";
    }
    if (!file_write(argv[1], out.data(), out.size())) {
        fprintf(stderr, "loader_snapshots: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
