// The emulated machine: models, memory and paging, set-up and reset.
//
// Every memory access of the Z80 goes through the two page tables; code
// outside the machine reaches emulated memory only through machine_read_page,
// machine_write_page, machine_ram and machine_rom. The frame loop, the ULA and
// contention are in machine/ula.h, the I/O ports in machine/ports.h, the ROM
// images in machine/roms.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    MACHINE_BANK = 0x4000,          // one RAM bank, ROM page or address slot
    MACHINE_RAM_SIZE = 16 * 0x4000, // 16 banks
    MACHINE_ROM_SIZE = 4 * 0x4000,  // 4 ROM pages
};

// The Pentagon flag: with ZX 128 it makes the machine a Pentagon 128 with the
// Beta 128 interface. The model code 129 (ZX 128 with this flag) carries both.
extern int machine_pentagon;

extern int machine_clock_hz;        // CPU clock of the model
extern int machine_frame_tstates;   // T-states per video frame

extern uint8_t machine_ram[MACHINE_RAM_SIZE];   // bank n at n * 0x4000
extern uint8_t machine_rom[MACHINE_ROM_SIZE];   // page n at n * 0x4000
extern uint8_t machine_scratch[MACHINE_BANK];   // absorbs ROM writes; 16K upper reads
extern uint8_t *machine_read_page[4];           // one page per 16 KB slot
extern uint8_t *machine_write_page[4];

extern uint8_t machine_7ffd;        // last accepted 0x7FFD value (0x20 below 128: locked)
extern uint8_t machine_1ffd;        // +2A/+3 latch; 0x80 below 210 (no such port)
extern int machine_rom_patches;     // bit 0 turbo loader, bit 1 letters ROM, bit 2 BASIC patch
extern uint8_t machine_fe;          // last value written to port 0xFE
extern uint8_t machine_border;      // border colour 0-7
extern uint8_t machine_issue2;      // 1: issue 2 keyboard (bit 6 follows EAR or MIC)
extern uint8_t machine_ear_in;      // tape EAR input as last read: 0 or 0x40

// Bit n set: RAM bank n is contended on this model (0 on the Pentagon).
extern uint16_t machine_contended_banks;

// Rebuilds the machine for ZX and machine_pentagon and resets it (flags as for
// machine_reset). A model whose ROM image is not built in is refused with a
// "Warning" and the 48K is configured instead.
void machine_configure(int flags);
// Resets the running machine. Flags bit 0 set: keep the inserted media.
void machine_reset(int flags);
// Code 0 reconfigures the current model; otherwise ZX = code & 0x1FE and the
// Pentagon flag = code & 1. Returns 1, or 0 (nothing changed, a "Warning"
// shown) when the model's ROM image is not built in.
int machine_set_model(int code, int flags);
// Page tables, latches, issue-2 flag, clock and frame length for a model.
void machine_setup_model(int model);
void machine_page_7ffd(uint8_t value);
void machine_page_1ffd(uint8_t value);
void machine_set_border(uint8_t value);

// The model code of the running machine: ZX, or 129 for the Pentagon.
int machine_model_code(void);
// 1 when a model code names a machine this build can run (ROMs present).
int machine_model_available(int code);

// RAM bank shown in a slot of the read table, or -1 for ROM and scratch.
int machine_slot_bank(int slot);
// ROM page shown in read slot 0, or -1 when it holds RAM.
int machine_rom_page_in_slot0(void);
// TR-DOS is paged (Pentagon, ROM page 2 in slot 0).
int machine_trdos_paged(void);
// The TR-DOS paging check of the Pentagon, run before every memory read.
void machine_trdos_check(void);
