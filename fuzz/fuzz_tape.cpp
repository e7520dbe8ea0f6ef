// A tape reader (FUZZ_TAP, FUZZ_TZX, FUZZ_PZX or FUZZ_CSW) on the input, then
// playback of the pulses it built and, for TAP with flash loading, the ROM
// loader trap over the blocks. The TAP reader reads the input as a file named
// .tap; the TZX reader runs with a smaller work budget.
#include "fuzz_common.h"
#include "machine/z80.h"
#include "media/csw.h"
#include "media/pzx.h"
#include "media/tap.h"
#include "media/tzx.h"

#if defined(FUZZ_TAP)
// Named as a .tap file: the header test or an exact chain of blocks.
static int fuzz_tap_named(const uint8_t *data, size_t size) { return tape_load_tap_named(data, size, 1); }
#define FUZZ_READER fuzz_tap_named
#elif defined(FUZZ_TZX)
#define FUZZ_READER tape_load_tzx
#elif defined(FUZZ_PZX)
#define FUZZ_READER tape_load_pzx
#else
#define FUZZ_READER tape_load_csw
#endif

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    // Endless jumps and loops are common here: end each soon, by the same rule.
    tape_tzx_set_budget(1 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZX_FLASHLOAD = 1;
    tape_clear();
    FUZZ_READER(data, size);
    fuzz_play_tape(300000, 61);
#if defined(FUZZ_TAP)
    if (tape_deck.tap_begin) {
        // Flag, length and address vary with the input so that the trap
        // meets blocks longer and shorter than asked for, near 0xFFFF too.
        uint8_t seed = size ? data[size - 1] : 0;
        for (int i = 0; i < 6; i++) {
            machine_cpu.af2 = (uint16_t)((i & 1 ? 0xFF : 0x00) << 8 | 1);
            machine_cpu.ix = (uint16_t)(i == 5 ? 0xFFF0 : 0x8000 + seed * 64);
            machine_cpu.de = (uint16_t)(i * 40 + seed);
            machine_cpu.pc = 0x056D;
            tape_flashload_trap();
        }
    }
#endif
    tape_clear();  // the flash-load view must not outlive the input
    return 0;
}
