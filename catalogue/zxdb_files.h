// Catalogue files: picking one of an entry's file lines by a kind word
// ("play", "screen", "inlay", "pok", ...) or by its index, and catalogue
// references ("#id" names an entry, "#id#n" its file line n).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "catalogue/zxdb_entry.h"

// --- choosing a file ---------------------------------------------------------------

// The marker a kind word looks for inside a file line ("|1|L" for a loading
// screen...), "play" for the play rule, or the word itself.
const char *zxdb_kind_marker(const char *kind);
// The path (text before the first '|') of the chosen file line in a ring
// string, or NULL. A kind beginning with a digit is a file index (0 to 63);
// "play" takes the first bugfix tape, tape, disk, ROM or snapshot.
const char *zxdb_media_path(const zxdb_entry *entry, const char *kind);

// --- references ----------------------------------------------------------------------

// Reads "#id" and "#id#n" (numbers read without overflow): 1 and the id
// when the text begins with '#' and a decimal id of 1 to 65535, else 0.
// *index gets n (at most 65535) when a decimal follows a second '#', else
// -1: anything else there counts as a bare id reference.
int zxdb_reference(const char *text, int *id, int *index);
// The ring slot (16 slots, each valid for 16 further resolves) holding the
// entry the reference or title names (empty when the lookup finds none), or
// NULL when the text is no reference ("", "#", "0"). *kind gets "play" or
// the file index text.
zxdb_entry *zxdb_resolve(const char *reference, const char **kind);
// The chosen file's path for a reference, a ring string, or NULL.
const char *zxdb_media_path_ref(const char *reference);
// Frees the resolver's entries (tests and tools).
void zxdb_resolver_clear(void);
