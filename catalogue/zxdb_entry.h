// Catalogue entries: a record parsed into its fields, authors and file
// lines, the lookup that finds the record for a catalogue reference or for
// the name of a media file, and the model a record's machine field names.
#pragma once
#include <stddef.h>

enum { ZXDB_FIELDS = 9, ZXDB_AUTHORS = 16, ZXDB_FILES = 64, ZXDB_PIECES = 127 };
enum {
    ZXDB_F_ID, ZXDB_F_YEAR, ZXDB_F_TITLE, ZXDB_F_ALIAS, ZXDB_F_PUBLISHER, ZXDB_F_MACHINE,
    ZXDB_F_RATING, ZXDB_F_GENRE, ZXDB_F_TAGS,
};

// A value record: copying it copies the pointers, so a copy shares its
// source's texts. Empty (nothing found) when the id field is NULL.
typedef struct zxdb_entry {
    char *text;                      // the whole record, an owned copy (ends with CR)
    char *work;                      // a second owned copy, cut in place; all below point into it
    char *field[ZXDB_FIELDS];        // id, year, title, alias, publisher, machine, rating, genre, tags
    char *author[ZXDB_AUTHORS];      // each begins with its role letter
    char *file[ZXDB_FILES];          // "path|n|kind|kind text", scheme prefix skipped
} zxdb_entry;

// Fills out from the record text (NULL gives an empty entry); returns out.
zxdb_entry *zxdb_entry_parse(zxdb_entry *out, const char *record);
// Parses the record an index value slot points at.
zxdb_entry *zxdb_entry_from_slot(zxdb_entry *out, const char *const *slot);
// Frees the two texts and zeroes the entry.
void zxdb_entry_free(zxdb_entry *entry);
// Logs the entry's text when there is one; returns the entry unchanged.
zxdb_entry zxdb_entry_copy(zxdb_entry entry);
int zxdb_entry_empty(const zxdb_entry *entry);

// Ranking of two records that match one pattern: one with a publisher comes
// first, then the higher rating (to a hundredth; empty reads 0). qsort-style
// over value slots.
int zxdb_match_compare(const void *a, const void *b);

// Searches the index with a pattern and parses the record found: exactly one
// matching key, or two keys of one record, or (take_best) the best-ranked of
// any. out is empty otherwise.
zxdb_entry *zxdb_search(zxdb_entry *out, const char *pattern, int take_best);
// The entry for a reference ("#" and a decimal id, anything after it
// ignored) or for a media file name or path; empty when none.
zxdb_entry *zxdb_lookup(zxdb_entry *out, const char *name, int take_best);
// The first search pattern the lookup makes of a name in pass 1 or 2, in a
// ring string ("" when the name holds a byte above 127).
const char *zxdb_name_pattern(const char *name, int pass);

// The model the machine field names: 129 Pentagon, 300, 210, 200, 128, 48,
// 16, or 0 (none, or an empty entry).
int zxdb_entry_model(const zxdb_entry *entry);
