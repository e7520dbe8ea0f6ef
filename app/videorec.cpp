// Video recording through the external encoder or the built-in writer.
#include "app/videorec.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/mpeg1.h"
#include "host/alert.h"
#include "host/log.h"
#include "host/thread.h"

extern char **environ;

// Frames waiting for the encoder: enough to ride out its hiccups without
// holding up the main loop; a main loop that finds none free for this long
// drops the frame (the encoder has stalled).
enum { VIDEOREC_BUFFERS = 4, VIDEOREC_WAIT_MS = 5000, VIDEOREC_ENCODER_MAX = 16384 };

static int videorec_kind;              // VIDEOREC_BUILTIN, VIDEOREC_ENCODER or 0
static int videorec_w, videorec_h, videorec_rate;
static char videorec_file[PATH_MAX];
static long videorec_count;

// The built-in writer's file and its copy of a frame of another size.
static FILE *videorec_out;
static uint8_t *videorec_scratch;

// The encoder, its pipe and the writer thread with its two queues: frames
// to write, and buffers written and free again.
static pid_t videorec_pid;
static int videorec_fd = -1;
static thread_handle *videorec_thread;
static work_queue videorec_full, videorec_free;
static void *videorec_full_slots[VIDEOREC_BUFFERS + 1], *videorec_free_slots[VIDEOREC_BUFFERS];
static uint8_t *videorec_buffers[VIDEOREC_BUFFERS];
static size_t videorec_frame_bytes;
static int videorec_write_error;       // atomic: errno of the writer's failed write, 0 while fine
static int videorec_dropped;           // frames dropped while the encoder stalled
static char videorec_stop_mark;        // sent to the writer to end it

// --- the encoder on PATH ---------------------------------------------------------------

static char *videorec_searched;        // the PATH value last searched
static char videorec_encoder[PATH_MAX];

int videorec_has_encoder(void)
{
    const char *path = getenv("PATH");
    if (!path) path = "/bin:/usr/bin";   // the search path execvp assumes
    if (videorec_searched && !strcmp(videorec_searched, path)) return videorec_encoder[0] != 0;
    free(videorec_searched);
    videorec_searched = strdup(path);
    videorec_encoder[0] = 0;
    for (const char *p = path;;) {
        size_t n = strcspn(p, ":");
        char candidate[PATH_MAX];
        // An empty entry is the current folder, as for execvp.
        int len = n ? snprintf(candidate, sizeof candidate, "%.*s/ffmpeg", (int)n, p)
                    : snprintf(candidate, sizeof candidate, "./ffmpeg");
        struct stat st;
        if (len > 0 && (size_t)len < sizeof candidate && stat(candidate, &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate, X_OK) == 0) {
            memcpy(videorec_encoder, candidate, (size_t)len + 1);
            break;
        }
        if (!p[n]) break;
        p += n + 1;
    }
    return videorec_encoder[0] != 0;
}

// --- frames of the recording's size ---------------------------------------------------------

// Copies a frame into a buffer of the recording's size: cropped where it is
// larger, opaque black where it is smaller.
static void videorec_fit(uint8_t *dst, const TPixel *src, int w, int h)
{
    const uint32_t black = 0xFF000000u;
    int copy_w = w < videorec_w ? w : videorec_w, copy_h = h < videorec_h ? h : videorec_h;
    if (w == videorec_w && h == videorec_h) {
        memcpy(dst, src, videorec_frame_bytes);
        return;
    }
    uint32_t *out = (uint32_t *)dst;
    for (int y = 0; y < videorec_h; y++) {
        uint32_t *row = out + (size_t)y * videorec_w;
        int x = 0;
        if (y < copy_h) {
            memcpy(row, src + (size_t)y * w, (size_t)copy_w * 4);
            x = copy_w;
        }
        for (; x < videorec_w; x++) row[x] = black;
    }
}

// --- the writer thread ----------------------------------------------------------------------

static int videorec_write_all(int fd, const uint8_t *data, size_t size)
{
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

// Writes each frame to the pipe and hands the buffer back. After a failed
// write it only hands buffers back, so that the main loop never waits on it.
static int videorec_writer(void *user)
{
    (void)user;
    for (;;) {
        void *frame = queue_recv(&videorec_full, -1);
        if (frame == &videorec_stop_mark) break;
        if (!frame) continue;
        if (!atomic32_load(&videorec_write_error)) {
            int error = videorec_write_all(videorec_fd, (const uint8_t *)frame, videorec_frame_bytes);
            if (error) atomic32_store(&videorec_write_error, error);
        }
        queue_send(&videorec_free, frame, -1);
    }
    return 0;
}

// --- starting and stopping ---------------------------------------------------------------

static void videorec_free_buffers(void)
{
    for (auto &b : videorec_buffers) {
        free(b);
        b = NULL;
    }
}

// The encoder's command: raw RGBA frames on its standard input, padded to
// even sizes (4:2:0 needs them), the output path never read as an option.
static int videorec_spawn(const char *path)
{
    char rate[16], size[32], output[PATH_MAX + 2];
    snprintf(rate, sizeof rate, "%d", videorec_rate);
    snprintf(size, sizeof size, "%dx%d", videorec_w, videorec_h);
    if (snprintf(output, sizeof output, "%s%s", path[0] == '/' ? "" : "./", path) >= (int)sizeof output) return 0;
    const char *argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-r", rate, "-f", "rawvideo",
                          "-pix_fmt", "rgba", "-s", size, "-i", "-", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                          "-threads", "0", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-y", output, NULL};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    // Both ends above the standard descriptors, so that moving the reading
    // end onto the encoder's standard input is a real copy.
    for (int &fd : fds)
        if (fd <= 2) {
            int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The default SIGPIPE (this program ignores it), no blocked signals, and
    // a process group of its own: a Ctrl+C in the terminal ends this program
    // normally, which then ends the recording cleanly.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid;
    int rc = posix_spawn(&pid, videorec_encoder, &actions, &attr, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        log_printf("video: cannot start %s: %s\n", videorec_encoder, strerror(rc));
        return 0;
    }
    videorec_pid = pid;
    videorec_fd = fds[1];
    return 1;
}

// Reaps the encoder; 1 when it exited with status 0.
static int videorec_reap(void)
{
    int status = 0;
    while (waitpid(videorec_pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    videorec_pid = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
    if (WIFEXITED(status))
        log_printf("video: the encoder exited with status %d\n", WEXITSTATUS(status));
    else
        log_printf("video: the encoder ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 0;
}

static int videorec_start_encoder(const char *path)
{
    videorec_frame_bytes = (size_t)videorec_w * (size_t)videorec_h * 4;
    for (auto &b : videorec_buffers)
        if (!(b = (uint8_t *)malloc(videorec_frame_bytes))) {
            videorec_free_buffers();
            return 0;
        }
    if (!videorec_spawn(path)) {
        videorec_free_buffers();
        return 0;
    }
    queue_init(&videorec_full, VIDEOREC_BUFFERS + 1, videorec_full_slots, 0);
    for (int i = 0; i < VIDEOREC_BUFFERS; i++) videorec_free_slots[i] = videorec_buffers[i];
    queue_init(&videorec_free, VIDEOREC_BUFFERS, videorec_free_slots, VIDEOREC_BUFFERS);
    atomic32_store(&videorec_write_error, 0);
    videorec_dropped = 0;
    videorec_thread = thread_start(videorec_writer, NULL, "videorec", 0);
    if (!videorec_thread) {
        close(videorec_fd);
        videorec_fd = -1;
        videorec_reap();
        queue_destroy(&videorec_full);
        queue_destroy(&videorec_free);
        videorec_free_buffers();
        return 0;
    }
    return 1;
}

// Ends the writer, closes the pipe and reaps the encoder; 1 when every frame
// went through and the encoder exited with 0.
static int videorec_stop_encoder(void)
{
    queue_send(&videorec_full, &videorec_stop_mark, -1);
    thread_join(videorec_thread);
    videorec_thread = NULL;
    int error = atomic32_load(&videorec_write_error);
    close(videorec_fd);
    videorec_fd = -1;
    int ok = videorec_reap() && !error;
    if (error) log_printf("video: writing to the encoder failed: %s\n", strerror(error));
    if (videorec_dropped) log_printf("video: %d frames dropped while the encoder stalled\n", videorec_dropped);
    queue_destroy(&videorec_full);
    queue_destroy(&videorec_free);
    videorec_free_buffers();
    return ok;
}

// The built-in writer's file: a final ".mp4" becomes ".mpg".
static int videorec_builtin_name(const char *path, char *out, size_t size)
{
    size_t n = strlen(path);
    if (n + 1 > size) return 0;
    memcpy(out, path, n + 1);
    if (n >= 4 && !strcmp(out + n - 4, ".mp4")) memcpy(out + n - 4, ".mpg", 4);
    return 1;
}

static int videorec_start_builtin(const char *path, int exclusive)
{
    if (videorec_w > MPEG1_MAX_SIZE || videorec_h > MPEG1_MAX_SIZE) {
        log_printf("video: %d x %d is too large for the MPEG-1 writer\n", videorec_w, videorec_h);
        return VIDEOREC_FAILED;
    }
    char name[PATH_MAX];
    if (!videorec_builtin_name(path, name, sizeof name)) return VIDEOREC_FAILED;
    videorec_frame_bytes = (size_t)videorec_w * (size_t)videorec_h * 4;
    videorec_scratch = (uint8_t *)malloc(videorec_frame_bytes);
    if (!videorec_scratch) return VIDEOREC_FAILED;
    int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!f) {
        int error = errno;
        if (fd >= 0) close(fd);
        free(videorec_scratch);
        videorec_scratch = NULL;
        if (exclusive && error == EEXIST) return VIDEOREC_NAME_TAKEN;
        log_printf("video: cannot create %s: %s\n", name, strerror(error));
        return VIDEOREC_FAILED;
    }
    videorec_out = f;
    snprintf(videorec_file, sizeof videorec_file, "%s", name);
    return VIDEOREC_BUILTIN;
}

static void videorec_at_exit(void) { videorec_stop(); }

static int videorec_begin(const char *path, int width, int height, int rate, int exclusive)
{
    static int prepared;
    if (!prepared) {
        prepared = 1;
        // A write to a pipe whose reader is gone must fail, not end the
        // program before it saves the session.
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPIPE, &sa, NULL);
        atexit(videorec_at_exit);
    }
    videorec_stop();
    if (!path || !*path || width <= 0 || height <= 0 || rate <= 0) return VIDEOREC_FAILED;
    videorec_w = width;
    videorec_h = height;
    videorec_rate = rate;
    videorec_count = 0;
    if (videorec_has_encoder() && width <= VIDEOREC_ENCODER_MAX && height <= VIDEOREC_ENCODER_MAX) {
        int reserved = 0;
        if (exclusive) {
            int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) return VIDEOREC_NAME_TAKEN;
            if (fd >= 0) {
                close(fd);
                reserved = 1;
            }
        }
        if ((!exclusive || reserved) && videorec_start_encoder(path)) {
            snprintf(videorec_file, sizeof videorec_file, "%s", path);
            videorec_kind = VIDEOREC_ENCODER;
            return VIDEOREC_ENCODER;
        }
        if (reserved) unlink(path);
    }
    int result = videorec_start_builtin(path, exclusive);
    if (result == VIDEOREC_BUILTIN) videorec_kind = VIDEOREC_BUILTIN;
    return result;
}

int videorec_start(const char *path, int width, int height, int rate)
{
    return videorec_begin(path, width, height, rate, 0);
}

int videorec_start_new(const char *path, int width, int height, int rate)
{
    return videorec_begin(path, width, height, rate, 1);
}

// Ends the recording; a failure (or `failed` already) gives the one warning.
static int videorec_end(int failed)
{
    int kind = videorec_kind;
    videorec_kind = 0;
    if (kind == VIDEOREC_ENCODER) {
        if (!videorec_stop_encoder()) failed = 1;
        // An encoder that failed before writing anything leaves no empty file.
        struct stat st;
        if (failed && stat(videorec_file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) unlink(videorec_file);
    } else if (kind == VIDEOREC_BUILTIN) {
        if (fclose(videorec_out) != 0) failed = 1;
        videorec_out = NULL;
        free(videorec_scratch);
        videorec_scratch = NULL;
    }
    if (failed) alert("Warning", "Cannot record video");
    return !failed;
}

int videorec_stop(void) { return videorec_kind ? videorec_end(0) : 1; }

int videorec_frame(const TPixel *pixels, int width, int height)
{
    if (!videorec_kind || !pixels || width <= 0 || height <= 0) return 0;
    if (videorec_kind == VIDEOREC_ENCODER) {
        if (atomic32_load(&videorec_write_error)) {
            videorec_end(1);
            return 0;
        }
        uint8_t *buffer = (uint8_t *)queue_recv(&videorec_free, VIDEOREC_WAIT_MS);
        if (!buffer) {
            videorec_dropped++;
            return 0;
        }
        videorec_fit(buffer, pixels, width, height);
        queue_send(&videorec_full, buffer, -1);
        videorec_count++;
        return 1;
    }
    const uint8_t *frame = (const uint8_t *)pixels;
    if (width != videorec_w || height != videorec_h) {
        videorec_fit(videorec_scratch, pixels, width, height);
        frame = videorec_scratch;
    }
    if (!mpeg1_write_frame(videorec_out, frame, videorec_w, videorec_h, videorec_rate)) {
        log_printf("video: writing %s failed: %s\n", videorec_file, strerror(errno));
        videorec_end(1);
        return 0;
    }
    videorec_count++;
    return 1;
}

int videorec_active(void) { return videorec_kind != 0; }

const char *videorec_path(void) { return videorec_file; }

long videorec_frames(void) { return videorec_count; }
