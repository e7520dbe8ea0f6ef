// The AY music reader on the input: indexed, its texts read, its first song
// and another one started; now and then the machine runs a frame of the song.
#include <string.h>

#include "fuzz_common.h"
#include "media/ayfile.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 128);
    return 0;
}

static unsigned fuzz_runs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!ayfile_load(data, size)) return 0;
    fuzz_use(strlen(ayfile_text(ayfile.author)) + strlen(ayfile_text(ayfile.misc)));
    for (int i = 0; i < ayfile.songs; i++) fuzz_use(strlen(ayfile_text(ayfile.song[i].name)));
    if (++fuzz_runs % 8 == 0) machine_frame(-1, 1);
    ayfile_start_song(size > 20 ? data[size - 1] : 1);
    return 0;
}
