// Disk files: the input read as every format code (IMG, MGT, TRD, FDI, SCL,
// Hobeta); then, read as the format its first byte picks, it goes into drive
// A and its last bytes become a stream of WD1793 register writes, reads and
// whole transfers, with a state slot saved and loaded on the way.
#include "fuzz_common.h"
#include "machine/state.h"
#include "machine/wd1793.h"
#include "media/fdi_load.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    wd1793_install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (int code = FMT_IMG; code <= FMT_HOB; code++) {
        FDIImage rec;
        memset(&rec, 0, sizeof rec);
        fuzz_use((size_t)fdi_load_data(&rec, data, size, code));
        EjectFDI(&rec);
    }
    if (size < 2) return 0;
    wd1793_state *c = &machine_wd1793;
    wd1793_reset(c, machine_beta_disks, 2);
    fdi_load_data(&machine_beta_disks[0], data + 1, size - 1, data[0] % 6 + 1);
    wd1793_disk_changed(0);
    size_t n = size - 1 < 512 ? size - 1 : 512;
    const uint8_t *ops = data + size - n;
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint8_t op = ops[i], v = ops[i + 1];
        switch (op & 7) {
        case 5: fuzz_use(wd1793_read(c, v % 6)); break;
        case 6:
            for (int k = 0; k < 70000 && (c->request & 0x40); k++) fuzz_use(wd1793_read(c, 3)), wd1793_read(c, 4);
            break;
        case 7:
            if (op & 8) machine_slot_save(1);
            else machine_slot_load(1);
            for (int k = 0; k < 70000 && (c->request & 0x40); k++) wd1793_write(c, 3, (uint8_t)k);
            break;
        default: fuzz_use(wd1793_write(c, op & 7, v)); break;
        }
    }
    wd1793_reset(c, machine_beta_disks, 2);
    return 0;
}
