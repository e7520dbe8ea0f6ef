// ROM patches, the letters-mode 48K BASIC input, game-menu translation and
// the tests on the ROM's keyboard input.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern int kl_mode;     // letters-mode input of 48K BASIC (0 tokens, else letters)
extern int kl_pending;  // switch in the letters-mode ROM at the next chance

// Overwrites every run of length bytes in [start, end) equal to pattern with
// replacement, searching on behind each replacement. Returns the count.
int patch_replace(uint8_t *start, uint8_t *end, const void *pattern, const void *replacement, size_t length);

// The letters-mode switch, once per frame with the CPU's PC: while kl_pending
// is set (and not on the Pentagon), when PC is the ROM main loop with the 48K
// BASIC ROM paged, the letters-mode image replaces that ROM page, the mode
// flags are set from kl_mode and ENTER is queued. Without the image it warns
// and clears kl_pending.
void patch_kl_rom(uint16_t pc);

// Spanish and Italian menu words into English, in place: each word only
// where it stands whole (no letter before it, and no letter after it unless
// its last letter carries the end-of-word bit 7). Returns the replacements.
int patch_translate(uint8_t *memory, size_t length);

enum { PATCH_TRANSLATIONS = 54 };
typedef struct patch_translation {
    const char *foreign, *english;
} patch_translation;
extern const patch_translation patch_translations[PATCH_TRANSLATIONS];

// True while the ROM waits for a key: PC in the ROM and one of the four
// words at SP..SP+3 a return address into the ROM's key-wait routines, or PC
// in the 128K editor's own loop that waits for FLAGS bit 5.
bool machine_rom_waits_key(void);

// Once: zeroes 63 bytes at 0x0C93 of the model's 48K BASIC ROM page
// (machine_rom_patches bit 2).
void patch_rom_nops(void);

// With PC in the ROM: 'K', 'L', 'C', 'E' or 'G', the ROM's input mode; else 0.
int machine_rom_key_mode(void);
