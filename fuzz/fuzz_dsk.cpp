// The +3 disk reader and controller. The input's first byte tells how many
// bytes at its end (twice the value) are a command stream; the bytes between
// are the disk image, in a block of its own. The image goes through
// dsk_check and dsk_load; a loaded disk is then walked track by track (seek,
// READ ID, every sector by its ID, READ TRACK, a write and a format), and the
// stream drives the controller: data register writes and reads, main status
// reads, byte timer steps, the motor, write protection and state slots.
#include "fuzz_common.h"
#include "machine/state.h"
#include "machine/upd765.h"
#include "media/dsk.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 48);
    return 0;
}

static void send(const uint8_t *bytes, int n)
{
    for (int i = 0; i < n; i++) upd765_write_data(bytes[i]);
}

// The execution phase for at most limit bytes (the byte timer steps between
// them), the result, and a reset when the transfer is left open.
static void finish(int limit)
{
    for (int i = 0; i < limit && upd765_phase == 1; i++) {
        uint8_t s = upd765_status();
        if (s == 0xB0) upd765_write_data((uint8_t)i);
        else if (s == 0xF0) fuzz_use(upd765_read_data());
        else upd765_countdown(7);
    }
    for (int i = 0; i < 8 && upd765_phase == 2; i++) fuzz_use(upd765_read_data());
    if (upd765_phase != 0) upd765_reset();
    upd765_motor(1);
}

static void walk(void)
{
    upd765_motor(1);
    upd765_drive_a.write_protected = 0;
    int cylinders = upd765_drive_a.cylinders < UPD765_CYLINDERS ? upd765_drive_a.cylinders : UPD765_CYLINDERS;
    for (int t = 0; t < 2 * cylinders; t++) {
        uint8_t c = (uint8_t)(t / 2), h = (uint8_t)(t % 2);
        const uint8_t seek[3] = {0x0F, (uint8_t)(h << 2), c}, sense[1] = {0x08}, id[2] = {0x4A, (uint8_t)(h << 2)};
        send(seek, 3);
        send(sense, 1);
        finish(0);
        send(id, 2);
        finish(0);
        const upd765_track *tr = &upd765_drive_a.tracks[t];
        for (int k = 0; k < tr->sector_count && k < UPD765_SECTORS; k++) {
            const upd765_sector *s = &tr->sectors[k];
            const uint8_t read[9] = {(uint8_t)(k & 1 ? 0x66 : 0x4C), (uint8_t)(h << 2), s->c, s->h, s->r, s->n,
                                     s->r, 0x2A, 0xFF};
            send(read, 9);
            finish(600);
        }
        const uint8_t track[9] = {0x42, (uint8_t)(h << 2), c, h, 1, 2, 29, 0x2A, 0xFF};
        send(track, 9);
        finish(600);
        if (t % 5 == 0) {
            const uint8_t write[9] = {0x45, (uint8_t)(h << 2), c, h, 1, 2, 2, 0x2A, 0xFF};
            const uint8_t format[6] = {0x4D, (uint8_t)(h << 2), 2, 9, 0x2A, 0xE5};
            send(write, 9);
            finish(600);
            send(format, 6);
            finish(40);
        }
    }
}

static void stream(const uint8_t *s, size_t n)
{
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint8_t op = s[i], v = s[i + 1];
        switch (op & 7) {
        case 0: case 1: case 2: upd765_write_data(v); break;
        case 3: fuzz_use(upd765_read_data()); break;
        case 4: fuzz_use(upd765_status()); break;
        case 5: upd765_countdown(v * 16 + (op >> 3)); break;
        case 6: upd765_motor(v & 1); upd765_drive_a.write_protected = v >> 1 & 1; break;
        default:
            if (v & 1) machine_slot_save(9);
            else machine_slot_load(9);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    size_t tail = (size_t)data[0] * 2;
    if (tail > size - 1) tail = size - 1;
    size_t n = size - 1 - tail;
    uint8_t *image = (uint8_t *)malloc(n ? n : 1);
    if (!image) return 0;
    if (n) memcpy(image, data + 1, n);
    upd765_clear();
    fuzz_use((size_t)dsk_check(image, n));
    fuzz_use(strlen(dsk_protection_name(image, n)));
    int loaded = dsk_load(image, n) == DSK_OK;
    free(image);
    if (loaded) walk();
    stream(data + 1 + n, tail);
    upd765_clear();
    return 0;
}
