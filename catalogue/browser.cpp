// The game browser's catalogue screen: tabs, the title list and the
// thumbnail grids, filter chips, the Find box and list navigation.
// See browser.h.
#include "catalogue/browser.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "catalogue/fav.h"
#include "catalogue/thumb.h"
#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_index.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "media/loader.h"

// --- the host ----------------------------------------------------------------------

static int browser_no_key(int code) { return 0; }
static float browser_no_wheel(void) { return 0; }
static const int *browser_nothing_typed(void)
{
    // A static array, so the returned pointer stays valid after the call. The leading 0 marks the
    // end of the list, and browser_find_box stops reading there.
    static const int none[1] = {0};
    return none;
}
static Tigr *browser_no_bitmap(void) { return NULL; }
static void browser_no_overlay(void) {}
// Without a host box the caller's text comes straight back, as if the user had accepted it
// unchanged.
static const char *browser_no_box(const char *title, const char *prompt, const char *text) { return text; }
static int browser_not_embedded(void) { return 0; }

// The entries are positional and must follow the field order of browser_host_hooks. With every
// slot filled by a do-nothing function, the code below calls hooks without testing them for NULL.
browser_host_hooks browser_host = {
    browser_no_key, browser_no_key, browser_no_key, browser_no_wheel, browser_nothing_typed,
    browser_no_bitmap, browser_no_bitmap, browser_no_overlay, browser_no_box, browser_not_embedded,
};

// Pad button codes (bits of the first pad's word).
enum { PAD_CODE_LEFT = 0, PAD_CODE_RIGHT = 1, PAD_CODE_UP = 2, PAD_CODE_DOWN = 3, PAD_CODE_A = 4 };

static const int CMD_ZXDB = 0x5A584442, CMD_SCAN = 0x5343414E, CMD_LINK = 0x4C494E4B;

// --- state -------------------------------------------------------------------------

const char browser_tab_row[BROWSER_TABS] = {0x17, '#', 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                                            'N',  'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0x12, 0x18};
// -1 means no tab chosen yet. browser_catalogue then takes the tab saved in ZX_TABS, or the A tab
// when that value is out of range.
int browser_tab = -1;
// 0 is the list. 3, 6 and 12 are grids with that many cells on each side, so the value doubles as
// the column count.
int browser_view;
// A heap array owned here and freed on each rebuild. Its elements point at slots inside the
// catalogue index, which are not freed here, and *browser_list[i] is the record text.
const char ***browser_list;
int browser_list_count;
// Both are indexes into the current list: the highlighted entry and the first entry shown.
// browser_list_nav clamps them each time it runs.
int browser_selection, browser_scroll;
int browser_flags;
// Each used slot holds a strdup copy owned by this array, and NULL marks a free slot.
char *browser_filters[BROWSER_FILTERS];
Tigr *browser_preview;
// The typed text as code points, one per element, so Backspace removes a whole character whatever
// its UTF-8 length.
uint32_t browser_find_points[BROWSER_FIND_MAX + 1];
int browser_find_count;
// Sized for the 5-byte "Find:" prefix, up to 4 UTF-8 bytes for each code point and the ending
// zero. The typed text starts at offset 5.
char browser_find_buffer[5 + 4 * BROWSER_FIND_MAX + 1] = "Find:";

// When this differs from browser_tab, browser_catalogue rebuilds the list. -1 matches no tab and
// so forces a rebuild.
static int browser_built_tab = -1;   // the tab browser_list was built for
static int browser_local_scanned;    // the local tab asked for its first scan
// qsort passes no context to its comparison function, so the tab travels through this variable. It
// must be set before each sort.
static int browser_sort_tab;         // the tab browser_title_compare sorts for
static int browser_find_open;        // the Find box is the open menu
static int browser_repeat[256];      // frames each direction has been held
static int browser_frame_counter;    // steps the spinners 0..3
// The title now in browser_preview and the flash phase it was drawn in. -1 means the picture
// belongs to no title, so the next title preview is drawn afresh.
static int browser_preview_id = -1, browser_preview_phase;
static float browser_float_x, browser_float_y;   // the floating thumbnail of the grids

// A direction that counts as pressed on the first frame and every frame
// after 32 frames held.
static int browser_repeat_held(int slot, int held)
{
    // Callers pass key codes as slots, and the mask keeps the index inside the 256 counters. The
    // count stops growing at 1000, so a key held for long can't overflow it, and release puts it
    // back to 0.
    int *c = &browser_repeat[slot & 255];
    *c = held ? *c + (*c < 1000) : 0;
    // Frame 1 counts, frames 2 to 32 don't, and from frame 33 on every frame does. The caller must
    // run this once a frame, even with the key up, or the counter isn't cleared.
    return held && (*c == 1 || *c > 32);
}

static int browser_key_or_pad(int key, int pad) { return browser_host.key_down(key) || browser_host.key_down(pad); }

static Tigr *browser_layer(void)
{
    // Falls back to the current UI target when the host offers no layer. The result can still be
    // NULL, which browser_catalogue checks.
    Tigr *layer = browser_host.layer();
    return layer ? layer : ui.target;
}

// --- records -----------------------------------------------------------------------

// The nine fields of a record line (pointers into the record, not ended).
typedef struct browser_fields {
    // Each pointer needs its length from n beside it, because the text runs on into the following
    // fields.
    const char *p[ZXDB_FIELDS];
    int n[ZXDB_FIELDS];
} browser_fields;

// Cuts the first line of a record at the bars without copying. For "12|Abc" field 0 is "12", field
// 1 is "Abc", and the rest have length 0. The pointers live only as long as the record. A NULL
// record gives nine empty fields.
static void browser_split(const char *record, browser_fields *f)
{
    static const char empty[] = "";
    const char *p = record ? record : empty;
    for (int i = 0; i < ZXDB_FIELDS; i++) {
        size_t n = strcspn(p, "|\r\n");
        f->p[i] = p;
        f->n[i] = (int)n;
        p += n;
        // Only a bar is stepped over. At a line end or the string's end p moves to the empty
        // string, so later fields can't pick up text from the author line below.
        if (*p == '|') p++;
        else if (i + 1 < ZXDB_FIELDS) p = empty;   // missing fields are empty
    }
}

// Reads the decimal number before the first bar. 0 stands for "no id" and covers a NULL record, no
// digits, digits not followed by a bar, and a number above ZXDB_ID_MAX.
static int browser_record_id(const char *record)
{
    long id = 0;
    const char *p = record;
    if (!p) return 0;
    // The limit is tested after every digit, so a long run of digits returns early, before id can
    // overflow.
    for (; *p >= '0' && *p <= '9'; p++)
        if ((id = id * 10 + (*p - '0')) > ZXDB_ID_MAX) return 0;
    return p > record && *p == '|' ? (int)id : 0;
}

// The first author's name (the author line's first item without its role
// letter), or an empty run.
static void browser_first_author(const char *record, const char **name, int *len)
{
    *name = "";
    *len = 0;
    // The author line is the next non-blank line after the record line. From "@XJane Doe@YJohn
    // Roe" the result is "Jane Doe": the '@' and one role letter are skipped, and the next '@' or
    // line end closes the name.
    const char *line = record + strcspn(record, "\r\n");
    while (*line == '\r' || *line == '\n') line++;
    if (line[0] != '@' || !line[1]) return;
    *name = line + 2;
    *len = (int)strcspn(*name, "@\r\n");
}

// Limited to printable ASCII, so bytes of UTF-8 sequences don't count as punctuation whatever the
// locale or the signedness of char.
static int browser_is_punct(char c) { return c > 32 && c < 127 && ispunct((unsigned char)c); }

// The name a record is shown and sorted under on a tab: the title, or the
// alias on the '#' tab (for a title that begins with a letter) and on a
// letter tab (when the alias begins with the letter and the title not).
static int browser_name_field(const browser_fields *f, int tab)
{
    const char *title = f->p[ZXDB_F_TITLE], *alias = f->p[ZXDB_F_ALIAS];
    int alias_len = f->n[ZXDB_F_ALIAS];
    if (tab == BROWSER_TAB_OTHER) {
        // plain is also true for an empty title. A title starting with a digit or punctuation mark
        // already belongs under '#' and keeps its own name there.
        int plain = f->n[ZXDB_F_TITLE] == 0 || (!isdigit((unsigned char)title[0]) && !browser_is_punct(title[0]));
        if (alias_len > 0 && plain) return ZXDB_F_ALIAS;
    } else if (tab >= BROWSER_TAB_A && tab < BROWSER_TAB_A + 26) {
        char letter = browser_tab_row[tab];
        // The comparison is case-sensitive against the tab's capital. On the B tab a title "The
        // Bat" with the alias "Bat, The" is listed as "Bat, The"; on the T tab it keeps its title.
        if ((f->n[ZXDB_F_TITLE] == 0 || title[0] != letter) && alias_len > 0 && alias[0] == letter) return ZXDB_F_ALIAS;
    }
    return ZXDB_F_TITLE;
}

static int browser_fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// qsort comparison for lists of slots. It picks the name by the tab in browser_sort_tab, so the
// order agrees with the names that browser_row_text shows for that tab.
int browser_title_compare(const void *a, const void *b)
{
    // a points at a list element, the element at an index slot and the slot at the record, hence
    // the two dereferences after the cast.
    const char *ra = **(const char *const *const *)a, *rb = **(const char *const *const *)b;
    browser_fields fa, fb;
    browser_split(ra, &fa);
    browser_split(rb, &fb);
    const char *p = fa.p[browser_name_field(&fa, browser_sort_tab)];
    const char *q = fb.p[browser_name_field(&fb, browser_sort_tab)];
    // From the name to the end of the record line, without regard to case.
    for (;; p++, q++) {
        // A line end counts as 0, so the author line takes no part in the order. The comparison
        // runs past the name's bar, so records with equal names are ordered by the fields that
        // follow.
        int cp = *p == '\r' || *p == '\n' ? 0 : browser_fold((unsigned char)*p);
        int cq = *q == '\r' || *q == '\n' ? 0 : browser_fold((unsigned char)*q);
        if (cp != cq) return cp < cq ? -1 : 1;
        if (!cp) return 0;
    }
}

// Builds " Name (year)(publisher)". The leading space and the " (" before the year are relied on
// by browser_list_rows, which splits the row there again, and browser_dimmed matches search text
// against this same string.
const char *browser_row_text(const char *record, int tab)
{
    browser_fields f;
    browser_split(record, &f);
    int name = browser_name_field(&f, tab);
    const char *year = f.p[ZXDB_F_YEAR];
    int year_len = f.n[ZXDB_F_YEAR];
    // A year starting with 9 is shown as "?". browser_filter_add refuses "?" as a term, so
    // clicking such a year chip adds nothing.
    if (year_len > 0 && year[0] == '9') year = "?", year_len = 1;
    const char *publisher = f.p[ZXDB_F_PUBLISHER];
    int publisher_len = f.n[ZXDB_F_PUBLISHER];
    // With no publisher, the second pair of brackets holds the first author instead, or stays
    // empty when there is no author line either.
    if (publisher_len == 0) browser_first_author(record, &publisher, &publisher_len);
    char row[512];
    snprintf(row, sizeof row, " %.*s (%.*s)(%.*s)", f.n[name], f.p[name], year_len, year, publisher_len, publisher);
    // The first character of the name and every one after a '.' in capitals.
    row[1] = (char)toupper((unsigned char)row[1]);
    // Starting one past the leading space keeps p[-1] inside the array. " r.b.x" becomes " R.B.X":
    // the R by the line above, the B and X because a '.' stands before them.
    for (char *p = row + 1; *p; p++)
        if (p[-1] == '.' && *p >= 'a' && *p <= 'z') *p = (char)(*p - 32);
    // row is a local array, so the text has to be copied out. The "%s" keeps a percent sign in a
    // title from being read as a conversion.
    return tmp_format("%s", row);
}

const char *browser_entry_address(int id)
{
    // An unset or empty ZX_SITE selects the default site. The pointer is tested before it is
    // dereferenced.
    const char *site = ZX_SITE && *ZX_SITE ? ZX_SITE : zxdb_default_site;
    size_t n = strlen(site);
    while (n && site[n - 1] == '/') n--;
    // Slashes at the end of the site were trimmed above, so exactly one stands before "entry".
    return tmp_format("%.*s/entry/%d", (int)n, site, id);
}

// --- building the list -------------------------------------------------------------

// A record's classes from its machine field: available (letter A, R or D)
// and adult (second character 'X').
static void browser_classes(const browser_fields *f, int *available, int *adult)
{
    const char *m = f->p[ZXDB_F_MACHINE];
    int n = f->n[ZXDB_F_MACHINE];
    *available = n > 0 && (m[0] == 'A' || m[0] == 'R' || m[0] == 'D');
    *adult = n > 1 && m[1] == 'X';
}

// Wildcard match on one field alone. The field has no ending zero, so it is copied and ended
// first; only its first 1023 bytes take part.
static int browser_field_matches(const char *p, int n, const char *pattern)
{
    char copy[1024];
    if (n > (int)sizeof copy - 1) n = (int)sizeof copy - 1;
    memcpy(copy, p, (size_t)n);
    copy[n] = 0;
    return wildcard_matchi(copy, pattern);
}

// A term hits a record when its pattern matches the year, the publisher,
// the genre (after the genre's number), the alias, the title, the author
// line and what follows it, or the tags.
static int browser_term_hits(const char *record, const browser_fields *f, const char *term, const char *around)
{
    // around is the term already wrapped as "*term*", made once per list instead of once per
    // record. An empty year is skipped outright.
    if (f->n[ZXDB_F_YEAR] > 0 && browser_field_matches(f->p[ZXDB_F_YEAR], f->n[ZXDB_F_YEAR], around)) return 1;
    if (browser_field_matches(f->p[ZXDB_F_PUBLISHER], f->n[ZXDB_F_PUBLISHER], around)) return 1;
    char genre[1024];
    // The genre's own number is put in front of the term. For a field starting "12" and the term
    // "maze" the pattern is "12*maze*", so the term must occur after the number and typing "12"
    // doesn't hit every title of genre 12. The 12-character cap bounds the copy handed to atoi.
    snprintf(genre, sizeof genre, "%d*%s*", atoi(tmp_format("%.*s", f->n[ZXDB_F_GENRE] < 12 ? f->n[ZXDB_F_GENRE] : 12,
                                                              f->p[ZXDB_F_GENRE])),
             term);
    if (browser_field_matches(f->p[ZXDB_F_GENRE], f->n[ZXDB_F_GENRE], genre)) return 1;
    if (browser_field_matches(f->p[ZXDB_F_ALIAS], f->n[ZXDB_F_ALIAS], around)) return 1;
    if (browser_field_matches(f->p[ZXDB_F_TITLE], f->n[ZXDB_F_TITLE], around)) return 1;
    char authors[1024];
    // The '?' stands for the role letter after the '@', so the term can only match from the name
    // onward. The whole record is searched, since the author line lies outside the split fields.
    snprintf(authors, sizeof authors, "*@?*%s*", term);
    if (wildcard_matchi(record, authors)) return 1;
    char tags[1024];
    // The term must follow a '#' directly, so it matches the start of a tag and not its middle.
    // The search runs from the tags field to the end of the record.
    snprintf(tags, sizeof tags, "*#%s*", term);
    return wildcard_matchi(f->p[ZXDB_F_TAGS], tags);
}

// These two terms choose classes of titles and are not searched as text. browser_build_list and
// browser_dimmed both have to set them aside.
static int browser_is_switch(const char *term) { return !strcmp(term, "xxx") || !strcmp(term, "mia"); }

// Collects the slots for a tab, filters them, sorts them and drops repeats, all within one heap
// array that the caller must free. Returns NULL with a count of 0 for the local tab, before the
// catalogue is loaded, or when nothing could be collected. The array can also be non-NULL with a
// count of 0.
const char ***browser_build_list(int tab, int *count)
{
    *count = 0;
    if (!zxdb_loaded() || tab == BROWSER_TAB_LOCAL) return NULL;
    const char ***found = NULL;
    int n = 0;
    if (tab == BROWSER_TAB_BOOKMARKS) {
        found = (const char ***)malloc(sizeof *found * 1024);
        int capacity = 1024;
        // Bookmarks are found by trying every possible id against the favourites, not by a key
        // pattern. The loop also ends at once if the first malloc failed.
        for (int id = 1; id <= ZXDB_ID_MAX && found; id++) {
            if (!(fav_get(id) & FAV_BOOKMARK)) continue;
            const char **slot = zxdb_find_first(&zxdb_index_main, tmp_format("#%d", id));
            if (!slot) continue;   // a title the catalogue no longer holds drops out
            if (n == capacity) {
                // When realloc fails the old block is still valid, so the loop stops and the
                // bookmarks gathered so far are used.
                const char ***grown = (const char ***)realloc(found, sizeof *found * (size_t)(capacity *= 2));
                if (!grown) break;
                found = grown;
            }
            found[n++] = slot;
        }
    } else {
        int any_term = 0;
        for (char *t : browser_filters) any_term |= t != NULL;
        // The Search tab takes every key and leaves the choice to the filter below. Without a term
        // it asks only for keys that start with byte 1. A letter tab asks for keys starting with
        // its letter, such as "B*".
        const char *pattern = tab == BROWSER_TAB_SEARCH ? (any_term ? "*" : "\x01*")
                              : tab == BROWSER_TAB_OTHER ? "?*"
                                                         : tmp_format("%c*", browser_tab_row[tab]);
        found = zxdb_find_all(&zxdb_index_main, pattern, &n);
    }
    if (!found) return NULL;

    // The class switches, then the text terms with their patterns.
    int adult_switch = 0, missing_switch = 0;
    const char *terms[BROWSER_FILTERS], *around[BROWSER_FILTERS];
    int term_count = 0;
    for (char *t : browser_filters) {
        if (!t) continue;
        // browser_filter_add refuses a term already present, so each switch is flipped at most
        // once and ends as 1 when its term is there.
        if (!strcmp(t, "xxx")) adult_switch ^= 1;
        else if (!strcmp(t, "mia")) missing_switch ^= 1;
        else {
            terms[term_count] = t;
            around[term_count++] = tmp_format("*%s*", t);
        }
    }

    // Each record once (a record has several keys), then the filter.
    static uint8_t seen[(ZXDB_ID_MAX + 1) / 8 + 1];
    // One bit per id, static because of its size and therefore cleared on each call. Id 13 is bit
    // 5 of byte 1. Records without a valid id all share bit 0, so only the first of them gets
    // through.
    memset(seen, 0, sizeof seen);
    int kept = 0;
    for (int i = 0; i < n; i++) {
        const char *record = *found[i];
        int id = browser_record_id(record);
        if (seen[id >> 3] & (1 << (id & 7))) continue;
        seen[id >> 3] |= (uint8_t)(1 << (id & 7));
        browser_fields f;
        browser_split(record, &f);
        int ok = 1;
        // Every text term has to hit, each in whichever field it likes. The loop stops at the
        // first miss.
        for (int t = 0; t < term_count && ok; t++) ok = browser_term_hits(record, &f, terms[t], around[t]);
        int available, adult;
        browser_classes(&f, &available, &adult);
        // Bookmarks show all classes until a switch narrows them: "mia" drops the available
        // titles, "xxx" those that are not adult. On other tabs both classes must equal their
        // switches, so with no switch only available, non-adult titles stay, and "mia" alone
        // leaves only unavailable non-adult ones.
        if (tab == BROWSER_TAB_BOOKMARKS)
            ok = ok && !(available && missing_switch) && !(!adult && adult_switch);
        else
            ok = ok && adult == adult_switch && (!available) == missing_switch;
        // kept can't exceed i, so writing to the front of the same array doesn't overwrite a slot
        // still to be read.
        if (ok) found[kept++] = found[i];
    }
    // Must come before qsort, since the comparison reads the tab from here.
    browser_sort_tab = tab;
    qsort(found, (size_t)kept, sizeof *found, browser_title_compare);
    // After sorting, neighbours that lead to the same record pointer are merged into one, again in
    // place.
    int unique = 0;
    for (int i = 0; i < kept; i++)
        if (!unique || *found[i] != *found[unique - 1]) found[unique++] = found[i];
    *count = unique;
    return found;
}

static void browser_emulated_preview(void);

// Replaces the list for the current tab and puts selection and scroll back at the top, as old
// indexes mean nothing in the new list.
static void browser_rebuild(void)
{
    browser_selection = browser_scroll = 0;
    free(browser_list);
    browser_list = NULL;
    browser_list_count = 0;
    // Recorded before the early returns below, so a tab that ends with no list isn't rebuilt again
    // on every frame.
    browser_built_tab = browser_tab;
    int any_term = 0;
    for (char *t : browser_filters) any_term |= t != NULL;
    if (browser_tab == BROWSER_TAB_SEARCH && !any_term) {
        // Search without a term has nothing to list, so it asks for the Find box instead.
        // browser_find_box picks the flag up on its next call.
        browser_flags |= BROWSER_OPEN_FIND;
        return;
    }
    if (browser_tab == BROWSER_TAB_LOCAL) {
        // The folder scan is posted on the first visit only. Later visits find the flag set until
        // browser_reset clears it.
        if (!browser_local_scanned) {
            browser_local_scanned = 1;
            command_post(CMD_SCAN, ZX_FOLDER);
        }
        browser_emulated_preview();
        return;
    }
    browser_list = browser_build_list(browser_tab, &browser_list_count);
}

// --- filter terms ----------------------------------------------------------------------

void browser_filter_add(const char *term)
{
    // "?" is what browser_row_text shows for an unknown year, so it is refused here along with
    // NULL and empty terms.
    if (!term || !*term || !strcmp(term, "?")) return;
    int free_slot = -1;
    for (int i = 0; i < BROWSER_FILTERS; i++) {
        // The loop visits all slots before one is taken, because a duplicate may sit after the
        // first free slot.
        if (browser_filters[i] && !strcmp(browser_filters[i], term)) return;
        if (!browser_filters[i] && free_slot < 0) free_slot = i;
    }
    // With all slots in use the new term is dropped and nothing is rebuilt.
    if (free_slot < 0) return;
    browser_filters[free_slot] = strdup(term);
    // The flags are set only when the copy succeeded. The list itself changes on a later pass
    // through browser_catalogue, so this can be called while rows are being drawn.
    if (browser_filters[free_slot]) browser_flags |= BROWSER_REFILTER_LOCAL | BROWSER_REBUILD;
}

// Frees all terms but sets no rebuild flag, so a caller that keeps the browser showing has to
// request the rebuild itself.
void browser_filters_clear(void)
{
    for (char *&t : browser_filters) {
        free(t);
        t = NULL;
    }
}

// A code point as UTF-8 appended at q; the new end.
static char *browser_put_utf8(char *q, uint32_t cp)
{
    // Surrogates and values above 0x10FFFF become the replacement character, so the output is
    // valid UTF-8 of at most 4 bytes. The callers' buffer sizes depend on that limit.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // Each further byte carries 6 bits. 0xE9, for example, becomes 0xC3 0xA9.
    if (cp < 0x80) *q++ = (char)cp;
    else if (cp < 0x800) *q++ = (char)(0xC0 | cp >> 6), *q++ = (char)(0x80 | (cp & 0x3F));
    else if (cp < 0x10000)
        *q++ = (char)(0xE0 | cp >> 12), *q++ = (char)(0x80 | ((cp >> 6) & 0x3F)), *q++ = (char)(0x80 | (cp & 0x3F));
    else
        *q++ = (char)(0xF0 | cp >> 18), *q++ = (char)(0x80 | ((cp >> 12) & 0x3F)),
        *q++ = (char)(0x80 | ((cp >> 6) & 0x3F)), *q++ = (char)(0x80 | (cp & 0x3F));
    return q;
}

void browser_filter_chips(Tigr *bitmap, int x, int y)
{
    ui_at(bitmap, x, y);
    // No increment in the loop header: removing a term moves the next one into slot i, which must
    // then be looked at again.
    for (int i = 0; i < BROWSER_FILTERS;) {
        const char *term = browser_filters[i];
        if (!term || !*term) {
            i++;
            continue;
        }
        // Outlined digits and capitals; other characters as they are.
        char outlined[1024], *q = outlined;
        // Stopping 8 bytes before the end leaves room for one more 4-byte character and the ending
        // zero.
        for (const char *p = term; *p && q < outlined + sizeof outlined - 8;) {
            uint32_t c = (unsigned char)*p;
            if (c >= '0' && c <= '9') q = browser_put_utf8(q, 0x1CCF0 + (c - '0')), p++;
            else if ((c | 32) >= 'a' && (c | 32) <= 'z') q = browser_put_utf8(q, 0x1CCD6 + ((c | 32) - 'a')), p++;
            else *q++ = *p++;
        }
        *q = 0;
        if (ui_label("-Click to remove filter-", tmp_format("\f\f%c\f\f%s,\f\f", 0x1A, outlined)) && ui.click) {
            free(browser_filters[i]);
            // Closing the gap keeps the terms in the order they were added. The last slot is set
            // to NULL afterwards, as its pointer now also sits one place lower and would otherwise
            // be freed twice.
            for (int k = i; k + 1 < BROWSER_FILTERS; k++) browser_filters[k] = browser_filters[k + 1];
            browser_filters[BROWSER_FILTERS - 1] = NULL;
            browser_flags |= BROWSER_REFILTER_LOCAL | BROWSER_REBUILD;
            ui.click = 0;   // one term per click; the same slot shows the next term now
            continue;
        }
        i++;
    }
}

// --- the Find box ----------------------------------------------------------------------

static void browser_find_utf8(void)
{
    // Writes after the "Find:" prefix. It has to run after each edit of browser_find_points so
    // that the shown text follows the code points.
    char *q = browser_find_buffer + 5;
    for (int i = 0; i < browser_find_count; i++) q = browser_put_utf8(q, browser_find_points[i]);
    *q = 0;
}

static int browser_find_is_menu(void)
{
    // The flag alone isn't enough, as another menu may have replaced the box since. The single row
    // must still begin with "Find:".
    return browser_find_open && menu_count == 1 && menu_items[0].text && !strncmp(menu_items[0].text, "Find:", 5);
}

// Handles one frame of typing and returns 1 when the box or its text changed. Edits go to the code
// points first, then to the UTF-8 buffer, then to the menu row. When typing ends, the text is
// handed to browser_filter_add and the box is closed.
int browser_find_box(void)
{
    int changed = 0, ended = 0, cleared = 0;
    // A requested opening counts as a change, which is enough to make the code below create the
    // box even with no text.
    if (browser_flags & BROWSER_OPEN_FIND) {
        browser_flags &= ~BROWSER_OPEN_FIND;
        changed = 1;
    }
    const int *typed = browser_host.typed();
    int control = browser_host.key_down(KEY_CONTROL);
    // Takes at most 16 characters a frame, up to the 0 that ends the list. With Control held
    // nothing is typed, since Control belongs to the navigation keys.
    for (int i = 0; i < 16 && typed && typed[i] && !control && !ended; i++) {
        int c = typed[i];
        int accepted = 0;
        if (c == 10 || c == 13) {
            ended = 1;
        } else if (c == 27 || browser_host.key_down(KEY_ESCAPE) || (c == 8 && browser_find_count == 0)) {
            ended = cleared = 1;
        } else if (c == 9) {
            // Tab with text present drops the rest of this frame's input but leaves the box open.
            // With no text it is ignored.
            if (browser_find_count > 0) {
                changed = 1;
                break;
            }
        } else if (c == 8) {
            // The count is at least 1 here, because Backspace on an empty text was caught above as
            // a cancel.
            browser_find_count--;
            accepted = 1;
        } else if (c >= 32 && (c < 127 || c > 159)) {
            // No space at the start or after another; when full the new one replaces the last.
            int refused = c == ' ' && (browser_find_count == 0 || browser_find_points[browser_find_count - 1] == ' ');
            if (!refused) {
                // At BROWSER_FIND_MAX the count stays put, so the store below lands on the last
                // element and not past the end of the array.
                if (browser_find_count < BROWSER_FIND_MAX) browser_find_count++;
                browser_find_points[browser_find_count - 1] = (uint32_t)c;
                accepted = 1;
            }
        }
        if (accepted) {
            changed = 1;
            browser_find_utf8();
        }
    }

    if (!ended) {
        if (browser_find_is_menu()) {
            // Holding Backspace wipes the whole text at once.
            if (browser_host.key_long_press(KEY_BACKSPACE) && browser_find_count) {
                browser_find_count = 0;
                browser_find_utf8();
                changed = 1;
            }
            if (changed) {
                // Typed text goes into a row format: escaped, never a conversion.
                char *text = strdup(tmp_format("%s%s\xE2\x96\x81\n", "Find:", menu_escape(browser_find_text())));
                if (text) {
                    // The row's text is swapped in place: the old heap string is freed and the new
                    // copy takes over. If strdup failed, the old text stays up.
                    free(menu_items[0].text);
                    menu_items[0].text = text;
                }
            }
        } else if (changed) {
            // Clearing first leaves the Find row as the only item, which browser_find_is_menu
            // requires.
            menu_clear(NULL);
            menu_add(MENU_BLINK, tmp_format("<%s%s\xE2\x96\x81%29s\n", "Find:", menu_escape(browser_find_text()), ""),
                     NULL, NULL, NULL);
            browser_find_open = 1;
        }
        return changed;
    }

    // Typing ended: the text becomes a filter term ("demos" and "texts" as
    // "demo" and "text", the catalogue's genre words).
    browser_find_count = 0;
    // On a cancel the text is emptied before it is copied below, so term comes out empty and no
    // filter is added.
    if (cleared) browser_find_buffer[5] = 0;
    if (browser_find_is_menu()) menu_clear(NULL);
    browser_find_open = 0;
    char term[sizeof browser_find_buffer];
    snprintf(term, sizeof term, "%s", browser_find_text());
    // Both words have five letters, so ending the string at index 4 cuts just the final s.
    if (!strcasecmp(term, "demos") || !strcasecmp(term, "texts")) term[4] = 0;
    browser_find_buffer[5] = 0;
    // Adding the term also sets the rebuild flag, so the list follows on a later frame.
    if (term[0]) browser_filter_add(term);
    return 1;
}

// --- navigation ------------------------------------------------------------------------

int browser_list_nav(int page, int rows)
{
    // Read before browser_find_box runs, because Enter closes the box there. Without this copy the
    // same Enter would also open the selected title.
    int menu_was_open = menu_count > 0;
    if (page < 1) page = 1;
    if (browser_scroll < 0) browser_scroll = 0;
    int last = rows > 0 ? rows - 1 : 0;
    int control = browser_host.key_down(KEY_CONTROL);
    // All four repeat counters are advanced every frame, whatever else happens, so that releases
    // are noticed.
    int down = browser_repeat_held(KEY_DOWN, browser_key_or_pad(KEY_DOWN, PAD_CODE_DOWN));
    int up = browser_repeat_held(KEY_UP, browser_key_or_pad(KEY_UP, PAD_CODE_UP));
    int page_down = browser_repeat_held(KEY_PAGEDOWN, browser_host.key_down(KEY_PAGEDOWN));
    int page_up = browser_repeat_held(KEY_PAGEUP, browser_host.key_down(KEY_PAGEUP));
    float wheel = browser_host.wheel();
    // Control turns Up and Down into Home and End. The plain steps are cancelled below only after
    // these have been read.
    int home = browser_host.key_pressed(KEY_HOME) || (control && up);
    int end = browser_host.key_pressed(KEY_END) || (control && down);
    if (control) down = up = 0;
    if (wheel != 0) {
        if (control) {
            if (wheel > 0) page_down = 1;
            else page_up = 1;
        } else {
            // The wheel moves the view and leaves the selection where it is. The cast drops
            // fractions, so a step of 0.5 moves nothing.
            browser_scroll += (int)wheel;
        }
    }

    // Clamped before the moves, since the list may have become shorter and the first and last
    // shown rows are worked out from these values.
    browser_scroll = browser_scroll < 0 ? 0 : browser_scroll > last ? last : browser_scroll;
    browser_selection = browser_selection < 0 ? 0 : browser_selection > last ? last : browser_selection;
    int first_shown = browser_scroll, last_shown = browser_scroll + page - 1;
    // The first press goes to the bottom row, the next one turns the page. With page 10, scroll 0
    // and selection 3, the selection goes to 9, then the scroll to 10 and the selection to 19.
    // Page Up mirrors this at the top row.
    if (page_down) {
        if (browser_selection == last_shown) {
            browser_scroll += page;
            browser_selection = browser_scroll + page - 1;
        } else {
            browser_selection = last_shown;
        }
    }
    if (page_up) {
        if (browser_selection == first_shown) {
            browser_selection -= page;
            browser_scroll -= page;
        } else {
            browser_selection = first_shown;
        }
    }
    if (down) {
        // The view follows only when the selection leaves by the bottom edge; otherwise the
        // highlight moves within the page.
        if (browser_selection == last_shown) browser_scroll++;
        browser_selection++;
    }
    if (up) {
        if (browser_selection == first_shown) browser_scroll--;
        browser_selection--;
    }
    if (home) browser_scroll = browser_selection = 0;
    if (end) {
        // Puts the last entry on the bottom row: with 100 entries and a page of 20, last is 99 and
        // the scroll becomes 80. For a list shorter than the page this is negative, and the clamp
        // below makes it 0.
        browser_scroll = last - page + 1;
        browser_selection = last;
    }
    browser_scroll = browser_scroll < 0 ? 0 : browser_scroll > last ? last : browser_scroll;
    browser_selection = browser_selection < 0 ? 0 : browser_selection > last ? last : browser_selection;

    browser_find_box();

    int activate = browser_host.key_pressed(KEY_RETURN) || browser_host.key_pressed(KEY_TAB) ||
                   browser_host.key_pressed(PAD_CODE_A);
    return activate && !menu_was_open ? browser_selection : -1;
}

// --- drawing helpers ----------------------------------------------------------------------

void browser_blit(Tigr *bitmap, const uint32_t *pixels, int x, int y, int width, int height)
{
    // pixels must hold width * height values, as width is also the row stride of the source. The
    // copy replaces the target's pixels, alpha included, without blending.
    if (!bitmap || !pixels || width <= 0 || height <= 0) return;
    int cx0 = 0, cy0 = 0, cx1 = bitmap->w, cy1 = bitmap->h;
    // A negative clip size means no clip is set, so the whole bitmap is open. Otherwise the clip
    // rectangle is cut to the bitmap's edges.
    if (bitmap->cw >= 0 && bitmap->ch >= 0) {
        cx0 = bitmap->cx > 0 ? bitmap->cx : 0;
        cy0 = bitmap->cy > 0 ? bitmap->cy : 0;
        cx1 = bitmap->cx + bitmap->cw < bitmap->w ? bitmap->cx + bitmap->cw : bitmap->w;
        cy1 = bitmap->cy + bitmap->ch < bitmap->h ? bitmap->cy + bitmap->ch : bitmap->h;
    }
    int x0 = x > cx0 ? x : cx0, y0 = y > cy0 ? y : cy0;
    int x1 = x + width < cx1 ? x + width : cx1, y1 = y + height < cy1 ? y + height : cy1;
    if (x0 >= x1 || y0 >= y1) return;
    // Only the visible part is copied, with the source offset to match. At x = -10 and no clip, x0
    // is 0 and each row starts from source pixel 10.
    for (int row = y0; row < y1; row++)
        memcpy(bitmap->pix + (size_t)row * bitmap->w + x0, pixels + (size_t)(row - y) * width + (x0 - x),
               (size_t)(x1 - x0) * sizeof(uint32_t));
    bitmap_dirty_rect(bitmap, x0, y0, x1 - x0, y1 - y0);
}

// Half brightness, alpha kept.
static void browser_halve(uint32_t *pixels, size_t count)
{
    // The shift works on the whole word, so the mask removes the bit each channel receives from
    // its neighbour. 0xFF804020 becomes 0xFF402010.
    for (size_t i = 0; i < count; i++) pixels[i] = ((pixels[i] >> 1) & 0x007F7F7Fu) | (pixels[i] & 0xFF000000u);
}

// Takes exactly 256 x 192 pixels and stores a darkened copy, so the caller keeps ownership of its
// buffer. The bitmap is made on first use and then reused.
static void browser_set_preview(const uint32_t *pixels)
{
    if (!browser_preview) browser_preview = tigrBitmap(256, 192);
    if (!browser_preview) return;
    memcpy(browser_preview->pix, pixels, 256 * 192 * sizeof(uint32_t));
    browser_halve((uint32_t *)browser_preview->pix, 256 * 192);
}

// The emulated screen (the bank the ULA shows) as the local tab's preview.
static void browser_emulated_preview(void)
{
    // Bit 3 of port 0x7FFD selects the shadow screen in bank 7. With the bit clear the normal
    // screen in bank 5 is shown.
    const uint8_t *screen = machine_ram + ((machine_7ffd & 8) ? 7 : 5) * MACHINE_BANK;
    uint32_t *pixels = thumb_render_screen_alloc(screen, THUMB_SCREEN, 1, app_flash_phase);
    if (pixels) browser_set_preview(pixels);
    free(pixels);
    // The preview no longer shows a title, so the next call to browser_title_preview must not take
    // its shortcut.
    browser_preview_id = -1;
}

// The preview of a title: its source picture snapped and fitted to 256 x 192,
// or its screen at full size.
static void browser_title_preview(const char *const *slot)
{
    int id = browser_record_id(*slot), length = 0;
    const uint8_t *source = (const uint8_t *)thumb_get_slot(slot, &length, 0);
    // With no source to draw from, the old preview stays and the next call tries again.
    if (!source) return;
    int phase = app_flash_phase ? 1 : 0;
    // This runs on every frame a row is hovered. The picture is drawn again only for another
    // title, or when the flash phase turned and the screen really has flashing cells.
    if (id == browser_preview_id && (phase == browser_preview_phase || !thumb_screen_flashes(source, (size_t)length)))
        return;
    int w, h;
    // A NULL result means the source is not a picture, and it is then drawn as a screen.
    uint32_t *picture = thumb_decode_picture(source, (size_t)length, &w, &h);
    uint32_t *pixels = NULL;
    if (picture) {
        thumb_snap(picture, (size_t)w * h, thumb_palette());
        pixels = image_fit_pixels(picture, w, h, 256, 192, 0, 0);
        free(picture);
    } else {
        pixels = thumb_render_screen_alloc(source, (size_t)length, 1, phase);
    }
    if (pixels) {
        // The id and phase are stored only after a successful draw, so a failed one is tried again
        // on the next call.
        browser_set_preview(pixels);
        browser_preview_id = id;
        browser_preview_phase = phase;
    }
    free(pixels);
}

static void browser_draw_preview(Tigr *window, Tigr *layer)
{
    if (!browser_preview) return;
    Tigr *targets[2] = {window, layer};
    for (Tigr *t : targets) {
        if (!t) continue;
        // Centred on each target by its own size. A target smaller than the preview gives a
        // negative position, which browser_blit clips.
        browser_blit(t, (const uint32_t *)browser_preview->pix, (t->w - 256) / 2, (t->h - 192) / 2, 256, 192);
    }
}

// --- rows ----------------------------------------------------------------------------------

static const char *const browser_compat_tip =
    "-Toggle compatibility flags-\n\x02" "fail\x07, \x06warn\x07, \x04good";
// Indexed by the low two bits of the state. States 1, 2 and 3 get the colours the tip uses for
// fail, warn and good; state 0 gets colour 7.
static const char browser_state_colour[4] = {7, 2, 6, 4};

// The bookmark glyph (a click or Space toggles) and the compatibility glyph
// (a click or Shift+Space moves the state on) of a catalogue row; writes the
// new favourites word when either changed.
static void browser_row_marks(int id, int keys)
{
    // One word holds the bookmark flag, a four-bit state at FAV_STATE_SHIFT, and a high byte that
    // is carried through unchanged.
    int word = fav_get(id);
    int bookmarked = (word & FAV_BOOKMARK) != 0, state = (word >> FAV_STATE_SHIFT) & 15;
    int toggle = 0, advance = 0;
    if (ui_label("-Toggle bookmark-", bookmarked ? "\x12" : "\x10") && ui.click) toggle = 1;
    const char *glyph = state == 1 || state == 2 ? "\xE2\x95\xB3" : "\xE2\x9C\x93";
    if (ui_label(browser_compat_tip, tmp_format("%c%s", browser_state_colour[state & 3], glyph)) && ui.click) advance = 1;
    // Callers set keys only for the selected entry with no menu open, so a space typed into the
    // Find box doesn't toggle a bookmark.
    if (keys && browser_host.key_pressed(KEY_SPACE)) {
        if (browser_host.key_down(KEY_SHIFT)) advance = 1;
        else toggle = 1;
    }
    // Without a change nothing is written, so plain drawing doesn't touch the favourites.
    if (!toggle && !advance) return;
    int nibble = word & FAV_BOOKMARK;
    if (toggle) nibble = bookmarked ? 0 : 1;
    if (advance) state = fav_state_next(state);
    fav_set(id, (word & 0xFF00) | (state & 15) << FAV_STATE_SHIFT | nibble);
}

// A row is dimmed while the Find box holds text that its row text lacks
// (the text terms it does hold).
static int browser_dimmed(const char *row)
{
    const char *typed = browser_find_text();
    if (!*typed) return 0;
    for (char *t : browser_filters)
        if (t && !browser_is_switch(t) && !wildcard_matchi(row, tmp_format("*%s*", t))) return 0;
    return !wildcard_matchi(row, tmp_format("*%s*", typed));
}

static int browser_current_id(void)
{
    // 0 when no catalogue title is loaded. The views test the id for non-zero first, so a record
    // without an id isn't marked as the current one.
    if (!media_entry || zxdb_entry_empty(media_entry)) return 0;
    return atoi(media_entry->field[ZXDB_F_ID]);
}

// Closes the browser and posts the title as "#id". index must lie within browser_list, which
// browser_catalogue checks before the call.
static void browser_pick(int index)
{
    browser_selection = index;
    browser_open = 0;
    command_post(CMD_ZXDB, tmp_format("#%d", browser_record_id(*browser_list[index])));
}

static void browser_set_alpha(int alpha)
{
    ui.alpha = alpha;
    ui.ink.a = ui.shadow.a = (uint8_t)alpha;
}

// The list view: one labelled row per title.
static void browser_list_rows(Tigr *layer, int page, int current, int *picked)
{
    // Rows change the shared UI alpha for dimming, so the old value is kept and put back after the
    // loop.
    int saved_alpha = ui.alpha;
    for (int r = 0; r < page && browser_scroll + r < browser_list_count; r++) {
        int index = browser_scroll + r;
        const char *const *slot = browser_list[index];
        int id = browser_record_id(*slot);
        const char *row = browser_row_text(*slot, browser_tab);
        int is_current = id && id == current;
        char colour = is_current && app_flash_phase ? 5 : 7;
        browser_set_alpha(browser_dimmed(row) ? 64 : 255);
        ui_at(layer, 0, 26 + 11 * r);
        ui_label(NULL, tmp_format("%c %c%3d.%s", colour, is_current ? '*' : ' ', index + 1,
                                  index == browser_selection ? ">" : " "));
        browser_row_marks(id, index == browser_selection && menu_count == 0);
        const char *address = browser_entry_address(id);
        if (ui_label(tmp_format("-Open link-\n%s", address), "\x19") && ui.click) command_post(CMD_LINK, address);
        ui_label(NULL, " ");
        // Splits the row at its first " (": the name goes in front, the bracketed chips behind.
        const char *paren = strstr(row, " (");
        int name_len = paren ? (int)(paren - row) : (int)strlen(row);
        int hover = 0;
        if (ui_label(NULL, tmp_format("%c%.*s", colour, name_len, row))) {
            hover = 1;
            if (ui.click) *picked = index;
        }
        // The year and publisher chips: a click adds the text as a term.
        const char *chips = paren ? paren + 1 : "";
        // Walks "(1984)(Someone)" chip by chip. For the first one the length is 4, and chips then
        // moves on to the second bracket. A chip with no closing bracket, as in a row cut short,
        // takes the rest and ends the loop.
        for (int k = 0; k < 2 && *chips == '('; k++) {
            const char *close = strchr(chips, ')');
            int len = close ? (int)(close - chips - 1) : (int)strlen(chips + 1);
            if (ui_label(NULL, tmp_format("(%.*s)", len, chips + 1))) {
                hover = 1;
                if (ui.click) browser_filter_add(tmp_format("%.*s", len, chips + 1));
            }
            chips = close ? close + 1 : chips + strlen(chips);
        }
        // Hovering the name or a chip turns the background preview to this title.
        if (hover) browser_title_preview(slot);
    }
    browser_set_alpha(saved_alpha);
}

// The spinner glyphs of a cell whose thumbnail is not ready.
static const char *const browser_spinner[4] = {"\xEE\x81\xAF", "\xEE\x81\xB0", "\xEE\x82\xBA", "\xEE\x81\xAC"};

static void browser_frame_rect(Tigr *layer, int x, int y, int w, int h, TPixel colour)
{
    tigrRect(layer, x, y, w, h, colour);
}

// The grid views: a thumbnail per cell.
static void browser_grid(Tigr *layer, int n, int page, int current, int *picked)
{
    const int W = layer->w, H = layer->h;
    // Cells divide the layer below the top 16 lines. Size 1 to 3 halves the 256 x 192 picture that
    // many times, giving 128 x 96, 64 x 48 and 32 x 24 for grids of 3, 6 and 12.
    const int cw = W / n, ch = (H - 16) / n, size = n == 3 ? 1 : n == 6 ? 2 : 3;
    const int tw = 256 >> size, th = 192 >> size;
    // Remembered in the loop and drawn after it, so that later cells don't cover the floating
    // picture.
    const uint32_t *floating = NULL;
    for (int i = 0; i < page && browser_scroll + i < browser_list_count; i++) {
        int index = browser_scroll + i;
        const char *const *slot = browser_list[index];
        int id = browser_record_id(*slot);
        // Cells fill row by row: in the grid of 3, entry 7 of the page sits in column 1 of row 2,
        // both counted from 0.
        int x = (i % n) * cw, y = 16 + (i / n) * ch;
        int hovered = ui.mouse_x >= x && ui.mouse_x < x + cw && ui.mouse_y >= y && ui.mouse_y < y + ch;
        int selected = index == browser_selection, is_current = id && id == current;
        const uint32_t *pic = (const uint32_t *)thumb_get_slot(slot, NULL, size);
        const char *row = browser_row_text(*slot, browser_tab);
        if (pic) {
            if (browser_dimmed(row)) {
                // Big enough for size 1, the largest grid thumbnail.
                static uint32_t dark[128 * 96];
                // An eighth of the brightness with alpha kept. The mask clears the three bits each
                // channel receives from its neighbour.
                for (int k = 0; k < tw * th; k++) dark[k] = ((pic[k] >> 3) & 0x001F1F1Fu) | (pic[k] & 0xFF000000u);
                browser_blit(layer, dark, x, y, tw, th);
            } else {
                browser_blit(layer, pic, x, y, tw, th);
            }
            // In the grid of 3 the cells already use size 1, so a floating copy would show nothing
            // larger.
            if (hovered && n > 3) floating = (const uint32_t *)thumb_get_slot(slot, NULL, 1);
        } else if (!selected && !hovered) {
            ui_at(layer, x + 2, y + 2);
            // Adding the id puts neighbouring spinners at different steps. The click is handled
            // here because this branch excludes the hovered case below.
            if (ui_label(NULL, tmp_format("%x\n%s", id, browser_spinner[(id + browser_frame_counter) & 3])) && ui.click)
                *picked = index;
        }
        if (selected || hovered || is_current) {
            TPixel c = is_current && app_flash_phase ? tigrRGB(0, 255, 255) : tigrRGB(255, 255, 255);
            browser_frame_rect(layer, x, y, cw, ch, c);
        }
        if (selected || hovered) {
            ui_at(layer, x + 2, y + 2);
            browser_row_marks(id, selected && menu_count == 0);
        }
        if (hovered) {
            // The first 16 by 11 pixels of the cell belong to the two glyphs of browser_row_marks.
            // A click there changes a mark and must not open the title as well.
            int dx = ui.mouse_x - x, dy = ui.mouse_y - y;
            if (dx < 10 && dy < 11) {
                ui_tooltip("-Toggle bookmark-");
            } else if (dx < 16 && dy < 11) {
                ui_tooltip(browser_compat_tip);
            } else {
                ui_host.cursor(2);
                ui_tooltip(row);
                if (ui.click) *picked = index;
            }
        }
    }
    if (floating) {
        // Each frame covers a tenth of the way to the mouse, which gives a trailing motion. From 0
        // towards 100 the values run 10, 19, 27.1.
        browser_float_x = 0.1f * ui.mouse_x + 0.9f * browser_float_x;
        browser_float_y = 0.1f * ui.mouse_y + 0.9f * browser_float_y;
        int fx = (int)browser_float_x, fy = (int)browser_float_y;
        browser_blit(layer, floating, fx, fy, 128, 96);
        browser_frame_rect(layer, fx - 1, fy - 1, 130, 98, tigrRGB(255, 255, 255));
    }
}

static int browser_page_size(int H)
{
    if (browser_view == 3) return 9;
    if (browser_view == 6) return 36;
    if (browser_view == 12) return 144;
    int rows = (H - 26) / 11;
    return rows > 0 ? rows : 1;
}

// --- tabs ----------------------------------------------------------------------------------

static const char *browser_tab_tip(int tab)
{
    if (tab == BROWSER_TAB_LOCAL) return "-Browse local folder-\nClick again to change folder";
    if (tab == BROWSER_TAB_OTHER) return "-List other games-\nClick again to change thumbnails view";
    if (tab == BROWSER_TAB_BOOKMARKS) return "-List Bookmarks-\nClick again to change thumbnails view";
    if (tab == BROWSER_TAB_SEARCH) return "-Search-";
    return tmp_format("-List %c games-\nClick again to change thumbnails view", browser_tab_row[tab]);
}

static void browser_tabs(Tigr *layer)
{
    ui_at(layer, (layer->w - 330) / 2, 2);
    for (int t = 0; t < BROWSER_TABS; t++) {
        ui.x += 4;
        // The label comes first in the condition because it also draws the tab, which must happen
        // whether or not there is a click.
        int hit = ui_label(browser_tab_tip(t), tmp_format("%c%c", t == browser_tab ? 5 : 7, browser_tab_row[t])) &&
                  ui.click;
        if (!hit) continue;
        // A click on another tab only switches to it. A click on the active one acts by tab:
        // Search opens the Find box, the local tab posts a scan with no folder, and the rest step
        // the view through 0, 3, 6, 12 and back to 0.
        if (t != browser_tab) {
            browser_tab = t;
        } else if (t == BROWSER_TAB_SEARCH) {
            browser_flags |= BROWSER_OPEN_FIND;
        } else if (t == BROWSER_TAB_LOCAL) {
            command_post(CMD_SCAN, NULL);
        } else {
            browser_view = browser_view == 0 ? 3 : browser_view == 3 ? 6 : browser_view == 6 ? 12 : 0;
        }
    }
    // Left and Right wrap between lo and hi. The local tab is part of that round only when there
    // are local games.
    int lo = browser_local_games() > 0 ? BROWSER_TAB_LOCAL : BROWSER_TAB_OTHER, hi = BROWSER_TAB_BOOKMARKS;
    if (browser_repeat_held(KEY_LEFT, browser_key_or_pad(KEY_LEFT, PAD_CODE_LEFT)))
        browser_tab = browser_tab - 1 < lo ? hi : browser_tab - 1;
    if (browser_repeat_held(KEY_RIGHT, browser_key_or_pad(KEY_RIGHT, PAD_CODE_RIGHT)))
        browser_tab = browser_tab + 1 > hi ? lo : browser_tab + 1;
}

// --- the screen ----------------------------------------------------------------------------

const char *browser_catalogue(void)
{
    if (!zxdb_loaded()) return NULL;
    Tigr *layer = browser_layer();
    if (!layer) return NULL;
    const int W = layer->w, H = layer->h;
    if (browser_tab < 0 || browser_tab >= BROWSER_TABS)
        browser_tab = ZX_TABS >= 0 && ZX_TABS < BROWSER_TABS ? ZX_TABS : BROWSER_TAB_A;
    browser_frame_counter = (browser_frame_counter + 1) & 3;

    // Drawn first so that tabs, rows and chips lie on top of it.
    browser_draw_preview(browser_host.window(), layer);
    browser_tabs(layer);
    // Search isn't saved, so a later start returns to the last tab that has a list of its own.
    if (browser_tab != BROWSER_TAB_SEARCH) ZX_TABS = browser_tab;
    if (browser_tab != browser_built_tab || (browser_flags & BROWSER_REBUILD)) {
        // Cleared before the rebuild, so a request made afterwards, such as by a chip click
        // further down, is kept for the next frame.
        browser_flags &= ~BROWSER_REBUILD;
        browser_rebuild();
    }

    // The queue line: full width while thumbnail queue 1 is empty.
    int length = (int)(W * thumb_queue_room());
    tigrFillRect(layer, 0, 14, length, 1, tigrRGB(0, 0, 0));
    tigrFillRect(layer, 0, 13, length, 1, tigrRGB(255, 255, 224));

    const char *result = NULL;
    if (browser_tab == BROWSER_TAB_LOCAL) {
        result = browser_local();
    } else {
        int page = browser_page_size(H);
        // picked starts as the keyboard's choice or -1, and a mouse click in either view
        // overwrites it.
        int picked = browser_list_nav(page, browser_list_count);
        int current = browser_current_id();
        ui_at(layer, 0, 26);
        if (browser_view == 0) browser_list_rows(layer, page, current, &picked);
        else browser_grid(layer, browser_view, page, current, &picked);
        // The range check also covers an empty list, where Enter makes browser_list_nav return 0.
        if (picked >= 0 && picked < browser_list_count) browser_pick(picked);
    }
    // Runs after the list has been drawn. Removing a term here only sets flags, and the list is
    // rebuilt on the next frame.
    browser_filter_chips(layer, (W - 330) / 2, 15);
    return result;
}

// Frees the list, the filter terms and the preview, and puts the state back to its starting
// values. The next browser_catalogue call then chooses a tab and builds its list anew.
void browser_reset(void)
{
    free(browser_list);
    browser_list = NULL;
    browser_list_count = 0;
    browser_tab = browser_built_tab = -1;
    browser_view = browser_selection = browser_scroll = browser_flags = 0;
    browser_filters_clear();
    browser_find_count = 0;
    browser_find_buffer[5] = 0;
    browser_find_open = 0;
    bitmap_free(browser_preview);
    browser_preview = NULL;
    browser_preview_id = -1;
    // Lets the local tab post its first scan again.
    browser_local_scanned = 0;
    memset(browser_repeat, 0, sizeof browser_repeat);
}
