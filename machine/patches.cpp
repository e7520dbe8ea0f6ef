// ROM patches, the letters-mode 48K BASIC input, game-menu translation and
// the tests on the ROM's keyboard input.
#include "machine/patches.h"

#include <stdio.h>
#include <string.h>

#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/roms.h"
#include "machine/z80.h"

int kl_mode = 0;
int kl_pending = 0;

const patch_translation patch_translations[PATCH_TRANSLATIONS] = {
    {"ABAJO", "DOWN"},          {"ABORTA", "ABORT"},      {"ABORTAR", "ABORT"},
    {"ANNULLA", "ABORT"},       {"ARRIBA", "UP"},         {"BOMBA", "BOMB"},
    {"BOMBA", "BOMB"},          {"COGER", "PICK"},        {"COMENZAR", "START"},
    {"CONTROLES", "CONTROLS"},  {"CONTROLLI", "CONTROLS"}, {"CURSORES", "CURSOR"},
    {"CURSORI", "CURSOR"},      {"DEFINIR", "DEFINE"},    {"DEFINISCI", "DEFINE"},
    {"DERECHA", "RIGHT"},       {"DESTRA", "RIGHT"},      {"DISPARO", "FIRE"},
    {"EMPEZAR", "START"},       {"FUEGO", "FIRE"},        {"FUOCO", "FIRE"},
    {"GIOCA", "GAME"},          {"GIOCA", "PLAY"},        {"GIU", "DWN"},
    {"INIZIA", "START"},        {"INSTRUCCIONES", "INSTRUCTIONS"}, {"ISTRUZIONI", "TUTORIAL"},
    {"IZQUIERDA", "LEFT"},      {"JUEGO", "GAME"},        {"JUGAR", "PLAY"},
    {"PAUSA", "PAUSE"},         {"PAUSA", "PAUSE"},       {"PREMI UN TASO", "PRESS ANY KEY"},
    {"PULSA UNA TECLA", "PRESS ANY KEY"}, {"RACCOGLI", "PICK"}, {"REDEFINIR", "DEFINE"},
    {"REINICIA", "RESET"},      {"REINICIAR", "RESET"},   {"RIDEFINISCI", "DEFINE"},
    {"RIPARTI", "RESET"},       {"SALTA", "JUMP"},        {"SALTAR", "JUMP"},
    {"SALTO", "JUMP"},          {"SALTO", "JUMP"},        {"SINISTRA", "LEFT"},
    {"SPARO", "FIRE"},          {"SU", "UP"},             {"TASTI", "KEYS"},
    {"TASTIERA", "KEYBOARD"},   {"TECLADO", "KEYPAD"},    {"TECLAS", "KEYS"},
    {"USA", "USE"},             {"VIDAS", "LIFES"},       {"VITE", "LIFE"},
};

static uint8_t peek(uint16_t a) { return machine_read_page[a >> 14][a & 0x3FFF]; }
static void poke(uint16_t a, uint8_t v) { machine_write_page[a >> 14][a & 0x3FFF] = v; }

// Replaces pattern runs in [start, end); with whole set, only runs with no
// ASCII letter before them and, unless marked (the last byte carries bit 7),
// no letter (bit 7 aside) after them.
static int replace_runs(uint8_t *start, uint8_t *end, const uint8_t *pattern, const uint8_t *replacement,
                        size_t length, int whole, int marked)
{
    if (!start || !end || end < start || !length || (size_t)(end - start) < length) return 0;
    int count = 0;
    uint8_t *last = end - length;
    for (uint8_t *p = start; p <= last;) {
        if (*p != pattern[0] || memcmp(p, pattern, length) != 0) {
            p++;
            continue;
        }
        if (whole) {
            auto letter = [](uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
            if ((p > start && letter(p[-1])) || (!marked && p + length < end && letter(p[length] & 0x7F))) {
                p++;
                continue;
            }
        }
        memcpy(p, replacement, length);
        count++;
        p += length;
    }
    return count;
}

int patch_replace(uint8_t *start, uint8_t *end, const void *pattern, const void *replacement, size_t length)
{
    return replace_runs(start, end, (const uint8_t *)pattern, (const uint8_t *)replacement, length, 0, 0);
}

int patch_translate(uint8_t *memory, size_t length)
{
    if (!memory) return 0;
    uint8_t *end = memory + length;
    int total = 0;
    for (int i = PATCH_TRANSLATIONS - 1; i >= 0; i--) {
        const patch_translation *t = &patch_translations[i];
        size_t n = strlen(t->foreign);
        // Working copies: the end-of-word forms are made here, never in the table.
        uint8_t foreign[32], english[32];
        int written = snprintf((char *)english, sizeof english, "%s%*.s", t->english,
                               (int)(n > strlen(t->english) ? n - strlen(t->english) : 0), "");
        if (n == 0 || n >= sizeof foreign || written < 0 || (size_t)written != n) {
            char text[96];
            snprintf(text, sizeof text, "Error: %s/%s translation length mismatch", t->foreign, t->english);
            machine_warn(text);
            continue;
        }
        memcpy(foreign, t->foreign, n);
        total += replace_runs(memory, end, foreign, english, n, 1, 0);
        foreign[n - 1] |= 0x80;
        english[n - 1] |= 0x80;
        total += replace_runs(memory, end, foreign, english, n, 1, 1);
    }
    log_printf("%d translation patch(es) found\n", total);
    return total;
}

// The 48K BASIC ROM page of the model and the PC of its main loop.
static int basic_page(void) { return ZX >= 210 ? 3 : ZX >= 128 ? 1 : 0; }

void patch_kl_rom(uint16_t pc)
{
    if (!kl_pending || machine_pentagon) return;
    int main_loop;
    switch (ZX) {
    case 16: main_loop = 0x15E1; break;
    case 48: main_loop = 0x1600; break;
    case 128:
    case 200: main_loop = 0x15E7; break;
    case 210:
    case 300: main_loop = 0x15DF; break;
    default: return;
    }
    if (pc != main_loop) return;
    int paged = ((machine_7ffd >> 4) & 1) + 2 * ((machine_1ffd & 4) && !(machine_1ffd & 1));
    if (paged != basic_page()) return;
    kl_pending = 0;
    if (!rom_letters48) {
        machine_warn("Letters mode needs the letters-mode 48K BASIC ROM image, which this build does not hold.");
        return;
    }
    memcpy(machine_rom + (size_t)paged * MACHINE_BANK, rom_letters48, MACHINE_BANK);
    machine_rom_patches |= 2;
    uint8_t flags2 = peek(0x5C6A);
    poke(0x5C6A, kl_mode ? (uint8_t)(flags2 & ~0x20) : (uint8_t)(flags2 | 0x20));
    poke(0x5C3B, (uint8_t)(peek(0x5C3B) & (kl_mode ? 0x0C : 0xF3)));
    // ENTER (1-based key index) into the first free byte of the queue.
    for (int shift = 0; shift < 32; shift += 8) {
        if (!((input_key_queue >> shift) & 0xFF)) {
            input_key_queue |= (ZXKEY_ENTER + 1) << shift;
            break;
        }
    }
}

// The 128K editor (and the +3's and the Pentagon's) waits for the key that
// clears a report in a loop of its own, with no call on the stack:
// BIT 5,(HL) with HL at FLAGS, and a jump back while the bit is clear.
static bool rom_polls_flags(uint16_t pc)
{
    if (machine_cpu.hl != 0x5C3B) return false;
    // PC stands anywhere in the four bytes, or just past them.
    for (int back = 0; back <= 4; back++) {
        uint16_t at = (uint16_t)(pc - back);
        if (at + 3 > 0x3FFF) continue;
        if (peek(at) == 0xCB && peek(at + 1) == 0x6E && peek(at + 2) == 0x28 && peek(at + 3) == 0xFC) return true;
    }
    return false;
}

bool machine_rom_waits_key(void)
{
    uint16_t pc = machine_cpu.pc;
    if (pc > 0x3FFF) return false;
    if (rom_polls_flags(pc)) return true;
    uint32_t sp = machine_cpu.sp;
    for (uint32_t i = 0; i < 4; i++) {
        uint32_t a = sp + i;
        if (a + 1 > 0xFFFF) break;
        // The high byte alone decides: each of these makes a ROM address.
        uint8_t hi = peek((uint16_t)(a + 1));
        if (hi == 0x0F || hi == 0x15 || hi == 0x26 || hi == 0x27 || (ZX >= 210 && hi == 0x07)) return true;
    }
    return false;
}

void patch_rom_nops(void)
{
    if (machine_rom_patches & 4) return;
    machine_rom_patches |= 4;
    memset(machine_rom + (size_t)basic_page() * MACHINE_BANK + 0x0C93, 0, 63);
}

int machine_rom_key_mode(void)
{
    if (machine_cpu.pc > 0x3FFF) return 0;
    uint8_t mode = peek(0x5C41);
    if (mode == 1) return 'E';
    if (mode == 2) return 'G';
    if (peek(0x5C6A) & 8) return 'C';
    if (peek(0x5C3B) & 8) return 'L';
    return 'K';
}
