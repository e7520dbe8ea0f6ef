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

// Called by the Z80 at CALL LD-EDGE-1 (0x056C) of the 48K ROM's LD-BYTES with
// pc 0x056D: copies the next TAP block into memory and returns 1 with the
// registers and pc set as LD-BYTES leaves them; 0 when not in flash-load mode
// or another ROM is paged.
int tape_flashload_trap(void);

// Patches the timing constants of the ROM's tape loader for 2.6 times faster
// edges, once per ROM installation (bit 0 of machine_rom_patches).
void tape_turbo_rom_patch(void);
