// CSW reader: RLE and Z-RLE square waves.
#include "media/csw.h"

#include <string.h>
#include <zlib.h>

#include "host/log.h"
#include "host/text.h"
#include "media/tape.h"

// Inflated Z-RLE data beyond this is refused (a real tape holds far less).
enum { CSW_MAX_INFLATED = 256 << 20 };

static const char csw_signature[] = "Compressed Square Wave\x1A";

// Run-length decoder fed in pieces: a 0 byte and its u32 count may straddle
// two pieces.
typedef struct csw_rle {
    uint32_t tstates;  // per sample
    int high;          // level at the end of the next pulse
    int pending;       // bytes of a long count still to come (0: none)
    uint32_t count;
} csw_rle;

static void rle_pulse(csw_rle *r, uint32_t samples)
{
    tape_append(r->tstates, samples, r->high ? TAPE_HIGH : TAPE_LOW, TAPE_RAW);
    r->high = !r->high;
}

static void rle_feed(csw_rle *r, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n && !tape_full(); i++) {
        if (r->pending) {
            r->count |= (uint32_t)p[i] << (8 * (4 - r->pending));
            if (--r->pending == 0) rle_pulse(r, r->count);
        } else if (p[i]) {
            rle_pulse(r, p[i]);
        } else {
            r->pending = 4;
            r->count = 0;
        }
    }
}

// Inflates the stream and feeds it to r (NULL: only checks it). Returns 1
// (a stream cut short counts: it is read as far as it goes), 0 for a stream
// that does not inflate, -1 for one that inflates to too much.
static int inflate_rle(csw_rle *r, const uint8_t *p, size_t n)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, 15) != Z_OK) return 0;
    uint8_t out[65536];
    size_t total = 0;
    int status = Z_OK;
    z.next_in = (Bytef *)p;
    while (status == Z_OK && !tape_full()) {
        size_t chunk = n - (size_t)((const uint8_t *)z.next_in - p);
        if (chunk > (1u << 30)) chunk = 1u << 30;
        z.avail_in = (uInt)chunk;
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof out - z.avail_out;
        total += got;
        if (total > CSW_MAX_INFLATED) {
            inflateEnd(&z);
            return -1;
        }
        if (r) rle_feed(r, out, got);
        if (status == Z_BUF_ERROR && got == 0) break;  // input used up
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END || status == Z_OK || status == Z_BUF_ERROR || tape_full() ? 1 : 0;
}

int tape_load_csw(const uint8_t *data, size_t size)
{
    if (!data || size < 32 || memcmp(data, csw_signature, 23) != 0) return 0;
    int version = data[23] * 100 + data[24];
    uint32_t rate, pulses = 0;
    int compression, flags;
    size_t start;
    if (version == 101) {
        rate = data[25] | data[26] << 8;
        compression = data[27];
        flags = data[28];
        start = 32;
    } else if (version == 200) {
        if (size < 52) {
            tape_refuse("error: csw file too short");
            return 0;
        }
        rate = data[25] | data[26] << 8 | data[27] << 16 | (uint32_t)data[28] << 24;
        pulses = data[29] | data[30] << 8 | data[31] << 16 | (uint32_t)data[32] << 24;
        compression = data[33];
        flags = data[34];
        start = 52 + (size_t)data[35];
        if (start > size) {
            tape_refuse("error: csw file too short");
            return 0;
        }
    } else {
        tape_refuse("error: unknown .csw version");
        return 0;
    }
    log_printf("%d pulses\n", (int)pulses);
    if (compression != 1 && compression != 2) {
        tape_refuse(tmp_format("error: unsupported .csw compression method (%d)", compression));
        return 0;
    }
    if (rate == 0) {
        tape_refuse("error: csw sample rate is 0");
        return 0;
    }
    if (compression == 2) {
        log_printf("inflate @ %x offs, %d bytes\n", (unsigned)start, (int)(size - start));
        int got = inflate_rle(NULL, data + start, size - start);
        if (got <= 0) {
            tape_refuse(got < 0 ? "error: csw2 data too large" : "error: cant decompress csw2 file");
            return 0;
        }
    }
    log_printf("rate:%u, polarity:%d\n", rate, flags);
    // The header is good: the previous tape goes.
    tape_clear();
    tape_deck.custom_timing = 1;
    csw_rle r = {3483900u / rate, flags != 0, 0, 0};
    if (compression == 1) {
        rle_feed(&r, data + start, size - start);
    } else {
        inflate_rle(&r, data + start, size - start);
    }
    return tape_finish();
}
