// Seeds of the input-recording and AY targets (and the loader's way to
// them): recordings with embedded, compressed and external snapshots and
// several input blocks, AY files of a few songs.
#include <stdlib.h>

#include "machine/z80.h"
#include "media/snapshot.h"
#include "rzx_fixture.h"
#include "seeds.h"
#include "snapshot_fixture.h"

static bytes seeds_program_z80(int model)
{
    if (!snapshot_test_model(model)) return bytes();
    // LD (HL),A after IN A,(0xFE), round and round.
    const uint8_t loop[] = {0xDB, 0xFE, 0x77, 0x23, 0x18, 0xFA};
    for (size_t i = 0; i < sizeof loop; i++) machine_write_page[2][i] = loop[i];
    machine_cpu.pc = 0x8000, machine_cpu.hl = 0xA000, machine_cpu.iff1 = 1, machine_cpu.im = 1;
    return snapshot_running_z80();
}

static std::vector<rzx_test_frame> seeds_frames(int count)
{
    std::vector<rzx_test_frame> frames;
    for (int i = 0; i < count; i++) {
        rzx_test_frame f{(uint16_t)(40 + 4 * i), bytes((size_t)(i % 7 + 1), (uint8_t)(0xBF - i))};
        if (i % 3 == 2) f.in.clear(), f.in_count = 65535;
        frames.push_back(f);
    }
    return frames;
}

void seeds_recordings(void)
{
    bytes z48 = seeds_program_z80(48), z128 = seeds_program_z80(128);
    bytes packed = rzx_file({rzx_creator_block("seeds", 1, 16), rzx_snapshot_block(z48, "z80", true),
                             rzx_input_block(seeds_frames(8), true)});
    bytes plain = rzx_file({rzx_snapshot_block(z128, "Z80", false), rzx_input_block(seeds_frames(4), false),
                            rzx_block(0x20, bytes(8, 0)), rzx_snapshot_block(z48, "z80", true),
                            rzx_input_block(seeds_frames(3), true)});
    bytes external = rzx_file({rzx_external_block("snap.z80"), rzx_input_block(seeds_frames(2), false)});
    seeds_put("rzx", "packed.rzx", packed);
    seeds_put("rzx", "plain.rzx", plain);
    seeds_put("rzx", "external.rzx", external);

    ay_test_song a;
    a.init = 0x8000, a.interrupt = 0x8003;
    a.blocks = {{0x8000, bytes{0xC9, 0, 0, 0xC9}}, {0x3800, bytes(0x900, 0x55)}};
    ay_test_song b;
    b.name = "Second";
    b.blocks = {{0xF000, bytes(0x200, 0xC9)}};
    bytes ay = ay_file({a, b}, "Seeds", "for the fuzzer", 1);
    seeds_put("ay", "two.ay", ay);
    seeds_put("ay", "one.ay", ay_file({a}));

    // The loader's selector byte first (see seeds_loader): media_insert with a reset.
    bytes sel = {4};
    sel.insert(sel.end(), packed.begin(), packed.end());
    seeds_put("loader", "rzx", sel);
    sel = {4};
    sel.insert(sel.end(), ay.begin(), ay.end());
    seeds_put("loader", "ay", sel);
}
