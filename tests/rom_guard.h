// Which ROM images this build holds, for tests that need one. A build from a
// checkout without the shared folder embeds no Sinclair ROMs: a stand-in 48K
// BASIC boots the 16K and 48K, every other model is refused. Tests that need
// a model's own image skip then, with a message naming it.
#pragma once
#include <gtest/gtest.h>

#include "machine/machine.h"
#include "machine/roms.h"

// The image a model boots from, as people name it.
static inline const char *rom_guard_name(int code)
{
    switch (rom_image_for_model(code & 0x1FE, code & 1)) {
    case ROM_128: return "128K";
    case ROM_PLUS2: return "+2";
    case ROM_PLUS3: return "+2A/+3";
    case ROM_PENTAGON: return "Pentagon 128";
    default: return "48K";
    }
}

// 1 when the model can be switched on (a stand-in image counts).
static inline int rom_guard_boots(int code) { return machine_model_available(code); }

// 1 when the model's own image is installed: not absent, not the stand-in.
static inline int rom_guard_real(int code)
{
    if (!machine_model_available(code)) return 0;
    int which = rom_image_for_model(code & 0x1FE, code & 1);
    return !(which == ROM_48 && rom_builtin_48_standin && rom_images[ROM_48].current == rom_builtin_48);
}

// Skips the test (return from the test body) when the model cannot be
// switched on at all.
#define ROM_GUARD_BOOTS(code)                                                                      \
    do {                                                                                           \
        if (!rom_guard_boots(code)) {                                                              \
            GTEST_SKIP() << "needs the " << rom_guard_name(code) << " ROM image (../shared/roms)"; \
        }                                                                                          \
    } while (0)

// Skips the test unless the model's own image is built in: for tests that
// depend on what the Sinclair ROM does (its editor, tape loader, BEEP, the
// loader snapshots made from it).
#define ROM_GUARD_REAL(code)                                                                      \
    do {                                                                                          \
        if (!rom_guard_real(code)) {                                                              \
            GTEST_SKIP() << "needs the " << rom_guard_name(code) << " ROM image (../shared/roms)" \
                         << (rom_guard_boots(code) ? "; this build has a stand-in" : "");         \
        }                                                                                         \
    } while (0)
