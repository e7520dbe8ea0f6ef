// Choosing an entry's file and reading catalogue references. See zxdb_files.h.
#include "catalogue/zxdb_files.h"

#include <string.h>

#include "catalogue/zxdb_index.h"
#include "host/text.h"

// --- choosing a file ---------------------------------------------------------------

const char *zxdb_kind_marker(const char *kind)
{
    // Tested in this order as parts of the caller's word, without case.
    static const struct { const char *word, *also, *marker; } kinds[] = {
        {"play", NULL, "play"},        {"runn", NULL, "|2|R"},       {"screen", NULL, "|1|L"},
        {"inlay", "side", "|4|I"},     {"inlay", "back", "|6|I"},    {"inlay", NULL, "|5|I"},
        {"bugfix", NULL, "|22|B"},     {"tape", NULL, "|8|T"},       {"snap", NULL, "|10|S"},
        {"disk", NULL, "|11|D"},       {"rom", NULL, "|17|C"},       {"mp3", NULL, "|27|B"},
        {"scanned", NULL, "|29|S"},    {"instr", NULL, "|28|I"},     {"overlay", NULL, "|30|K"},
        {"ay", NULL, "|23|R"},         {"png|map", NULL, "png|0|31|G"}, {"map", NULL, "|31|G"},
        {"comic", NULL, "|59|C"},      {"rzx", NULL, "|63|R"},       {"pok", NULL, "|74|P"},
    };
    if (!kind) return "";
    // The first match wins, so narrower rows stand before wider ones: "overlay" before "ay", which
    // it contains, and "inlay back" before plain "inlay".
    for (const auto &k : kinds)
        if (text_find_nocase(kind, k.word) && (!k.also || text_find_nocase(kind, k.also))) return k.marker;
    // An unlisted word is searched for as it stands, so a caller can also pass a marker such as
    // "|1|L" directly.
    return kind;
}

// The path part of a file line.
static const char *zxdb_line_path(const char *line) { return tmp_format("%.*s", (int)strcspn(line, "|"), line); }

const char *zxdb_media_path(const zxdb_entry *entry, const char *kind)
{
    if (zxdb_entry_empty(entry) || !kind) return NULL;
    if (kind[0] >= '0' && kind[0] <= '9') {
        // A file index: every slot up to it must be filled. The index is
        // read only as far as it can name a slot.
        int n = 0;
        // Stops at the first value past the table, so long digit strings can't overflow: "64" is
        // refused at its second digit, while "7x" reads as 7.
        for (const char *p = kind; *p >= '0' && *p <= '9'; p++)
            if ((n = n * 10 + (*p - '0')) >= ZXDB_FILES) return NULL;
        for (int i = 0; i <= n; i++)
            if (!entry->file[i]) return NULL;
        return zxdb_line_path(entry->file[n]);
    }
    const char *marker = zxdb_kind_marker(kind);
    if (!strcmp(marker, "play")) {
        static const char *const order[] = {"bugfix", "tape", "disk", "rom", "snap"};
        for (const char *word : order) {
            // Calls itself one level deep: none of these words maps to the "play" marker. The
            // order of the list is the order of preference.
            const char *path = zxdb_media_path(entry, word);
            if (path) return path;
        }
        return NULL;
    }
    // The slots are filled from the front, so the first NULL ends the search. The bars in a marker
    // keep "|1|L" from matching "|11|L".
    for (int i = 0; i < ZXDB_FILES && entry->file[i]; i++)
        if (text_find_nocase(entry->file[i], marker)) return zxdb_line_path(entry->file[i]);
    return NULL;
}

// --- references ----------------------------------------------------------------------

// A decimal at p read with saturation at limit + 1; its end in *end, NULL
// when there are no digits.
static long zxdb_decimal(const char *p, long limit, const char **end)
{
    long v = 0;
    const char *q = p;
    // Digits past the limit are still consumed, so the end is right, but no longer added. With
    // limit 65535, "700001" stops growing at 70000 and returns 65536.
    for (; *q >= '0' && *q <= '9'; q++)
        if (v <= limit) v = v * 10 + (*q - '0');
    *end = q == p ? NULL : q;
    return v > limit ? limit + 1 : v;
}

int zxdb_reference(const char *text, int *id, int *index)
{
    // Both outputs get their defaults first, so a failed read leaves 0 and -1.
    if (id) *id = 0;
    if (index) *index = -1;
    if (!text || text[0] != '#') return 0;
    const char *end;
    long v = zxdb_decimal(text + 1, ZXDB_ID_MAX, &end);
    if (!end || v < 1 || v > ZXDB_ID_MAX) return 0;
    if (id) *id = (int)v;
    // "#12#3" gives id 12 and index 3; "#12#" and "#12#x" keep the index at -1 and still succeed.
    if (*end == '#') {
        const char *after;
        long n = zxdb_decimal(end + 1, ZXDB_ID_MAX - 1, &after);
        if (after && index) *index = (int)n;
    }
    return 1;
}

enum { ZXDB_RING = 16 };
static zxdb_entry zxdb_ring[ZXDB_RING];
static int zxdb_ring_last;

zxdb_entry *zxdb_resolve(const char *reference, const char **kind)
{
    if (kind) *kind = NULL;
    if (!reference || !reference[0] || !strcmp(reference, "#") || !strcmp(reference, "0")) return NULL;
    int id, index;
    // A plain title or bare id asks for "play"; "#12#3" asks for "3", which the file choice reads
    // as an index.
    const char *k = zxdb_reference(reference, &id, &index) && index >= 0 ? tmp_format("%d", index) : "play";
    zxdb_ring_last = (zxdb_ring_last + 1) % ZXDB_RING;
    zxdb_entry *slot = &zxdb_ring[zxdb_ring_last];
    // Reusing a slot frees the texts of its former entry, so pointers into that entry end here.
    // Unused slots are all zero from static storage.
    zxdb_entry_free(slot);
    zxdb_lookup(slot, reference, 0);
    if (kind) *kind = k;
    return slot;
}

const char *zxdb_media_path_ref(const char *reference)
{
    const char *kind;
    zxdb_entry *entry = zxdb_resolve(reference, &kind);
    return entry ? zxdb_media_path(entry, kind) : NULL;
}

void zxdb_resolver_clear(void)
{
    // Every entry handed out by the resolver becomes empty, so none of their texts may be used
    // afterwards.
    for (zxdb_entry &e : zxdb_ring) zxdb_entry_free(&e);
    zxdb_ring_last = 0;
}
