// The settings file and the user ROM files.
#include "app/settings.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "app/palette.h"
#include "host/alert.h"
#include "host/file.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/roms.h"

// Moves settings between text and the variables that settings_int_keys and settings_string_keys
// point at, and ROM images between memory and the data folder. settings_load passes the file to
// settings_parse, then loads the user ROMs, the shader and, if chosen, the external palette, and
// makes the stored paths absolute. settings_save reverses this, making paths relative before
// settings_format builds the text. All of them work on shared global variables, so a caller that
// saves must first put the Pentagon bit back into ZX and the tape position into ZX_MEDIA, as
// app_shutdown does.
long long settings_media_position = 0;

const settings_user_rom settings_user_roms[SETTINGS_USER_ROMS] = {
    {"Vorlunex.48", ROM_48},       {"Vorlunex.128", ROM_128}, {"Vorlunex.128p", ROM_PENTAGON},
    {"Vorlunex.+2", ROM_PLUS2},    {"Vorlunex.+3", ROM_PLUS3},
};

// Longer keys are passed over in both passes of settings_parse without being compared.
enum { KEY_MAX = 127 };

static int is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The key points into the file's text and has no terminator, so the lengths must agree first; that
// also keeps "ZX" from matching as a prefix of "ZX_AY".
static int key_is(const char *key, size_t length, const char *name)
{
    return length == strlen(name) && strncasecmp(key, name, length) == 0;
}

// Returns the index of the line feed itself, or size on a last line without one; the parser's next
// whitespace skip steps over the line feed.
static size_t line_end(const char *text, size_t size, size_t pos)
{
    while (pos < size && text[pos] != '\n') pos++;
    return pos;
}

// A decimal integer at text[*pos] (sign, digits; out-of-range values clamp);
// 0 when there are no digits.
static int read_int(const char *text, size_t size, size_t *pos, int *value)
{
    // Works on a copy, so a failed read leaves *pos just after the '='. Only blanks and tabs are
    // skipped, not line breaks, so an empty value cannot pick up a number from the next line.
    size_t p = *pos;
    while (p < size && (text[p] == ' ' || text[p] == '\t')) p++;
    int negative = 0;
    if (p < size && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    size_t digits = p;
    long long v = 0;
    while (p < size && text[p] >= '0' && text[p] <= '9') {
        // Once v passes 2147483648, further digits are consumed but not added, so v cannot
        // overflow. For 99999999999 it stops at 9999999999, which the clamp below turns into
        // INT_MAX.
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (text[p] - '0');
        p++;
    }
    if (p == digits) return 0;
    if (negative) v = -v;
    *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    *pos = p;
    return 1;
}

// Settings that index tables fall back to their defaults when out of range.
static int value_valid(const int *var, int v)
{
    // ZX is tested with the Pentagon bit still in it: 129 is 128 with bit 0 set.
    if (var == &ZX) return v == 16 || v == 48 || v == 128 || v == 129 || v == 200 || v == 210 || v == 300;
    if (var == &ZX_PALETTE) return v >= 0 && v < PALETTE_ROWS;
    if (var == &ZX_AY) return v >= 0 && v <= 2;
    for (int d = 0; d < SETTINGS_DEVICES; d++) {
        // The bits above the low byte must be below 12, so the largest accepted value is 11 * 256
        // + 255 = 3071.
        if (var == &ZX_JOYSTICKS[d]) return v >= 0 && (v >> 8) < 12;
        if (var >= &ZX_GAMEPAD[d][0] && var < &ZX_GAMEPAD[d][0] + SETTINGS_PAD_SLOTS) return v >= 0 && v <= 255;
    }
    return 1;
}

// Cuts "@N" (a decimal number, optionally negative) off ZX_MEDIA.
static void media_cut_position(void)
{
    settings_media_position = 0;
    if (!ZX_MEDIA) return;
    char *at = strrchr(ZX_MEDIA, '@');
    if (!at) return;
    const char *p = at + 1;
    if (*p == '-') p++;
    if (!*p) return;
    for (const char *q = p; *q; q++)
        if (*q < '0' || *q > '9') return;
    settings_media_position = strtoll(at + 1, NULL, 10);
    *at = 0;
    if (!ZX_MEDIA[0]) settings_set_string(&ZX_MEDIA, NULL);
}

int settings_parse(const char *text, size_t size)
{
    if (!text) return 0;
    const settings_int_key *ints = settings_int_keys();
    const settings_string_key *strings = settings_string_keys();
    int all_parsed = 1;

    // Pass 1: integers. A key runs up to '=' (a line without one joins the
    // next); the value is a decimal integer, and the rest of its line is
    // skipped so that a bad value never eats the next key.
    size_t pos = 0;
    while (pos < size) {
        while (pos < size && is_space(text[pos])) pos++;
        size_t eq = pos;
        while (eq < size && text[eq] != '=') eq++;
        if (eq >= size) {
            // Text after the last '=' line that has no '=' of its own counts as unparsed; trailing
            // whitespace does not.
            if (pos < size) all_parsed = 0;
            break;
        }
        const char *key = text + pos;
        size_t key_length = eq - pos;
        pos = eq + 1;
        int value = 0;
        int have = read_int(text, size, &pos, &value);
        const settings_int_key *match = NULL;
        if (key_length <= KEY_MAX)
            for (int i = 0; i < SETTINGS_INT_KEYS && !match; i++)
                if (key_is(key, key_length, ints[i].name)) match = &ints[i];
        // An unknown key is no error, since the string settings also come through here unmatched.
        // A known key without a number is set to 0 and makes the result 0.
        if (match) {
            *match->value = have ? value : 0;
            if (!have) all_parsed = 0;
        }
        pos = line_end(text, size, pos);
    }
    // Checked after the whole pass, so only the last occurrence of a key is judged, and variables
    // the text never mentioned are checked as well.
    for (int i = 0; i < SETTINGS_INT_KEYS; i++)
        if (!value_valid(ints[i].value, *ints[i].value)) {
            log_printf("settings: %s=%d is out of range; %d used\n", ints[i].name, *ints[i].value, ints[i].fallback);
            *ints[i].value = ints[i].fallback;
        }

    // Pass 2: strings, each the whole rest of its line (a CR before the line
    // feed dropped); an empty value means none.
    pos = 0;
    while (pos < size) {
        while (pos < size && is_space(text[pos])) pos++;
        size_t eq = pos;
        while (eq < size && text[eq] != '=') eq++;
        if (eq >= size) break;
        const char *key = text + pos;
        size_t key_length = eq - pos;
        size_t value_start = eq + 1, end = line_end(text, size, value_start);
        size_t value_end = end;
        if (value_end > value_start && text[value_end - 1] == '\r') value_end--;
        pos = end;
        if (key_length > KEY_MAX) continue;
        for (int i = 0; i < SETTINGS_STRING_KEYS; i++) {
            if (!key_is(key, key_length, strings[i].name)) continue;
            size_t n = value_end - value_start;
            char *value = (char *)malloc(n + 1);
            if (!value) break;
            memcpy(value, text + value_start, n);
            value[n] = 0;
            // Text after an embedded NUL is dropped with it.
            settings_set_string(strings[i].value, value[0] ? value : NULL);
            free(value);
            break;
        }
    }

    // Must follow the range check, which expects the combined code. ZX=129 leaves machine_pentagon
    // 1 and ZX 128; ZX=48 leaves 0 and 48.
    machine_pentagon = ZX & 1;
    ZX &= ~1;
    media_cut_position();
    return all_parsed;
}

static void append(char **buffer, size_t *used, size_t *cap, const char *text, size_t n)
{
    // The extra byte is for the terminator kept after every append. With 8000 bytes used and 200
    // to add, 8201 exceeds 8192 and the buffer grows to 16402.
    if (*used + n + 1 > *cap) {
        size_t grow = (*used + n + 1) * 2;
        char *b = (char *)realloc(*buffer, grow);
        if (!b) return;
        *buffer = b;
        *cap = grow;
    }
    memcpy(*buffer + *used, text, n);
    *used += n;
    (*buffer)[*used] = 0;
}

char *settings_format(size_t *size)
{
    const settings_int_key *ints = settings_int_keys();
    const settings_string_key *strings = settings_string_keys();
    size_t used = 0, cap = 8192;
    char *buffer = (char *)malloc(cap);
    if (!buffer) return NULL;
    buffer[0] = 0;
    char line[64];
    for (int i = 0; i < SETTINGS_INT_KEYS; i++) {
        int n = snprintf(line, sizeof line, "%s=%d\r\n", ints[i].name, *ints[i].value);
        append(&buffer, &used, &cap, line, (size_t)n);
    }
    for (int i = 0; i < SETTINGS_STRING_KEYS; i++) {
        const char *value = *strings[i].value ? *strings[i].value : "";
        append(&buffer, &used, &cap, strings[i].name, strlen(strings[i].name));
        append(&buffer, &used, &cap, "=", 1);
        // Up to the first line break, which would start a key line of its own.
        append(&buffer, &used, &cap, value, strcspn(value, "\r\n"));
        append(&buffer, &used, &cap, "\r\n", 2);
    }
    if (size) *size = used;
    return buffer;
}

// A user ROM file of exactly its image's size replaces the image.
static void load_user_rom(const settings_user_rom *r)
{
    size_t size = 0;
    const char *path = data_path(r->name);
    char *data = file_read(path, &size);
    if (!data) return;
    size_t want = (size_t)rom_image_sizes[r->image];
    // The sizes must be equal because the copy below moves exactly the image's size out of the
    // file's block.
    if (size != want) {
        char text[PATH_MAX + 100];
        snprintf(text, sizeof text, "%s holds %zu bytes, not the %zu of its ROM image: it is not used.", path, size,
                 want);
        machine_warn(text);
        free(data);
        return;
    }
    uint8_t *image = rom_image_writable(r->image);
    if (image) {
        memcpy(image, data, want);
        free(data);
    } else {
        // No built-in image: the file becomes the image (kept for the run).
        rom_images[r->image].current = (const uint8_t *)data;
    }
}

// Without a settings file the variables keep their present values and the result is 0, but the
// ROM, shader, palette and path steps still run.
int settings_load(void)
{
    int result = 0;
    size_t size = 0;
    char *text = file_read(SETTINGS_PATH, &size);
    if (text) {
        result = settings_parse(text, size);
        free(text);
    }
    for (int i = 0; i < SETTINGS_USER_ROMS; i++) load_user_rom(&settings_user_roms[i]);

    char *shader = file_read(SHADER_DATA_PATH, &size);
    // A missing or empty shader file turns ZX_SHADED off, whatever the settings said.
    if (shader && size) {
        shader_import_text(shader, size);
    } else {
        ZX_SHADED = 0;
    }
    free(shader);

    // Depends on the parsed ZX_PALETTE, so it comes after settings_parse; without usable palette
    // data the selection falls back to row 0.
    if (ZX_PALETTE == PALETTE_EXTERNAL) {
        char *pal = file_read(PALETTE_DATA_PATH, &size);
        if (pal && size) {
            palette_import(pal, size);
        } else {
            ZX_PALETTE = 0;
        }
        free(pal);
    }

    if (ZX_FOLDER && ZX_FOLDER[0]) {
        const char *full = path_normalize(path_absolute(ZX_FOLDER));
        if (full[0]) settings_set_string(&ZX_FOLDER, full);
    }
    // A value starting with '#' is not treated as a path, here or in settings_save, and stays as
    // written.
    if (ZX_MEDIA && ZX_MEDIA[0] && ZX_MEDIA[0] != '#') {
        const char *full = path_normalize(path_absolute(ZX_MEDIA));
        if (full[0]) settings_set_string(&ZX_MEDIA, full);
    }
    return result;
}

// Adds "what path: reason" (errno's) as a line of the failure text.
static void settings_failure(char *text, size_t size, const char *what, const char *path)
{
    // errno is read before any other library call can change it, so this must be called straight
    // after the failing operation; an errno of 0 is reported as EIO.
    const char *reason = strerror(errno ? errno : EIO);
    // Appends behind the earlier lines, so the buffer must start as an empty string; a full buffer
    // cuts the text short.
    size_t used = strlen(text);
    snprintf(text + used, size - used, "%s%s %s: %s", used ? "\n" : "", what, path, reason);
}

int settings_save(void)
{
    // The variables themselves become relative, not just the written text, because settings_format
    // reads them directly; this has to happen before it is called.
    if (ZX_MEDIA && ZX_MEDIA[0] && ZX_MEDIA[0] != '#') {
        const char *relative = path_relative(ZX_MEDIA, path_cwd());
        if (relative[0]) settings_set_string(&ZX_MEDIA, relative);
    }
    if (ZX_FOLDER && ZX_FOLDER[0]) {
        const char *relative = path_relative(ZX_FOLDER, path_cwd());
        if (relative[0]) settings_set_string(&ZX_FOLDER, relative);
    }
    // Every file that cannot be written is named with the reason, in one warning.
    char failures[2048] = "";
    // Without the folder no file could be written, so one warning replaces a failure line for each
    // of them.
    if (!data_folder_make()) {
        settings_failure(failures, sizeof failures, "Cannot create the folder", data_folder());
        alert("Warning", failures);
        return 0;
    }
    size_t size = 0;
    char *text = settings_format(&size);
    int written = text && file_write(SETTINGS_PATH, text, size);
    if (!written) settings_failure(failures, sizeof failures, "Cannot save the settings to", SETTINGS_PATH);
    free(text);
    for (int i = 0; i < SETTINGS_USER_ROMS; i++) {
        const settings_user_rom *r = &settings_user_roms[i];
        const uint8_t *image = rom_images[r->image].current;
        const char *path = data_path(r->name);
        // An existing file is never overwritten, so a user's own ROM stays, even one load_user_rom
        // rejected for its size. A failure here adds to the warning but does not change the
        // result.
        if (image && !path_exists(path) && !file_write(path, image, (size_t)rom_image_sizes[r->image]))
            settings_failure(failures, sizeof failures, "Cannot save the ROM image to", path);
    }
    if (failures[0]) alert("Warning", failures);
    return written;
}
