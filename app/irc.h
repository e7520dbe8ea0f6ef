// A small client of the IRC line protocol for the chat lobby: one TCP
// connection (a blocking connect, then non-blocking reads), registration with
// NICK and USER, PING answered, the channel joined after the welcome reply.
// Every line sent or received is written through the log hook irc_log, which
// the lobby replaces with its own parser.
//
// The server is a peer from outside: received lines are cut from a bounded
// buffer (a line longer than the buffer is skipped up to its line feed), and
// every line sent is one line of at most IRC_LINE_LIMIT bytes whatever its
// parts hold.
#pragma once
#include <stddef.h>

enum {
    IRC_BUFFER = 4096,      // the line buffer (at most IRC_BUFFER - 1 bytes held)
    IRC_LINE_LIMIT = 512,   // a line sent, its CR LF counted as IRC counts it
    IRC_NICK_DIGITS = 22,   // "zx" and the digits: 24 characters
    IRC_USER_MAX = 16,      // characters of the user name sent in USER
};

typedef struct irc_client {
    int socket;                 // -1 when not connected
    char buffer[IRC_BUFFER];    // received bytes not yet cut into lines
    int buffered;               // bytes in the buffer
    char nick[32];
    char channel[32];
    char info[32];              // the user information sent in USER
    char user[100];             // the user name sent in USER
    unsigned registered;        // NICK and USER have been sent
    int discarding;             // an over-long line is skipped up to its line feed
} irc_client;

// Every line sent ("[send N bytes] " then the line) and received ("[recv N
// bytes] DATA", then each line with its line feed) goes through this
// printf-like hook; by default it prints to the standard output.
typedef int (*irc_log_fn)(const char *format, ...);
extern irc_log_fn irc_log;
int irc_log_stdout(const char *format, ...);

// Resolves the host, connects (blocking), then makes the socket
// non-blocking and registers. 0 when connected, -1 (socket -1) when not.
int irc_connect(irc_client *client, const char *host, int port);
// Reads what has arrived without waiting and handles every complete line.
// 0 when the client is not connected, else 1 (also when nothing came).
int irc_poll(irc_client *client);
// The line reader behind irc_poll: takes n received bytes into the line
// buffer and handles each complete line (a CR before its line feed stays
// part of it).
void irc_take(irc_client *client, const char *bytes, size_t n);
// Sends the line "COMMAND MIDDLE :TRAILING" and a line feed with one call
// (empty or NULL parts are left out). CR, LF and NUL bytes never reach the
// line; a longer line is cut at a UTF-8 character so that it fits
// IRC_LINE_LIMIT. The bytes sent, -1 on failure.
int irc_send(int socket, const char *command, const char *middle, const char *trailing);
// Handles one received line; a NULL line registers (NICK, then USER) when
// that has not been done. Answers PING, joins the channel on the welcome
// reply, takes a new nick when the server says the nick is in use.
void irc_on_line(irc_client *client, const char *line);

// A new nick: "zx" and 22 random digits, from a generator seeded with the
// time and the process id (two programs started in the same second differ).
void irc_new_nick(irc_client *client);
// The user name for USER, made from raw text (an environment variable):
// letters, digits, '_' and '-' kept, at most IRC_USER_MAX, "user" when none
// is left.
void irc_set_user(irc_client *client, const char *raw);
// "HOST:PORT", "[ADDRESS]:PORT" or a host alone (port 6667). 1 with the
// parts, 0 for an empty host or a port outside 1..65535.
int irc_parse_server(const char *text, char *host, size_t host_size, int *port);
// Closes the connection (socket -1); the rest of the client stays.
void irc_close(irc_client *client);
