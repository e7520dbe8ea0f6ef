// Thumbnail figures: the time a worker takes to make one title's pictures
// from its loading screen in the title's cache archive (a Spectrum screen
// with FLASH cells, and a PNG), and the memory 1,000 ready titles hold.
// Target: under 150 KB per ready title.
//
//   thumb_bench
#include <ftw.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "catalogue/thumb.h"
#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_fetch.h"
#include "host/bitmap.h"
#include "host/timing.h"
#include "media/archive_path.h"

static std::string record_of(int id, const char *path)
{
    return std::to_string(id) + "|1984|Bench Title " + std::to_string(id) + "||Soft|A03,ZX-Spectrum 48K|||\r\n" + path +
           "|0|1|Loading screen\r\n";
}

// Puts the bytes into the title's cache archive, as a download would.
static int cache(const std::string &record, const char *path, const uint8_t *data, size_t size)
{
    zxdb_entry e;
    zxdb_entry_parse(&e, record.c_str());
    const char *member = zxdb_cache_path(&e, path);
    int ok = 0;
    if (member) {
        // ".Vorlunex/L/TITLE[ID].zip/NAME": the data folder and the letter folder.
        mkdir(".Vorlunex", 0755);
        mkdir(std::string(member, strlen(".Vorlunex/L")).c_str(), 0755);
        ok = archive_write_zip(member, data, size);
    }
    zxdb_entry_free(&e);
    return ok;
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

static size_t heap_in_use(void) { return mallinfo2().uordblks; }

// Makes `count` titles from ids first.. from the cached file; the time per
// title in microseconds. Forgets them again unless keep.
static double make_titles(int first, int count, const char *path, const uint8_t *data, size_t size, int keep)
{
    double total = 0;
    for (int i = 0; i < count; i++) {
        int id = first + i;
        std::string record = record_of(id, path);
        if (!cache(record, path, data, size)) {
            fprintf(stderr, "thumb_bench: cannot write the cache\n");
            exit(1);
        }
        const char *slot = record.c_str();
        thumb_job *job = thumb_job_new(&slot, path);
        thumb_state[id] = THUMB_QUEUED;
        int64_t t0 = time_ns();
        thumb_work(job);
        total += (double)(time_ns() - t0);
        if (thumb_status(id) <= THUMB_QUEUED) {
            fprintf(stderr, "thumb_bench: title %d not made\n", id);
            exit(1);
        }
        if (!keep) thumb_forget(id);
    }
    return total / count / 1e3;
}

int main(void)
{
    char folder[] = "/tmp/vorlunex-thumb-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder)) return 1;

    // A loading screen with a flashing band, and a PNG of a full-size picture.
    uint8_t screen[THUMB_SCREEN];
    for (int i = 0; i < 6144; i++) screen[i] = (uint8_t)(i * 37 >> 3);
    for (int i = 6144; i < THUMB_SCREEN; i++) screen[i] = (uint8_t)((i & 0x3F) | (i % 32 < 4 ? 0x80 : 0));
    Tigr *picture = tigrBitmap(320, 240);
    for (int i = 0; i < 320 * 240; i++) picture->pix[i] = tigr_from_u32(0xFF000000u | (uint32_t)((i / 7) * 2654435761u >> 8));
    size_t png_size = 0;
    uint8_t *png = bitmap_png_encode(picture, &png_size);
    bitmap_free(picture);
    if (!png) return 1;

    double scr_us = make_titles(1, 200, "/pub/b/screen.scr", screen, sizeof screen, 0);
    double png_us = make_titles(1001, 200, "/pub/b/screen.png", png, png_size, 0);
    printf("thumbnail from a cached SCR (with FLASH): %.0f us\n", scr_us);
    printf("thumbnail from a cached PNG (320 x 240, %zu bytes): %.0f us\n", png_size, png_us);

    const int titles = 1000;
    size_t before = heap_in_use();
    make_titles(2001, titles, "/pub/b/screen.scr", screen, sizeof screen, 1);
    size_t scr_held = heap_in_use() - before;
    before = heap_in_use();
    make_titles(4001, titles, "/pub/b/screen.png", png, png_size, 1);
    size_t png_held = heap_in_use() - before;
    printf("1000 ready titles from SCRs with FLASH: %.1f KB per title (target under 150 KB)\n",
           scr_held / 1024.0 / titles);
    printf("1000 ready titles from PNGs: %.1f KB per title (target under 150 KB)\n", png_held / 1024.0 / titles);
    free(png);
    nftw(folder, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
