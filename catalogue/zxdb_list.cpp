// The media list of a catalogue entry. See zxdb_list.h.
#include "catalogue/zxdb_list.h"

#include <stdlib.h>
#include <string.h>

#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_files.h"
#include "host/command_slot.h"
#include "host/log.h"
#include "host/menu.h"
#include "host/text.h"

// Builds a menu of one catalogue entry's loadable files. The entry is looked up once, its media
// paths are walked by index until none is left, and the names that pass the filter become rows of
// heap strings. The rows are sorted so that equal extensions sit together, added to the menu group
// by group, then freed along with the entry.
enum { ZXDB_LIST_ROWS = 256 };

typedef struct zxdb_list_row {
    char *text;   // "<EXT|LABEL|#id#i": sorting groups the rows by extension
    char *ext;
    char *label;
    char *reference;
} zxdb_list_row;

// Byte order, so case counts and numbers compare as text: with equal extension and label, "#7#10"
// sorts before "#7#2".
static int zxdb_list_compare(const void *a, const void *b)
{
    return strcmp(((const zxdb_list_row *)a)->text, ((const zxdb_list_row *)b)->text);
}

// A loadable file: a zipped snapshot, tape, ROM or disk image that is not a
// master copy.
static int zxdb_list_offered(const char *name)
{
    static const char *const ends[] = {".sna.zip", ".z80.zip", ".tap.zip", ".tzx.zip", ".pzx.zip",
                                       ".rom.zip", ".dsk.zip", ".trd.zip", ".scl.zip", ".fdi.zip"};
    // A match also guarantees a dot before ".zip", which the backward scan for the extension in
    // zxdb_list_menu needs in order to stop.
    int zipped = 0;
    for (const char *e : ends) zipped |= text_ends_nocase(name, e) != NULL;
    return zipped && !text_find_nocase(name, "(MasterTape)") && !text_find_nocase(name, "(MasterDisk)");
}

// The number n in the outlined digits of the UI font (U+1CCF0 to U+1CCF9).
static const char *zxdb_outlined_number(int n)
{
    const char *digits = tmp_format("%d", n);
    // Spaces reserve four bytes per digit, the UTF-8 length of these code points; 12 takes eight.
    // The digit 2 becomes U+1CCF2, written F0 9C B3 B2.
    char *out = tmp_format("%*s", (int)strlen(digits) * 4, "");
    char *q = out;
    for (const char *p = digits; *p; p++) {
        uint32_t cp = 0x1CCF0 + (uint32_t)(*p - '0');
        *q++ = (char)(0xF0 | (cp >> 18));
        *q++ = (char)(0x80 | ((cp >> 12) & 0x3F));
        *q++ = (char)(0x80 | ((cp >> 6) & 0x3F));
        *q++ = (char)(0x80 | (cp & 0x3F));
    }
    *q = 0;
    return out;
}

int zxdb_list_menu(const char *reference)
{
    zxdb_entry entry;
    zxdb_lookup(&entry, reference, 0);
    menu_clear("- Select media -");
    zxdb_list_row rows[ZXDB_LIST_ROWS];
    int count = 0;
    int id = zxdb_entry_empty(&entry) ? 0 : atoi(entry.field[ZXDB_F_ID]);
    // The index also advances past files that are not offered, so the reference holds the file's
    // place in the entry, not its row: if file 0 is a master tape, the first row can be "#id#1".
    for (int i = 0; count < ZXDB_LIST_ROWS; i++) {
        const char *path = zxdb_media_path(&entry, tmp_format("%d", i));
        if (!path) break;
        log_puts(path);
        const char *slash = strrchr(path, '/');
        const char *name = slash ? slash + 1 : path;
        if (!zxdb_list_offered(name)) continue;
        // The extension before ".zip", upper-cased, at most 7 characters.
        const char *end = name + strlen(name) - 4, *dot = end - 1;
        while (*dot != '.') dot--;
        int ext_len = (int)(end - dot - 1);
        char *ext = tmp_format("%.*s", ext_len < 7 ? ext_len : 7, dot + 1);
        for (char *p = ext; *p; p++)
            if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
        const char *label = name;
        int label_len = (int)strlen(name);
        const char *bracket = strchr(name, '(');
        // A name over 53 bytes is cut to start at its first bracket, and the 8 bytes of an ending
        // such as ".tap.zip" go too: "(48K).tap.zip" gives "(48K)". Shorter names stay whole.
        if (label_len > 53 && bracket) {
            label = bracket;
            label_len = (int)strlen(bracket) - 8;
            if (label_len < 0) label_len = 0;
        }
        zxdb_list_row *r = &rows[count];
        r->text = strdup(tmp_format("<%s|%.*s|#%d#%d", ext, label_len, label, id, i));
        r->ext = strdup(ext);
        r->label = strdup(tmp_format("%.*s", label_len, label));
        r->reference = strdup(tmp_format("#%d#%d", id, i));
        // A row short of any string is released here and not counted, so the rows before it are
        // still listed and the final clean-up never reaches it.
        if (!r->text || !r->ext || !r->label || !r->reference) {
            free(r->text), free(r->ext), free(r->label), free(r->reference);
            break;
        }
        count++;
    }
    if (!count) {
        menu_clear(NULL);
    } else {
        qsort(rows, (size_t)count, sizeof rows[0], zxdb_list_compare);
        // Position within the extension group: the first row shows the extension, such as "<TAP",
        // and the following ones show 2, 3 and so on.
        int k = 0;
        for (int i = 0; i < count; i++) {
            if (i && strcmp(rows[i].ext, rows[i - 1].ext)) {
                menu_add(0, "\n", NULL, NULL, NULL);
                k = 0;
            }
            // Catalogue text never acts as a row format.
            const char *shown = k == 0 ? menu_escape(tmp_format("<%s", rows[i].ext)) : zxdb_outlined_number(k + 1);
            menu_add_command(MENU_CLICKABLE, shown, rows[i].label, command_word("ZXDB"), rows[i].reference);
            log_puts(rows[i].text);
            k++;
        }
        menu_add_spacer();
        menu_add_spacer();
        menu_add_command(MENU_CLICKABLE | MENU_STAY, "\x06\x17", "-Change media-", command_word("GAME"), NULL);
        menu_add_cancel();
    }
    for (int i = 0; i < count; i++) free(rows[i].text), free(rows[i].ext), free(rows[i].label), free(rows[i].reference);
    zxdb_entry_free(&entry);
    return count;
}
