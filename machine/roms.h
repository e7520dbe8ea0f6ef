// ROM images: the built-in ones embedded at build time (cmake/roms.cmake) and
// the current ones that machine_install_roms copies into machine_rom.
#pragma once
#include <stdint.h>

enum { ROM_48 = 0, ROM_128, ROM_PLUS2, ROM_PLUS3, ROM_PENTAGON, ROM_IMAGES };

// One model image: current (what is installed; a user ROM file may replace it)
// and built-in (constant, NULL when the build had no image).
typedef struct rom_pair {
    const uint8_t *current;
    const uint8_t *builtin;
} rom_pair;

extern rom_pair rom_images[ROM_IMAGES];
extern const int rom_image_sizes[ROM_IMAGES];   // 16 KB, 32 KB, 32 KB, 64 KB, 32 KB

// The single-page images (16 KB each). Start as the built-in ones, NULL when
// absent; tests point them at synthetic images.
extern const uint8_t *rom_trdos;
extern const uint8_t *rom_alt128;       // alternative 128K ROM 0 (ZX_ALTROMS)
extern const uint8_t *rom_alt48;        // alternative 48K BASIC (ZX_ALTROMS)
extern const uint8_t *rom_letters48;    // letters-mode 48K BASIC

// Embedded data from the build (generated); NULL when the image was absent.
extern const uint8_t *const rom_builtin_48;
extern const uint8_t *const rom_builtin_128;
extern const uint8_t *const rom_builtin_plus2;
extern const uint8_t *const rom_builtin_plus3;
extern const uint8_t *const rom_builtin_pentagon;
extern const uint8_t *const rom_builtin_trdos;
extern const uint8_t *const rom_builtin_alt128;
extern const uint8_t *const rom_builtin_alt48;
extern const uint8_t *const rom_builtin_letters48;
// 1 when rom_builtin_48 is the stand-in BASIC (the build had no 48K image):
// it boots, but has its own tape loader and character set.
extern const int rom_builtin_48_standin;

// Fills the ROM area for ZX (and the Pentagon flag); clears machine_rom_patches.
void machine_install_roms(void);
// The image index a model uses (ROM_48 for 16 and 48, ...).
int rom_image_for_model(int zx, int pentagon);
// Makes the current image of one model a writable heap copy of its size
// (the built-in data is never written) and returns it; NULL when out of memory
// or when there is no image.
uint8_t *rom_image_writable(int which);
// Points every current image back at its built-in one.
void rom_images_restore(void);
