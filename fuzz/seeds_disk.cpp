// Seeds of the disk file target: a byte that picks the format as the target
// reads it (its value % 6 + 1), then a small disk file of that format, with
// a few controller commands at its end.
#include "seeds.h"
#include "trdos_fixture.h"

static bytes seeds_disk(int format, const bytes &file)
{
    bytes out = {(uint8_t)(format - 1)};
    append(out, file);
    // Select drive A side 0, READ SECTORS from sector 1, read it all.
    append(out, bytes{4, 0x3C, 2, 1, 0, 0x90, 6, 0});
    return out;
}

void seeds_disks(void)
{
    std::vector<trdos_file> files = {trdos_code("one", 1), trdos_code("two", 2)};
    bytes trd = trdos_image(files);
    seeds_put("fdi", "disk.trd", seeds_disk(3, bytes(trd.begin(), trd.begin() + 16 * 256 + 3 * 256)));
    seeds_put("fdi", "disk.scl", seeds_disk(5, scl_image(files)));
    seeds_put("fdi", "file.hob", seeds_disk(6, hobeta_image(files[1])));
    bytes fdi = fdi_of_trd(trd);
    seeds_put("fdi", "disk.fdi", seeds_disk(4, fdi));
    seeds_put("fdi", "disk.mgt", seeds_disk(2, bytes(163840, 0xE5)));
    seeds_put("fdi", "disk.img", seeds_disk(1, bytes(5120 * 2, 0)));
}
