// Favourites and local sidecars: per game, whether the user bookmarked it
// and how well it ran (the compatibility state the user sets).
//
// Catalogue titles keep both in one table of 65,536 16-bit words indexed by
// catalogue id, stored as "Vorlunex.fav" in the data folder (131,072 bytes,
// little endian, no header). A word holds the bookmark in bits 0-3 (non-zero:
// bookmarked; the browser writes 1), the compatibility state in bits 4-7
// (0 not rated, 1 fail, 2 warn, 3 good) and bits 8-15 that the program
// carries over unchanged.
//
// A game file of a local folder keeps its value in a sidecar beside it, the
// file's full name with ".db" appended, holding one decimal integer: the
// compatibility state in bits 0-6 and 66 ('B') in bits 8-15 when it is
// bookmarked.
#pragma once
#include <stdint.h>

enum {
    FAV_IDS = 65536,
    FAV_FILE_BYTES = FAV_IDS * 2,
    FAV_BOOKMARK = 0x000F,     // bookmark nibble of a favourites word
    FAV_STATE_SHIFT = 4,       // compatibility state in bits 4-7
    SIDECAR_BOOKMARK = 66,     // bits 8-15 of a bookmarked local file
};
enum { FAV_NOT_RATED = 0, FAV_FAIL = 1, FAV_WARN = 2, FAV_GOOD = 3 };

// The file's name in the data folder (host/datafolder.h), and its place
// while the data folder is not moved.
#define FAV_NAME "Vorlunex.fav"
#define FAV_PATH ".Vorlunex/" FAV_NAME

// The table in memory (NULL until first used).
extern uint16_t *fav_table;

// First use only: the table zeroed, then at most 131,072 bytes of the file
// read over it (a shorter file leaves the rest 0, a missing one all 0).
void fav_load(void);
// The word of an id (0 for ids outside 1..65535).
int fav_get(int id);
// Stores the word (an id outside 1..65535 stores nothing) and, when it
// changed, writes the whole table to the file; returns the word.
int fav_set(int id, int word);
// Writes the whole table (temporary file and rename, the data folder made
// when missing); 0 when it could not be written (the table keeps its values).
int fav_save(void);
// Forgets the table (tests).
void fav_reset(void);

// The compatibility state that a click moves to: 0 -> 3 -> 2 -> 1 -> 0.
int fav_state_next(int state);

// The sidecar value of a game file (0 without sidecar or when it holds no
// number), and writing it; 1 when written.
int sidecar_read(const char *game_path);
int sidecar_write(const char *game_path, int value);
