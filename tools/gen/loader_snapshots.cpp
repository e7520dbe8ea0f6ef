// Build-time generator of the built-in loader snapshots: boots each model on
// the emulated machine with its embedded ROMs, enters the command or menu
// choice through the keyboard matrix, runs until the ROM's tape loader
// (LD-BYTES) polls for edges, and writes the state as a version 3 .z80 file
// into a C++ source of byte arrays; beside them the disk boot snapshots
// (TR-DOS running RUN, the +3 menu's Loader), each stopped before its first
// access to the disk controller.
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
#include "machine/state.h"
#include "machine/ula.h"
#include "machine/wd1793.h"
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

// --- the TR-DOS boot snapshot -----------------------------------------------------
// A Pentagon in TR-DOS with RUN entered, caught at the instruction that
// first reaches the disk controller: loaded with a disk in drive A it runs
// the disk's "boot" file. TR-DOS is paged there, which a .z80 file cannot
// say, so it is a 128K SNA (whose header has that byte).

static int boot_touched;             // the controller was reached
static uint64_t boot_last_boundary;  // fetch_count at the last instruction boundary
static uint64_t boot_access_at;      // the boundary of the instruction that reached it
static uint8_t *boot_sna;
static size_t boot_sna_size;
static uint8_t (*boot_wd_read)(int);
static void (*boot_wd_write)(int, uint8_t);

static int at_clean_boundary(void)
{
    return machine_cpu.step == Z80_STEP_FETCH2 && z80_at_boundary(&machine_cpu);
}

static void boot_note_access(void)
{
    if (!boot_touched) boot_access_at = boot_last_boundary;
    boot_touched = 1;
}
static uint8_t boot_read(int reg)
{
    boot_note_access();
    return boot_wd_read(reg);
}
static void boot_write(int reg, uint8_t value)
{
    boot_note_access();
    boot_wd_write(reg, value);
}

// A 128K SNA of the machine at an instruction boundary whose opcode fetch
// has begun: 27-byte header, banks 5, 2 and the paged one, PC, the 0x7FFD
// latch, the TR-DOS byte, the other banks in ascending order.
static uint8_t *write_sna128(size_t *size)
{
    const z80_state *c = &machine_cpu;
    int paged = machine_7ffd & 7;
    int extra = paged == 5 || paged == 2;
    size_t n = 27 + 3 * 0x4000 + 4 + (size_t)(5 + extra) * 0x4000;
    uint8_t *d = (uint8_t *)calloc(n, 1);
    if (!d) return NULL;
    uint16_t pc = (uint16_t)(c->pc - 1), sp = c->sp;
    const uint16_t words[] = {c->hl2, c->de2, c->bc2, c->af2, c->hl, c->de, c->bc, c->iy, c->ix};
    d[0] = (uint8_t)(c->ir >> 8);
    for (int i = 0; i < 9; i++) {
        d[1 + 2 * i] = (uint8_t)words[i];
        d[2 + 2 * i] = (uint8_t)(words[i] >> 8);
    }
    d[19] = (uint8_t)(c->iff2 ? 4 : 0);
    d[20] = (uint8_t)c->ir;
    d[21] = (uint8_t)c->af, d[22] = (uint8_t)(c->af >> 8);
    d[23] = (uint8_t)sp, d[24] = (uint8_t)(sp >> 8);
    d[25] = c->im;
    d[26] = machine_border & 7;
    uint8_t *p = d + 27;
    const int first[3] = {5, 2, paged};
    for (int b : first) {
        memcpy(p, machine_ram + (size_t)b * 0x4000, 0x4000);
        p += 0x4000;
    }
    *p++ = (uint8_t)pc;
    *p++ = (uint8_t)(pc >> 8);
    *p++ = machine_7ffd;
    *p++ = machine_trdos_paged() ? 1 : 0;
    for (int b = 0; b < 8; b++) {
        if (b == 5 || b == 2 || b == paged) continue;
        memcpy(p, machine_ram + (size_t)b * 0x4000, 0x4000);
        p += 0x4000;
    }
    *size = (size_t)(p - d);
    return d;
}

static void boot_tick(void)
{
    if (!at_clean_boundary()) return;
    if (boot_access_at && !boot_sna && machine_cpu.fetch_count == boot_access_at) {
        boot_sna = write_sna128(&boot_sna_size);
        return;
    }
    boot_last_boundary = machine_cpu.fetch_count;
}

static int screen_has(const char *text)
{
    char rows[24][33];
    screen_text(rows);
    for (auto &row : rows)
        if (strstr(row, text)) return 1;
    return 0;
}

static uint8_t *make_trdos_boot(size_t *size)
{
    if (!machine_model_available(129) || !machine_set_model(129, 0)) {
        fprintf(stderr, "loader_snapshots: no Pentagon 128 ROM image, no TR-DOS boot snapshot\n");
        return NULL;
    }
    frames(200);
    enter("\\d\\d\\d\\d\\n");  // the menu's TR-DOS
    int waited = 0;
    while (!screen_has("A>") && waited++ < 500) frames(1);
    if (!screen_has("A>")) {
        fprintf(stderr, "loader_snapshots: TR-DOS never showed its prompt (pc %04X)\n", machine_cpu.pc);
        exit(1);
    }
    enter("r");
    // ENTER, frame by frame, each from a slot: the frame in which TR-DOS first
    // reaches the controller runs again to its instruction and stops there.
    boot_wd_read = machine_wd1793_read;
    boot_wd_write = machine_wd1793_write;
    machine_wd1793_read = boot_read;
    machine_wd1793_write = boot_write;
    machine_disk_tick = boot_tick;
    typing_start("\\n");
    for (int i = 0; i < 1000 && !boot_touched; i++) {
        if (typing_busy()) typing_frame();
        machine_slot_save(0);
        machine_frame(-1, 1);
    }
    if (boot_touched) {
        machine_slot_load(0);
        machine_frame(-1, 1);
    }
    machine_disk_tick = NULL;
    machine_wd1793_read = boot_wd_read;
    machine_wd1793_write = boot_wd_write;
    machine_keyboard_clear();
    if (!boot_sna) {
        fprintf(stderr, "loader_snapshots: RUN in TR-DOS never reached the disk controller\n");
        exit(1);
    }
    *size = boot_sna_size;
    return boot_sna;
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
static int plus3_armed;
static z80_state plus3_cpu;
static uint64_t plus3_frame_base;
static int plus3_frame_t;
static uint8_t *plus3_z80;
static size_t plus3_z80_size;
static uint8_t (*plus3_real_status)(void);
static uint8_t (*plus3_real_read)(void);
static void (*plus3_real_write)(uint8_t);

static void plus3_probe(void)
{
    if (!z80_at_boundary(&machine_cpu)) return;
    plus3_cpu = machine_cpu;
    plus3_frame_t = (int)(machine_tstates - 1 - plus3_frame_base);
}

static void plus3_capture(void)
{
    if (!plus3_armed) return;
    plus3_armed = 0;
    z80_state now = machine_cpu;
    int frame_t = machine_frame_t;
    machine_cpu = plus3_cpu;
    machine_frame_t = plus3_frame_t;
    plus3_z80 = snapshot_write_z80(&plus3_z80_size);
    machine_cpu = now;
    machine_frame_t = frame_t;
}

static uint8_t plus3_watch_status(void)
{
    plus3_capture();
    return plus3_real_status();
}

static uint8_t plus3_watch_read(void)
{
    plus3_capture();
    return plus3_real_read();
}

static void plus3_watch_write(uint8_t value)
{
    plus3_capture();
    plus3_real_write(value);
}

static uint8_t *make_plus3_boot(size_t *size)
{
    if (!machine_model_available(300) || !machine_set_model(300, 0) || !has_standard_loader(300)) {
        fprintf(stderr, "loader_snapshots: no +3 ROM image: no disk boot snapshot\n");
        return NULL;
    }
    frames(200);
    plus3_real_status = machine_upd765_status;
    plus3_real_read = machine_upd765_read;
    plus3_real_write = machine_upd765_write;
    machine_upd765_status = plus3_watch_status;
    machine_upd765_read = plus3_watch_read;
    machine_upd765_write = plus3_watch_write;
    machine_disk_tick = plus3_probe;
    plus3_cpu = machine_cpu;
    plus3_armed = 1;
    typing_start("\\n");
    for (int i = 0; i < 1000 && plus3_armed; i++) {
        plus3_frame_base = machine_tstates;
        if (typing_busy()) typing_frame();
        machine_frame(-1, 1);
    }
    if (machine_disk_tick == plus3_probe) machine_disk_tick = NULL;
    machine_upd765_status = plus3_real_status;
    machine_upd765_read = plus3_real_read;
    machine_upd765_write = plus3_real_write;
    machine_keyboard_clear();
    if (plus3_armed || !plus3_z80) {
        fprintf(stderr, "loader_snapshots: the +3 loader never reached the disk controller (pc %04X)\n",
                machine_cpu.pc);
        exit(1);
    }
    *size = plus3_z80_size;
    return plus3_z80;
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
    wd1793_install();  // TR-DOS meets a controller with empty drives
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
    uint8_t *trdos = make_trdos_boot(&boot_size);
    if (trdos) {
        put_array(out, "trdos_boot", trdos, boot_size, "128K SNA, TR-DOS paged");
        out += "[[maybe_unused]] static const int trdos_boot_set =\n"
               "    (media_trdos_boot_data = trdos_boot, media_trdos_boot_size = sizeof trdos_boot, 1);\n";
        free(trdos);
    }
    boot_size = 0;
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
