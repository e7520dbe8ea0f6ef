// The chat lobby's state, its parser of the server's lines and the chat
// lines (see lobby.h).
#include "app/lobby.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/log.h"
#include "host/settings_vars.h"
#include "host/text.h"

irc_client lobby_client = {-1};
char *lobby_lines[LOBBY_LINES];
int lobby_users;
int lobby_window_height;

// A names list (353 replies) has begun and its end (366) has not come yet:
// a long list comes in several replies that each begin with '=', and only
// the first starts the count again.
static int lobby_names_open;

static char lobby_text[1 << 16];

// --- chat lines ---------------------------------------------------------------------

int lobby_line_capacity(void)
{
    int lines = (int)((lobby_window_height - 192) / 20 - 1.5);
    return lines < 0 ? 0 : lines > LOBBY_LINES ? LOBBY_LINES : lines;
}

int lobby_name_colour(const char *name)
{
    size_t n = strlen(name);
    return n ? (int)(1 + hash_fnv1a64(name, n) % 6) : 6;
}

void lobby_drop_oldest(void)
{
    free(lobby_lines[0]);
    memmove(lobby_lines, lobby_lines + 1, (LOBBY_LINES - 1) * sizeof lobby_lines[0]);
    lobby_lines[LOBBY_LINES - 1] = NULL;
}

// The text without bytes below 32, at most limit bytes; a heap copy.
static char *lobby_clean(const char *text, size_t limit)
{
    size_t n = strlen(text);
    char *out = (char *)malloc((n < limit ? n : limit) + 1);
    if (!out) return NULL;
    size_t k = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p && k < limit; p++)
        if (*p >= 32) out[k++] = (char)*p;
    out[k] = 0;
    return out;
}

void lobby_add_message(const char *name, const char *text)
{
    char *who = lobby_clean(name ? name : "", LOBBY_NAME_MAX);
    char *what = lobby_clean(text ? text : "", (size_t)-1);
    char *line = NULL;
    if (who && what) {
        // "~1" to "~6" become the colour bytes 1 to 6.
        char *out = what;
        for (const char *p = what; *p; p++) {
            if (p[0] == '~' && p[1] >= '1' && p[1] <= '6') {
                *out++ = (char)(p[1] - '0');
                p++;
            } else {
                *out++ = *p;
            }
        }
        *out = 0;
        size_t n = strlen(who) + strlen(what) + 4;
        line = (char *)malloc(n);
        if (line) snprintf(line, n, "%c%s \a%s", lobby_name_colour(who), who, what);
    }
    free(who);
    free(what);
    if (!line) return;
    int capacity = lobby_line_capacity();
    for (;;) {
        for (int i = 0; i < capacity; i++)
            if (!lobby_lines[i]) {
                lobby_lines[i] = line;
                return;
            }
        if (!lobby_lines[0]) break;
        lobby_drop_oldest();
    }
    free(line);
}

// --- the server's lines -----------------------------------------------------------------

typedef struct lobby_part {
    const char *text;
    int length;
    int found;
} lobby_part;

static int lobby_is(const lobby_part *part, const char *word)
{
    return part->found && part->length == (int)strlen(word) && !memcmp(part->text, word, (size_t)part->length);
}

// The part from p up to the next space (or the end); p is moved past the
// space, NULL when there was none.
static lobby_part lobby_cut(const char **p, const char *end, int to_end)
{
    lobby_part part = {*p, 0, *p != NULL};
    if (!*p) return part;
    const char *space = to_end ? NULL : (const char *)memchr(*p, ' ', (size_t)(end - *p));
    const char *stop = space ? space : end;
    part.length = (int)(stop - *p);
    *p = space ? space + 1 : NULL;
    return part;
}

// A names reply's rest: "= #channel :a b c" (or '*' or '@' in place of '=').
static void lobby_names(const lobby_part *rest)
{
    const char *r = rest->text;
    int n = rest->length;
    // Servers end lines with CR LF: the CR counts as part of the line end.
    while (n > 0 && (r[n - 1] == '\n' || r[n - 1] == '\r')) n--;
    const char *colon = (const char *)memchr(r, ':', (size_t)n);
    if (!colon) return;
    if (r[0] == '=' && !lobby_names_open) lobby_users = 0;
    lobby_names_open = 1;
    int count = 1;
    for (const char *p = colon + 1; p < r + n; p++) count += *p == ' ';
    if (r[n - 1] == ' ') count--;
    lobby_users += count;
}

// "PRIVMSG" from "nick!~user@host": the user part is the sender's name.
static void lobby_privmsg(const lobby_part *who, const lobby_part *rest)
{
    const char *bang = (const char *)memchr(who->text, '!', (size_t)who->length);
    if (!bang) return;
    const char *end = who->text + who->length;
    const char *at = (const char *)memchr(bang, '@', (size_t)(end - bang));
    if (!at) return;
    const char *name = bang + 1;
    if (name < at && *name == '~') name++;
    int n = (int)(at - name);
    if (n > LOBBY_NAME_MAX) n = LOBBY_NAME_MAX;
    if (n < 0) n = 0;
    char sender[LOBBY_NAME_MAX + 1];
    memcpy(sender, name, (size_t)n);
    sender[n] = 0;
    const char *text = rest->found ? rest->text : "";
    int length = rest->found ? rest->length : 0;
    if (length > 0 && *text == ':') text++, length--;
    char *message = (char *)malloc((size_t)length + 1);
    if (!message) return;
    memcpy(message, text, (size_t)length);
    message[length] = 0;
    lobby_add_message(sender, message);
    free(message);
}

static void lobby_parse(const char *text, int length)
{
    const char *end = text + length, *p = text + 1;
    lobby_part who = lobby_cut(&p, end, 0);
    lobby_part cmd = lobby_cut(&p, end, 0);
    lobby_part dst = lobby_cut(&p, end, 0);
    lobby_part rest = lobby_cut(&p, end, 1);
    log_printf("who: %.*s\n", who.length, who.text);
    if (cmd.found) log_printf("cmd: %.*s\n", cmd.length, cmd.text);
    if (dst.found) log_printf("dst: %.*s\n", dst.length, dst.text);
    if (rest.found) log_printf("txt: %.*s\n", rest.length, rest.text);

    if (lobby_is(&cmd, "353")) {
        if (rest.found) lobby_names(&rest);
    } else if (lobby_is(&cmd, "366")) {
        lobby_names_open = 0;
    } else if (lobby_is(&cmd, "JOIN")) {
        lobby_users++;
    } else if (lobby_is(&cmd, "PART") || lobby_is(&cmd, "QUIT")) {
        lobby_users--;
    }
    if (lobby_is(&cmd, "PRIVMSG") && dst.found && dst.length > 0 && dst.text[0] == '#') lobby_privmsg(&who, &rest);
}

int lobby_on_irc(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(lobby_text, sizeof lobby_text, format, args);
    va_end(args);
    if (n < 0) return n;
    int length = n < (int)sizeof lobby_text ? n : (int)sizeof lobby_text - 1;
    if (lobby_text[0] == ':') lobby_parse(lobby_text, length);
    return n;
}

// --- the user's side ------------------------------------------------------------------

int lobby_start(void)
{
    irc_log = lobby_on_irc;
    irc_client *c = &lobby_client;
    irc_new_nick(c);
    snprintf(c->info, sizeof c->info, "%s", LOBBY_INFO);
    const char *name = getenv("USER");
    if (!name || !*name) name = getenv("LOGNAME");
    irc_set_user(c, name);
    snprintf(c->channel, sizeof c->channel, "%s", LOBBY_CHANNEL);
    const char *server = ZX_LOBBYSERVER && *ZX_LOBBYSERVER ? ZX_LOBBYSERVER : SETTINGS_DEFAULT_LOBBYSERVER;
    char host[256];
    int port = 0;
    c->socket = -1;
    if (!irc_parse_server(server, host, sizeof host, &port)) return -1;
    return irc_connect(c, host, port);
}

void lobby_chat(const char *text)
{
    if (!text || !*text) return;
    irc_client *c = &lobby_client;
    lobby_add_message(c->user, text);
    irc_send(c->socket, "PRIVMSG", c->channel, text);
    if (text[0] != '/') return;
    // "/word rest": the word is sent as a command with the rest as its text.
    const char *space = strchr(text, ' ');
    size_t n = space ? (size_t)(space - text - 1) : strlen(text + 1);
    if (!n) return;
    char *word = (char *)malloc(n + 1);
    if (!word) return;
    memcpy(word, text + 1, n);
    word[n] = 0;
    irc_send(c->socket, word, c->channel, space ? space + 1 : NULL);
    free(word);
}

void lobby_reset(void)
{
    for (int i = 0; i < LOBBY_LINES; i++) {
        free(lobby_lines[i]);
        lobby_lines[i] = NULL;
    }
    lobby_users = 0;
    lobby_names_open = 0;
    irc_close(&lobby_client);
    lobby_client.buffered = 0;
    lobby_client.registered = 0;
    lobby_client.discarding = 0;
    irc_log = irc_log_stdout;
}
