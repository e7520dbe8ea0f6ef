// The IRC client of the chat lobby (see irc.h).
#include "app/irc.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/timing.h"

int irc_log_stdout(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

irc_log_fn irc_log = irc_log_stdout;

// --- names ----------------------------------------------------------------------

// splitmix64 over a state seeded once from the clock and the process id.
static uint64_t irc_random(void)
{
    static uint64_t state;
    static int seeded;
    if (!seeded) {
        seeded = 1;
        state = (uint64_t)time_ns() ^ ((uint64_t)getpid() << 32) ^ (uint64_t)getpid();
    }
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void irc_new_nick(irc_client *client)
{
    char *p = client->nick;
    *p++ = 'z';
    *p++ = 'x';
    for (int i = 0; i < IRC_NICK_DIGITS; i++) *p++ = (char)('0' + irc_random() % 10);
    *p = 0;
}

void irc_set_user(irc_client *client, const char *raw)
{
    size_t n = 0;
    for (const char *p = raw ? raw : ""; *p && n < IRC_USER_MAX; p++) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            client->user[n++] = c;
    }
    client->user[n] = 0;
    if (!n) snprintf(client->user, sizeof client->user, "user");
}

int irc_parse_server(const char *text, char *host, size_t host_size, int *port)
{
    if (!text || !host || !host_size) return 0;
    const char *h = text, *end = text + strlen(text), *colon = NULL;
    if (*h == '[') {
        const char *close = strchr(h, ']');
        if (!close) return 0;
        colon = close[1] == ':' ? close + 1 : NULL;
        if (close[1] && !colon) return 0;
        end = close;
        h++;
    } else {
        colon = strrchr(h, ':');
        // Two colons or more without brackets: an IPv6 address alone.
        if (colon && memchr(h, ':', (size_t)(colon - h))) colon = NULL;
        if (colon) end = colon;
    }
    long p = 6667;
    if (colon) {
        char *stop = NULL;
        if (colon[1] < '0' || colon[1] > '9') return 0;
        p = strtol(colon + 1, &stop, 10);
        if (*stop || p < 1 || p > 65535) return 0;
    }
    size_t n = (size_t)(end - h);
    if (!n || n >= host_size) return 0;
    memcpy(host, h, n);
    host[n] = 0;
    *port = (int)p;
    return 1;
}

// --- sending ----------------------------------------------------------------------

// Appends text without CR, LF (or anything past its end) to the line, never
// beyond limit bytes.
static void irc_append(char *line, size_t *n, size_t limit, const char *text)
{
    for (const char *p = text; *p && *n < limit; p++)
        if (*p != '\r' && *p != '\n') line[(*n)++] = *p;
}

int irc_send(int socket, const char *command, const char *middle, const char *trailing)
{
    // Room for the whole line before it is cut, so the cut sees where a
    // character ends.
    char line[IRC_BUFFER];
    const size_t room = sizeof line - 2;
    size_t n = 0;
    if (command && *command) irc_append(line, &n, room, command);
    if (middle && *middle) {
        if (n) irc_append(line, &n, room, " ");
        irc_append(line, &n, room, middle);
    }
    if (trailing && *trailing) {
        if (n) irc_append(line, &n, room, " :");
        irc_append(line, &n, room, trailing);
    }
    // IRC counts a line with its CR LF; this one ends with the line feed alone.
    const size_t most = IRC_LINE_LIMIT - 2;
    if (n > most) {
        n = most;
        while (n > 0 && ((unsigned char)line[n] & 0xC0) == 0x80) n--;
    }
    line[n++] = '\n';
    line[n] = 0;
    irc_log("[send %d bytes] ", (int)n);
    irc_log("%s", line);
    if (socket < 0) return -1;
    ssize_t sent = send(socket, line, n, MSG_NOSIGNAL);
    return sent < 0 ? -1 : (int)sent;
}

// --- connecting ---------------------------------------------------------------------

void irc_close(irc_client *client)
{
    if (client->socket >= 0) close(client->socket);
    client->socket = -1;
}

int irc_connect(irc_client *client, const char *host, int port)
{
    client->socket = -1;
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = NULL;
    if (!host || getaddrinfo(host, service, &hints, &found) != 0) return -1;
    int s = -1;
    for (struct addrinfo *a = found; a && s < 0; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (s >= 0 && connect(s, a->ai_addr, a->ai_addrlen) != 0) {
            close(s);
            s = -1;
        }
    }
    freeaddrinfo(found);
    if (s < 0) return -1;
    irc_log("connected to %s:%d\n", host, port);
    int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK);
    client->socket = s;
    client->registered = 0;
    client->buffered = 0;
    client->discarding = 0;
    irc_on_line(client, NULL);
    return 0;
}

// --- receiving ----------------------------------------------------------------------

// The reply number of ":PREFIX NNN ...", -1 for any other line.
static int irc_reply_number(const char *line)
{
    if (line[0] != ':') return -1;
    const char *space = strchr(line, ' ');
    if (!space || space == line + 1) return -1;
    const char *d = space + 1;
    for (int i = 0; i < 3; i++)
        if (d[i] < '0' || d[i] > '9') return -1;
    if (d[3] != ' ') return -1;
    return (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
}

// The welcome reply has the form ":PREFIX 001 TARGET :TEXT".
static int irc_is_welcome(const char *line)
{
    if (irc_reply_number(line) != 1) return 0;
    const char *target = strchr(line, ' ') + 5;
    const char *space = strchr(target, ' ');
    return space && space > target && space[1] == ':';
}

void irc_on_line(irc_client *client, const char *line)
{
    if (!client->registered) {
        irc_send(client->socket, "NICK", client->nick, NULL);
        char middle[sizeof client->user + 32];
        snprintf(middle, sizeof middle, "%s %s %s", client->user, "test", "localhost");
        irc_send(client->socket, "USER", middle, client->info);
        client->registered = 1;
        return;
    }
    if (!line) return;
    if (!strncmp(line, "PING :", 6)) {
        // The token is the first word after the colon.
        const char *token = line + 6;
        size_t n = strcspn(token, " \t\r\n\v\f");
        if (!n) return;
        char copy[IRC_BUFFER];
        memcpy(copy, token, n);
        copy[n] = 0;
        irc_send(client->socket, "PONG", "", copy);
        return;
    }
    int reply = irc_reply_number(line);
    if (reply == 433) {
        // Nick in use: another program took the same digits. New ones.
        irc_new_nick(client);
        irc_send(client->socket, "NICK", client->nick, NULL);
    } else if (irc_is_welcome(line)) {
        irc_send(client->socket, "JOIN", client->channel, NULL);
    }
}

// Handles every complete line in the buffer and keeps the rest.
static void irc_lines(irc_client *client)
{
    int start = 0;
    for (int i = 0; i < client->buffered; i++) {
        if (client->buffer[i] != '\n') continue;
        client->buffer[i] = 0;
        const char *line = client->buffer + start;
        irc_log("%.*s\n", i - start, line);
        irc_on_line(client, line);
        start = i + 1;
    }
    if (start) {
        memmove(client->buffer, client->buffer + start, (size_t)(client->buffered - start));
        client->buffered -= start;
    }
}

void irc_take(irc_client *client, const char *bytes, size_t n)
{
    while (n) {
        if (client->discarding) {
            const char *lf = (const char *)memchr(bytes, '\n', n);
            if (!lf) return;
            n -= (size_t)(lf + 1 - bytes);
            bytes = lf + 1;
            client->discarding = 0;
            continue;
        }
        size_t room = (size_t)(IRC_BUFFER - 1 - client->buffered);
        size_t take = n < room ? n : room;
        memcpy(client->buffer + client->buffered, bytes, take);
        client->buffered += (int)take;
        bytes += take;
        n -= take;
        irc_lines(client);
        if (client->buffered == IRC_BUFFER - 1) {
            // A full buffer without a line feed: the line is longer than any
            // the lobby takes. It is skipped up to its line feed, so the
            // lines after it (PINGs among them) still arrive.
            client->buffered = 0;
            client->discarding = 1;
        }
    }
}

int irc_poll(irc_client *client)
{
    if (client->socket < 0) return 0;
    // Never more than the buffer has room for: nothing read is dropped.
    char data[IRC_BUFFER];
    size_t room = client->discarding ? IRC_BUFFER - 1 : (size_t)(IRC_BUFFER - 1 - client->buffered);
    ssize_t n = recv(client->socket, data, room, MSG_DONTWAIT);
    if (n <= 0) return 1;
    data[n] = 0;
    irc_log("[recv %d bytes] %s\n", (int)n, data);
    irc_take(client, data, (size_t)n);
    return 1;
}
