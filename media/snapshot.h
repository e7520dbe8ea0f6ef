// Snapshot readers (SNA, .z80 versions 1 to 3, SZX, plain ROM files, 6,912-byte
// screens) and a .z80 version 3 writer.
//
// Each reader takes a whole file (data, size) and returns 1 when it took it
// and wrote it into the running machine, 0 when the data is not its format or
// is damaged (too short, a block or chunk running past the end, a RAM page that
// does not unpack): a refused file leaves the machine untouched. Memory goes
// into the RAM banks that the file's own hardware uses; a 48K file loaded on a
// 128K-type machine locks its paging with 0x7FFD = 0x30 (bank 0 at 0xC000, the
// 48 BASIC ROM). Paging and AY registers are restored through the machine's
// port functions. A reader that took the data restarts instruction decoding at
// the new PC. Apart from the ROM file reader, none changes the model.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum {
    SNA_48K_SIZE = 49179,
    SNA_128K_SIZE = 131103,     // five further banks
    SNA_128K_LONG_SIZE = 147487, // six: the bank at 0xC000 (2 or 5) stored twice
    SCR_SIZE = 6912,
};

int snapshot_load_sna(const uint8_t *data, size_t size);
// A .z80 file is taken only when it checks out: version 1 memory of exactly
// 48 KB, a known additional-header length (23, 54, 55), hardware this
// emulator has, memory blocks inside the file naming pages of the format.
int snapshot_load_z80(const uint8_t *data, size_t size);
// 1 when snapshot_load_z80 would take the data; the machine is not touched.
int snapshot_z80_valid(const uint8_t *data, size_t size);
int snapshot_load_szx(const uint8_t *data, size_t size);
// 1 when snapshot_load_szx would take the data; the machine is not touched.
int snapshot_szx_valid(const uint8_t *data, size_t size);
// 16,384, 32,768 or 65,536 bytes beginning 0xF3: switches to the 48K, 128K or
// +2A, puts the data over the installed ROMs and starts at address 0.
int snapshot_load_rom(const uint8_t *data, size_t size);
// Exactly 6,912 bytes: the picture in the shown screen bank, the machine
// stopped on a HALT (DI, NOP, NOP, HALT at address 0).
int snapshot_load_scr(const uint8_t *data, size_t size);

// Tries the readers in the media loader's order (SZX, screen, ROM, SNA, .z80)
// and names the one that took the data: "szx", "scr", "rom", "sna", "z80";
// NULL when none did.
const char *snapshot_load_any(const uint8_t *data, size_t size);

// The model a .z80 header asks for: 16, 48, 128, 129 (Pentagon 128), 200, 210,
// 300, or 0 for hardware this emulator lacks (alerted) and data too short for
// a header. An additional-header length it does not know is alerted too.
int snapshot_z80_model(const uint8_t *data, size_t size);
// The model of an SZX machine id (byte 6 of the file); 0 for other machines.
int snapshot_szx_model(int machine_id);

// The .z80 run-length code: ED ED n b is n copies of b; ED followed by another
// byte stands for both. unpack never reads past size nor writes past capacity
// (further output is dropped) and returns the bytes written. pack returns the
// packed size, or 0 when it would not fit in capacity (2 x size + 4 always does).
size_t snapshot_z80_unpack(const uint8_t *data, size_t size, uint8_t *out, size_t capacity);
size_t snapshot_z80_pack(const uint8_t *data, size_t size, uint8_t *out, size_t capacity);

// The running machine as a .z80 version 3 file in a new heap block (the caller
// frees it), *size its length: registers, paging latches, the first AY chip,
// the border, the frame position and the model's RAM pages, each compressed
// unless that would not make it smaller. NULL when the CPU is inside an
// instruction (only the state at an instruction boundary can be written: just
// after a load or z80_jump, or after a clock that began an opcode fetch) or
// when out of memory.
uint8_t *snapshot_write_z80(size_t *size);
