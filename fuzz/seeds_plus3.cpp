// The seeds of the +3 disk target: small standard and extended images (their
// first byte is the target's stream length), one of them with a command
// stream behind it.
#include "disk_fixture.h"
#include "seeds.h"

void seeds_plus3_disks(void)
{
    std::vector<dsk_track_spec> tracks = plain_tracks(2, 4);
    tracks[1].sectors[1].data.resize(1536, 0x33);    // three copies
    tracks[1].sectors[2].st1 = tracks[1].sectors[2].st2 = 0x20;
    auto with_stream = [](const bytes &image, const bytes &commands) {
        bytes b = {(uint8_t)(commands.size() / 2)};
        b.insert(b.end(), image.begin(), image.end());
        b.insert(b.end(), commands.begin(), commands.end());
        return b;
    };
    seeds_put("dsk", "extended.dsk", with_stream(dsk_extended(2, 1, tracks), bytes()));
    seeds_put("dsk", "standard.dsk", with_stream(dsk_standard(2, 1, plain_tracks(2, 4)), bytes()));
    // Motor on, READ DATA of sector 1, reads and timer steps, the result.
    bytes commands = {6, 1};
    for (uint8_t b : {0x46, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF}) commands.insert(commands.end(), {0, b});
    for (int i = 0; i < 40; i++) commands.insert(commands.end(), {4, 0, 3, 0, 5, 40});
    seeds_put("dsk", "commands.dsk", with_stream(dsk_extended(1, 1, plain_tracks(1, 2)), commands));
}
