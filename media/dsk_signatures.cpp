// The protection signatures of +3 disk images. See dsk_signatures.h.
//
// The texts are the names under which the schemes' loaders announce
// themselves. The patterns are sector tables of track 0 as an extended DSK
// image stores them (C, H, R, N, ST1, ST2, stored length): a sector read
// with a data error and stored in three copies behind a plain first sector,
// the weak sector that the scheme's loader reads twice and compares; and two
// sectors written with the deleted-data mark, which no scheme is named for.
#include "media/dsk_signatures.h"

static const uint8_t weak_sector_table[DSK_PATTERN_SIZE] = {
    0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x02,   // sector 1: 512 bytes
    0x00, 0x00, 0x02, 0x02, 0x20, 0x20, 0x00, 0x06,   // sector 2: data error, 3 x 512 bytes
};
static const uint8_t deleted_sector_table[DSK_PATTERN_SIZE] = {
    0x00, 0x00, 0x01, 0x02, 0x00, 0x40, 0x00, 0x02,   // sectors 1 and 2: deleted data, 512 bytes
    0x00, 0x00, 0x02, 0x02, 0x00, 0x40, 0x00, 0x02,
};

const dsk_signature dsk_signatures[] = {
    {"SPEEDLOCK +3 DISC PROTECTION", nullptr, nullptr},
    {"ALKATRAZ PROTECTION SYSTEM", nullptr, nullptr},
    {"HEXAGON DISK PROTECTION", nullptr, nullptr},
    {"PAUL OWENS PROTECTION SYSTEM", nullptr, nullptr},
    {"FRONTIER SOFTWARE PROTECTION", nullptr, nullptr},
    {"THREE INCH LOADER PROTECTION", nullptr, nullptr},
    {"LASER LOAD by C.J. Pink", nullptr, nullptr},
    {"W.R.M. DISC PROTECTION SYSTEM", nullptr, nullptr},
    {"P.M.S. DISC PROTECTION SYSTEM", nullptr, nullptr},
    {"PLAYERS DISC PROTECTION", nullptr, nullptr},
    {"MEAN PROTECTION SYSTEM (DiscSYS)", nullptr, nullptr},
    {nullptr, weak_sector_table, "Speedlock +3 1987-1988 (weak sector)"},
    {nullptr, deleted_sector_table, "deleted-data sectors on track 0"},
};
const int dsk_signature_count = (int)(sizeof dsk_signatures / sizeof dsk_signatures[0]);
