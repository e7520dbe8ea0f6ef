// The music-track seeds: short MP3s of each rate the tracks meet, made by
// sox and lame, and a ZIP of them (none when the tools are missing).
#include <stdlib.h>

#include "host/file.h"
#include "mp3_fixture.h"
#include "seeds.h"

static bytes seeds_file(const std::string &path)
{
    size_t size = 0;
    char *data = path.empty() ? NULL : file_read(path.c_str(), &size);
    bytes b = data ? bytes(data, data + size) : bytes();
    free(data);
    return b;
}

void seeds_mp3(void)
{
    if (!mp3_fixture_missing().empty()) return;
    bytes m22 = seeds_file(mp3_sine("m22", 22050, 1, 0.5)), s44 = seeds_file(mp3_sine("s44", 44100, 2, 0.5));
    seeds_put("mp3", "mono22050.mp3", m22);
    seeds_put("mp3", "stereo44100.mp3", s44);
    seeds_put("mp3", "stereo48000.mp3", seeds_file(mp3_sine("s48", 48000, 2, 0.2)));
    if (mp3_text("readme.txt", "Tracks\n") && mp3_copy(mp3_fixture_dir() + "/m22.mp3", "a.mp3"))
        seeds_put("mp3", "tracks.zip", seeds_file(mp3_zip("tracks.zip", {"readme.txt", "a.mp3"})));
}
