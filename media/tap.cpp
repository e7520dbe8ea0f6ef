// TAP reader, flash loading and the turbo loader patch.
#include "media/tap.h"

#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/machine.h"
#include "machine/z80.h"
#include "media/tape.h"

int tape_tap_chains(const uint8_t *data, size_t length)
{
    if (!data || length < 2 || (data[0] | data[1] << 8) < 3) return 0;
    size_t at = 0;
    while (length - at >= 2) {
        size_t n = data[at] | data[at + 1] << 8;
        if (n > length - at - 2) return 0;
        at += 2 + n;
    }
    return at == length;
}

int tape_tap_accepts(const uint8_t *data, size_t length, int named)
{
    if (!data || length < 2) return 0;
    if ((data[0] | data[1] << 8) == 19) return 1;
    return named && tape_tap_chains(data, length);
}

int tape_load_tap_named(const uint8_t *data, size_t length, int named)
{
    if (!tape_tap_accepts(data, length, named)) return 0;
    tape_clear();
    if (ZX_FLASHLOAD) {
        tape_deck.tap_begin = tape_deck.tap_cursor = data;
        tape_deck.tap_end = data + length;
    }
    size_t at = 0;
    for (int number = 0; at + 2 <= length && !tape_full(); number++) {
        size_t n = data[at] | data[at + 1] << 8;
        if (n < 3) break;
        const uint8_t *block = data + at + 2;
        size_t held = length - (at + 2);
        if (held > n) held = n;
        if (held == 0) break;
        log_printf("tap.block %03d (%s) %u bytes\n", number, block[0] == 0 ? "HEAD" : "DATA",
                   (unsigned)(n - 2));
        tape_add_rom_block(block, held, block[0] < 0x80 ? 8063 : 3223);
        at += 2 + n;
    }
    return tape_finish();
}

int tape_load_tap(const uint8_t *data, size_t length) { return tape_load_tap_named(data, length, 0); }

static inline void write_byte(uint32_t address, uint8_t value)
{
    if (address > 0xFFFF) return;
    machine_write_page[address >> 14][address & 0x3FFF] = value;
}

// VERIFY compares instead of writing; 1 when the byte in memory matches (an
// address above 0xFFFF, never written by LOAD, matches too).
static inline int same_byte(uint32_t address, uint8_t value)
{
    if (address > 0xFFFF) return 1;
    return machine_read_page[address >> 14][address & 0x3FFF] == value;
}

int tape_flashload_trap(void)
{
    tape_deck_state *d = &tape_deck;
    z80_state *c = &machine_cpu;
    if (!ZX_FLASHLOAD || !d->tap_begin || c->pc != 0x056D) return 0;
    int paged = ((machine_7ffd >> 4) & 1) + 2 * ((machine_1ffd & 5) == 4);
    int wanted = (ZX >= 128 ? 1 : 0) + 2 * (ZX >= 210 ? 1 : 0);
    // TR-DOS in slot 0 (the Pentagon's latch still says ROM 1) has its own CALL at 0x056C.
    if (paged != wanted || machine_trdos_paged()) return 0;

    // LD-BYTES moved the expected flag (A) and the LOAD/VERIFY carry (F) to AF'.
    uint16_t old_af = c->af;
    c->af = c->af2;
    uint8_t flags_in = (uint8_t)c->af2;
    int verify = !(flags_in & 1);   // carry clear: VERIFY, memory is only compared
    if (d->tap_cursor >= d->tap_end) d->tap_cursor = d->tap_begin;

    const uint8_t *end = d->tap_end;
    int ok = 0;
    if (end - d->tap_cursor < 2) {
        d->tap_cursor = end;  // a stray byte: no block
    } else {
        size_t n = d->tap_cursor[0] | d->tap_cursor[1] << 8;
        d->tap_cursor += 2;
        size_t held = (size_t)(end - d->tap_cursor);
        if (n == 0) {
            // no flag byte
        } else if (held == 0) {
            d->tap_cursor = end;
        } else if (n == 1) {
            d->tap_cursor += 1;
        } else if (d->tap_cursor[0] != (uint8_t)(c->af2 >> 8)) {
            d->tap_cursor += n < held ? n : held;
        } else if (held < n) {
            // Cut short by the end of the file: what it holds is loaded, and
            // the ROM sees a loading error.
            const uint8_t *p = d->tap_cursor + 1;
            uint32_t count = (uint32_t)(held - 1), want = c->de;
            if (count > want) count = want;
            if (!verify)
                for (uint32_t i = 0; i < count; i++) write_byte((uint32_t)c->ix + i, p[i]);
            c->ix = (uint16_t)(c->ix + count);
            c->de = (uint16_t)(c->de - count);
            d->tap_cursor = end;
        } else {
            uint8_t flag = d->tap_cursor[0];
            d->tap_cursor += 1;
            uint32_t m = (uint32_t)(n - 2), want = c->de, address = c->ix;
            c->de = 0;
            c->ix = (uint16_t)(c->ix + want);
            const uint8_t *p = d->tap_cursor;
            uint32_t pad = want > m ? want - m : 0, take = want > m ? m : want;
            // The block's own check: flag, data and parity XOR to 0, else
            // the ROM reports a loading error (the bytes are in memory, as
            // the ROM leaves them).
            uint8_t sum = flag;
            for (uint32_t i = 0; i <= m; i++) sum ^= p[i];
            ok = sum == 0;
            if (verify) {
                for (uint32_t i = 0; i < pad && ok; i++) ok = same_byte(address + i, flag);
                for (uint32_t i = 0; i < take && ok; i++) ok = same_byte(address + pad + i, p[i]);
            } else {
                for (uint32_t i = 0; i < pad; i++) write_byte(address + i, flag);
                for (uint32_t i = 0; i < take; i++) write_byte(address + pad + i, p[i]);
            }
            c->hl = p[take];
            d->tap_cursor += n - 1;
            c->bc = 0xCB01;
        }
    }
    if (ok) {
        // Carry set: LOAD passed it in, a VERIFY that matched reports it.
        c->af = (uint16_t)((flags_in | 0x41) & 0xFF);
    } else {
        c->af = (uint16_t)(flags_in & 0xBE);
    }
    c->af2 = old_af;
    z80_jump(c, 0x05E2);
    return 1;
}

void tape_turbo_rom_patch(void)
{
    if (machine_rom_patches & 1) return;
    machine_rom_patches |= 1;
    uint8_t *rom = machine_rom + (ZX >= 210 ? 0xC000 : ZX >= 128 ? 0x4000 : 0);
    rom[0x0571] = 0x21;
    rom[0x0572] = 0x01;
    rom[0x0573] = 0x00;
    rom[0x0580] = 0x06;
    rom[0x0581] = 0x4E;
    rom[0x0587] = 0x3E;
    rom[0x0588] = 0x63;
    rom[0x05E7] = 0x3E;
    rom[0x05E8] = 0x01;
    static const uint16_t edges[] = {0x05A6, 0x05C7, 0x05CF, 0x05D4};
    for (uint16_t a : edges) rom[a] = (uint8_t)(rom[a] / 2.6);
}
