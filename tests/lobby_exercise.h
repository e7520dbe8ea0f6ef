// Runs the readers of the lobby's network input and of appended items over
// one input, for the sanitizer corpora and the fuzz targets, and traps when
// a rule they keep is broken.
//
// lobby_exercise: the bytes reach the IRC client's line reader in pieces
// (the first byte picks the piece size and the window height) with the
// lobby's parser behind it; every stored chat line must hold only the
// control bytes the lobby puts there; then the input is typed as a chat
// line and every line sent must be one line of at most 511 bytes.
//
// payload_exercise: every item of the input read as an executable, each
// inside the input; a game appended as MAKE does keeps every item before
// it as it was.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "app/irc.h"
#include "app/lobby.h"
#include "app/payload.h"

static volatile size_t lobby_exercise_sink;

// What a server says to a program that joins the lobby, as ngircd says it.
static const char lobby_exercise_transcript[] =
    ":irc.test.local 001 zx0123456789012345678901 :Welcome to the Internet Relay Network "
    "zx0123456789012345678901!~fred@127.0.0.1\r\n"
    ":irc.test.local 433 * zx0123456789012345678901 :Nickname already in use\r\n"
    ":zx0123456789012345678901!~fred@127.0.0.1 JOIN :#vorlunex112\r\n"
    ":irc.test.local 353 zx0123456789012345678901 = #vorlunex112 :zx0123456789012345678901 @pyfred\r\n"
    ":irc.test.local 366 zx0123456789012345678901 #vorlunex112 :End of NAMES list\r\n"
    "PING :irc.test.local\r\n"
    ":pyfred!~fred@127.0.0.1 PRIVMSG #vorlunex112 :hello ~3there~7 %s%n\r\n"
    ":pyfred!~fred@127.0.0.1 PART #vorlunex112 :bye\r\n"
    ":x!~y@z QUIT :Client closed connection\r\n";

static inline void lobby_exercise_fail(void) { __builtin_trap(); }

// Every line sent: one line feed, at its end, no CR, at most 511 bytes.
static inline int lobby_exercise_sent(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const char *text = strcmp(format, "%s") ? NULL : va_arg(args, const char *);
    va_end(args);
    if (!text) return 0;
    size_t n = strlen(text);
    if (!n || n > IRC_LINE_LIMIT - 1 || text[n - 1] != '\n' || strchr(text, '\n') != text + n - 1 || strchr(text, '\r'))
        lobby_exercise_fail();
    return (int)n;
}

static inline void lobby_exercise_check_lines(void)
{
    for (int i = 0; i < LOBBY_LINES; i++) {
        const unsigned char *line = (const unsigned char *)lobby_lines[i];
        if (!line) continue;
        if (line[0] < 1 || line[0] > 6) lobby_exercise_fail();
        int separators = 0;
        for (const unsigned char *p = line + 1; *p; p++) {
            if (*p == 7) separators++;
            else if (*p < 32 && (*p < 1 || *p > 6)) lobby_exercise_fail();
        }
        if (separators != 1 || !strstr((const char *)line, " \a")) lobby_exercise_fail();
        lobby_exercise_sink = lobby_exercise_sink + strlen((const char *)line);
    }
}

static inline void lobby_exercise(const uint8_t *data, size_t size)
{
    lobby_reset();
    if (!size) return;
    uint8_t pick = data[0];
    data++, size--;
    static const int heights[4] = {0, 303, 606, 1200};
    lobby_window_height = heights[pick & 3];
    static const size_t pieces[8] = {1, 7, 64, 511, 4095, 4096, 5000, 1 << 20};
    size_t piece = pieces[(pick >> 2) & 7];
    irc_client *c = &lobby_client;
    irc_new_nick(c);
    irc_set_user(c, (pick & 0x20) ? (const char *)"hostile\r\nname" : "fred");
    memcpy(c->channel, LOBBY_CHANNEL, sizeof LOBBY_CHANNEL);
    memcpy(c->info, LOBBY_INFO, sizeof LOBBY_INFO);
    c->registered = 1;   // no socket: what the client answers goes to the log only
    irc_log = lobby_on_irc;
    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        irc_take(c, (const char *)data + at, n);
        if (c->buffered < 0 || c->buffered >= IRC_BUFFER) lobby_exercise_fail();
    }
    lobby_exercise_check_lines();

    // The same bytes typed as a chat line, up to a NUL.
    char *typed = (char *)malloc(size + 1);
    if (!typed) return;
    memcpy(typed, data, size);
    typed[size] = 0;
    irc_log = lobby_exercise_sent;
    lobby_chat(typed);
    free(typed);
    lobby_exercise_check_lines();
    lobby_exercise_sink = lobby_exercise_sink + (size_t)lobby_users;
    lobby_reset();
}

// Items up to the first missing one, each checked to lie inside the bytes.
static inline int payload_exercise_items(const uint8_t *bytes, size_t size, const uint8_t **starts, size_t *sizes,
                                         int most)
{
    int n = 0;
    for (; n < most; n++) {
        size_t item_size = 1;
        const uint8_t *item = payload_item(bytes, size, n, &item_size);
        if (!item) {
            if (item_size) lobby_exercise_fail();
            break;
        }
        if (item < bytes || item_size > size || item > bytes + size - item_size || !item_size) lobby_exercise_fail();
        starts[n] = item;
        sizes[n] = item_size;
    }
    return n;
}

static inline void payload_exercise(const uint8_t *data, size_t size)
{
    enum { MOST = 64 };
    const uint8_t *starts[MOST], *built_starts[MOST];
    size_t sizes[MOST], built_sizes[MOST];
    int n = payload_exercise_items(data, size, starts, sizes, MOST);
    for (int i = 0; i < n; i++)
        lobby_exercise_sink = lobby_exercise_sink + (size_t)payload_is_catalogue(starts[i], sizes[i]);
    size_t dummy = 0;
    if (payload_item(data, size, -1, &dummy) || payload_item(data, size, 1 << 20, &dummy)) lobby_exercise_fail();

    static const uint8_t game[] = "\x13\x00\x00GAME DATA";
    size_t built_size = 0;
    uint8_t *built = payload_build(data, size, game, sizeof game - 1, &built_size);
    if (!built) return;
    int m = payload_exercise_items(built, built_size, built_starts, built_sizes, MOST);
    // Every item the input carried is still there, whole.
    if (m < (n < MOST ? n : MOST)) lobby_exercise_fail();
    for (int i = 0; i < n; i++)
        if (built_sizes[i] != sizes[i] || memcmp(built_starts[i], starts[i], sizes[i])) lobby_exercise_fail();
    uint8_t marker[PAYLOAD_MARKER_SIZE];
    payload_marker(marker);
    int carried = size >= PAYLOAD_MARKER_SIZE && memmem(data, size, marker, PAYLOAD_MARKER_SIZE);
    if (!carried && (m != 1 || built_sizes[0] != sizeof game - 1 || memcmp(built_starts[0], game, sizeof game - 1)))
        lobby_exercise_fail();
    free(built);
}
