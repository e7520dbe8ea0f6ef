// Settings variables with their defaults, and the key table in file order.
#include "host/settings_vars.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Holds the program's settings as global variables with their defaults, and lists them in two
// tables that pair a key name with the variable's address, so that code can walk the settings by
// name. The integer table is filled once, and each variable's value at that moment becomes its
// fallback. settings_defaults later writes the fallbacks back, so integer defaults are stated just
// in the initialisers here. String defaults are stated twice, here and in settings_defaults, and
// the two must agree. String variables own heap copies, which settings_set_string replaces.
int ZX = 128;
int ZX_RF = 1;
int ZX_CRT = 1;
int ZX_AY = 1;
int ZX_TURBOROM = 0;
int ZX_RUNAHEAD = 0;
int ZX_MOUSE = 1;
int ZX_MOUSE_AUTOFIRE = 0;
int ZX_ULAPLUS = 2;
int ZX_FPSMUL = 100;
int ZX_AUTOLOCALE = 0;
int ZX_FASTTAPE = 1;
int ZX_BROWSER = 1;
int ZX_ALTROMS = 0;
int ZX_PALETTE = 0;
int ZX_PALETTE_PREVIEW = 0;
int ZX_MULTIFACE = 0;

// Only the first entry has a value; any further ones start at 0.
int ZX_FN[SETTINGS_FN_KEYS] = {1195461957 /* "GAME" */};
int ZX_JOYSTICKS[SETTINGS_DEVICES] = {19, 4, 8, 0, 0};
int ZX_JOYSTICKS_AUTOFIRE[SETTINGS_DEVICES] = {0, 0, 0, 0, 0};
int ZX_JOYSTICKS_DEADZONE[SETTINGS_DEVICES][2] = {{15, 15}, {15, 15}, {15, 15}, {15, 15}, {15, 15}};

#define PAD_KEYBOARD {170, 172, 171, 173, 157, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
#define PAD_GAMEPAD {170, 172, 171, 173, 157, 171, 157, 157, 165, 158, 0, 0, 0, 0, 0, 164}
// The first device starts with the keyboard row, the other four with the gamepad row.
int ZX_GAMEPAD[SETTINGS_DEVICES][SETTINGS_PAD_SLOTS] = {PAD_KEYBOARD, PAD_GAMEPAD, PAD_GAMEPAD, PAD_GAMEPAD, PAD_GAMEPAD};
int settings_pad_preset[SETTINGS_PAD_SLOTS] = PAD_KEYBOARD;
int settings_pad_backup[SETTINGS_PAD_SLOTS] = PAD_KEYBOARD;

int ZX_ZOOM = 2;
int ZX_FULLSCREEN = 0;
int ZX_WAVES = 0;
int ZX_SHADED = 0;
int ZX_LOBBY = 0;
int ZX_RARURO = 0;
int ZX_BLUR = 50;
int ZX_BLOOM = 0;
int ZX_TABS = 2;
int ZX_STEREO = 1;
int ZX_FLASHLOAD = 1;
int ZX_PAUSE = 1;
int ZX_CONSOLE = 0;
int ZX_TURBOSOUND = 0;
int ZX_RESUME = 1;
int ZX_AUTOLOAD = 1;
int ZX_TAPECOUNTER = 1;
int ZX_GRAIN = 0;

// Copied to the heap even for a constant, because settings_set_string frees the old value.
char *ZX_FOLDER = strdup("./");
char *ZX_TITLE = NULL;
char *ZX_MEDIA = NULL;
char *ZX_SHADER = NULL;
char *ZX_SITE = strdup(SETTINGS_DEFAULT_SITE);
char *ZX_MIRROR = strdup(SETTINGS_DEFAULT_MIRROR);
char *ZX_LOBBYSERVER = strdup(SETTINGS_DEFAULT_LOBBYSERVER);

static settings_int_key int_keys[SETTINGS_INT_KEYS];
// The names in int_keys point into this array, so it has to last as long as the table.
static char key_names[SETTINGS_INT_KEYS][32];
static int key_count;

// Copies the name, since build_keys reuses one buffer for the indexed keys. A name holds at most
// 31 characters; "ZX_JOYSTICKS_DEADZONE[4][1]" takes 27. There is no bounds check, so
// SETTINGS_INT_KEYS must cover every add_key call and has to grow with a new setting.
static void add_key(const char *name, int *value)
{
    snprintf(key_names[key_count], sizeof key_names[key_count], "%s", name);
    int_keys[key_count].name = key_names[key_count];
    int_keys[key_count].value = value;
    // Reads the variable now, so a key must be added before anything changes its value.
    int_keys[key_count].fallback = *value;
    key_count++;
}

// Built on first use; the fallbacks are the values the variables hold then,
// which are the defaults because the table is built before anything reads the
// file (settings_defaults builds it too).
static void build_keys(void)
{
    // A filled table is left alone; building it again would add the keys twice and take changed
    // values as fallbacks.
    if (key_count) return;
    char name[32];
    add_key("ZX", &ZX);
    add_key("ZX_RF", &ZX_RF);
    add_key("ZX_CRT", &ZX_CRT);
    add_key("ZX_AY", &ZX_AY);
    add_key("ZX_TURBOROM", &ZX_TURBOROM);
    add_key("ZX_RUNAHEAD", &ZX_RUNAHEAD);
    add_key("ZX_MOUSE", &ZX_MOUSE);
    add_key("ZX_MOUSE_AUTOFIRE", &ZX_MOUSE_AUTOFIRE);
    add_key("ZX_ULAPLUS", &ZX_ULAPLUS);
    add_key("ZX_FPSMUL", &ZX_FPSMUL);
    add_key("ZX_AUTOLOCALE", &ZX_AUTOLOCALE);
    add_key("ZX_FASTTAPE", &ZX_FASTTAPE);
    add_key("ZX_BROWSER", &ZX_BROWSER);
    add_key("ZX_ALTROMS", &ZX_ALTROMS);
    add_key("ZX_PALETTE", &ZX_PALETTE);
    add_key("ZX_PALETTE_PREVIEW", &ZX_PALETTE_PREVIEW);
    add_key("ZX_MULTIFACE", &ZX_MULTIFACE);
    for (int i = 0; i < SETTINGS_FN_KEYS; i++) {
        snprintf(name, sizeof name, "ZX_FN[%d]", i);
        add_key(name, &ZX_FN[i]);
    }
    // Keys are grouped by device: for device 0 come its joystick, autofire and two deadzone keys,
    // then the same four for device 1.
    for (int d = 0; d < SETTINGS_DEVICES; d++) {
        snprintf(name, sizeof name, "ZX_JOYSTICKS[%d]", d);
        add_key(name, &ZX_JOYSTICKS[d]);
        snprintf(name, sizeof name, "ZX_JOYSTICKS_AUTOFIRE[%d]", d);
        add_key(name, &ZX_JOYSTICKS_AUTOFIRE[d]);
        snprintf(name, sizeof name, "ZX_JOYSTICKS_DEADZONE[%d][0]", d);
        add_key(name, &ZX_JOYSTICKS_DEADZONE[d][0]);
        snprintf(name, sizeof name, "ZX_JOYSTICKS_DEADZONE[%d][1]", d);
        add_key(name, &ZX_JOYSTICKS_DEADZONE[d][1]);
    }
    // A second loop over the devices, so that the pad slots follow the joystick keys of all
    // devices.
    for (int d = 0; d < SETTINGS_DEVICES; d++)
        for (int s = 0; s < SETTINGS_PAD_SLOTS; s++) {
            snprintf(name, sizeof name, "ZX_GAMEPAD[%d][%d]", d, s);
            add_key(name, &ZX_GAMEPAD[d][s]);
        }
    add_key("ZX_ZOOM", &ZX_ZOOM);
    add_key("ZX_FULLSCREEN", &ZX_FULLSCREEN);
    add_key("ZX_WAVES", &ZX_WAVES);
    add_key("ZX_SHADED", &ZX_SHADED);
    add_key("ZX_LOBBY", &ZX_LOBBY);
    add_key("ZX_RARURO", &ZX_RARURO);
    add_key("ZX_BLUR", &ZX_BLUR);
    add_key("ZX_BLOOM", &ZX_BLOOM);
    add_key("ZX_TABS", &ZX_TABS);
    add_key("ZX_STEREO", &ZX_STEREO);
    add_key("ZX_FLASHLOAD", &ZX_FLASHLOAD);
    add_key("ZX_PAUSE", &ZX_PAUSE);
    add_key("ZX_CONSOLE", &ZX_CONSOLE);
    add_key("ZX_TURBOSOUND", &ZX_TURBOSOUND);
    add_key("ZX_RESUME", &ZX_RESUME);
    add_key("ZX_AUTOLOAD", &ZX_AUTOLOAD);
    add_key("ZX_TAPECOUNTER", &ZX_TAPECOUNTER);
    add_key("ZX_GRAIN", &ZX_GRAIN);
}

// The table is built during static initialisation, while every variable
// still holds its default.
[[maybe_unused]] static const int keys_built = (build_keys(), 1);

const settings_int_key *settings_int_keys(void)
{
    // An initialiser in another source file may run before keys_built, so the table is built here
    // on demand. The integers have constant initialisers and hold their defaults even then.
    build_keys();
    return int_keys;
}

static const settings_string_key string_keys[SETTINGS_STRING_KEYS] = {
    {"ZX_FOLDER", &ZX_FOLDER},
    {"ZX_TITLE", &ZX_TITLE},
    {"ZX_MEDIA", &ZX_MEDIA},
    {"ZX_SHADER", &ZX_SHADER},
    {"ZX_SITE", &ZX_SITE},
    {"ZX_MIRROR", &ZX_MIRROR},
    {"ZX_LOBBYSERVER", &ZX_LOBBYSERVER},
};

const settings_string_key *settings_string_keys(void)
{
    return string_keys;
}

void settings_set_string(char **var, const char *text)
{
    // The copy is made before the old string is freed, so text may point into the current value.
    // NULL clears the variable.
    char *copy = text ? strdup(text) : NULL;
    free(*var);
    *var = copy;
}

void settings_defaults(void)
{
    // Has to come before the loop: with an empty table no integer would be reset.
    build_keys();
    for (int i = 0; i < key_count; i++) *int_keys[i].value = int_keys[i].fallback;
    // String keys carry no fallback in their table, so each string is reset by hand; a new string
    // setting needs a line here too.
    settings_set_string(&ZX_FOLDER, "./");
    settings_set_string(&ZX_TITLE, NULL);
    settings_set_string(&ZX_MEDIA, NULL);
    settings_set_string(&ZX_SHADER, NULL);
    settings_set_string(&ZX_SITE, SETTINGS_DEFAULT_SITE);
    settings_set_string(&ZX_MIRROR, SETTINGS_DEFAULT_MIRROR);
    settings_set_string(&ZX_LOBBYSERVER, SETTINGS_DEFAULT_LOBBYSERVER);
}
