// TAP tapes: the reader (ROM timings), the flash-load trap of the ROM's tape
// loader and the turbo loader ROM patch.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Reads a TAP file into the deck; 1 when taken, 0 when the first block is not
// a 19-byte header. With ZX_FLASHLOAD on the deck also keeps a view of the
// bytes (not a copy): the caller keeps data alive while the tape is inserted.
// A block cut short by the end of the file plays what it holds and ends the
// tape.
int tape_load_tap(const uint8_t *data, size_t length);
// The same for a file whose name says it is a TAP (named non-zero): it is
// also taken when its first block is something else (a data block, a
// headerless loader's block, a custom flag) as long as its blocks chain
// exactly. Without the name only the header test tells a TAP by content.
int tape_load_tap_named(const uint8_t *data, size_t length, int named);
// 1 when the data would be taken as a TAP (no side effects).
int tape_tap_accepts(const uint8_t *data, size_t length, int named);
// 1 when the blocks chain exactly: each length word followed by that many
// bytes, the last ending at the end of the data, the first at least 3 bytes
// long (flag, one byte, parity).
int tape_tap_chains(const uint8_t *data, size_t length);

// Called by the Z80 at CALL LD-EDGE-1 (0x056C) of the 48K ROM's LD-BYTES with
// pc 0x056D: copies the next TAP block into memory and returns 1 with the
// registers and pc set as LD-BYTES leaves them; 0 when not in flash-load mode
// or another ROM is paged. A block whose flag, data and parity byte do not
// XOR to 0 is copied all the same and reported as a loading error (carry
// clear), as the ROM reports it.
int tape_flashload_trap(void);

// Patches the timing constants of the ROM's tape loader for 2.6 times faster
// edges, once per ROM installation (bit 0 of machine_rom_patches).
void tape_turbo_rom_patch(void);
