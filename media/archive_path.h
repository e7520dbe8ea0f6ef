// Archive paths: "folder/archive.zip/member" names a member of a ZIP archive
// ("archive.rar/member" of a RAR archive). The member part is
//   a pattern when it holds '*': the last member whose name matches
//     (wildcard_matchi: '*' any run, '?' one character but '.', no case);
//   else an index when it holds '@': the number after the first '@', from 0;
//   else an exact, case-sensitive name: in a ZIP the last member of that
//     name (the newest when appended twice), in a RAR the first.
// The ".zip/" and ".rar/" markers are matched case-sensitively, at their
// first occurrence.
//
// Also the list of file extensions the loader and the browser treat as media.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Containers and media: shader, palette, pokes, screen, AY music, gzip, ZIP,
// RAR, ROM, snapshots, recording, tapes, disk images, Hobeta files.
#define ARCHIVE_MEDIA_EXTS ".fx .pal.pok.scr.ay .gz .zip.rar.rom.sna.z80.rzx.szx.tap.tzx.pzx.csw.dsk.img.mgt.trd.fdi.scl.$b.$c.$d."
// Offset of ".gz": from here on the list leaves out .fx, .pal, .pok, .scr, .ay.
enum { ARCHIVE_EXT_LOADABLE = 20 };

// The selected member's data in a new heap block with a NUL after it, or
// NULL. *size gets its size and *name a ring string with its name whenever a
// member was selected and read (0 and NULL otherwise); either may be NULL.
// An empty member, a pattern matching nothing, an index out of range and an
// absent name all give NULL.
uint8_t *archive_read_zip(const char *path, size_t *size, const char **name);
uint8_t *archive_read_zip_data(const char *path, size_t *size);
// The same for ".rar/" paths.
uint8_t *archive_read_rar(const char *path, size_t *size, const char **name);
// Whichever of ".zip/" and ".rar/" comes first in the path; NULL for neither.
uint8_t *archive_read(const char *path, size_t *size, const char **name);
// 1 when the path holds ".zip/" or ".rar/".
int archive_is_path(const char *path);

// Adds the data as a member named by the text after ".zip/" (the archive
// is created when missing), deflated at level 9 unless that saves less than
// 2 percent, dated by a file of that name in the current folder (time 0 when
// there is none). A name already present is not replaced: the newer copy is
// the one an exact name finds. 1 on success; 0 when the path holds no
// ".zip/", names no member, or the archive cannot be read or written.
int archive_write_zip(const char *path, const void *data, size_t length);

// 1 when the name's extension (from its last '.') is one of the list's
// entries from the offset on (0 or ARCHIVE_EXT_LOADABLE), compared whole
// and without case: ".t" is not ".tap", "name." has no media extension.
int archive_is_media_ext(const char *name, int offset);

// Position in the list of the entry equal to the name's extension (from its
// last '.'), compared whole and without case; -1 when none. List entries
// each begin with '.' and end before the next '.', a space or the end.
int archive_ext_find(const char *name, const char *list);

// Lists the archive's media members to the debug log with index, CRC,
// method, date, folder mark, size and name: up to 64 ZIP members, shorter
// names first, or every RAR member in order. 0 when the path opens as neither.
int archive_list(const char *path);
