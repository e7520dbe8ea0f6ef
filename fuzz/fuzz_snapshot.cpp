// A snapshot reader (FUZZ_SNA, FUZZ_Z80, FUZZ_SZX, or FUZZ_ANY: every reader
// in the loader's order, the .z80 model and the run-length code) on the
// input. The model the file meets follows the input's size, so 48K files meet
// 128K-type machines too. A file that was taken is written back as .z80 and
// read again, and now and then the machine runs a frame on it.
#include "fuzz_common.h"
#include "machine/z80.h"
#include "media/snapshot.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    return 0;
}

static int fuzz_snapshot_read(const uint8_t *data, size_t size)
{
#if defined(FUZZ_SNA)
    return snapshot_load_sna(data, size);
#elif defined(FUZZ_Z80)
    snapshot_z80_model(data, size);
    int valid = snapshot_z80_valid(data, size);
    int taken = snapshot_load_z80(data, size);
    if (valid != taken) __builtin_trap();  // the check is the reader's own
    return taken;
#elif defined(FUZZ_SZX)
    if (size > 6) snapshot_szx_model(data[6]);
    return snapshot_load_szx(data, size);
#else
    static uint8_t unpacked[0x10000], packed[2 * sizeof unpacked + 4];
    size_t n = snapshot_z80_unpack(data, size, unpacked, size % 7 ? sizeof unpacked : size % 0x3000);
    size_t p = snapshot_z80_pack(unpacked, n, packed, sizeof packed);
    if (!p && n) __builtin_trap();  // 2 x size + 4 always fits
    if (snapshot_z80_unpack(packed, p, unpacked, sizeof unpacked) != n) __builtin_trap();
    snapshot_z80_model(data, size);
    return snapshot_load_any(data, size) != NULL;
#endif
}

static unsigned fuzz_runs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int models[4] = {48, 128, 300, 129};
    int model = models[size & 3];
    if (machine_model_code() != model) machine_set_model(model, 0);
    if (!fuzz_snapshot_read(data, size)) return 0;
    size_t written = 0;
    uint8_t *copy = snapshot_write_z80(&written);
    if (copy) {
        // What the writer made of a machine this model runs, it reads back.
        if (!snapshot_load_z80(copy, written)) __builtin_trap();
        free(copy);
    }
    if (++fuzz_runs % 16 == 0) machine_frame(-1, 1);
    return 0;
}
