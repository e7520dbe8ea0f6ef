// Models, memory and paging, machine set-up and reset.
#include "machine/machine.h"

#include <stdio.h>
#include <string.h>

#include "host/settings_vars.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/patches.h"
#include "machine/ports.h"
#include "machine/roms.h"
#include "machine/ula.h"
#include "machine/upd765.h"
#include "machine/z80.h"

// Keeps the machine's memory map and model settings, and brings both to a known state. Memory is
// seen through four 16 KB slots, with one table of pointers for reads and another for writes;
// paging only swaps these pointers and copies nothing. machine_set_model picks a model and calls
// machine_configure, which lays out its memory and timing, installs the ROMs and ends in
// machine_reset. Later port writes change the map through machine_page_7ffd and machine_page_1ffd,
// which read each other's last value, so both latches must stay in step with the slots.
int machine_pentagon = 0;
int machine_clock_hz = 3500000;
int machine_frame_tstates = 69888;

uint8_t machine_ram[MACHINE_RAM_SIZE];
uint8_t machine_rom[MACHINE_ROM_SIZE];
uint8_t machine_scratch[MACHINE_BANK];
// Indexed by address >> 14, with address & 0x3FFF as the offset: 0x5C08 is slot 1, offset 0x1C08.
// Reads and writes have separate tables so that a slot can show ROM while its writes land in
// machine_scratch.
uint8_t *machine_read_page[4];
uint8_t *machine_write_page[4];

// Bit 5 is the paging lock; models below 128 keep it set.
uint8_t machine_7ffd = 0x20;
uint8_t machine_1ffd = 0x80;
int machine_rom_patches = 0;
uint8_t machine_fe = 0;
uint8_t machine_border = 0;
uint8_t machine_issue2 = 0;
uint8_t machine_ear_in = 0;
// Bit n stands for RAM bank n.
uint16_t machine_contended_banks = 1 << 5;

static uint8_t *bank(int n) { return machine_ram + (size_t)(n & 15) * MACHINE_BANK; }
static uint8_t *rom_page(int n) { return machine_rom + (size_t)(n & 3) * MACHINE_BANK; }

// Works back from the slot's read pointer to a bank number, or -1 when it points at ROM or the
// scratch page. Addresses are compared as integers because ordering pointers into different arrays
// is not defined by the language.
int machine_slot_bank(int slot)
{
    uintptr_t p = (uintptr_t)machine_read_page[slot & 3];
    uintptr_t base = (uintptr_t)machine_ram;
    if (p < base || p >= base + MACHINE_RAM_SIZE) return -1;
    return (int)((p - base) / MACHINE_BANK);
}

// Gives -1 when slot 0 holds RAM, which is how machine_page_1ffd notices that all-RAM paging is
// still in place.
int machine_rom_page_in_slot0(void)
{
    uintptr_t p = (uintptr_t)machine_read_page[0];
    uintptr_t base = (uintptr_t)machine_rom;
    if (p < base || p >= base + MACHINE_ROM_SIZE) return -1;
    return (int)((p - base) / MACHINE_BANK);
}

int machine_trdos_paged(void) { return machine_pentagon && machine_read_page[0] == rom_page(2); }

// Swaps slot 0 by where the CPU executes. A PC from 0x3D00 to 0x3DFF with ROM 1 visible brings in
// ROM 2; a PC at 0x4000 or above takes it out again, back to the ROM chosen by bit 4 of
// machine_7ffd. Only the read pointer changes.
void machine_trdos_check(void)
{
    if (!machine_pentagon) return;
    uint16_t pc = machine_cpu.pc;
    if ((pc >> 8) == 0x3D && machine_read_page[0] == rom_page(1)) {
        machine_read_page[0] = rom_page(2);
    } else if (pc > 0x3FFF && machine_read_page[0] == rom_page(2)) {
        machine_read_page[0] = rom_page((machine_7ffd >> 4) & 1);
    }
}

int machine_model_code(void) { return ZX | (ZX == 128 && machine_pentagon ? 1 : 0); }

// 1 for the codes 16, 48, 128, 129, 200, 210 and 300.
static int model_code_known(int code)
{
    // Bit 0 is the Pentagon flag, so 129 becomes 128 with the flag and 49 is refused. The range
    // test matters because 640 would otherwise mask down to 128.
    int zx = code & 0x1FE;
    if (code & ~0x1FF) return 0;
    if ((code & 1) && zx != 128) return 0;
    return zx == 16 || zx == 48 || zx == 128 || zx == 200 || zx == 210 || zx == 300;
}

int machine_model_available(int code)
{
    if (!model_code_known(code)) return 0;
    return rom_images[rom_image_for_model(code & 0x1FE, code & 1)].current != NULL;
}

// Works in layers: the 16K layout is set first and each later block overrides what its models
// change, so the order of the blocks matters. The Pentagon block must follow the 128 block, whose
// timing and contention it replaces.
void machine_setup_model(int model)
{
    // 16K: the upper 32 KB read from the scratch page, writes vanish in banks 2 and 0.
    machine_read_page[0] = rom_page(0);
    machine_read_page[1] = bank(5);
    machine_read_page[2] = machine_scratch;
    machine_read_page[3] = machine_scratch;
    machine_write_page[0] = machine_scratch;
    machine_write_page[1] = bank(5);
    machine_write_page[2] = bank(2);
    machine_write_page[3] = bank(0);
    machine_issue2 = 1;
    input_key_queue = 0;
    machine_7ffd = 0x20;
    machine_1ffd = 0x80;
    machine_frame_tstates = 69888;
    machine_clock_hz = 3500000;
    machine_contended_banks = 1 << 5;
    if (model >= 48) {
        machine_issue2 = 0;
        machine_read_page[3] = bank(0);
        machine_read_page[2] = bank(2);
    }
    if (model >= 128) {
        machine_7ffd = 0;
        // Clock over frame length gives the frame rate: 3546894 / 70908 is about 50.02 Hz, against
        // 3500000 / 69888, about 50.08 Hz, for the 48K.
        machine_frame_tstates = 70908;
        machine_clock_hz = 3546894;
        machine_contended_banks = 0xAA;     // odd banks
    }
    if (machine_pentagon) {
        machine_frame_tstates = 71680;
        machine_clock_hz = 3500000;
        machine_contended_banks = 0;
    }
    if (model >= 210) {
        machine_1ffd = 0;
        machine_contended_banks = 0xF0;     // banks 4-7
        if (!(machine_7ffd & 0x20)) {
            machine_read_page[3] = machine_write_page[3] = bank(machine_7ffd & 7);
            machine_read_page[0] = rom_page((machine_7ffd >> 4) & 1);
        }
        machine_read_page[1] = machine_write_page[1] = bank(5);
        machine_read_page[2] = machine_write_page[2] = bank(2);
        machine_write_page[0] = machine_scratch;
        if (model >= 300) {
            if (machine_sfx_play) machine_sfx_play(0x6D6F746F /* 'moto' */, 0);
            if (machine_upd765_motor) machine_upd765_motor(0);
        }
    }
    machine_float_bus = -1;
    ula_setup_model();
}

void machine_page_7ffd(uint8_t value)
{
    // Once a value with bit 5 set is accepted, later writes are ignored until a reset or model
    // set-up clears the lock. The locking write itself still takes effect.
    if (ZX < 128 || (machine_7ffd & 0x20)) return;
    // Stored before the all-RAM test, so that machine_page_1ffd can apply the bank and ROM choice
    // when all-RAM paging ends.
    machine_7ffd = value;
    if (ZX >= 210 && (machine_1ffd & 1)) return;    // all-RAM paging holds
    machine_read_page[3] = machine_write_page[3] = bank(value & 7);
    int high = ZX >= 210 && (machine_1ffd & 4) && !(machine_1ffd & 1);
    // 0x17 selects bank 7 and ROM 1, or ROM 3 on models from 210 up when bit 2 of machine_1ffd is
    // set.
    machine_read_page[0] = rom_page(2 * high + ((value >> 4) & 1));
}

void machine_page_1ffd(uint8_t value)
{
    static const uint8_t all_ram[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
    if (ZX < 210) return;
    machine_1ffd = value;
    if (value & 1) {
        // Bits 1 and 2 pick the row: a value of 5 gives row 2, banks 4, 5, 6 and 3. Slot 0 becomes
        // writable RAM here, so the other branch has to restore its scratch write page.
        const uint8_t *config = all_ram[(value >> 1) & 3];
        for (int slot = 0; slot < 4; slot++) machine_read_page[slot] = machine_write_page[slot] = bank(config[slot]);
    } else {
        if (!(machine_7ffd & 0x20)) {
            machine_read_page[3] = machine_write_page[3] = bank(machine_7ffd & 7);
            machine_read_page[0] = rom_page(2 * ((value >> 2) & 1) + ((machine_7ffd >> 4) & 1));
        }
        machine_read_page[1] = machine_write_page[1] = bank(5);
        machine_read_page[2] = machine_write_page[2] = bank(2);
        machine_write_page[0] = machine_scratch;
        // Leaving all-RAM paging while 0x7FFD is locked keeps slot 0 readable as ROM.
        if (machine_rom_page_in_slot0() < 0) machine_read_page[0] = rom_page(2 * ((value >> 2) & 1) + ((machine_7ffd >> 4) & 1));
    }
    if (ZX >= 300) {
        int motor = (value >> 3) & 1;
        if (machine_sfx_play) machine_sfx_play(0x6D6F746F /* 'moto' */, motor ? 10 : 0);
        if (machine_upd765_motor) machine_upd765_motor(motor);
    }
}

void machine_set_border(uint8_t value)
{
    machine_fe = value;
    machine_border = value & 7;
}

// Bit 0 of flags keeps the media in place. Of the CPU state, only PC, IR and the step are set
// here.
void machine_reset(int flags)
{
    kl_pending = kl_mode != 0;
    if (kl_pending && !rom_letters48) {
        machine_warn("Letters mode needs the letters-mode 48K BASIC ROM image, which this build does not hold.");
        kl_pending = 0;
    }
    if (ZX != 128) machine_pentagon = 0;
    machine_1ffd = ZX < 210 ? 0x80 : 0;
    // Ends all-RAM paging on models from 210 up, and stops the motor from 300 up. It still sees
    // the old machine_7ffd, possibly locked, so slots 3 and 0 are set directly below.
    machine_page_1ffd(machine_1ffd);
    machine_7ffd = ZX < 128 ? 0x20 : 0;
    if (ZX >= 128) {
        machine_read_page[3] = machine_write_page[3] = bank(0);
        machine_read_page[0] = rom_page(0);
    }
    machine_cpu.pc = 0;
    machine_cpu.ir = 0;
    machine_cpu.step = 0;
    machine_pins = 0;
    machine_tstates = 0;
    machine_ear_in = 0;
    machine_fe = 0;
    if (machine_sound_reset) machine_sound_reset();
    ay_regs_clear();
    ulaplus_reset();
    // A palette setting outside the table falls back to row 0.
    int row = ZX_PALETTE >= 0 && ZX_PALETTE < PALETTE_ROWS ? ZX_PALETTE : 0;
    memcpy(palette_live, palette_table[row], 16 * sizeof(TPixel));
    if (machine_mouse_capture) machine_mouse_capture(0);
    if (machine_window_cursor) machine_window_cursor(1);
    ports_reset();
    ula_reset();
    if (machine_tape_reset) machine_tape_reset();
    if (!(flags & 1)) {
        if (machine_media_eject) machine_media_eject();
    } else if (machine_wd1793_reset) {
        machine_wd1793_reset();
    }
}

void machine_configure(int flags)
{
    static int first = 1;
    // Must come first, since everything below depends on the final ZX and machine_pentagon.
    if (!machine_model_available(machine_model_code())) {
        char text[160];
        snprintf(text, sizeof text, "The ROM image of model %d is not built in; starting the 48K instead.",
                 machine_model_code());
        machine_warn(text);
        ZX = 48;
        machine_pentagon = 0;
    }
    machine_setup_model(ZX);
    z80_setup(&machine_cpu);
    machine_pins = 0;
    // Follows machine_setup_model because the sound cores are set up for the machine_clock_hz
    // chosen there.
    if (machine_sound_configure) machine_sound_configure();
    ay_regs_clear();
    // The +3 controller starts idle; its drives keep their disks unless the
    // reset below ejects the media.
    upd765_reset();
    if (machine_disk_configure) machine_disk_configure(first);
    first = 0;
    machine_install_roms();
    machine_reset(flags);
    // The reset kept the registers: power-on values again, I, R and PC 0.
    z80_state *c = &machine_cpu;
    c->af = c->bc = c->de = c->hl = c->ix = c->iy = c->wz = c->sp = 0xFFFF;
    c->af2 = c->bc2 = c->de2 = c->hl2 = 0xFFFF;
    c->ir = 0;
    c->pc = 0;
}

// Code 0 configures the current model again. An unknown or unavailable code warns and returns 0
// before anything is changed.
int machine_set_model(int code, int flags)
{
    if (code != 0) {
        if (!machine_model_available(code)) {
            char text[160];
            if (model_code_known(code)) {
                snprintf(text, sizeof text, "The ROM image of model %d is not built in: that model is not available.", code);
            } else {
                snprintf(text, sizeof text, "There is no model %d.", code);
            }
            machine_warn(text);
            return 0;
        }
        ZX = code & 0x1FE;
        machine_pentagon = code & 1;
    }
    machine_configure(flags);
    if ((code & 1) && !machine_pentagon) {
        machine_pentagon = 1;
        machine_install_roms();
    }
    return 1;
}
