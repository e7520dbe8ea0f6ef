// The command dispatcher and the effect of every command word.
#include "app/commands.h"

#include "host/window.h"
#include "machine/ports.h"
#include "machine/state.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app/app.h"
#include "app/capture.h"
#include "app/cmdline.h"
#include "app/deck.h"
#include "app/display.h"
#include "app/fnkeys.h"
#include "app/input_map.h"
#include "app/joystick.h"
#include "app/mp3.h"
#include "app/palette.h"
#include "app/payload.h"
#include "app/settings.h"
#include "app/shell_hooks.h"
#include "catalogue/browser.h"
#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_files.h"
#include "catalogue/zxdb_list.h"
#include "host/alert.h"
#include "host/command_slot.h"
#include "host/dialogs.h"
#include "host/file.h"
#include "host/input.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "host/shell.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/patches.h"
#include "machine/roms.h"
#include "machine/z80.h"
#include "media/loader.h"
#include "media/model_guess.h"
#include "media/poke.h"
#include "media/rzx.h"
#include "media/tape.h"
#include "media/tape_auto.h"

// The TV mode, taken from the looks on the first TV command (-1: not yet).
static int commands_tv_mode = -1;
// Index into the model list of the last MODE step.
static int commands_model_index;

static const int commands_models[7] = {16, 48, 128, 200, 210, 300, 129};

// --- arguments -----------------------------------------------------------------

int commands_number(const char *arg)
{
    if (!arg) return 0;
    const char *p = arg;
    while (*p == ' ' || *p == '\t') p++;
    int negative = 0;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (*p - '0');
    if (negative) v = -v;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

int commands_flag_value(int old, const char *arg)
{
    if (!arg) return old ^ 1;
    if (arg[0] == '^') return (old ^ 1) ^ commands_number(arg + 1);
    if (arg[0] && !(arg[0] >= '0' && arg[0] <= '9')) arg++;
    return commands_number(arg);
}

// Without an argument: toggled; with one: its number.
static int commands_toggle(int value, const char *arg) { return arg ? commands_number(arg) : value ^ 1; }

// A non-negative remainder (of any int plus a step, without overflow).
static int commands_mod(long long v, int n) { return (int)(((v % n) + n) % n); }

// --- messages ------------------------------------------------------------------

void commands_message(const char *text)
{
    menu_clear(NULL);
    menu_add(0, text, NULL, NULL, NULL);
    menu_add_spacer();
    menu_add_ok();
}

void commands_notice(const char *caption, const char *text)
{
    menu_clear(NULL);
    const char *row = caption && *caption ? tmp_format("<\x02%s\x07\n\n%s", caption, text ? text : "")
                                          : tmp_format("<%s", text ? text : "");
    menu_add_text(0, row, NULL, NULL, NULL);
    menu_add_spacer();
    menu_add_ok();
}

// --- helpers -------------------------------------------------------------------

// The window's current title, copied (the window keeps it in a buffer that
// the re-created window overwrites).
static const char *commands_title(void)
{
    const char *t = app_window ? window_title(app_window, NULL) : "";
    return tmp_format("%s", t ? t : "");
}

// Opens the media again with the running model as the hint (129 keeps a
// Pentagon a Pentagon), from a copy of ZX_MEDIA: the loader may replace it.
static void commands_reopen(int model)
{
    if (!ZX_MEDIA || !*ZX_MEDIA) return;
    char *path = strdup(ZX_MEDIA);
    if (!path) return;
    media_open(path, model);
    free(path);
}

// A screen file's ROM stub (a HALT at 3) or the AY player's (an EI at 0x38)
// is no real ROM: setting the model up again (the Pentagon kept) brings the
// ROM back.
static void commands_player_check(void)
{
    if (machine_rom[3] == 0x76) machine_set_model(machine_model_code(), 0);
    if (machine_rom[0x38] == 0xFB) machine_set_model(machine_model_code(), 0);
}

static void commands_palette_apply(void) { palette_use(ZX_PALETTE, 1); }

// --- looks and settings ----------------------------------------------------------

static void cmd_ay(const char *arg)
{
    static const int next[3] = {1, 2, 0};
    if (arg) {
        int v = commands_number(arg);
        if (v >= 0 && v <= 2) ZX_AY = v;   // other values name no sound core
        return;
    }
    ZX_AY = ZX_AY >= 0 && ZX_AY <= 2 ? next[ZX_AY] : 0;
}

static void cmd_cpu(const char *arg)
{
    if (arg) {
        int v = commands_number(arg);
        if (v >= 0) ZX_FPSMUL = v;   // a negative speed is refused
        return;
    }
    // 50 -> 60 -> 100 -> 120 -> 150 -> 200 -> 400 -> 50; any other speed
    // becomes 0 (unpaced), and 0 starts the cycle again at 50.
    static const int cycle[][2] = {{50, 60}, {60, 100}, {100, 120}, {120, 150}, {150, 200}, {200, 400}, {400, 50}};
    int v = ZX_FPSMUL, next = v == 0 ? 50 : 0;
    for (const auto &c : cycle)
        if (c[0] == v) next = c[1];
    ZX_FPSMUL = next;
}

static void cmd_tv(const char *arg)
{
    if (commands_tv_mode < 0) commands_tv_mode = ZX_SHADED ? 4 : (ZX_RF & 1) * 2 + (ZX_CRT & 1);
    int n = ZX_SHADER && *ZX_SHADER ? 5 : 4;
    commands_tv_mode = arg ? commands_number(arg) : commands_mod(commands_tv_mode + 1LL, n);
    ZX_RF = (commands_tv_mode >> 1) & 1;
    ZX_CRT = commands_tv_mode & 1;
    ZX_SHADED = commands_tv_mode == 4;
    shader_apply();
}

static void cmd_full(const char *arg)
{
    int f = arg ? commands_number(arg) : !ZX_FULLSCREEN;
    if (app_window_open(commands_title(), f, ZX_ZOOM)) ZX_FULLSCREEN = f;
}

static void cmd_zoom(const char *arg)
{
    int z = arg ? commands_number(arg) : commands_mod(ZX_ZOOM + 1LL + (ZX_ZOOM == 0), 6);
    if (app_window_open(commands_title(), ZX_FULLSCREEN, z)) {
        ZX_ZOOM = z ? z : 1;
    } else if (app_window) {
        // The old window stays: so does its zoom (the deck may have left a
        // placeholder here while the new one was on its way).
        ZX_ZOOM = app_window_zoom();
    }
}

static void cmd_setg(void)
{
    ZX_BLUR = 50;
    ZX_GRAIN = 0;
    ZX_ULAPLUS = 2;
    ZX_PALETTE = 0;
    commands_palette_apply();
    ZX_PALETTE_PREVIEW = 0;
    ZX_SHADED = 0;
    ZX_RF = 1;
    ZX_CRT = 1;
    shader_apply();
    const char *title = commands_title();
    if (app_window_open(title, ZX_FULLSCREEN, 2)) ZX_ZOOM = 2;
    if (app_window_open(title, 0, ZX_ZOOM)) ZX_FULLSCREEN = 0;
}

static void cmd_pal(const char *arg)
{
    if (arg) {
        // The table has 34 palettes: larger numbers are taken modulo 34,
        // negative ones are refused.
        int v = commands_number(arg);
        if (v < 0) return;
        ZX_PALETTE = v % PALETTE_ROWS;
    } else {
        ZX_PALETTE = commands_mod(ZX_PALETTE + 1LL, PALETTE_ROWS);
    }
    commands_palette_apply();
}

// The palette menu: one row per palette, the external one, the browse row
// and the palette editor's check box.
static void commands_palette_menu(void)
{
    menu_clear("- Toggle Palette -");
    for (int i = 0; i < PALETTE_ROWS; i++) {
        const char *name = palette_names[i] + 2;   // without the bloom digits
        size_t n = strlen(name);
        const char *space = n && name[n - 1] == '\n' ? "" : " ";
        const char *text = tmp_format(i == ZX_PALETTE ? "\x05%s%s" : "%s%s", name, space);
        int command = CW("PAL0");
        if (i == PALETTE_EXTERNAL && tigr_to_u32(palette_table[PALETTE_EXTERNAL][1]) == 0) command = CW("PALB");
        menu_add_command(MENU_CLICKABLE | MENU_STAY, menu_escape(text), NULL, command, tmp_format("%d", i));
    }
    menu_add_command(MENU_CLICKABLE, "\x17\n\n", "- Browse external .pal palette -", CW("PALB"), NULL);
    menu_add_checkbox(&ZX_PALETTE_PREVIEW, "Editor  ", "- Display Palette editor -", 0, NULL);
    menu_add_ok();
}

static void cmd_pal0(const char *arg)
{
    if (arg) {
        if (!strcmp(arg, "^1")) {
            ZX_PALETTE_PREVIEW ^= 1;
        } else {
            int v = commands_number(arg);
            if (v >= 0) ZX_PALETTE = v % PALETTE_ROWS;
        }
    }
    commands_palette_menu();
    command_post(CW("PAL1"), NULL);
    commands_palette_apply();
}

static void cmd_palb(void)
{
    const char *start = ZX_FOLDER && *ZX_FOLDER ? ZX_FOLDER : NULL;
    char *path = dialog_choose_path(DIALOG_OPEN, start, NULL, NULL);
    if (!path) return;
    if (text_ends_nocase(path, ".pal") && palette_load(path)) {
        ZX_PALETTE = PALETTE_EXTERNAL;
        commands_palette_apply();
        command_post(CW("PAL0"), NULL);
    }
    free(path);
}

static void cmd_teng(const char *arg)
{
    ZX_AUTOLOCALE = commands_toggle(ZX_AUTOLOCALE, arg);
    if (!ZX_AUTOLOCALE) return;
    patch_translate(machine_ram, MACHINE_RAM_SIZE);
    menu_clear(NULL);
    menu_add(0, "Game patched. Play, then go to main menu.\n\n", NULL, NULL, NULL);
    menu_add_ok();
}

// --- machine and media -------------------------------------------------------------

static void cmd_boot(const char *arg)
{
    machine_reset(1);
    if (commands_number(arg)) commands_reopen(machine_model_code());
    commands_player_check();
}

static void cmd_nmi(void)
{
    machine_pins |= PIN_NMI;
    // The NMI breaks into the program: a recording no longer matches it.
    rzx_stop();
    commands_player_check();
}

// The reset without kept media also forgets the catalogue entry (the
// loader's eject).
static void cmd_wipe(void)
{
    rom_images_restore();
    machine_install_roms();
    machine_reset(0);
    rzx_stop();
    settings_set_string(&ZX_MEDIA, NULL);
    settings_set_string(&ZX_TITLE, NULL);
    app_title("");
    commands_player_check();
}

static void cmd_ejec(void)
{
    tape_clear();
    media_eject(1);
    app_title(ZX_MEDIA);
}

int commands_model_code(const char *arg)
{
    static const struct { const char *name; int code; } names[] = {
        {"16", 16}, {"48", 48}, {"128", 128}, {"+2", 200}, {"+2A", 210}, {"+3", 300}, {"Pentagon", 129},
    };
    if (!arg) return -1;
    size_t start = strspn(arg, " \t"), n = strlen(arg + start);
    while (n && (arg[start + n - 1] == ' ' || arg[start + n - 1] == '\t')) n--;
    for (const auto &m : names)
        if (strlen(m.name) == n && text_begins_nocase(arg + start, m.name)) return m.code;
    // A model code (an empty argument reads 0: the running model set up again).
    for (size_t i = 0; i < n; i++)
        if (arg[start + i] < '0' || arg[start + i] > '9') return -1;
    return commands_number(arg);
}

// --- the catalogue ---------------------------------------------------------------

// SCAN: the argument's folder, or one chosen in a dialog, becomes the local
// game list.
static void cmd_scan(const char *arg)
{
    char *chosen = arg && *arg ? NULL : dialog_choose_folder(ZX_FOLDER);
    const char *folder = arg && *arg ? arg : chosen;
    if (folder) {
        browser_scan_folder(folder);
        menu_clear(NULL);
    }
    free(chosen);
}

// ZXDB: loads a catalogue reference (the browser's pick); a bare entry
// reference then offers the entry's media list.
static void cmd_zxdb(const char *arg)
{
    zxdb_set_reason("%s", "");
    // On the +3 the other side of the loaded disk set goes into the drive
    // without a reset, so the program asking for it goes on.
    if (arg && ZX == 300) {
        char current[512];
        snprintf(current, sizeof current, "%s", ZX_MEDIA ? ZX_MEDIA : "");
        char *at = strchr(current, '@');
        if (at) *at = 0;
        const char *was = zxdb_media_path_ref(current);
        char before[512];
        snprintf(before, sizeof before, "%s", was ? was : "");
        const char *next = was ? zxdb_media_path_ref(arg) : NULL;
        load_resets = next && media_is_other_side(before, next) ? 0 : 1;
    }
    if (!arg || !media_open(arg, 0)) {
        // A file the loader refused with its reason needs no second message.
        if (arg && media_refusal_explained()) return;
        const char *why = zxdb_reason()[0] ? zxdb_reason() : "the file does not load";
        commands_message(tmp_format("<\x02Oops!\x07\n\nCannot load media. Distribution denied?\n%s", menu_escape(why)));
        return;
    }
    settings_set_string(&ZX_MEDIA, arg);
    if (!zxdb_entry_empty(media_entry)) app_title(media_entry->field[ZXDB_F_TITLE]);
    int id = 0, index = -1;
    zxdb_reference(arg, &id, &index);
    if (!strcmp(arg, "#4424")) {
        // This entry's file 10 is a ROM image that replaces the ROM area.
        size_t size = 0;
        uint8_t *rom = zxdb_fetch_ref("#4424#10", &size, NULL);
        if (rom && zxdb_unpack(&rom, &size) && size >= 1 && size <= 65535 && size <= sizeof machine_rom)
            memcpy(machine_rom, rom, size);
        free(rom);
        kl_mode = 0;
        ZX_TURBOROM = 0;
        z80_setup(&machine_cpu);
        machine_pins = 0;
    } else if (text_count_char(ZX_MEDIA, '#') == 1 && id) {
        command_post(CW("LIST"), tmp_format("#%d", id));
    }
}

static void cmd_mode(const char *arg)
{
    int code = machine_model_code();
    int i = commands_model_index;
    for (int tries = 0; tries < 7 && commands_models[i] != code; tries++) i = (i + 1) % 7;
    i = (i + 1) % 7;
    commands_model_index = i;
    int c = arg ? commands_model_code(arg) : commands_models[i];
    if (c < 0) {
        alert("Warning", tmp_format("There is no model %s.", arg));
        return;
    }
    // machine_set_model refuses (with a warning) a code that names no model
    // or one whose ROM is not built in, and sets up the Pentagon's own timing.
    if (!machine_set_model(c, 1)) return;
    commands_reopen(machine_model_code());
    app_title(ZX_TITLE);
}

static void cmd_turb(void)
{
    ZX_TURBOROM ^= 1;
    if (!tape_inserted()) return;
    machine_set_model(machine_model_code(), 1);
    commands_reopen(machine_model_code());
}

// User ROM of a model index (ZX / 16 with the Pentagon bit).
static void cmd_rom(const char *arg)
{
    int index = arg ? commands_number(arg) : (ZX / 16) | (machine_pentagon ? 1 : 0);
    int image;
    switch (index) {
    case 1: case 3: image = ROM_48; break;
    case 8: image = ROM_128; break;
    case 9: image = ROM_PENTAGON; break;
    case 12: image = ROM_PLUS2; break;
    case 13: case 18: image = ROM_PLUS3; break;
    default: return;   // no model has this index
    }
    char user_file[PATH_MAX] = "";
    for (int i = 0; i < SETTINGS_USER_ROMS; i++)
        if (settings_user_roms[i].image == image)
            snprintf(user_file, sizeof user_file, "%s", data_path(settings_user_roms[i].name));
    const char *user_path = user_file[0] ? user_file : NULL;
    const char *start = ZX_FOLDER && *ZX_FOLDER ? ZX_FOLDER : NULL;
    char *path = dialog_choose_path(DIALOG_OPEN, start, NULL, NULL);
    size_t size = 0;
    char *data = path ? file_read(path, &size) : NULL;
    if (user_path) remove(user_path);
    rom_images[image].current = rom_images[image].builtin;
    if (data && size == (size_t)rom_image_sizes[image]) {
        uint8_t *copy = rom_image_writable(image);
        if (copy) {
            memcpy(copy, data, size);
        } else if (!rom_images[image].current) {
            // No built-in image: the file becomes the image (kept for the run),
            // as a user ROM file read at start-up does.
            rom_images[image].current = (const uint8_t *)data;
            data = NULL;
        }
        if (rom_images[image].current && user_path) file_write(user_path, rom_images[image].current, size);
    }
    free(data);
    free(path);
    machine_install_roms();
    command_post(CW("BOOT"), NULL);
}

// MAKE: the game file of the argument, else one chosen in the dialog.
static void cmd_make(const char *arg)
{
    char *chosen = arg && *arg ? NULL : dialog_open_file(ZX_FOLDER && *ZX_FOLDER ? ZX_FOLDER : NULL);
    const char *path = arg && *arg ? arg : chosen;
    const char *message = path && *path ? payload_make(path) : NULL;
    if (message) commands_message(message);
    free(chosen);
}

// PIC and REC take the window with its UI when Shift is held in the focused
// window, else the canvas; PIC_ and REC_ (the deck's right click) the other.
static void cmd_capture(int follow_up, int opposite)
{
    int shift = app_window && window_has_focus(app_window) && key_down(app_window, KEY_SHIFT);
    app_capture_ui = opposite ? !shift : shift;
    command_post(follow_up, NULL);
}

static void cmd_clip(void)
{
    if (input_paste_text || !app_window) return;
    input_paste_begin(window_clipboard_text(app_window));
}

// --- the dispatcher ------------------------------------------------------------------

static void commands_run(int word, const char *arg)
{
    switch (word) {
    // Looks and settings.
    case CW("AY"): cmd_ay(arg); break;
    case CW("CPU"): cmd_cpu(arg); break;
    case CW("RUN"): ZX_RUNAHEAD = arg ? commands_number(arg) : commands_mod(ZX_RUNAHEAD + 1LL, 3); break;
    case CW("ULA"): ZX_ULAPLUS = arg ? commands_number(arg) : commands_mod(ZX_ULAPLUS + 1LL, 3); break;
    case CW("MICE"):
        ZX_MOUSE = arg ? commands_number(arg) : commands_mod(ZX_MOUSE + 1LL, 3);
        if (ZX_MOUSE == 2) ZX_JOYSTICKS[0] = 0;
        break;
    case CW("BLUM"): ZX_BLOOM = commands_mod(arg ? commands_number(arg) : ZX_BLOOM + 10LL, 100); break;
    case CW("BLUR"): ZX_BLUR = commands_mod(arg ? commands_number(arg) : ZX_BLUR + 10LL, 100); break;
    case CW("GRAI"): ZX_GRAIN = commands_mod(arg ? commands_number(arg) : ZX_GRAIN + 10LL, 100); break;
    case CW("RF"): ZX_RF = commands_flag_value(ZX_RF, arg); break;
    case CW("CRT"): ZX_CRT = commands_flag_value(ZX_CRT, arg); break;
    case CW("PALP"): ZX_PALETTE_PREVIEW = commands_flag_value(ZX_PALETTE_PREVIEW, arg); break;
    case CW("FAST"): ZX_FASTTAPE ^= 1; break;
    case CW("MAX"): app_max_speed ^= 1; break;
    case CW("HOR1"): ZX_RARURO = commands_toggle(ZX_RARURO, arg); break;
    case CW("WAVE"): ZX_WAVES = commands_toggle(ZX_WAVES, arg); break;
    case CW("CHAT"): ZX_LOBBY = commands_toggle(ZX_LOBBY, arg); break;
    case CW("DEV"): app_debug_overlay = commands_toggle(app_debug_overlay, arg); break;
    case CW("DEVT"): app_devtools ^= 1; break;
    case CW("KEYB"): machine_issue2 = arg ? commands_number(arg) == 2 : machine_issue2 ^ 1; break;
    case CW("KL"):
        kl_mode = commands_toggle(kl_mode, arg);
        kl_pending = 1;
        break;
    case CW("TENG"): cmd_teng(arg); break;

    // Display.
    case CW("TV"): cmd_tv(arg); break;
    case CW("FULL"): cmd_full(arg); break;
    case CW("ZOOM"): cmd_zoom(arg); break;
    case CW("SETG"): cmd_setg(); break;
    case CW("SHAD"): shader_browse(); break;
    case CW("PAL"): cmd_pal(arg); break;
    case CW("PAL0"): cmd_pal0(arg); break;
    case CW("PAL1"):
        command_post(CW("PAL1"), NULL);
        commands_palette_apply();
        break;
    case CW("PALB"): cmd_palb(); break;

    // Machine and media.
    case CW("BOOT"): cmd_boot(arg); break;
    case CW("NMI"): cmd_nmi(); break;
    case CW("WIPE"): cmd_wipe(); break;
    case CW("EJEC"): cmd_ejec(); break;
    case CW("MODE"): cmd_mode(arg); break;
    case CW("TURB"): cmd_turb(); break;
    case CW("ROM"): cmd_rom(arg); break;
    case CW("SAVE"):
        machine_slot_save(0);
        sfx_play(SFX_CAM, 1);
        break;
    case CW("LOAD"): machine_slot_load(0); break;
    case CW("PLAY"):
        tape_play(1);
        tape_autostop_on = tape_autoplay_on = 0;
        break;
    case CW("STOP"):
        tape_stop();
        tape_autoplay_on = tape_autostop_on = 0;
        break;
    case CW("NEXT"): tape_next_block(); break;
    case CW("PREV"): tape_prev_block(); break;
    case CW("POKE"):
        if (arg) pok_apply(arg);
        break;
    case CW("CLIP"): cmd_clip(); break;
    case CW("MAKE"): cmd_make(arg); break;

    // User interface.
    case CW("LINK"):
        if (arg) shell_open(arg);
        break;
    case CW("QUIT"): app_running = 0; break;
    case CW("F01"): case CW("F02"): case CW("F03"): case CW("F04"): case CW("F05"): case CW("F06"):
    case CW("F07"): case CW("F08"): case CW("F09"): case CW("F0:"): case CW("F0;"): case CW("F0<"):
        fnkey_menu((word & 0xFF) - '0');
        break;

    case CW("HELP"): ui_about(); break;
    case CW("PIC"): cmd_capture(CW("PIC2"), 0); break;
    case CW("REC"): cmd_capture(CW("REC2"), 0); break;
    case CW("PIC_"): cmd_capture(CW("PIC2"), 1); break;
    case CW("REC_"): cmd_capture(CW("REC2"), 1); break;
    case CW("ZXDB"): cmd_zxdb(arg); break;
    case CW("LIST"):
        if (arg) zxdb_list_menu(arg);
        break;

    // The joystick menu and the gamepad-binding editor (BUT0 .. BUT? below).
    case CW("JOY"): case CW("RJOY"): case CW("JOY0"): case CW("JOY1"):
    case CW("PAD0"): case CW("PAD1"): case CW("PAD2"): case CW("PAD3"):
        joystick_command(word, arg);
        break;

    // Music tracks.
    case CW("MP3L"): mp3_menu(); break;
    case CW("MP3P"): mp3_play(arg); break;
    case CW("MP3M"): mp3_stop(); break;

    // The game browser.
    case CW("GAME"):
        // The browser opens when it has something to show.
        if (browser_local_games() > 0 || ZX_BROWSER) {
            browser_open = !browser_open;
            menu_clear(NULL);
        }
        break;
    case CW("SCAN"): cmd_scan(arg); break;
    default:
        joystick_command(word, arg);   // BUT0 .. BUT?: the binding editor's cells
        break;
    }
}

// Every word the dispatcher acts on (BUT0 .. BUT? aside), as commands_run
// lists them.
static const char commands_words[] =
    " AY CPU RUN ULA MICE BLUM BLUR GRAI RF CRT PALP FAST MAX HOR1 WAVE DEV DEVT KEYB KL TENG TV FULL ZOOM"
    " SETG SHAD PAL PAL0 PAL1 PALB BOOT NMI WIPE EJEC MODE TURB ROM SAVE LOAD PLAY STOP NEXT PREV POKE CLIP"
    " LINK QUIT F01 F02 F03 F04 F05 F06 F07 F08 F09 F0: F0; F0< GAME SCAN ZXDB LIST CHAT HELP PIC REC PIC_"
    " REC_ JOY JOY0 JOY1 RJOY PAD0 PAD1 PAD2 PAD3 MAKE MP3L MP3M MP3P ";

int commands_known(int word)
{
    if (!word) return 0;
    if (command_lookup(word) >= 0) return 1;
    if ((unsigned)word >> 8 == (unsigned)CW("BUT") && (word & 0xFF) >= '0' && (word & 0xFF) <= '?') return 1;
    char text[7] = {' '};
    int n = 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((word >> shift) & 0xFF) text[n++] = (char)((word >> shift) & 0xFF);
    text[n++] = ' ';
    text[n] = 0;
    return strstr(commands_words, text) != NULL;
}

void app_dispatch(void)
{
    // A track decoded since the last pass starts playing.
    mp3_poll();
    int word = app_command;
    char *arg = app_command_arg;
    app_command = 0;
    app_command_arg = NULL;
    if (app_window) ZX_FULLSCREEN = (window_get(app_window)->flags & WINDOW_FULLSCREEN) ? 1 : 0;
    commands_run(word, arg);
    free(arg);
}

void commands_install(void)
{
    alert_unshown_hook = commands_notice;
    app_dispatch_hook = app_dispatch;
    app_command_line_hook = app_cmdline;
    app_input_update_hook = input_update;
    capture_install(commands_title);
}
