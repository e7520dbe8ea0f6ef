// I/O port decoding and the peripherals behind the ports.
#include "machine/ports.h"

#include <stdlib.h>
#include <string.h>

#include "host/settings_vars.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "machine/z80.h"

// Rows and halves count from 1, so neither the key table nor the row lookup reaches index 0. A
// pressed key is a 0 among bits 0-4, and bits 5-7 stay set.
int machine_keyboard[5][5] = {
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

// The mask has only the key's own bit clear: bit 2 gives 0xFB, ready to be ANDed into a half-row.
#define K(row, half, bit) {row, half, (uint8_t)~(1u << (bit))}
// The order must match the ZXKEY_ constants, which index this table: entry 10 is A, at row 3, half
// 1, bit 0.
const machine_key_cell machine_key_cells[40] = {
    // 0-9
    K(1, 2, 0), K(1, 1, 0), K(1, 1, 1), K(1, 1, 2), K(1, 1, 3), K(1, 1, 4), K(1, 2, 4), K(1, 2, 3), K(1, 2, 2),
    K(1, 2, 1),
    // A-Z
    K(3, 1, 0), K(4, 2, 4), K(4, 1, 3), K(3, 1, 2), K(2, 1, 2), K(3, 1, 3), K(3, 1, 4), K(3, 2, 4), K(2, 2, 2),
    K(3, 2, 3), K(3, 2, 2), K(3, 2, 1), K(4, 2, 2), K(4, 2, 3), K(2, 2, 1), K(2, 2, 0), K(2, 1, 0), K(2, 1, 3),
    K(3, 1, 1), K(2, 1, 4), K(2, 2, 3), K(4, 1, 4), K(2, 1, 1), K(4, 1, 2), K(2, 2, 4), K(4, 1, 1),
    // SPACE, ENTER, CAPS SHIFT, SYMBOL SHIFT
    K(4, 2, 0), K(3, 2, 0), K(4, 1, 0), K(4, 2, 1),
};
#undef K

int input_key_queue = 0;
uint8_t machine_joy_ports[3] = {0, 0, 0xFF};

// Turns a character into an index of machine_key_cells: 'O' becomes 10 + 14 = 24 and '5' becomes
// 5.
#define KEY(c) ((c) >= 'A' ? ZXKEY_A + ((c) - 'A') : ZXKEY_0 + ((c) - '0'))
#define ROW(l, r, u, d, f) {KEY(l), KEY(r), KEY(u), KEY(d), KEY(f)}
// Columns run left, right, up, down, fire, the order of pressed[] in machine_joystick, which takes
// the row number from bits 8 and up of the device's setting.
const uint8_t machine_joystick_table[12][5] = {
    ROW('O', 'P', 'Q', 'A', 'M'), ROW('O', 'P', '1', 'Q', 'M'), ROW('K', 'L', 'A', 'Z', 'M'),
    ROW('Z', 'X', 'P', 'L', '0'), ROW('B', 'N', 'Q', 'A', 'M'), ROW('I', 'P', 'Q', 'Z', 'M'),
    ROW('I', 'P', '1', 'Z', 'M'), ROW('6', '7', '0', 'O', 'M'), ROW('Q', 'W', 'O', 'K', 'C'),
    ROW('1', '2', '4', '3', '5'), ROW('6', '7', '9', '8', '0'), ROW('5', '8', '7', '6', '0'),
};
#undef ROW
#undef KEY

int ay_regs[2][16];
uint8_t ay_reg_latch[2];
int ay_chip = 0;
// Applied when a register is read back, not when it is written: 0xFF written to register 1 is
// stored whole and reads as 0x0F.
const uint8_t ay_reg_masks[16] = {255, 15, 255, 15, 255, 15, 31, 255, 31, 31, 31, 255, 255, 15, 255, 255};

ulaplus_state ulaplus;
uint8_t machine_mouse_active = 0;
uint64_t machine_lightgun_time = 0;
int mouse_autofire = 0;

int loader_reads = 0, loader_fe_rate = 0, loader_busy_frames = 0, loader_idle_frames = 0;
int loader_window_reads = 0;
uint64_t loader_window_start = 0;

// --- keyboard ------------------------------------------------------------------

void machine_press_key(int k)
{
    if (k < 0 || k >= 40) return;
    const machine_key_cell *c = &machine_key_cells[k];
    // ANDing lets several keys share a half-row. A key stays down until machine_keyboard_clear, so
    // the matrix has to be cleared before a new set of presses.
    machine_keyboard[c->row][c->half] &= c->mask;
}

void machine_keyboard_clear(void)
{
    for (int r = 0; r < 5; r++)
        for (int h = 0; h < 5; h++) machine_keyboard[r][h] = 0xFF;
}

// AND of the half-rows whose address line A8-A15 is low.
static uint8_t keyboard_rows(uint16_t port)
{
    static const uint8_t row_of_bit[8][2] = {{4, 1}, {3, 1}, {2, 1}, {1, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}};
    uint8_t k = 0xFF;
    // Several low address lines merge their half-rows: high byte 0xFE reads only the one with CAPS
    // SHIFT, 0x00 reads all eight, and 0xFF selects none and gives 0xFF.
    for (int b = 0; b < 8; b++)
        if (!(port & (0x100 << b))) k &= (uint8_t)machine_keyboard[row_of_bit[b][0]][row_of_bit[b][1]];
    return k;
}

// --- AY register ports --------------------------------------------------------

void ay_regs_clear(void)
{
    memset(ay_regs, 0, sizeof ay_regs);
    ay_reg_latch[0] = ay_reg_latch[1] = 0;
    ay_chip = 0;
}

// Chip 1 is addressed only while TurboSound is on: switched off with chip 1
// selected, the ports go back to chip 0, the one the mix plays.
int ay_port_chip(void) { return ZX_TURBOSOUND ? ay_chip & 1 : 0; }

void ay_select(uint8_t value)
{
    // With TurboSound on, 0xFF picks chip 0 and 0xFE chip 1, leaving both register latches alone.
    // With it off, the same values latch registers 15 and 14.
    if (ZX_TURBOSOUND && (value == 0xFF || value == 0xFE)) {
        ay_chip = 0xFF - value;
        return;
    }
    int chip = ay_port_chip();
    ay_reg_latch[chip] = value & 0x0F;
    if (machine_ay_latch) machine_ay_latch(chip, value & 0x0F);
}

void ay_write(uint8_t value)
{
    int chip = ay_port_chip(), r = ay_reg_latch[chip];
    ay_regs[chip][r] = value;
    if (machine_ay_write) machine_ay_write(chip, r, value);
}

uint8_t ay_read(void)
{
    int chip = ay_port_chip(), r = ay_reg_latch[chip];
    // In light gun mode register 14 carries the gun: bit 5 is low while the trigger is held, bit 4
    // high on a hit. Trigger held on a hit gives 0xDF; idle without a hit gives 0xEF.
    if (ZX_MOUSE == 2 && r == 14) {
        uint8_t v = 0xCF;
        if (!(machine_mouse.left || mouse_autofire)) v |= 0x20;
        if (machine_lightgun_hit()) v |= 0x10;
        ay_regs[chip][14] = v;
        return v;
    }
    // Bits 6 and 7 of register 7 set the direction of the two I/O ports. As an input, port B reads
    // 255 and port A 0xBF; as an output, port A returns its stored value with bit 6 forced low.
    if (r == 15 && !(ay_regs[chip][7] & 0x80)) return 255;
    if (r == 14) return !(ay_regs[chip][7] & 0x40) ? 0xBF : (uint8_t)(ay_regs[chip][14] & 0xBF);
    return (uint8_t)(ay_reg_masks[r] & ay_regs[chip][r]);
}

// --- ULAplus --------------------------------------------------------------------

void ulaplus_reset(void) { memset(&ulaplus, 0, sizeof ulaplus); }

uint32_t ulaplus_colour(uint8_t v, int grey)
{
    uint32_t r, g, b;
    if (grey) {
        r = g = b = v;
    } else {
        // The byte is laid out GGGRRRBB. Blue has only two bits, so nonzero levels get 0x20 more
        // to reach the top of the other channels: 0xE3 gives green 224 and blue 192 + 32 = 224.
        r = (uint32_t)((v >> 2) & 7) << 5;
        g = (uint32_t)(v >> 5) << 5;
        b = (uint32_t)(v & 3) << 6;
        if (v & 3) b += 0x20;
    }
    return r | g << 8 | b << 16 | 0xFF000000u;
}

// --- +3 disk controller ports ------------------------------------------------------

uint8_t machine_plus3_status(void)
{
    // The port decoder sends these ports here from model 210 up, so a 210 gets 255. With no
    // controller hooked in, a 300 reads 0x80.
    if (ZX < 300) return 255;
    return machine_upd765_status ? machine_upd765_status() : 0x80;
}

uint8_t machine_plus3_read(void)
{
    if (ZX < 300) return 255;
    return machine_upd765_read ? machine_upd765_read() : 255;
}

void machine_plus3_write(uint8_t value)
{
    if (ZX < 300) return;
    if (machine_upd765_write) machine_upd765_write(value);
}

// --- light gun and joysticks ----------------------------------------------------------

// The paper position of the pointer; 1 when it lies inside the paper.
static int pointer_in_paper(int *px, int *py)
{
    // The position is stored even when it lies outside the paper, so callers must test the result
    // before using it to index screen memory.
    int x = machine_mouse.x + app_screen_origin.x - 64;
    int y = machine_mouse.y + app_screen_origin.y - 55;
    *px = x;
    *py = y;
    return x >= 0 && x < 256 && y >= 0 && y < 192;
}

// Bit 3 of the 0x7FFD latch chooses the displayed screen, bank 7 or 5. Reading the bank directly
// makes the result independent of what is paged in for the CPU.
static const uint8_t *screen_bank(void) { return machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK; }

static uint8_t paper_attribute(int x, int y) { return screen_bank()[0x1800 + (y >> 3) * 32 + (x >> 3)]; }

static uint8_t paper_bitmap(int x, int y)
{
    // Screen lines are interleaved: the third of the screen, the line within the character and the
    // character row each fill their own address bits. x = 100, y = 50 gives 0x200 + 0xC0 + 12 =
    // 0x2CC.
    return screen_bank()[((y & 0xC0) << 5) | ((y & 7) << 8) | (((y >> 3) & 7) << 5) | (x >> 3)];
}

uint8_t machine_lightgun(uint8_t value)
{
    if (machine_mouse.left || machine_mouse.right || mouse_autofire) {
        // Each call with a button held restarts the period in which the gun answers, about six 48K
        // frames after release. Past it, the value goes back unchanged.
        machine_lightgun_time = machine_tstates;
    } else if (machine_tstates - machine_lightgun_time > 425447) {
        return value;
    }
    int x, y;
    if (pointer_in_paper(&x, &y)) {
        uint8_t bitmap = paper_bitmap(x, y), attr = paper_attribute(x, y);
        // If any of the eight pixels is set, the ink decides by its green bit; an empty byte is
        // judged by the paper, which must be yellow or white.
        int light = bitmap ? (attr & 4) != 0 : (attr & 0x30) == 0x30;
        // Light clears bits 0 and 2, so 0xFF becomes 0xFA; without light only bit 0 drops.
        if (light) return value & 0xFA;
    }
    return value & 0xFE;
}

int machine_lightgun_hit(void)
{
    int x, y;
    // Outside the paper there is no attribute to test: no hit.
    if (!pointer_in_paper(&x, &y)) return 0;
    int line = 224, offset = 14336, frame = 69888;
    if (ZX >= 128 || machine_pentagon) line = 228, offset = 14364, frame = 70908;
    long t = (long)(machine_tstates % (uint64_t)frame);
    // T-state at which the beam draws the pointer's pixel, two pixels to a T-state. On a 48K, x =
    // 100, y = 50 gives 14336 + 11200 + 50 = 25586.
    long beam = offset + (long)line * y + x / 2;
    // The tolerance is about 16 lines either way. Paper lines lie far enough from both ends of the
    // frame that the difference needs no wrapping.
    if (labs(t - beam) > 3648) return 0;
    uint8_t attr = paper_attribute(x, y);
    return ((attr >> 3) & 7) >= 6 || (attr & 4);
}

void machine_joystick(int device, int up, int down, int left, int right, int fire)
{
    if (device < 0 || device >= SETTINGS_DEVICES) return;
    int j = ZX_JOYSTICKS[device];
    int in_rom = machine_cpu.pc < 0x4000;
    // Reduced to 0 or 1 because the port values below multiply them by bit weights.
    up = up != 0, down = down != 0, left = left != 0, right = right != 0, fire = fire != 0;
    int any = up || down || left || right;
    // While the ROM runs, a device without a Sinclair setting also presses the cursor keys, so it
    // can move through the ROM's menus and editor.
    if (!(j & 0xC) && in_rom) j |= 1;
    // Digit keys for left, right, up, down, fire.
    static const uint8_t sinclair_left[5] = {1, 2, 4, 3, 5}, sinclair_right[5] = {6, 7, 9, 8, 0},
                         cursor[5] = {5, 8, 7, 6, 0};
    const int pressed[5] = {left, right, up, down, fire};
    // Settings with a row number of 12 or more get no row, which keeps the index inside the table.
    const uint8_t *row = j >= 256 && (j >> 8) < 12 ? machine_joystick_table[j >> 8] : NULL;
    for (int i = 0; i < 5; i++) {
        if (!pressed[i]) continue;
        if (row) machine_press_key(row[i]);
        if (j & 8) machine_press_key(ZXKEY_0 + sinclair_left[i]);
        if (j & 4) machine_press_key(ZXKEY_0 + sinclair_right[i]);
        if (j & 1) machine_press_key(ZXKEY_0 + cursor[i]);
    }
    // CAPS SHIFT turns 5-8 into cursor movement for the ROM. Fire alone leaves it out, since CAPS
    // SHIFT with 0 is DELETE.
    if ((j & 1) && in_rom && any) machine_press_key(ZXKEY_CAPS);
    uint8_t kempston = (uint8_t)(up * 8 + down * 4 + left * 2 + right + fire * 16);
    // Each port is rewritten only by devices set to it, so others do not overwrite it. Up with
    // fire gives 8 + 16 = 24 here, and 0x7E on the active-low Fuller port.
    if (j & 2) machine_joy_ports[0] = kempston;
    if (j & 0x20) machine_joy_ports[1] = kempston;
    if (j & 0x10) machine_joy_ports[2] = (uint8_t)~(up + 2 * down + 4 * left + 8 * right + 128 * fire);
}

// --- loader detector ------------------------------------------------------------------

static int bytes_at(uint16_t address, const uint8_t *pattern, int n)
{
    for (int i = 0; i < n; i++) {
        uint16_t a = (uint16_t)(address + i);
        if (machine_read_page[a >> 14][a & 0x3FFF] != pattern[i]) return 0;
    }
    return 1;
}

static void loader_detect(void)
{
    static const uint8_t p1[] = {0xDB, 0xFE, 0x1F};
    static const uint8_t p2[] = {0xDB, 0xFE, 0xE6, 0x40};
    static const uint8_t p3[] = {0xDB, 0xFE, 0xA9, 0xE6, 0x40};
    static const uint8_t p4[] = {0xDB, 0xFE, 0xA0, 0xC2, 0x88, 0xFD};
    static const uint8_t p5[] = {0xDB, 0xFE, 0xA0, 0xCA, 0x48, 0xFD};
    static const uint8_t p6[] = {0xED, 0x78, 0xA8, 0xE6, 0x40};
    static const uint8_t p7[] = {0x2C, 0xDB, 0xFE, 0xA4, 0xC2};
    static const uint8_t p8[] = {0x2C, 0xDB, 0xFE, 0xA4, 0xCA};
    // The patterns start at a two-byte IN, with PC expected just past it. The last two begin with
    // the INC L before the IN, hence the extra step back.
    uint16_t at = (uint16_t)(machine_cpu.pc - 2);
    if (bytes_at(at, p1, 3) || bytes_at(at, p2, 4) || bytes_at(at, p3, 5) || bytes_at(at, p4, 6) ||
        bytes_at(at, p5, 6) || bytes_at(at, p6, 5) || bytes_at((uint16_t)(at - 1), p7, 5) ||
        bytes_at((uint16_t)(at - 1), p8, 5))
        loader_reads++;
    loader_window_reads++;
    // Only a port read can close a window, so one may last longer than a 48K frame. Between 10 and
    // 200 matching reads count as neither idle nor busy.
    if (machine_tstates - loader_window_start > 69888) {
        loader_fe_rate = loader_window_reads;
        loader_window_start = machine_tstates;
        loader_window_reads = 0;
        if (loader_reads < 10) loader_idle_frames++;
        if (loader_reads > 200) loader_busy_frames++;
        loader_reads = 0;
    }
}

void ports_reset(void)
{
    machine_mouse_active = 0;
    loader_reads = loader_fe_rate = loader_busy_frames = loader_idle_frames = 0;
    loader_window_reads = 0;
    loader_window_start = 0;
}

// --- decoding ------------------------------------------------------------------------

void machine_port_out(uint16_t p, uint8_t v)
{
    // Tested first so that the disk interface wins over later, looser matches. Ports 0x1F, 0x3F,
    // 0x5F and 0x7F give registers 0-3, and 0xFF gives 4.
    if (machine_trdos_paged() && (p & 3) == 3) {
        if (machine_wd1793_write) machine_wd1793_write((p & 0x80) ? 4 : (p >> 5) & 3, v);
        return;
    }
    // These must precede the 0x7FFD test, which checks only A15 and A1: 0x3FFD and 0x1FFD would
    // match it too and change the memory paging.
    if (ZX >= 210) {
        if ((p & 0xF002) == 0x3000) {
            machine_plus3_write(v);
            return;
        }
        if ((p & 0xF002) == 0x1000) {
            machine_page_1ffd(v);
            return;
        }
        if ((p & 0xC002) == 0xC000) {
            ay_select(v);
            return;
        }
    }
    if (ZX >= 128 && (p & 0x8002) == 0) {
        machine_page_7ffd(v);
        return;
    }
    // ULAplus register and data ports end decoding, so palette writes never
    // reach the AY select below.
    if (ZX_ULAPLUS && (p & 0x40C4) == 0) {
        ulaplus.reg = v & 0x3F;
        ulaplus.group = v >> 6;
        return;
    }
    if (ZX >= 128 && (p & 0x4002) == 0) {
        ay_write(v);
        return;
    }
    if (ZX_ULAPLUS && (p & 0x40C4) == 0x4000) {
        // A nonzero group writes the mode. Group 0 keeps the raw byte for reading back and puts
        // its colour, converted under the current grey flag, into the live palette.
        if (ulaplus.group) {
            ulaplus.mode = v;
            ulaplus.enabled = v & 1;
            ulaplus.grey = (v >> 1) & 1;
        } else {
            ulaplus.palette[ulaplus.reg] = v;
            uint32_t c = ulaplus_colour(v, ulaplus.grey);
            palette_live[ulaplus.reg] = tigr_from_u32(c);
        }
        return;
    }
    if ((ZX < 128 || (p & 2)) && (p & 0xC0)) {
        // Port 0x5F writes AY data, and its partner 0x3F, with bits 6 and 7 clear, falls through
        // to the select at the end. So does 0xFFFD on a 128.
        if ((p & 0xA0) == 0) {
            ay_write(v);
        } else if (!(p & 1)) {
            machine_set_border(v);
        }
        return;
    }
    ay_select(v);
}

uint8_t machine_port_in(uint16_t p)
{
    if (machine_trdos_paged() && (p & 3) == 3) {
        if (machine_sfx_play) {
            machine_sfx_play(0x7365656B /* 'seek' */, 1);
            machine_sfx_play(0x6D6F746F /* 'moto' */, 10);
        }
        return machine_wd1793_read ? machine_wd1793_read((p & 0x80) ? 4 : (p >> 5) & 3) : 255;
    }
    if (ZX >= 210 && (p & 0xF002) == 0x2000) return machine_plus3_status();
    if ((ZX == 128 && !machine_pentagon) || ZX == 200) {
        // On these models reading the paging port also writes to it: the byte on the floating bus
        // lands in the latch and can change the paging.
        if ((p & 0x8002) == 0) {
            uint8_t v = ula_floating_bus();
            machine_page_7ffd(v);
            return v;
        }
    }
    if (ZX_MOUSE == 1) {
        if (p == 0xFADF) machine_mouse_active |= 1;
        if (p == 0xFBDF) machine_mouse_active |= 2;
        if (p == 0xFFDF) machine_mouse_active |= 4;
        // The mouse answers only once both 0xFADF and 0xFBDF have been read. Until then such reads
        // fall through to the joystick, which also responds to a low bit 5.
        if ((machine_mouse_active & 3) == 3) {
            int answered = 1;
            uint8_t v = 0;
            if ((p & 0x520) == 0) {
                int left = machine_mouse.left || mouse_autofire;
                // Buttons are active low: left alone gives 0xFD. The vertical axis below is
                // negated, so y = 10 reads as 246.
                v = (uint8_t)~((machine_mouse.right ? 1 : 0) + 2 * (left ? 1 : 0) + 4 * (machine_mouse.middle ? 1 : 0));
            } else if ((p & 0x420) == 0) {
                v = (uint8_t)machine_mouse.x;
            } else if ((p & 0x20) == 0) {
                v = (uint8_t)(-machine_mouse.y);
            } else {
                answered = 0;
            }
            if (answered) {
                if (machine_mouse_capture) machine_mouse_capture(1);
                if (machine_window_cursor) machine_window_cursor(0);
                return v;
            }
        }
    }
    if ((machine_mouse_active & 3) != 3) {
        // Port 0x37 matches here; 0x1F has bit 3 set and goes on to the next test.
        if ((p & 0xC8) == 0) return machine_joy_ports[1];
        if ((p & 0x20) == 0) return ZX_MOUSE == 2 ? machine_lightgun(255) : machine_joy_ports[0];
    }
    if (ZX >= 210) {
        if ((p & 0xD002) == 0) return machine_plus3_status();
        if ((p & 0xC002) == 0) return machine_plus3_read();
    }
    if (ZX_ULAPLUS && (p & 0xC4) == 0) return ulaplus.group ? ulaplus.mode : ulaplus.palette[ulaplus.reg];
    if (ZX_MOUSE == 2 && (p & 0x1001) == 0) return machine_lightgun(browser_open ? 255 : keyboard_rows(p));
    if (ZX >= 128 && !(p & 2)) return ay_read();
    if (!(p & 0x80)) return machine_joy_ports[2];
    if (!(p & 1)) {
        uint8_t k = browser_open ? 255 : keyboard_rows(p);
        // Bit 6 follows the last output when no tape signal is present. After writing 0x08, an
        // issue 2 machine keeps it high and a later one reads it low; the tape level then inverts
        // it.
        int ear_out = machine_issue2 ? (machine_fe & 0x18) : (machine_fe & 0x10);
        if (!ear_out) k &= (uint8_t)~0x40;
        uint8_t e = machine_tape_update ? (uint8_t)(machine_tape_update(machine_tape_clock) & 0x40) : 0;
        machine_ear_in = e;
        if (machine_tape_loaded && machine_tape_loaded()) loader_detect();
        return k ^ e;
    }
    if (machine_pentagon) return 255;
    if (ZX <= 200) return ula_floating_bus();
    // From model 210 up, the floating bus shows only on ports up to 0x0FFF while paging is
    // unlocked, with bit 0 forced high.
    if (p <= 0x0FFF && !(machine_7ffd & 0x20)) return ula_floating_bus() | 1;
    return 255;
}
