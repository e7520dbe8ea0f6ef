// State slots and the ".sav" state stream.
#include "machine/state.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "host/file.h"
#include "host/log.h"
#include "host/text.h"
#include "host/settings_vars.h"
#include "machine/audio.h"
#include "machine/debug.h"
#include "machine/display.h"
#include "machine/patches.h"
#include "machine/roms.h"
#include "machine/hooks.h"
#include "machine/ula.h"

// Copies the running machine to and from memory slots, and writes or reads it as a byte stream. A
// slot takes named globals field by field, then the registered blocks back to back in registry
// order; loading reverses this and sets the page tables once the right ROMs are in place. Other
// modules join by registering their data, and their hooks run around the copies. The stream is a
// separate format: a fixed header, port writes to be replayed, then raw memory blocks. Import
// checks all of that structure first and only then rebuilds the machine.
machine_slot machine_slots[MACHINE_SLOTS];

// --- registered blocks -------------------------------------------------------

typedef struct state_block {
    const char *name;
    void *data;
    size_t size;
    void (*before_save)(void);
    void (*after_load)(void);
} state_block;

// Zero-initialised before dynamic initialisers run, so other modules can register from their own
// static initialisers in whatever order those happen.
static state_block state_blocks[STATE_BLOCKS_MAX];
static int state_block_count;
static size_t state_blocks_total;

// Appends to the registry. A block's position in it fixes its offset inside a slot, so entries
// must not be removed or reordered while saved slots exist. The name pointer is stored, not
// copied, and has to outlive the registry.
int state_register_hooks(const char *name, void *data, size_t size, void (*before_save)(void),
                         void (*after_load)(void))
{
    if (!data || !size) return 0;
    // A repeat counts as success, but the size and hooks given the second time are ignored.
    for (int i = 0; i < state_block_count; i++)
        if (state_blocks[i].data == data) return 1;
    if (state_block_count >= STATE_BLOCKS_MAX) return 0;
    state_blocks[state_block_count++] = state_block{name ? name : "", data, size, before_save, after_load};
    // The running total is what machine_slot_save allocates for, so it has to grow with each
    // accepted block.
    state_blocks_total += size;
    return 1;
}

int state_register(const char *name, void *data, size_t size, void (*after_load)(void))
{
    return state_register_hooks(name, data, size, NULL, after_load);
}

// The beeper and both AY cores of each kind are plain records: every slot
// carries them, so run-ahead frames leave the sound where it was.
static int state_register_sound(void)
{
    state_register("beeper", &machine_beeper, sizeof machine_beeper, NULL);
    state_register("ay.fast", machine_ay_fast, sizeof machine_ay_fast, NULL);
    state_register("ay.accurate", machine_ayumi, sizeof machine_ayumi, NULL);
    state_register("ay.divider", &machine_ay_divider, sizeof machine_ay_divider, NULL);
    return 1;
}
// The initialiser exists for its side effect: it registers the sound blocks at program start.
[[maybe_unused]] static const int state_sound_registered = state_register_sound();

// --- page identities -----------------------------------------------------------

// 0-15 RAM bank, 16-19 ROM page, 20 the scratch page.
enum { PAGE_ROM = 16, PAGE_SCRATCH = 20 };

static uint8_t page_id(const uint8_t *p)
{
    // Compared as integers because ordering pointers into different arrays is not defined in C++.
    // A pointer to machine_rom + 2 * MACHINE_BANK gives 16 + 2 = 18.
    uintptr_t a = (uintptr_t)p;
    uintptr_t ram = (uintptr_t)machine_ram, rom = (uintptr_t)machine_rom;
    if (a >= ram && a < ram + MACHINE_RAM_SIZE) return (uint8_t)((a - ram) / MACHINE_BANK);
    if (a >= rom && a < rom + MACHINE_ROM_SIZE) return (uint8_t)(PAGE_ROM + (a - rom) / MACHINE_BANK);
    return PAGE_SCRATCH;
}

// The inverse of page_id. An id names a whole page, so the result is the page's start and any
// offset inside it is lost.
static uint8_t *page_of(uint8_t id)
{
    if (id < PAGE_ROM) return machine_ram + (size_t)id * MACHINE_BANK;
    if (id < PAGE_SCRATCH) return machine_rom + (size_t)(id - PAGE_ROM) * MACHINE_BANK;
    return machine_scratch;
}

// --- slots ---------------------------------------------------------------------

machine_slot *machine_slot_save(int index)
{
    if (index < 0 || index >= MACHINE_SLOTS) return NULL;
    machine_slot *s = &machine_slots[index];
    // Storage grows before a field is written, so a failed allocation leaves the slot's previous
    // contents usable. A first save passes a null pointer to realloc, which then allocates.
    if (s->blocks_size < state_blocks_total) {
        uint8_t *blocks = (uint8_t *)realloc(s->blocks, state_blocks_total);
        if (!blocks) return NULL;
        s->blocks = blocks;
        s->blocks_size = state_blocks_total;
    }
    // A non-zero model is also what marks the slot as filled for machine_slot_load.
    s->model = ZX;
    s->pentagon = machine_pentagon;
    s->cpu = machine_cpu;
    s->pins = machine_pins;
    s->int_countdown = machine_int_countdown;
    s->rom_patches = machine_rom_patches;
    s->frame_tstates = machine_frame_tstates;
    s->clock_hz = machine_clock_hz;
    s->contended_banks = machine_contended_banks;
    for (int i = 0; i < 4; i++) {
        // Pages are kept as ids instead of addresses, since the slot holds its own copy of RAM and
        // must map back onto the live arrays.
        s->read_id[i] = page_id(machine_read_page[i]);
        s->write_id[i] = page_id(machine_write_page[i]);
    }
    s->float_bus = machine_float_bus;
    memcpy(s->ram, machine_ram, sizeof s->ram);
    s->flash_phase = app_flash_phase;
    s->border = machine_border;
    s->fe = machine_fe;
    s->issue2 = machine_issue2;
    s->ear_in = machine_ear_in;
    s->int_request = machine_int_request;
    s->mouse_active = machine_mouse_active;
    s->port_1ffd = machine_1ffd;
    s->port_7ffd = machine_7ffd;
    memcpy(s->palette, palette_live, sizeof s->palette);
    memcpy(s->keyboard, machine_keyboard, sizeof s->keyboard);
    s->key_queue = input_key_queue;
    memcpy(s->joy_ports, machine_joy_ports, sizeof s->joy_ports);
    s->tstates = machine_tstates;
    s->lightgun_time = machine_lightgun_time;
    memcpy(s->ay_regs, ay_regs, sizeof s->ay_regs);
    memcpy(s->ay_latch, ay_reg_latch, sizeof s->ay_latch);
    s->ay_chip = ay_chip;
    s->ulaplus = ulaplus;
    s->frame_t = machine_frame_t;
    s->border_phase = machine_border_phase;
    memcpy(s->ula_fetch, machine_ula_fetch, sizeof s->ula_fetch);
    s->tape_clock = machine_tape_clock;
    s->tape_playing = machine_tape_playing;
    s->loader_reads = loader_reads;
    s->loader_fe_rate = loader_fe_rate;
    s->loader_busy_frames = loader_busy_frames;
    s->loader_idle_frames = loader_idle_frames;
    s->loader_window_reads = loader_window_reads;
    s->loader_window_start = loader_window_start;
    size_t offset = 0;
    for (int i = 0; i < state_block_count; i++) {
        // The hook runs immediately before the copy, so the block holds the module's state of this
        // moment.
        if (state_blocks[i].before_save) state_blocks[i].before_save();
        memcpy(s->blocks + offset, state_blocks[i].data, state_blocks[i].size);
        offset += state_blocks[i].size;
    }
    // Records how far the blocks reached, which lets a later load recognise blocks registered
    // after this save.
    s->blocks_used = offset;
    return s;
}

machine_slot *machine_slot_load(int index)
{
    if (index < 0 || index >= MACHINE_SLOTS) return NULL;
    machine_slot *s = &machine_slots[index];
    if (!s->model) return NULL;
    // A playing recording would feed its inputs to another state.
    if (machine_rzx_playing && machine_rzx_stop) machine_rzx_stop();
    // Both comparisons must come before ZX and machine_frame_tstates are overwritten below. The
    // frame length is included because two machines can share ZX 128 and still differ in timing.
    int model_changed = s->model != ZX || s->frame_tstates != machine_frame_tstates;
    // Another machine's slot runs on that machine's ROMs.
    int roms_changed = s->model != ZX || (s->pentagon != 0) != (machine_pentagon != 0);
    ZX = s->model;
    // Only a 128K can be a Pentagon (as after a reset).
    machine_pentagon = ZX == 128 && s->pentagon;
    // Runs after ZX and the Pentagon flag are set, because machine_install_roms selects the image
    // from those two. It also resets machine_rom_patches, which is assigned again further down.
    if (roms_changed) machine_install_roms();
    machine_frame_tstates = s->frame_tstates;
    machine_clock_hz = s->clock_hz;
    // Frame layout and contention table of the slot's model (only on a change:
    // run-ahead loads the same model every frame).
    if (model_changed) ula_setup_model();
    machine_contended_banks = s->contended_banks;
    machine_cpu = s->cpu;
    machine_pins = s->pins;
    machine_int_countdown = s->int_countdown;
    // Fresh ROMs carry no patch: the turbo loader patch goes on again from the
    // main loop, the letters-mode ROM at the BASIC main loop.
    machine_rom_patches = roms_changed ? 0 : s->rom_patches;
    if (roms_changed && (s->rom_patches & 2)) kl_pending = 1;
    machine_float_bus = s->float_bus;
    memcpy(machine_ram, s->ram, sizeof s->ram);
    app_flash_phase = s->flash_phase;
    machine_border = s->border;
    machine_fe = s->fe;
    machine_issue2 = s->issue2;
    machine_ear_in = s->ear_in;
    machine_int_request = s->int_request;
    machine_mouse_active = s->mouse_active;
    machine_1ffd = s->port_1ffd;
    machine_7ffd = s->port_7ffd;
    memcpy(palette_live, s->palette, sizeof s->palette);
    memcpy(machine_keyboard, s->keyboard, sizeof s->keyboard);
    input_key_queue = s->key_queue;
    memcpy(machine_joy_ports, s->joy_ports, sizeof s->joy_ports);
    machine_tstates = s->tstates;
    machine_lightgun_time = s->lightgun_time;
    memcpy(ay_regs, s->ay_regs, sizeof ay_regs);
    memcpy(ay_reg_latch, s->ay_latch, sizeof ay_reg_latch);
    ay_chip = s->ay_chip;
    ulaplus = s->ulaplus;
    machine_frame_t = s->frame_t;
    machine_border_phase = s->border_phase;
    memcpy(machine_ula_fetch, s->ula_fetch, sizeof machine_ula_fetch);
    machine_tape_clock = s->tape_clock;
    machine_tape_playing = s->tape_playing;
    loader_reads = s->loader_reads;
    loader_fe_rate = s->loader_fe_rate;
    loader_busy_frames = s->loader_busy_frames;
    loader_idle_frames = s->loader_idle_frames;
    loader_window_reads = s->loader_window_reads;
    loader_window_start = s->loader_window_start;
    // Blocks are matched by position, not by name. With blocks of 100 and 40 bytes saved,
    // blocks_used is 140; a third block of 8 would need 148, so the loop stops there.
    size_t offset = 0;
    for (int i = 0; i < state_block_count; i++) {
        // Blocks registered after this slot was saved keep their current state.
        if (offset + state_blocks[i].size > s->blocks_used) break;
        memcpy(state_blocks[i].data, s->blocks + offset, state_blocks[i].size);
        offset += state_blocks[i].size;
    }
    // The page tables last: they point into the ROMs installed now.
    for (int i = 0; i < 4; i++) {
        machine_read_page[i] = page_of(s->read_id[i]);
        machine_write_page[i] = page_of(s->write_id[i]);
    }
    // A separate pass, so a hook finds the other blocks and the page tables already restored. It
    // also covers blocks that were registered after the save and kept their current data.
    for (int i = 0; i < state_block_count; i++)
        if (state_blocks[i].after_load) state_blocks[i].after_load();
    return s;
}

int machine_slot_copy(int to, int from)
{
    if (to < 0 || to >= MACHINE_SLOTS || from < 0 || from >= MACHINE_SLOTS) return 0;
    if (to == from) return 1;
    machine_slot *d = &machine_slots[to];
    const machine_slot *s = &machine_slots[from];
    // The target is enlarged before it is overwritten; on failure realloc leaves the old buffer
    // valid and the target unchanged.
    if (d->blocks_size < s->blocks_used) {
        uint8_t *blocks = (uint8_t *)realloc(d->blocks, s->blocks_used);
        if (!blocks) return 0;
        d->blocks = blocks;
        d->blocks_size = s->blocks_used;
    }
    // The structure assignment also copies the source's buffer pointer. Saving and putting back
    // the target's own pointer and capacity keeps the two slots from sharing one buffer and the
    // old one from leaking.
    uint8_t *blocks = d->blocks;
    size_t capacity = d->blocks_size;
    *d = *s;
    d->blocks = blocks;
    d->blocks_size = capacity;
    if (s->blocks_used) memcpy(d->blocks, s->blocks, s->blocks_used);
    return 1;
}

void machine_slots_clear(void)
{
    // Only the model is cleared. The block buffers stay allocated and are used again by the next
    // save.
    for (int i = 0; i < MACHINE_SLOTS; i++) machine_slots[i].model = 0;
}

// --- the state stream ------------------------------------------------------------

enum {
    // 4 bytes of magic, 2 of model, 2 of flags, 18 words of CPU state and 4 words of pins: 4 + 2 +
    // 2 + 36 + 8 = 52.
    SAV_HEADER = 52,            // magic to the pin word
    SAV_BLOCKS = 20,            // ROM pages 0-3, RAM banks 0-15
    // At its largest the writer makes 69 pairs for the ports and two AY chips and 130 for ULAplus,
    // 199 in all.
    SAV_MAX_PAIRS = 1024,       // the writer makes about 200
    SAV_MAX_SIZE = SAV_HEADER + 4 * SAV_MAX_PAIRS + 2 + SAV_BLOCKS * (2 + MACHINE_BANK),
};
static const uint8_t sav_magic[4] = {0x58, 0x70, 0x31, 0x1A};

typedef struct sav_writer {
    uint8_t *data;
    size_t used, size;
} sav_writer;

// Stores the high byte first, so 0x7FFD becomes 7F FD. A word that would not fit is dropped
// without a report, which is why export allocates SAV_MAX_SIZE up front.
static void put16(sav_writer *w, unsigned v)
{
    if (w->used + 2 > w->size) return;
    w->data[w->used++] = (uint8_t)(v >> 8);
    w->data[w->used++] = (uint8_t)v;
}

// The port must not be 0, since a zero port word ends the list.
static void put_pair(sav_writer *w, unsigned port, unsigned value)
{
    put16(w, port);
    put16(w, value & 0xFF);
}

// Runs single T-states until the CPU has just begun an instruction's opcode
// fetch and the ULA holds no request, so the stream's step and pin word (the
// only CPU internals it carries) describe the machine exactly.
static void run_to_boundary(void)
{
    // The bound stops the loop when no boundary turns up; the caller is not told which way it
    // ended.
    for (int i = 0; i < 2000; i++) {
        if (z80_at_boundary(&machine_cpu) && !ula_cpu_held()) return;
        // machine_scanline assigns its request argument to machine_int_request, so the present
        // value is passed back in to keep a pending interrupt.
        machine_scanline(1, machine_int_request, 1, 0, -1, NULL);
    }
}

static void put_ay_chip(sav_writer *w, int chip)
{
    // Starts one past the latched register and ends on it, so the final select restores the latch.
    // With latch 7 the order is 8 to 15, then 0 to 7.
    int latch = ay_reg_latch[chip] & 15;
    for (int i = 1; i <= 16; i++) {
        int r = (latch + i) & 15;
        put_pair(w, 0xFFFD, (unsigned)r);
        put_pair(w, 0xBFFD, (unsigned)ay_regs[chip][r]);
    }
}

uint8_t *export_state_data(size_t *size)
{
    if (size) *size = 0;
    // This advances the live machine. It has to come before anything is recorded, or the header
    // and memory would describe different moments.
    run_to_boundary();
    log_printf("%s", debug_dump_state("export_state"));
    sav_writer w = {(uint8_t *)malloc(SAV_MAX_SIZE), 0, SAV_MAX_SIZE};
    if (!w.data) return NULL;
    memcpy(w.data, sav_magic, 4);
    w.used = 4;
    const z80_state *c = &machine_cpu;
    put16(&w, (unsigned)ZX);
    // Bit 2: TR-DOS paged (a Pentagon stopped at the TR-DOS prompt goes on there).
    put16(&w, (unsigned)((machine_rom_patches & 1) << 15 | (machine_trdos_paged() ? 4 : 0) | (machine_pentagon ? 2 : 0) |
                         (machine_issue2 & 1)));
    put16(&w, c->af);
    put16(&w, c->af2);
    put16(&w, c->bc);
    put16(&w, c->bc2);
    put16(&w, c->de);
    put16(&w, c->de2);
    put16(&w, c->hl);
    put16(&w, c->hl2);
    put16(&w, c->iff1);
    put16(&w, c->iff2);
    put16(&w, c->im);
    put16(&w, c->ir);
    put16(&w, c->ix);
    put16(&w, c->iy);
    put16(&w, c->pc);
    put16(&w, c->sp);
    put16(&w, c->wz);
    put16(&w, c->step);
    // Most significant word first; import shifts the four words in the same order.
    for (int shift = 48; shift >= 0; shift -= 16) put16(&w, (unsigned)(machine_pins >> shift) & 0xFFFF);

    put_pair(&w, 0x00FE, machine_border);
    if (ZX >= 210) put_pair(&w, 0x1FFD, machine_1ffd);
    if (ZX >= 128) {
        put_pair(&w, 0x7FFD, machine_7ffd);
        int current = ay_port_chip();
        // Select the other chip first (with TurboSound off these act as
        // register selects that the later pairs overwrite).
        put_pair(&w, 0xFFFD, current == 0 ? 0xFE : 0xFF);
        put_ay_chip(&w, 1 - current);
        // The chip in use comes last so that replay ends with it selected: chip 0 gives 0xFF, chip
        // 1 gives 0xFE.
        put_pair(&w, 0xFFFD, (unsigned)(255 - current));
        put_ay_chip(&w, current);
    }
    if (ZX_ULAPLUS && ulaplus.enabled) {
        // Each ULAplus write is a register select on 0xBF3B followed by data on 0xFF3B. Register
        // 0x40 is the mode, 0 to 63 are the palette.
        put_pair(&w, 0xBF3B, 0x40);
        put_pair(&w, 0xFF3B, 1);
        for (int n = 0; n < 64; n++) {
            put_pair(&w, 0xBF3B, (unsigned)n);
            put_pair(&w, 0xFF3B, ulaplus.palette[n]);
        }
    }
    put16(&w, 0);
    for (int b = 0; b < SAV_BLOCKS; b++) {
        // Blocks 0 to 3 are ROM pages and 4 to 19 are RAM banks 0 to 15, written for every model.
        // The ROM goes out as installed, with its patches.
        const uint8_t *src = b < 4 ? machine_rom + (size_t)b * MACHINE_BANK : machine_ram + (size_t)(b - 4) * MACHINE_BANK;
        put16(&w, MACHINE_BANK);
        memcpy(w.data + w.used, src, MACHINE_BANK);
        w.used += MACHINE_BANK;
    }
    if (size) *size = w.used;
    return w.data;
}

int export_state(FILE *file)
{
    if (!file) return 0;
    size_t size;
    uint8_t *data = export_state_data(&size);
    // The order of the tests matters: a null buffer stops before fwrite, and fflush brings out
    // errors that buffering would hide. The file stays open for the caller.
    int failed = !data || fwrite(data, 1, size, file) != size || fflush(file) != 0;
    free(data);
    if (failed) {
        machine_warn("export errors");
        return 0;
    }
    return ZX;
}

int export_state_file(const char *path)
{
    size_t size;
    uint8_t *data = export_state_data(&size);
    // Cleared first so that a value left by some earlier call cannot be reported as the reason for
    // this one.
    errno = data ? 0 : ENOMEM;
    int ok = data && file_write(path, data, size);
    // Taken before free and the warning, which could change errno. EIO stands in when the write
    // failed without setting it.
    int reason = errno ? errno : EIO;
    free(data);
    if (!ok) {
        // The file and the reason, so the session is not lost without a word.
        machine_warn(tmp_format("Error exporting state: cannot write %s: %s", path ? path : "", strerror(reason)));
        return 0;
    }
    return ZX;
}

static unsigned get16(const uint8_t *p) { return (unsigned)p[0] << 8 | p[1]; }

// Returns 0 so that a check can refuse and leave in one statement. The user sees the general
// message; the reason goes to the log.
static int refuse(const char *reason)
{
    log_printf(".sav import errors: %s\n", reason);
    machine_warn(".sav import errors");
    return 0;
}

int import_state_data(const uint8_t *data, size_t size, int reset_flags)
{
    if (!data || size < 4 || memcmp(data, sav_magic, 4) != 0) return refuse("not a state file");
    // From here on the fixed offsets 4 to 51 can be read without further length checks.
    if (size < SAV_HEADER) return refuse("the file is cut short");
    unsigned m = get16(data + 4), f = get16(data + 6);
    // Bit 0 of the model word marks a Pentagon, as does flag bit 1. A word of 129 gives zx 128 and
    // pentagon 1; bits above 8 are ignored.
    int zx = (int)(m & 0x1FE), pentagon = (m & 1) || (f & 2);
    if (zx != 16 && zx != 48 && zx != 128 && zx != 200 && zx != 210 && zx != 300) return refuse("unknown model");
    if (pentagon && zx != 128) return refuse("unknown model");
    if (!machine_model_available(zx | pentagon)) return refuse("the model's ROM is not available");
    // The whole word is tested because the later cast to 8 bits would turn 0x0101 into mode 1.
    if (get16(data + 28) & 0xFF00 || (get16(data + 28) & 0xFF) > 2) return refuse("bad interrupt mode");
    unsigned step = get16(data + 42);
    if (step >= Z80_STEP_COUNT) return refuse("bad decoder step");
    // The machine never drives WAIT: a pin word holding it would stop the CPU for good.
    uint64_t pins = 0;
    for (int i = 0; i < 4; i++) pins = pins << 16 | get16(data + 44 + 2 * i);
    if (pins & PIN_WAIT) return refuse("WAIT in the pin word");
    // Port pairs up to the port word 0, then the 20 blocks.
    size_t pos = SAV_HEADER;
    int pairs = 0;
    for (;;) {
        // Checked for two bytes first, since the terminator is a lone word; a full pair needs
        // four.
        if (pos + 2 > size) return refuse("the file is cut short");
        if (get16(data + pos) == 0) break;
        if (pos + 4 > size) return refuse("the file is cut short");
        if (++pairs > SAV_MAX_PAIRS) return refuse("too many port writes");
        pos += 4;
    }
    size_t pairs_end = pos;
    pos += 2;
    size_t block_at[SAV_BLOCKS], block_len[SAV_BLOCKS];
    for (int b = 0; b < SAV_BLOCKS; b++) {
        if (pos + 2 > size) return refuse("the file is cut short");
        size_t n = get16(data + pos);
        // Shorter blocks, even empty ones, are accepted. Their offsets and lengths are noted for
        // the copy after the checks, and bytes after the last block are ignored.
        if (n > MACHINE_BANK) return refuse("a memory block is too long");
        if (pos + 2 + n > size) return refuse("the file is cut short");
        block_at[b] = pos + 2;
        block_len[b] = n;
        pos += 2 + n;
    }

    // Everything checked: rebuild the machine and apply the stream.
    ZX = zx;
    machine_pentagon = pentagon;
    machine_configure(reset_flags);
    // Combined with OR, to keep patch bits that are already set.
    machine_rom_patches |= (int)(f >> 15) & 1;
    machine_issue2 = f & 1;
    z80_state *c = &machine_cpu;
    c->af = (uint16_t)get16(data + 8);
    c->af2 = (uint16_t)get16(data + 10);
    c->bc = (uint16_t)get16(data + 12);
    c->bc2 = (uint16_t)get16(data + 14);
    c->de = (uint16_t)get16(data + 16);
    c->de2 = (uint16_t)get16(data + 18);
    c->hl = (uint16_t)get16(data + 20);
    c->hl2 = (uint16_t)get16(data + 22);
    c->iff1 = get16(data + 24) != 0;
    c->iff2 = get16(data + 26) != 0;
    c->im = (uint8_t)get16(data + 28);
    c->ir = (uint16_t)get16(data + 30);
    c->ix = (uint16_t)get16(data + 32);
    c->iy = (uint16_t)get16(data + 34);
    c->pc = (uint16_t)get16(data + 36);
    c->sp = (uint16_t)get16(data + 38);
    c->wz = (uint16_t)get16(data + 40);
    c->step = (uint16_t)step;
    machine_pins = pins;
    // Replayed in stream order, which matters because selects and data are separate writes. Going
    // through machine_port_out restores latches and what depends on them together.
    for (pos = SAV_HEADER; pos < pairs_end; pos += 4) {
        uint16_t port = (uint16_t)get16(data + pos);
        uint8_t value = (uint8_t)get16(data + pos + 2);
        if (port == 0x00FE) machine_border = value & 7;
        // The latch is restored and paged even when the value locks it.
        if (port == 0x7FFD && ZX >= 128) machine_7ffd &= (uint8_t)~0x20;
        machine_port_out(port, value);
    }
    // Copied after the port writes and straight into the physical banks, so the paging just
    // restored does not affect where the data lands. A short block leaves the rest of its bank as
    // it was.
    for (int b = 0; b < SAV_BLOCKS; b++) {
        uint8_t *dst = b < 4 ? machine_rom + (size_t)b * MACHINE_BANK : machine_ram + (size_t)(b - 4) * MACHINE_BANK;
        memcpy(dst, data + block_at[b], block_len[b]);
    }
    // After the port pairs: with TR-DOS paged they would reach the disk controller.
    if ((f & 4) && machine_pentagon) machine_read_page[0] = machine_rom + 2 * (size_t)MACHINE_BANK;
    log_printf("%s", debug_dump_state("import_state"));
    return machine_model_code();
}

int import_state(FILE *file, int reset_flags)
{
    if (!file) return 0;
    // The largest stream import accepts is 52 + 4096 + 2 + 20 * 16386 = 331870 bytes, so the
    // buffer holds it with one byte to spare.
    size_t cap = SAV_MAX_SIZE + 1, size = 0;
    uint8_t *data = (uint8_t *)malloc(cap);
    if (!data) return refuse("out of memory");
    size_t n;
    while (size < cap && (n = fread(data + size, 1, cap - size, file)) > 0) size += n;
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    int failed = ferror(file);
    int result = failed ? refuse("the file cannot be read") : import_state_data(data, size, reset_flags);
    free(data);
    return result;
}
