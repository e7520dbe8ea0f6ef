// The input-recording player on the input: the file is opened (its
// snapshot loaded through the media loader), then its frames are read one
// after another with a few IN values taken from each, as the machine's
// frame boundaries would; now and then the machine runs a frame on it.
#include "fuzz_common.h"
#include "media/rzx.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    return 0;
}

static unsigned fuzz_runs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    rzx_check(data, size);
    if (rzx_play_buffer(data, size)) {
        if (++fuzz_runs % 16 == 0) machine_frame(-1, 1);
        for (int frame = 0; frame < 256 && machine_rzx_playing; frame++) {
            for (int i = 0; i < 4; i++) fuzz_use(rzx_next_in());
            rzx_frame(machine_rzx_fetches);
        }
        rzx_stop();
    }
    return 0;
}
