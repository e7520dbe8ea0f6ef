// The settings variables: global integers and a few strings named exactly like
// their keys in the settings file. Every floor reads them directly; commands,
// the overlay and the command line change them. Reading and writing the file
// is the settings module's job (app/); this header only holds the variables,
// their defaults and the key table in file order.
#pragma once

extern int ZX;                  // model 16, 48, 128, 200, 210, 300 (129 in the file = Pentagon)
extern int ZX_RF;
extern int ZX_CRT;
extern int ZX_AY;
extern int ZX_TURBOROM;
extern int ZX_RUNAHEAD;
extern int ZX_MOUSE;
extern int ZX_MOUSE_AUTOFIRE;
extern int ZX_ULAPLUS;
extern int ZX_FPSMUL;
extern int ZX_AUTOLOCALE;
extern int ZX_FASTTAPE;
extern int ZX_BROWSER;
extern int ZX_ALTROMS;
extern int ZX_PALETTE;
extern int ZX_PALETTE_PREVIEW;
extern int ZX_MULTIFACE;

enum { SETTINGS_DEVICES = 5, SETTINGS_PAD_SLOTS = 16, SETTINGS_FN_KEYS = 13 };

extern int ZX_FN[SETTINGS_FN_KEYS];                              // [0] Escape, [1]..[12] F1..F12
extern int ZX_JOYSTICKS[SETTINGS_DEVICES];
extern int ZX_JOYSTICKS_AUTOFIRE[SETTINGS_DEVICES];
extern int ZX_JOYSTICKS_DEADZONE[SETTINGS_DEVICES][2];
extern int ZX_GAMEPAD[SETTINGS_DEVICES][SETTINGS_PAD_SLOTS];

extern int ZX_ZOOM;
extern int ZX_FULLSCREEN;
extern int ZX_WAVES;
extern int ZX_SHADED;
extern int ZX_LOBBY;
extern int ZX_RARURO;
extern int ZX_BLUR;
extern int ZX_BLOOM;
extern int ZX_TABS;
extern int ZX_STEREO;
extern int ZX_FLASHLOAD;
extern int ZX_PAUSE;
extern int ZX_CONSOLE;
extern int ZX_TURBOSOUND;
extern int ZX_RESUME;
extern int ZX_AUTOLOAD;
extern int ZX_TAPECOUNTER;
extern int ZX_GRAIN;

// Heap strings owned by the settings (NULL = none). ZX_FOLDER starts as "./".
extern char *ZX_FOLDER;
extern char *ZX_TITLE;
extern char *ZX_MEDIA;
extern char *ZX_SHADER;
// Download addresses of the catalogue: the catalogue site ("/pub/", "/zxdb/"
// and the "/entry/" pages) and the archive mirror that "/nvg/" paths lie
// under, each with its scheme. Files without these keys keep the defaults.
extern char *ZX_SITE;
extern char *ZX_MIRROR;
// The chat lobby's server, "HOST:PORT" ("[ADDRESS]:PORT" for IPv6).
extern char *ZX_LOBBYSERVER;
#define SETTINGS_DEFAULT_LOBBYSERVER "127.0.0.1:6667"
#define SETTINGS_DEFAULT_SITE "https://spectrumcomputing.co.uk"
#define SETTINGS_DEFAULT_MIRROR "https://archive.org/download/mirror-ftp-nvg/Mirror_ftp_nvg.zip"

// Gamepad rows beside the array, not stored in the file: the preset row and the
// backup row of the gamepad-binding editor.
extern int settings_pad_preset[SETTINGS_PAD_SLOTS];
extern int settings_pad_backup[SETTINGS_PAD_SLOTS];

enum { SETTINGS_INT_KEYS = 148, SETTINGS_STRING_KEYS = 7 };

typedef struct settings_int_key {
    const char *name;   // "ZX", "ZX_FN[3]", "ZX_GAMEPAD[4][15]", ...
    int *value;
    int fallback;       // the default, also used when a stored value is invalid
} settings_int_key;

typedef struct settings_string_key {
    const char *name;
    char **value;
} settings_string_key;

// The 148 integer keys and the 7 string keys in file order.
const settings_int_key *settings_int_keys(void);
const settings_string_key *settings_string_keys(void);

// Sets every variable back to its default (strings freed and reset).
void settings_defaults(void);

// Replaces a string setting by a heap copy of text (NULL clears it).
void settings_set_string(char **var, const char *text);
