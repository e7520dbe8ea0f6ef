// The zoom viewer. See zoom.h.
#include "catalogue/zoom.h"

#include <math.h>
#include <string.h>

#include "host/log.h"

// Shows a pannable, zoomable picture in a window, with the whole view held in this one global.
// Each zoom_view call sets the view up if it is not ready, applies the drag and then the wheel to
// centre and zoom, and resamples into the cached bitmap when the view may have changed. It then
// copies that bitmap to the window and draws the crosshair on top. A new picture needs
// zoom_view_reset first, because nothing here notices that the picture differs.
zoom_view_state zoom_state;

void zoom_view_reset(void) { zoom_state.ready = 0; }

static int zoom_larger_side(const Tigr *picture) { return picture->w > picture->h ? picture->w : picture->h; }

double zoom_scale(const Tigr *picture, int window_width)
{
    // The zoom is 0 until the first zoom_view call sets it, so this also prevents a division by
    // zero. A 1000 x 500 picture in a 500 wide window gives 2 at zoom 1 and 1 at zoom 2.
    if (!picture || window_width <= 0 || zoom_state.zoom <= 0) return 0;
    return zoom_larger_side(picture) / (window_width * zoom_state.zoom);
}

double zoom_cubic_weight(double x)
{
    // The weight is 1 at 0 and 0 at every other whole distance, so whole coordinates return the
    // picture's own pixel. Halfway between pixels the four weights are -0.0625, 0.5625, 0.5625 and
    // -0.0625, which sum to 1.
    double a = fabs(x);
    if (a < 1) return 1.5 * a * a * a - 2.5 * a * a + 1;
    if (a < 2) return -0.5 * a * a * a + 2.5 * a * a - 4 * a + 2;
    return 0;
}

uint32_t zoom_sample_bicubic(const Tigr *picture, double x, double y)
{
    if (!picture || picture->w <= 0 || picture->h <= 0) return 0;
    const int W = picture->w, H = picture->h;
    // floor, unlike a plain cast, also rounds negative coordinates down. For x = 10.25 the columns
    // are 9 to 12.
    int x0 = (int)floor(x), y0 = (int)floor(y);
    double wx[4], wy[4];
    for (int k = 0; k < 4; k++) {
        wx[k] = zoom_cubic_weight(x - (x0 - 1 + k));
        wy[k] = zoom_cubic_weight(y - (y0 - 1 + k));
    }
    double sum[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; j++) {
        int row = y0 - 1 + j;
        // Repeating the edge pixel keeps the weights summing to 1, so borders do not darken.
        row = row < 0 ? 0 : row >= H ? H - 1 : row;
        const TPixel *line = picture->pix + (size_t)row * W;
        for (int i = 0; i < 4; i++) {
            int col = x0 - 1 + i;
            col = col < 0 ? 0 : col >= W ? W - 1 : col;
            double w = wx[i] * wy[j];
            TPixel p = line[col];
            sum[0] += w * p.r, sum[1] += w * p.g, sum[2] += w * p.b, sum[3] += w * p.a;
        }
    }
    uint8_t c[4];
    for (int k = 0; k < 4; k++) {
        // Negative weights can push a sum outside 0..255 near sharp edges, and the cast would then
        // wrap.
        double v = floor(sum[k] + 0.5);
        c[k] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return tigr_to_u32(tigrRGBA(c[0], c[1], c[2], c[3]));
}

void zoom_resample(Tigr *target, const Tigr *picture, double cx, double cy, double scale)
{
    if (!target || !picture || picture->w <= 0 || picture->h <= 0) return;
    const int W = target->w, H = target->h;
    uint32_t *out = (uint32_t *)target->pix;
    for (int i = 0; i < H; i++) {
        double sy = cy + scale * (i - H / 2.0);
        if (sy < 0 || sy >= picture->h) continue;
        for (int j = 0; j < W; j++) {
            double sx = cx + scale * (j - W / 2.0);
            if (sx < 0 || sx >= picture->w) continue;
            out[(size_t)i * W + j] = zoom_sample_bicubic(picture, sx, sy);
        }
    }
    bitmap_dirty_rect(target, 0, 0, W, H);
}

// Keeps the view inside the picture; an axis the view is wider than stays
// centred.
static void zoom_clamp_centre(const Tigr *picture, int W, int H, double s)
{
    // Half the view's size in picture pixels. With a 1000 x 500 picture, a 500 x 500 window and s
    // = 1, hx is 250 and centre_x stays within 250..750.
    double hx = s * W / 2, hy = s * H / 2;
    double pw = picture->w, ph = picture->h;
    zoom_state.centre_x = hx > pw / 2 ? pw / 2 : fmin(fmax(zoom_state.centre_x, hx), pw - hx);
    zoom_state.centre_y = hy > ph / 2 ? ph / 2 : fmin(fmax(zoom_state.centre_y, hy), ph - hy);
}

static void zoom_crosshair(Tigr *window, int mx, int my)
{
    const TPixel c = tigrRGB(255, 255, 240);
    const int W = window->w, H = window->h;
    for (int d = -3; d <= 3; d++) {
        if (my >= 0 && my < H && mx + d >= 0 && mx + d < W) window->pix[(size_t)my * W + mx + d] = c;
        if (mx >= 0 && mx < W && my + d >= 0 && my + d < H) window->pix[(size_t)(my + d) * W + mx] = c;
    }
    bitmap_dirty_rect(window, mx - 3, my - 3, 7, 7);
}

void zoom_view(Tigr *window, const Tigr *picture, int mouse_x, int mouse_y, int buttons, float wheel)
{
    if (!window && !picture) {
        zoom_state.ready = 0;
        return;
    }
    // A minimised window (or an empty picture) has no centre to divide for.
    if (!window || !picture || window->w <= 0 || window->h <= 0 || picture->w <= 0 || picture->h <= 0) return;
    const int W = window->w, H = window->h;

    if (!zoom_state.ready) {
        zoom_state.ready = 1;
        zoom_state.dragging = 0;
        zoom_state.last_x = zoom_state.last_y = 0;
        zoom_state.zoom = zoom_state.zoom_min = 1;
        // At this limit the scale is 1 / window width, so one picture pixel fills the window's
        // width.
        zoom_state.zoom_max = zoom_larger_side(picture);
        zoom_state.centre_x = picture->w / 2.0;
        zoom_state.centre_y = picture->h / 2.0;
        bitmap_free(zoom_state.cached);
        zoom_state.cached = NULL;
        log_printf("MAP INIT: map dimensions: %dx%d center(%f,%f)\n", picture->w, picture->h, zoom_state.centre_x,
                   zoom_state.centre_y);
    }

    // Pan: the picture follows the pointer.
    double s = zoom_scale(picture, W);
    if (buttons & 1) {
        // The first frame of a press only records the pointer; moving from a stale position would
        // make the view jump.
        if (zoom_state.dragging) {
            zoom_state.centre_x += s * (zoom_state.last_x - mouse_x);
            zoom_state.centre_y += s * (zoom_state.last_y - mouse_y);
        }
        zoom_state.dragging = 1;
        zoom_state.last_x = mouse_x;
        zoom_state.last_y = mouse_y;
    } else {
        zoom_state.dragging = 0;
    }

    // Zoom about the pointer: the picture point under it stays put.
    if (wheel != 0) {
        // The factors are reciprocal, so a step in and a step out cancel. Only the wheel's sign
        // counts.
        double z = zoom_state.zoom * (wheel > 0 ? 1.05 : 0.952381);
        zoom_state.zoom = fmin(fmax(z, zoom_state.zoom_min), zoom_state.zoom_max);
        double s_new = zoom_scale(picture, W);
        // With W = 500, the pointer at 350 and s going from 2 to 1.905, the centre moves by about
        // 9.5 and the point under the pointer stays. At a zoom limit s_new equals s and nothing
        // moves.
        zoom_state.centre_x += (mouse_x - W / 2.0) * (s - s_new);
        zoom_state.centre_y += (mouse_y - H / 2.0) * (s - s_new);
        s = s_new;
    }

    Tigr *cached = zoom_state.cached;
    int same_size = cached && cached->w == W && cached->h == H;
    if (!same_size || wheel != 0 || buttons) {
        // The view's bitmap is made again only for a new window size, not on
        // every frame of a drag or a turn of the wheel.
        if (!same_size) {
            bitmap_free(cached);
            cached = zoom_state.cached = tigrBitmap(W, H);
        } else {
            // zoom_resample skips points outside the picture, so the previous view would show
            // through there.
            memset(cached->pix, 0, (size_t)W * H * sizeof *cached->pix);
        }
        zoom_clamp_centre(picture, W, H, s);
        if (cached) zoom_resample(cached, picture, zoom_state.centre_x, zoom_state.centre_y, s);
    }
    if (cached) tigrBlit(window, cached, 0, 0, 0, 0, W, H);
    // Drawn on the window and not into the cached view, so the crosshair can move without a
    // resample and leaves no trail.
    zoom_crosshair(window, mouse_x, mouse_y);
}
