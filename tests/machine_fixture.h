// Shared set-up for the machine tests: a model switched on with its ROMs,
// plus small helpers to read the page tables and run code.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

#include "host/settings_vars.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/roms.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "rom_guard.h"

// "r0".."r3" for a ROM page, "b0".."b15" for a RAM bank, "s" for the scratch page.
static inline std::string page_name(const uint8_t *p)
{
    char text[8];
    uintptr_t a = (uintptr_t)p;
    if (a >= (uintptr_t)machine_rom && a < (uintptr_t)machine_rom + MACHINE_ROM_SIZE) {
        snprintf(text, sizeof text, "r%d", (int)((a - (uintptr_t)machine_rom) / MACHINE_BANK));
    } else if (a >= (uintptr_t)machine_ram && a < (uintptr_t)machine_ram + MACHINE_RAM_SIZE) {
        snprintf(text, sizeof text, "b%d", (int)((a - (uintptr_t)machine_ram) / MACHINE_BANK));
    } else if (p == machine_scratch) {
        snprintf(text, sizeof text, "s");
    } else {
        snprintf(text, sizeof text, "?");
    }
    return text;
}

// The read table then the write table, e.g. "r0 b5 b2 b0 / s b5 b2 b0".
static inline std::string page_tables(void)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += page_name(machine_read_page[i]) + (i < 3 ? " " : " / ");
    for (int i = 0; i < 4; i++) s += page_name(machine_write_page[i]) + (i < 3 ? " " : "");
    return s;
}

static inline uint8_t peek(uint16_t a) { return machine_read_page[a >> 14][a & 0x3FFF]; }
static inline void poke(uint16_t a, uint8_t v) { machine_write_page[a >> 14][a & 0x3FFF] = v; }

// Switches to a model with the settings that change decoding at their defaults.
static inline void use_model(int code)
{
    ZX_ULAPLUS = 2;
    ZX_TURBOSOUND = 0;
    ZX_MOUSE = 1;
    ZX_RF = 0;
    ASSERT_TRUE(machine_set_model(code, 0)) << "model " << code;
}

#define SKIP_WITHOUT_ROM(code) ROM_GUARD_BOOTS(code)

// Synthetic ROM images for the lifetime of the record, so that tests of
// decoding and paging run without the real images.
// Every 16 KB page of image `tag` is filled with tag * 16 + page.
struct synthetic_roms {
    std::vector<uint8_t> images[ROM_IMAGES];
    std::vector<uint8_t> trdos, alt128, alt48;
    rom_pair saved[ROM_IMAGES];
    const uint8_t *saved_trdos, *saved_alt128, *saved_alt48;

    static std::vector<uint8_t> marked(int tag, int size)
    {
        std::vector<uint8_t> v((size_t)size);
        for (int i = 0; i < size; i++) v[(size_t)i] = (uint8_t)(tag * 16 + i / 0x4000);
        return v;
    }
    synthetic_roms()
    {
        memcpy(saved, rom_images, sizeof saved);
        saved_trdos = rom_trdos, saved_alt128 = rom_alt128, saved_alt48 = rom_alt48;
        for (int i = 0; i < ROM_IMAGES; i++) {
            images[i] = marked(i + 1, rom_image_sizes[i]);
            rom_images[i].current = images[i].data();
        }
        trdos = marked(7, 0x4000);
        alt128 = marked(8, 0x4000);
        alt48 = marked(9, 0x4000);
        rom_trdos = trdos.data();
    }
    ~synthetic_roms()
    {
        memcpy(rom_images, saved, sizeof saved);
        rom_trdos = saved_trdos, rom_alt128 = saved_alt128, rom_alt48 = saved_alt48;
        ZX_ALTROMS = 0;
    }
};

