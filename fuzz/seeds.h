// The seed writer's parts: each source makes the seeds of some targets from
// the test fixtures and the project's own writers.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes;

// Writes the file <folder>/<target>/<name>.
void seeds_put(const char *target, const char *name, const bytes &data);

// seeds_tape.cpp: the tape targets; a small TAP for the other parts.
void seeds_tapes(void);
bytes seeds_small_tap(void);
// seeds_archive.cpp: the archive targets; containers of one member.
void seeds_archives(void);
bytes seeds_zip_of(const std::string &name, const bytes &data);
bytes seeds_gzip_of(const bytes &data, const char *name);
bytes seeds_rar_of(const std::string &name, const bytes &data, int version5);
// seeds_catalogue.cpp: catalogue texts and downloads.
void seeds_catalogue(void);
// seeds_disk.cpp: the disk file target (a format byte, then a disk file).
void seeds_disks(void);
// seeds_recording.cpp: the input-recording and AY targets.
void seeds_recordings(void);
// seeds_plus3.cpp: the +3 disk target.
void seeds_plus3_disks(void);
// seeds_mp3.cpp: the music tracks (made with sox and lame when present).
void seeds_mp3(void);
// seeds_lobby.cpp: a server's lines for the lobby, programs carrying items.
void seeds_lobby(void);
