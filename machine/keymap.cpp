// Characters onto Spectrum key combinations.
#include "machine/keymap.h"

#include <string.h>

#include "machine/machine.h"
#include "machine/ports.h"

// Position p presses key p: digits, letters, SPACE, ENTER.
static const char keymap_plain[] = "0123456789abcdefghijklmnopqrstuvwxyz \n";
// Caps Shift with the letter.
static const char keymap_capitals[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Symbol Shift with the digit or letter below the symbol.
static const char keymap_symbols[] = "_!@#$%&'()<>/*?^-+=.,;\":";
static const char keymap_symbol_keys[] = "0123456789RTVBCHJKLMNOPZ";
// Extended mode, then Symbol Shift with the letter.
static const char keymap_extended[] = "`\\{}\xA9][";
static const char keymap_extended_keys[] = "ADFGPUY";

static int keymap_key_of(char c)
{
    if (c >= '0' && c <= '9') return ZXKEY_0 + (c - '0');
    return ZXKEY_A + (c - 'A');
}

// Position of c in a table text (its terminator excluded); -1 when absent.
static int keymap_find(const char *table, uint32_t c)
{
    if (c == 0 || c > 0xFF) return -1;
    const char *p = (const char *)memchr(table, (int)c, strlen(table));
    return p ? (int)(p - table) : -1;
}

int keymap_char_keys(uint32_t c, int keys[2], int *extended)
{
    if (extended) *extended = 0;
    if (c == 0x201C || c == 0x201D) c = '"';
    if (c > 0xFF) return 0;
    int p = keymap_find(keymap_plain, c);
    if (p >= 0) {
        keys[0] = p;
        return 1;
    }
    p = keymap_find(keymap_capitals, c);
    if (p >= 0) {
        keys[0] = ZXKEY_CAPS;
        keys[1] = ZXKEY_A + p;
        return 2;
    }
    p = keymap_find(keymap_symbols, c);
    if (p >= 0) {
        keys[0] = ZXKEY_SYMBOL;
        keys[1] = keymap_key_of(keymap_symbol_keys[p]);
        return 2;
    }
    p = keymap_find(keymap_extended, c);
    if (p >= 0) {
        if (extended) *extended = 1;
        keys[0] = ZXKEY_SYMBOL;
        keys[1] = keymap_key_of(keymap_extended_keys[p]);
        return 2;
    }
    return 0;
}

void keymap_extended_mode(void)
{
    const uint16_t mode = 23617;
    machine_write_page[mode >> 14][mode & 0x3FFF] = 1;
}

int keymap_press_char(uint32_t c)
{
    int keys[2], extended;
    int n = keymap_char_keys(c, keys, &extended);
    if (n && extended) keymap_extended_mode();
    for (int i = 0; i < n; i++) machine_press_key(keys[i]);
    return n;
}
