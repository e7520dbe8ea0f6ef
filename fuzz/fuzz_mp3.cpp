// Music-track bytes (an MP3, or a ZIP of MP3s): the track table built from
// them as the track menu does, every row (at most four) decoded and handed
// to the voice as MP3P does, and the decoder's whole-stream read.
#include "app/drmp3.h"
#include "app/mp3.h"
#include "fuzz_common.h"
#include "host/sfx.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    ZX_AY = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
    if (!copy) return 0;
    if (size) memcpy(copy, data, size);
    mp3_menu_from(copy, size, "music/fuzz.mp3");
    for (int row = 0; row < mp3_track_count && row < 4; row++) {
        mp3_play(mp3_row_argument(row));
        mp3_wait(-1);
        if (const sfx_voice *v = sfx_find(SFX_MP3)) {
            for (int i = 0; i < 64 && i < v->count; i++) fuzz_use((size_t)(v->samples[i] != 0));
            for (int i = 0; i < 100; i++) fuzz_use((size_t)(sfx_mix(0.5) != 0));
        }
    }
    mp3_stop();
    mp3_poll();
    uint32_t channels = 0, rate = 0;
    uint64_t frames = 0;
    float *pcm = drmp3_open_memory_and_read_pcm_frames_f32(data, size, &channels, &rate, &frames, 1 << 22);
    if (pcm) {
        if (channels < 1 || channels > 2 || !frames) __builtin_trap();
        fuzz_use((size_t)(pcm[frames * channels - 1] != 0));
        free(pcm);
    }
    return 0;
}
