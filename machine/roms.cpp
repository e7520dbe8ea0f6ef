// ROM images and their installation into the ROM area.
#include "machine/roms.h"

#include <stdlib.h>
#include <string.h>

#include "host/settings_vars.h"
#include "machine/hooks.h"
#include "machine/machine.h"

// Picks the ROM image for the current model and copies it into the ROM area, machine_rom. The
// current pointer of a model's entry in rom_images is what gets installed. rom_image_writable
// points it at a private heap copy and rom_images_restore points it back. The running machine sees
// such a change after the next machine_install_roms.
const int rom_image_sizes[ROM_IMAGES] = {16384, 32768, 32768, 65536, 32768};

rom_pair rom_images[ROM_IMAGES] = {
    {rom_builtin_48, rom_builtin_48},
    {rom_builtin_128, rom_builtin_128},
    {rom_builtin_plus2, rom_builtin_plus2},
    {rom_builtin_plus3, rom_builtin_plus3},
    {rom_builtin_pentagon, rom_builtin_pentagon},
};

const uint8_t *rom_trdos = rom_builtin_trdos;
const uint8_t *rom_alt128 = rom_builtin_alt128;
const uint8_t *rom_alt48 = rom_builtin_alt48;
const uint8_t *rom_letters48 = rom_builtin_letters48;

// Heap copies made writable, one per model image (freed when replaced).
static uint8_t *rom_writable[ROM_IMAGES];

// Tests run from the highest model down: 300 and 210 share one image, and 16 falls through to
// ROM_48. The Pentagon flag counts for exactly 128.
int rom_image_for_model(int zx, int pentagon)
{
    if (zx >= 210) return ROM_PLUS3;
    if (zx >= 200) return ROM_PLUS2;
    if (zx >= 128) return pentagon && zx == 128 ? ROM_PENTAGON : ROM_128;
    return ROM_48;
}

uint8_t *rom_image_writable(int which)
{
    if (which < 0 || which >= ROM_IMAGES || !rom_images[which].current) return NULL;
    // While the heap copy is still current it is returned as it is, so earlier edits survive.
    if (rom_writable[which] && rom_images[which].current == rom_writable[which]) return rom_writable[which];
    uint8_t *copy = (uint8_t *)malloc((size_t)rom_image_sizes[which]);
    if (!copy) return NULL;
    memcpy(copy, rom_images[which].current, (size_t)rom_image_sizes[which]);
    // Freed after the new copy is complete; pointers returned earlier for this image become
    // invalid here.
    free(rom_writable[which]);
    rom_writable[which] = copy;
    rom_images[which].current = copy;
    return copy;
}

void rom_images_restore(void)
{
    for (int i = 0; i < ROM_IMAGES; i++) rom_images[i].current = rom_images[i].builtin;
}

static void copy_image(int page, const uint8_t *data, int size)
{
    // Without an image the page keeps its previous contents.
    if (!data) return;
    memcpy(machine_rom + (size_t)page * MACHINE_BANK, data, (size_t)size);
}

void machine_install_roms(void)
{
    machine_rom_patches = 0;
    int which = rom_image_for_model(ZX, machine_pentagon);
    copy_image(0, rom_images[which].current, rom_image_sizes[which]);
    if (ZX == 128 || ZX == 200) copy_image(2, rom_trdos, MACHINE_BANK);

    if (!ZX_ALTROMS || ZX > 200) return;
    if (!rom_alt128 || !rom_alt48 || !rom_images[ROM_128].current || !rom_images[ROM_48].current) {
        machine_warn("The alternative ROMs are not built in: the standard ROMs stay installed.");
        return;
    }
    const uint8_t *image128 = rom_images[ROM_128].current;
    const uint8_t *image48 = rom_images[ROM_48].current;
    uint8_t *page0 = machine_rom;
    copy_image(0, rom_alt128, MACHINE_BANK);
    copy_image(1, image128 + MACHINE_BANK, MACHINE_BANK);
    // These edits change the installed page, not the source image.
    page0[0x0566] = 0x36;
    page0[0x37F6] = 0x00;
    page0[0x3864] = 0x40;
    page0[0x387A] = 0x1B;
    page0[0x1B38] = 0x03;
    memcpy(page0 + 0x26F1, image128 + 0x26F1, 8);
    memcpy(page0 + 0x274F, image128 + 0x274F, 2);
    // With ZX 128 or 200 the 48K BASIC replaces page 1; with 16 or 48 it overwrites page 0, edits
    // included.
    int target = ZX >= 49 ? 1 : 0;
    copy_image(target, ZX == 16 ? image48 : rom_alt48, MACHINE_BANK);
    // The character set up to its last character comes from the 48K image.
    memcpy(machine_rom + (size_t)target * MACHINE_BANK + 0x3D00, image48 + 0x3D00, 760);
    if (ZX == 128 || ZX == 200) page0[0x0240] = page0[0x0241] = page0[0x0242] = 0;
}
