// The right panel of the overlay deck (see deck_buttons.h).
#include "app/deck_buttons.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "app/app.h"
#include "app/deck_strip.h"
#include "app/display.h"
#include "app/fnkeys.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/log.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/patches.h"
#include "machine/roms.h"
#include "machine/z80.h"
#include "media/tape.h"

#define CW(s) command_word(s)

// Row order is shared with the choices in deck_model_menu, since model_index is the row in both.
// 129 is 128 with the Pentagon bit set, as deck_model_code builds it. A new entry also means
// changing the size 7, the loop in deck_index_of and the 0..6 limits.
static const int deck_models[7] = {16, 48, 128, 200, 210, 300, 129};
// Speeds in percent, in the row order of the speed choice in deck_model_menu.
static const int deck_speeds[7] = {50, 60, 100, 120, 150, 200, 400};

// Shadow values: a menu choice that cannot act by itself is posted as a
// command once it has settled.
static int model_index, model_applied, model_seen;
// For model and speed alike, index is the row the menu edits, applied the row last posted or read
// from the settings, and seen tells whether the first reading has been made.
static int speed_index, speed_applied, speed_seen;
// 0 to 2: how many of ZX_FASTTAPE and ZX_TURBOROM are on.
static int load_level, load_seen;
// What deck_shadow_loading left behind in the last pass. Comparing with these tells a change made
// in the menu from one made elsewhere.
static int load_level_written, load_fast_written, load_turbo_written;
static int zoom_applied, zoom_seen;
// Last kl_mode seen, so that a change from any source is noticed.
static int letters_last, letters_seen;
static int issue2_shown, issue2_last;   // the check box's copy of machine_issue2
static int fps_icon;                     // frame-rate icon counter, 0..25
// State of deck_random; both words zero means not seeded yet.
static uint64_t random_state[2];

// Makes the next pass take the current settings as its starting point. Without it, settings
// replaced from outside would look like menu choices and be posted as commands.
void deck_buttons_reset(void)
{
    model_seen = speed_seen = load_seen = zoom_seen = letters_seen = 0;
    fps_icon = 0;
}

// --- tables ------------------------------------------------------------------

static int deck_index_of(const int *list, int value)
{
    for (int i = 0; i < 7; i++)
        if (list[i] == value) return i;
    // A value outside the list shows as the first row: a speed of 75 appears as 50%. Callers copy
    // the result to both index and applied, so this alone posts nothing.
    return 0;
}

// ZX holds 128 for the Pentagon too; the low bit makes it 129.
static int deck_model_code(void) { return ZX | (machine_pentagon ? 1 : 0); }

// Works on ZX / 16 rather than the model code: 48 gives 3, 200 gives 12, 210 gives 13, 300 gives
// 18, and a Pentagon is 8 | 1 = 9. Some names carry leading spaces to pad the button, which
// deck_model_menu strips.
const char *deck_model_name(void)
{
    switch ((ZX / 16) | (machine_pentagon ? 1 : 0)) {
    case 1: return " 16K";
    case 3: return " 48K";
    case 8: return "128K";
    case 9: return "P128";
    case 12: return " +2";
    case 13: return " +2A";
    case 18: return " +3";
    }
    // An unlisted model leaves the button without a name, but callers still get a valid string.
    return "";
}

// The argument is a bit mask, and only the listed masks have a letter of their own. 19 is 16 + 2 +
// 1, so J stands for F, K and C together.
char deck_joystick_letter(int bits)
{
    switch (bits) {
    case 0: return '0';
    case 1: return 'C';
    case 2: return 'K';
    case 4: return '1';
    case 8: return '2';
    case 16: return 'F';
    case 19: return 'J';
    case 32: return 'B';
    }
    // Masks from 256 up use bits 8 to 15, wrapped to a lower-case letter: 256 gives 'b', 512 gives
    // 'c', and 26 * 256 wraps round to 'a'.
    if (bits >= 256) return (char)('a' + ((bits >> 8) & 0xFF) % 26);
    // Other low combinations, such as 3, have no letter.
    return '*';
}

// --- the random source -----------------------------------------------------------

static uint64_t splitmix64(uint64_t *x)
{
    // The counter behind x moves on with each call, so two calls on the same variable give
    // different words. The shifts and multiplications then spread even a small seed over all 64
    // bits.
    uint64_t z = (*x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// k must be 1 to 63, because a shift by 64 is undefined; the callers use 55 and 36.
static inline uint64_t rotl(uint64_t v, int k) { return (v << k) | (v >> (64 - k)); }

// A xoroshiro128+ step: the result is the sum of the two words before they are stepped. It seeds
// itself on first use, so no set-up call is needed.
uint64_t deck_random(void)
{
    uint64_t *s = random_state;
    // From an all-zero state the step would give zero for ever, so that state doubles as the mark
    // for "not seeded". The seed is the time in whole seconds.
    if (!s[0] && !s[1]) {
        uint64_t seed = (uint64_t)time(NULL);
        s[0] = splitmix64(&seed);
        s[1] = splitmix64(&seed);
    }
    uint64_t s0 = s[0], s1 = s[1], result = s0 + s1;
    s1 ^= s0;
    s[0] = rotl(s0, 55) ^ s1 ^ (s1 << 14);
    s[1] = rotl(s1, 36);
    return result;
}

// Hands out the live two-word state, not a copy: writing to it changes the numbers that follow,
// and writing two zeros causes a new seed at the next draw.
uint64_t *deck_random_state(void) { return random_state; }

// Held reset: the window fills with grey noise, the shown screen is
// scribbled over and the CPU jumps to 0, every frame.
static void deck_disturb(void)
{
    if (app_window && app_window->pix) {
        uint32_t *p = (uint32_t *)app_window->pix;
        size_t n = (size_t)app_window->w * (size_t)app_window->h;
        uint64_t bits = 0;
        for (size_t i = 0; i < n; i++) {
            // One 64-bit draw serves 16 pixels at 4 bits each, so a new one is needed only when i
            // is a multiple of 16.
            if (!(i & 15)) bits = deck_random();
            // Multiplying by 0x010101 copies the value into all three colour bytes, which makes it
            // grey. A draw of 10 gives 0xFF0A0A0A; the brightest is 15 of 255, so the noise stays
            // dark.
            p[i] = 0xFF000000u | (uint32_t)(bits & 15) * 0x010101u;
            bits >>= 4;
        }
    }
    // Bit 3 of the last value written to port 7FFD selects the displayed screen, bank 7 or bank 5,
    // so the scribble lands where it can be seen.
    uint8_t *screen = machine_ram + (size_t)((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
    size_t at = (size_t)(deck_random() % 7680);
    int n = (int)(deck_random() & 3);
    // One to four bytes are hit. OR can only set bits, so the picture fills up over the frames
    // while the button is held.
    for (int i = 0; i <= n; i++) screen[at + (size_t)i] |= (uint8_t)deck_random();
    // 0x1800 is where the 768 colour attributes (32 x 24 cells) begin, after the 6144 bytes of
    // pixels.
    at = 0x1800 + (size_t)(deck_random() % 768);
    n = (int)(deck_random() & 3);
    // Each cell takes on the bits of the byte just after the run. That byte is outside the loop,
    // so it stays the same throughout.
    for (int i = 0; i <= n; i++) screen[at + (size_t)i] |= screen[at + (size_t)n + 1];
    // Repeated every frame, this keeps sending the CPU back to the start of the ROM until the
    // button is let go.
    machine_cpu.pc = 0;
}

// --- buttons ---------------------------------------------------------------------

enum { CLICK_NONE = 0, CLICK_LEFT = 1, CLICK_RIGHT = 2 };

// One button: the label with the tooltip of the moment; which click acted.
static int deck_button(const char *tooltip, const char *right_tooltip, const char *text)
{
    // ui_label comes first in the test because it also draws the button; only then does the click
    // matter. The right-hand tooltip shows while the right button is down, if there is one.
    if (!ui_label(ui.right && right_tooltip ? right_tooltip : tooltip, text) || !ui.click) return CLICK_NONE;
    return (ui_prev_buttons & 2) ? CLICK_RIGHT : CLICK_LEFT;
}

// With a NULL argument a setting command toggles or cycles; with a text it sets the value.
static void deck_post(const char *word, const char *argument) { command_post(CW(word), argument); }

// A button whose left click opens a menu and whose right click posts a word.
static void deck_menu_button(const char *tooltip, const char *right_tooltip, const char *text, void (*menu)(void),
                             const char *word)
{
    int click = deck_button(tooltip, right_tooltip, text);
    if (click == CLICK_LEFT) menu();
    else if (click == CLICK_RIGHT) deck_post(word, NULL);
}

// The left button is up (as the pointer has it: the composer hides the
// buttons from the deck while a menu is open): a choice made in a menu's
// slider has settled.
static int deck_settled(void) { return !(ui_held_buttons & 1); }

// Adapts shader_apply to the callback type of menu_add_checkbox_call; the argument is not used.
static void deck_shader_apply(char *) { shader_apply(); }

static void deck_spacers(int n)
{
    while (n-- > 0) menu_add_spacer();
}

// --- menus -----------------------------------------------------------------------

static void deck_model_menu(void)
{
    // Index and applied are set together, so opening the menu does not itself count as a choice.
    model_index = model_applied = deck_index_of(deck_models, deck_model_code());
    // A speed changed by a command since the last look shows as it is.
    speed_index = speed_applied = deck_index_of(deck_speeds, ZX_FPSMUL);
    menu_clear("- Toggle Model -");
    const char *name = deck_model_name();
    while (*name == ' ') name++;
    // The ROM argument is the ZX / 16 code used in deck_model_name (3 for 48K, 9 for Pentagon),
    // not a model code from deck_models.
    menu_add_command(MENU_CLICKABLE, "<\x17 ",
                     tmp_format("-Change %s ROM-\n(Click, then cancel dialog to use default ROM)", name), CW("ROM"),
                     tmp_format("%d", (ZX / 16) | (machine_pentagon ? 1 : 0)));
    // The menu changes only model_index; deck_shadow_model_speed posts MODE later. The literals
    // are split after \x05 because a hex escape swallows every hex digit that follows: "\x0516K"
    // would not be the byte 5 and then "16K".
    menu_add_choice(0,
                    "<  ZX Spectrum \x05" "16K|  ZX Spectrum \x05" "48K|  ZX Spectrum \x05" "128K|"
                    "  ZX Spectrum \x05+2|  ZX Spectrum \x05+2A|  ZX Spectrum \x05+3|  ZX \x05Pentagon",
                    NULL, &model_index, 0, 6);
    deck_spacers(2);
    // The rows are formats, so %% shows as one percent sign.
    menu_add_choice(0,
                    "<CPU speed \x05" "50%%|CPU speed \x05" "60%%|CPU speed \x05" "100%%|CPU speed \x05" "120%%|"
                    "CPU speed \x05" "150%%|CPU speed \x05" "200%%|CPU speed \x05" "400%%",
                    NULL, &speed_index, 0, 6);
    deck_spacers(2);
    menu_add_choice(0, "<Run-Ahead \x05x1|Run-Ahead \x05x2|Run-Ahead \x05x3", NULL, &ZX_RUNAHEAD, 0, 2);
    deck_spacers(2);
    menu_add_ok();
}

static void deck_loading_menu(void)
{
    menu_clear("- Loading options -");
    // Edits the shadow load_level; deck_shadow_loading turns it into the two tape settings.
    menu_add_choice(0,
                    "<\x05Real-time\x07 loading: standard|\x05" "Faster\x07 loading: compatible|"
                    "\x05Turbo\x07 loading: less reliable",
                    NULL, &load_level, 0, 2);
    deck_spacers(2);
    menu_add_checkbox(&ZX_AUTOLOAD, "<Auto load medias\n", "- Detect model, reset and load media automatically -", 0,
                      NULL);
    menu_add_checkbox(&ZX_FLASHLOAD, "<Load .tap files instantly\n", "- FlashLoad .tap files, if possible -", 0, NULL);
    menu_add_checkbox(&ZX_TAPECOUNTER, "<Display tape counter\n", "- Display 3-digit counter while loading -", 0,
                      NULL);
    menu_add_spacer();
    // Media text starting with '#' is handled as a catalogue entry and passed on to LIST; anything
    // else posts GAME, the word the browser button uses.
    int catalogue = ZX_MEDIA && ZX_MEDIA[0] == '#';
    menu_add_command(MENU_CLICKABLE, "\x06\x17", "-Insert media-", catalogue ? CW("LIST") : CW("GAME"),
                     catalogue ? ZX_MEDIA : NULL);
    if (tape_inserted()) {
        if (tape_is_playing())
            menu_add_command(MENU_CLICKABLE | MENU_STAY, "\u25A0", "-Stop media-", CW("STOP"), NULL);
        else
            menu_add_command(MENU_CLICKABLE | MENU_STAY, "\x14", "-Play media-", CW("PLAY"), NULL);
    }
    if (ZX_MEDIA && *ZX_MEDIA) {
        // Reloading is a MODE command for the model already running.
        menu_add_command(MENU_CLICKABLE | MENU_STAY, "\b\b\x0f\b\b\b\x0f\b\b", "-Reload media-", CW("MODE"),
                         tmp_format("%d", deck_model_code()));
        menu_add_command(MENU_CLICKABLE | MENU_STAY, "\x0e", "-Eject media-", CW("EJEC"), NULL);
    }
    menu_add_ok();
}

static void deck_extra_menu(void)
{
    menu_clear("- Extra options and tools -");
    // The argument 1 switches translation on however often the row is clicked, whereas a right
    // click on the panel button posts TENG without one and so toggles.
    menu_add_command(MENU_CLICKABLE, "<\u00C6 Translate game menu\n\n", "-Poke game menu into English-", CW("TENG"),
                     "1");
    menu_add_command(MENU_CLICKABLE | MENU_STAY, "\x06\x17 \x07" "Build standalone player from game\n\n",
                     "- Select any game -", CW("MAKE"), NULL);
    menu_add_checkbox(&ZX_BROWSER, "< \b\bMount ZXDB catalog\n",
                      "-W\fhether to browse ZXDB catalog or only local files-", 0, NULL);
    menu_add_checkbox(&ZX_PAUSE, "< \b\bPaused if no input focus\n", "-Pause emulation while minimized-", 0, NULL);
    menu_add_checkbox(&ZX_RESUME, "< \b\bResume saved session on launch\n",
                      "-W\fhether to resume savedstate or start fresh on launch-", 0, NULL);
    menu_add_spacer();
    menu_add_ok();
}

static void deck_tv_menu(void)
{
    menu_clear("- Toggle TV mode -");
    menu_add_slider(0, "<Blur ", NULL, &ZX_BLUR, 0, 100);
    deck_spacers(2);
    menu_add_slider(0, "<Bloom ", NULL, &ZX_BLOOM, 0, 100);
    deck_spacers(2);
    menu_add_slider(0, "<Grain ", NULL, &ZX_GRAIN, 0, 100);
    deck_spacers(2);
    // ZX_ZOOM holds the row number, counted from 1, not the factor: 5 stands for x8. The change
    // reaches the window through deck_shadow_zoom.
    menu_add_choice(0, "<Zoom \x05x1|Zoom \x05x2|Zoom \x05x3|Zoom \x05x4|Zoom \x05x8", NULL, &ZX_ZOOM, 1, 5);
    deck_spacers(2);
    menu_add_choice(0, "<ULA \x05" "Classic|ULA+ \x05" "Enhanced|ULA+ \x05Ultrawide", NULL, &ZX_ULAPLUS, 0, 2);
    deck_spacers(2);
    menu_add_checkbox(&ZX_FULLSCREEN, "<Fullscreen\n\n", "- Enable Fullscreen mode -", CW("FULL"), NULL);
    menu_add_checkbox_call(&ZX_CRT, "<Internal shader (CRT)\n", "- Enable CRT mode -", deck_shader_apply);
    menu_add_checkbox_call(&ZX_SHADED, "<External shader ", "- Use external shader -", deck_shader_apply);
    menu_add_command(MENU_CLICKABLE | MENU_STAY, "\x17\n\n", "- Browse external .fx shader -", CW("SHAD"), NULL);
    menu_add_checkbox_call(&ZX_RF, "<RF mode (extra CPU cost)\n\n", "- Enable RF mode -", deck_shader_apply);
    menu_add_command(MENU_CLICKABLE | MENU_STAY, "\uF02D Palettes ", "- Change palette -", CW("PAL0"), NULL);
    menu_add_command(MENU_CLICKABLE | MENU_STAY, "Preset ", "-Reset to default configuration-", CW("SETG"), NULL);
    menu_add_ok();
}

static void deck_ay_menu(void)
{
    menu_clear("- Toggle AY core -");
    menu_add_choice(0, "<\x05Muted|Fast \x05" "AY|Accurate \x05YM", "-Select AY configuration-", &ZX_AY, 0, 2);
    deck_spacers(2);
    menu_add_choice(0, "<\x05Mono|Stereo \x05" "ABC\x07 (Western)|Stereo \x05" "ACB\x07 (Eastern)",
                    "-Select AY Stereo configuration-", &ZX_STEREO, 0, 2);
    deck_spacers(2);
    menu_add_checkbox(&ZX_TURBOSOUND, "<TurboSound (6-channels)\n\n", "- Toggle use of additional AY chip -", 0, NULL);
    menu_add_checkbox(&ZX_WAVES, "<Display waveforms\n\n", "- Display audio waveforms -", 0, NULL);
    menu_add_spacer();
    menu_add_ok();
}

static void deck_mouse_menu(void)
{
    menu_clear("- Toggle Mouse -");
    menu_add_choice(0, "<\t Mouse \x05Off|\t Mouse \x05Kempston|\t \x05Lightgun+Gunstick", NULL, &ZX_MOUSE, 0, 2);
    deck_spacers(2);
// The macro ends its literal right after \x05. Escapes are read before neighbouring literals are
// joined, so the 'f' of "fast" is not taken for a hex digit.
#define DECK_FIRE "\uF03C\b\b\b\b\b\b\b\uF03D Autofire \x05"
    menu_add_choice(0, "<" DECK_FIRE "Off|" DECK_FIRE "slow|" DECK_FIRE "fast|" DECK_FIRE "faster",
                    "-Select mouse autofire rate-", &ZX_MOUSE_AUTOFIRE, 0, 3);
#undef DECK_FIRE
    deck_spacers(3);
    menu_add_ok();
}

static void deck_keyboard_menu(void)
{
    menu_clear("- Keyboard options and bindings -");
    menu_add(0, "<ESC\x14\f", "Game browser", NULL, NULL);
    for (int i = 1; i <= 12; i++) {
        // Entries count from 1, and a value of 0 or less leaves the key unassigned. Entry 5, for
        // example, takes its text from command_table[4] and its help from row 2.
        int entry = command_lookup(ZX_FN[i]);
        const char *glyph = "";
        const char *tooltip = "-Click to assign action to this FN key-";
        if (entry > 0) {
            char help[128];
            command_row_help(entry / 2, help, sizeof help);
            glyph = command_table[entry - 1];
            // help ends with this block while the tooltip is used after it, hence the copy. Going
            // through "%s" also keeps percent signs in the help from being read as formats.
            tooltip = tmp_format("%s", help);
        }
        // The low byte is '0' + i, a single character even above 9: F1 ends in '1', F10 in ':' and
        // F12 in '<'. Each key thus gets its own word.
        int word = (int)((unsigned)CW("F0") << 8 | (unsigned)('0' + i));
        menu_add_command(MENU_CLICKABLE, menu_escape(tmp_format("\b\bF%d%s", i, glyph)), tooltip, word, NULL);
    }
    deck_spacers(2);
    menu_add_checkbox(&kl_mode, "<Type letters in 48-BASIC mode\n", "W\fhether to type tokens or letters in 48-BASIC",
                      0, NULL);
    // The box edits the copy; deck_shadow_letters carries it over to machine_issue2.
    menu_add_checkbox(&issue2_shown, "<Earlier keyboard type (issue 2)\n",
                      "Im\fproves com\fpatibility with a few older games", 0, NULL);
    menu_add_spacer();
    menu_add_command(MENU_CLICKABLE, "Paste ", "Paste clipboard contents", CW("CLIP"), "1");
    menu_add_ok();
}

// --- the shadow values ---------------------------------------------------------------

static void deck_shadow_model_speed(void)
{
    // The first pass only takes over the running model. Later, going from 48K to 128K in the menu
    // moves model_index from 1 to 2; nothing is posted while the left button is down, and once it
    // is up MODE goes out with "128" and applied becomes 2.
    if (!model_seen) {
        model_seen = 1;
        model_index = model_applied = deck_index_of(deck_models, deck_model_code());
    } else if (model_index != model_applied && deck_settled()) {
        // Keeps the table lookup below within its seven entries.
        if (model_index < 0 || model_index > 6) model_index = 0;
        deck_post("MODE", tmp_format("%d", deck_models[model_index]));
        model_applied = model_index;
    }
    // Same scheme as the model, with the CPU command.
    if (!speed_seen) {
        speed_seen = 1;
        speed_index = speed_applied = deck_index_of(deck_speeds, ZX_FPSMUL);
    } else if (speed_index != speed_applied && deck_settled()) {
        if (speed_index < 0 || speed_index > 6) speed_index = 0;
        deck_post("CPU", tmp_format("%d", deck_speeds[speed_index]));
        speed_applied = speed_index;
    }
}

// The loading level shows the settings, and writes them only when the menu
// changed it: FAST, TURB and key bindings toggle the settings themselves.
static void deck_shadow_loading(void)
{
    // A setting that differs from what was last written was changed elsewhere, so it wins and the
    // level follows: if FAST turns ZX_FASTTAPE on by itself, the level becomes 1.
    if (!load_seen || ZX_FASTTAPE != load_fast_written || ZX_TURBOROM != load_turbo_written) {
        load_seen = 1;
        load_level = (ZX_TURBOROM != 0) + (ZX_FASTTAPE != 0);
    } else if (load_level != load_level_written) {
        if (load_level < 0) load_level = 0;
        if (load_level > 2) load_level = 2;
        // Level 0 switches both off, 1 only ZX_FASTTAPE on, 2 both. No command is posted, so there
        // is no need to wait for the mouse button.
        ZX_FASTTAPE = load_level > 0;
        ZX_TURBOROM = load_level >= 2;
    }
    // Recorded on every path, or the next pass would take this one's own changes for outside ones.
    load_level_written = load_level;
    load_fast_written = ZX_FASTTAPE;
    load_turbo_written = ZX_TURBOROM;
}

static void deck_shadow_zoom(void)
{
    // Here the menu writes the setting itself, so only the applied zoom is kept aside. While
    // ZX_ZOOM is -1 the test for >= 0 fails, which stops a second post before the ZOOM command has
    // stored its value.
    if (!zoom_seen) {
        zoom_seen = 1;
        zoom_applied = ZX_ZOOM;
    } else if (ZX_ZOOM != zoom_applied && ZX_ZOOM >= 0 && deck_settled()) {
        deck_post("ZOOM", tmp_format("%d", ZX_ZOOM));
        zoom_applied = ZX_ZOOM;
        // Differs from every zoom, so the window is made anew; the ZOOM
        // command stores the zoom it applied (or the old one on failure).
        ZX_ZOOM = -1;
    }
}

static void deck_shadow_letters(void)
{
    if (!letters_seen) {
        letters_seen = 1;
        letters_last = kl_mode;
        issue2_shown = issue2_last = machine_issue2;
        return;
    }
    // Catches the check box and any command alike; kl_pending marks the new mode as still to be
    // dealt with.
    if (kl_mode != letters_last) {
        letters_last = kl_mode;
        kl_pending = 1;
    }
    // Written only when the box itself changed. The line below then copies the machine's value
    // back, so a change made elsewhere shows in the box instead of being overwritten.
    if (issue2_shown != issue2_last) machine_issue2 = issue2_shown != 0;
    issue2_shown = issue2_last = machine_issue2;
}

// --- the panel ---------------------------------------------------------------------------

static void deck_reset_button(void)
{
    int over = ui_label("- Reset -\n(Right-click for \uF019 Magic button [NMI])", "\U0001F5F2\f\f");
    // Unlike the other buttons, this one also acts while the left button is merely held, for the
    // noise effect.
    if (!over || !(ui.click || ui.left)) return;
    if (ui.click && (ui_prev_buttons & 2)) {
        deck_post("NMI", NULL);
    } else if (ui.left) {
        // Runs in every pass of the hold; the real reset comes with the click.
        deck_disturb();
    } else {
        // The ROMs go in at once, while BOOT waits for the dispatcher at the end of the pass and
        // so finds them in place.
        machine_install_roms();
        deck_post("BOOT", NULL);
    }
}

// deck_update calls this in every pass, even with the panel out, because the shadow functions must
// keep running. The labels share the pen position in ui, so the order of the calls is also the
// layout: moving or dropping a button shifts those after it.
void deck_buttons_update(float level)
{
    Tigr *layer = ui_layer;
    if (!layer) return;
    const int W = layer->w, H = layer->h;
    float t = level < 0 ? 0 : level > 1 ? 1 : level;

    // Background and its edge line (out of the window at level 0).
    if (t * 192 >= 1) {
        // The fill is W / 2 wide and simply runs off the right edge; only its left edge follows
        // the slide, to W - 62 when fully in.
        tigrFillRect(layer, (int)(W - 62 * t), -1, W / 2, H + 2, tigrRGBA(0, 0, 0, (uint8_t)(t * 192)));
        tigrFillRect(layer, (int)(W + 1 - 62 * t), -1, 1, H + 3, tigrRGBA(255, 255, 255, (uint8_t)(t * 240)));
    }
    // Goes from W + 11, outside the window, to W - 44 when fully in.
    const int xR = (int)((W + 11) - 55 * t);
    // The column also slides downwards, from -44 to 27.
    const int yR = (int)((6.5f * t - 4) * 11);
    // The bottom row sits half a row (5.5 pixels) higher while a tape is inserted. With H = 300
    // and the panel in, that is 283 without a tape and 277 with one.
    const int yB = (int)(H - 11 * (4 + 0.5 * (tape_inserted() ? 1 : 0)) + yR);
    char text[96];

    ui.shadow = tigrRGBA(0, 0, 0, 255);
    ui.ink = tigr_from_u32(0xFFE0FFFFu);
    // Counts passes in a cycle of 26; each of the two icons below shows for 13 of them.
    fps_icon = (fps_icon + 1) % 26;

    // 1: frame rate and maximum speed.
    ui_at(layer, xR - 8, yR - 24);
    snprintf(text, sizeof text, "\b%s\f%d", fps_icon < 13 ? "\uF04C" : "\uF04D", (int)app_fps);
    if (deck_button("- Frames per second -\nClick to toggle max speed", NULL, text)) deck_post("MAX", NULL);
    ui.y -= 1;

    // 2-4: screenshot, video, quit.
    ui.x = xR + 16 + (ZX_FULLSCREEN ? 0 : 8);
    int click = deck_button("- Screenshot -\n(Right-click captures UI)", NULL, "\x16");
    if (click) deck_post(click == CLICK_RIGHT ? "PIC_" : "PIC", NULL);
    click = deck_button("- VideoREC -\n(Right-click records UI)", NULL, "\f\f\uF040\f");
    if (click) deck_post(click == CLICK_RIGHT ? "REC_" : "REC", NULL);
    // The && skips the drawing as well as the action, so outside fullscreen there is no quit
    // button at all.
    if (ZX_FULLSCREEN && deck_button("- Quit Vorlunex -", NULL, "\u2573")) deck_post("QUIT", NULL);

    // 5: reset; then the model and speed shadows.
    ui_at(layer, xR - 4, ui.y + 33);
    deck_reset_button();
    deck_shadow_model_speed();

    // 6: model.
    snprintf(text, sizeof text, "%s%s\n\n", deck_model_name(), ZX_ALTROMS ? "!" : "");
    // The name comes from ZX rather than model_index, so the button keeps showing the old model
    // until MODE has run.
    deck_menu_button("- Toggle Model -", "- Toggle Model -\n16, 48, 128, +2, +2A, +3, Pentagon\n", text,
                     deck_model_menu, "MODE");

    // 7: loading.
    deck_shadow_loading();
    // The digit is only on or off: levels 1 and 2 both show 1.
    snprintf(text, sizeof text, "\b\b\x14\b\b\b\x14\b\b\f%d", load_level > 0 ? 1 : 0);
    deck_menu_button("- Loading options -", "- Toggle FastMedia -\n0:off, 1:faster media loading", text,
                     deck_loading_menu, "FAST");
    ui.x += 8;

    // 8: extra options; then the zoom shadow.
    snprintf(text, sizeof text, "\b\u039E\b\b\b\b\b\b\b\u2013\b\b\b\b\b\u039E\b\b\b\b\b\b\b\u2013%d\n", ZX_AUTOLOCALE);
    deck_menu_button("- Extra options -", "- Translate game menu -\n0:off, 1:poke game menu into English", text,
                     deck_extra_menu, "TENG");
    deck_shadow_zoom();

    // 9-10: TV look and AY sound.
    snprintf(text, sizeof text, "\u2592\f%d", ZX_SHADED ? 4 : ZX_RF * 2 + ZX_CRT);
    // The digit is 4 whenever the external shader is on; otherwise RF counts 2 and CRT 1, so both
    // together show 3.
    deck_menu_button("- Toggle TV mode -", "- Toggle TV mode -\n0:off, 1:crt, 2:rf, 3:rf+crt, 4:ext", text,
                     deck_tv_menu, "TV");
    ui.x += 8;
    snprintf(text, sizeof text, "\u266A\f%d\n", ZX_AY);
    deck_menu_button("- Toggle AY core -", "- Toggle AY core -\n0:off, 1:fast, 2:accurate", text, deck_ay_menu, "AY");

    // 11-12: joysticks and mouse; then the letters-mode shadow.
    snprintf(text, sizeof text, "\x13\f%c", deck_joystick_letter(ZX_JOYSTICKS[0]));
    click = deck_button("- Toggle Joysticks -",
                        "- Toggle Joysticks -\n0:off, 1:sinclair1, 2:sinclair2\nC:ursor, K:empston, "
                        "J:fuller+cursor+kempston",
                        text);
    if (click) deck_post(click == CLICK_RIGHT ? "JOY" : "JOY0", NULL);
    ui.x += 8;
    snprintf(text, sizeof text, "\t\f%d\n", ZX_MOUSE);
    deck_menu_button("- Toggle Mouse -", "- Toggle Mouse -\n0:off, 1:kempston", text, deck_mouse_menu, "MICE");
    deck_shadow_letters();

    // 13: keyboard, then its own row break.
    snprintf(text, sizeof text, "~%c~\f%d", kl_mode ? 'L' : 'K', kl_mode);
    deck_menu_button("- Keyboard options -", "- Toggle 48-BASIC input mode -\nK:token based, L:letter based", text,
                     deck_keyboard_menu, "KL");
    // This label has no line break in its text, so the pen is moved to the next row by hand.
    ui.x = ui.line_start;
    ui.y += 12;

    // 14-15: lobby and console.
    snprintf(text, sizeof text, "%s\f%d", app_flash_phase && ZX_LOBBY ? "\uF041" : "\uF042", ZX_LOBBY);
    if (deck_button("- Toggle multiplayer chat/lobby -", NULL, text)) deck_post("CHAT", NULL);
    ui.x += 8;
    if (deck_button("- Toggle console -", NULL, app_flash_phase && ZX_CONSOLE ? "\b>\f\u2582\n" : "\b>\f\u2581\n")) {
        // Switched here directly, without a command. The subtraction toggles only between 0 and 1,
        // so ZX_CONSOLE must hold one of these.
        ZX_CONSOLE = 1 - ZX_CONSOLE;
        console_enable(ZX_CONSOLE);
    }

    // 16: the strip of saved states.
    ui.x -= 16;
    deck_strip_update();

    // 17-18: about and debugger.
    ui_at(layer, xR - 8, yB + 1);
    if (deck_button(NULL, NULL, "i")) deck_post("HELP", NULL);
    ui_at(layer, xR + 28, yB);
    if (deck_button("- Debug -", NULL, "\uF034")) deck_post("DEV", NULL);
}
