// Seeds of the tape targets: the hostile-input tests' files of every format
// and a few short tapes.
#include "seeds.h"
#include "tape_fixture.h"

bytes seeds_small_tap(void) { return code_tap(24); }

void seeds_tapes(void)
{
    seeds_put("tap", "code.tap", tape_seed_tap());
    bytes basic = tap_block(0, header_payload(0, "prog", 5, 10, 5));
    append(basic, tap_block(0xFF, bytes{0, 10, 1, 0, 0xEA}));
    seeds_put("tap", "basic.tap", basic);
    seeds_put("tap", "headerless.tap", tape_seed_tap_headerless());
    seeds_put("tzx", "blocks.tzx", tape_seed_tzx());
    seeds_put("tzx", "flow.tzx", tape_seed_tzx_flow());
    bytes t = {0x10, 0xE8, 0x03};
    bytes code = code_tap(8);
    append(t, bytes(code.begin(), code.end()));
    seeds_put("tzx", "standard.tzx", tzx_file(t));
    seeds_put("pzx", "blocks.pzx", tape_seed_pzx());
    seeds_put("csw", "v1.csw", tape_seed_csw(1));
    seeds_put("csw", "v2.csw", tape_seed_csw(2));
}
