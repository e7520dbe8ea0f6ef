// The Beta 128 drives as media: disk images go into drive A through the
// media loader, and a disk that TR-DOS wrote to goes back to its file when it
// leaves the drive (eject, the next load, a model change, WIPE) and at the end
// of the program. Only an image read straight from a plain IMG, MGT, TRD, FDI
// or SCL file is written back, in its own format, with file_write; for any
// other (archive members, gzip, catalogue downloads, Hobeta) the user is
// told that the changes were not saved. A boot file the loader made by
// renaming a catalogue entry keeps its old name in the written file.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Puts an image into a drive (0-3) as the loader read it: format code 1-6,
// the name it goes by, the plain file it came straight from (NULL when none)
// and the catalogue entry the boot patch renamed (-1 none) with its old
// 9 bytes. The drive's previous disk goes out first (written back when
// changed). The format code, or 0 when refused (the drive unchanged).
int beta_insert(int drive, const uint8_t *data, size_t size, int format, const char *name, const char *path,
                int patch_entry, const uint8_t *patch_old);
// Writes the drive's disk back when TR-DOS changed it (see above); the
// modified flag is cleared when written. 1 written, 0 nothing to write,
// -1 not saved (a "Warning" was shown).
int beta_flush(int drive);
// beta_flush for every drive (the end of the program).
void beta_flush_all(void);
// Every drive written back and ejected; the controller reset.
void beta_eject_all(void);
// The drive's line for zxheadless --disk-info:
// "disk beta A format 3 sides 2 tracks 80 sectors 16 size 256 modified 1".
int beta_describe(int drive, char *line, size_t size);
// Told the path of each disk written back ("disk saved PATH" in zxheadless).
extern void (*beta_saved_hook)(const char *path);
// Fills the media loader's Beta plug points and the machine's controller.
void beta_install_hooks(void);
