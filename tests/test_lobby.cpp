// The chat lobby: the parser of the server's lines (user count, chat lines),
// the chat lines and their capacity, and the IRC client's lines over a
// socket pair (registration, PING, the welcome, a nick in use, hostile user
// names and chat texts, the line reader's limits).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/irc.h"
#include "app/lobby.h"
#include "host/text.h"

namespace {

// What the log hook saw, one formatted text each.
std::vector<std::string> logged;

int record_log(const char *format, ...)
{
    char text[1 << 14];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logged.push_back(text);
    return n;
}

// The lobby's hook, and a copy of what it was given.
int lobby_and_record(const char *format, ...)
{
    char text[1 << 14];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logged.push_back(text);
    return lobby_on_irc("%s", text);
}

std::string colour_line(const char *name, const std::string &text)
{
    return std::string(1, (char)lobby_name_colour(name)) + name + " \a" + text;
}

int colour_of(const char *name)
{
    return name[0] ? (int)(1 + hash_fnv1a64(name, strlen(name)) % 6) : 6;
}

class Lobby : public ::testing::Test {
protected:
    int peer = -1;

    void SetUp() override
    {
        lobby_reset();
        lobby_window_height = 606;   // 18 lines
        logged.clear();
        irc_log = record_log;
    }
    void TearDown() override
    {
        lobby_reset();
        if (peer >= 0) close(peer);
    }

    // The lobby's client on one end of a socket pair; peer is the server's end.
    irc_client *connect_pair()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        fcntl(sv[0], F_SETFL, O_NONBLOCK);
        fcntl(sv[1], F_SETFL, O_NONBLOCK);
        irc_client *c = &lobby_client;
        c->socket = sv[0];
        peer = sv[1];
        snprintf(c->nick, sizeof c->nick, "zx0123456789012345678901");
        snprintf(c->channel, sizeof c->channel, "%s", LOBBY_CHANNEL);
        snprintf(c->info, sizeof c->info, "%s", LOBBY_INFO);
        irc_set_user(c, "fred");
        c->registered = 1;
        return c;
    }

    // Everything the client has sent so far.
    std::string sent()
    {
        std::string out;
        char buf[8192];
        ssize_t n;
        while ((n = read(peer, buf, sizeof buf)) > 0) out.append(buf, (size_t)n);
        return out;
    }

    static void clear_lines()
    {
        for (int i = 0; i < LOBBY_LINES; i++) {
            free(lobby_lines[i]);
            lobby_lines[i] = NULL;
        }
    }

    void from_server(const std::string &bytes) { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

    // Polls until nothing is left to read.
    void poll_all()
    {
        for (int i = 0; i < 100; i++) irc_poll(&lobby_client);
    }
};

}  // namespace

TEST_F(Lobby, UserCountFollowsTheServer)
{
    const struct {
        const char *line;
        int users;
    } steps[] = {
        {":srv 353 me = #vorlunex112 :a b c\n", 3},
        {":x!~u@h JOIN #vorlunex112\n", 4},
        {":srv 366 me #vorlunex112 :End of NAMES list\n", 4},
        {":x!~u@h PART #vorlunex112\n", 3},
        {":y!~v@h QUIT :gone\n", 2},
        // without '=' the names add to the count
        {":srv 353 me * #vorlunex112 :d e\n", 4},
        {":srv 366 me #vorlunex112 :End\n", 4},
        // a new list starts again; a trailing space is no name; CR LF ends it
        {":srv 353 me = #vorlunex112 :@op a b \r\n", 3},
        // the same list goes on in a second reply that also begins with '='
        {":srv 353 me = #vorlunex112 :c d\r\n", 5},
        {":srv 366 me #vorlunex112 :End\r\n", 5},
        {":srv 353 me = #vorlunex112 :solo\r\n", 1},
        {":srv 366 me #vorlunex112 :End\r\n", 1},
        // a reply without ':' changes nothing, nor does a text not from the server
        {":srv 353 me = #vorlunex112\n", 1},
        {"PING :abc\n", 1},
        {"[recv 40 bytes] :x!~u@h JOIN #vorlunex112\n", 1},
        {":z!~w@h JOIN :#vorlunex112\r\n", 2},
    };
    for (const auto &s : steps) {
        lobby_on_irc("%s", s.line);
        EXPECT_EQ(lobby_users, s.users) << s.line;
    }
}

TEST_F(Lobby, PrivmsgStoresTheSendersLine)
{
    char long_user[64];
    memset(long_user, 'u', 40);
    long_user[40] = 0;
    const std::string cut_name(31, 'u');
    const struct {
        std::string line;
        const char *name;   // NULL: nothing stored
        std::string text;
    } cases[] = {
        {":nick!~fred@host PRIVMSG #vorlunex112 :hi\n", "fred", "hi"},
        {":nick!fred@host PRIVMSG #vorlunex112 :no tilde\r\n", "fred", "no tilde"},
        {":nick!~~fred@host PRIVMSG #vorlunex112 :one tilde skipped\n", "~fred", "one tilde skipped"},
        {std::string(":n!~") + long_user + "@h PRIVMSG #vorlunex112 :long name\n", cut_name.c_str(), "long name"},
        {":n!~@h PRIVMSG #vorlunex112 :empty name\n", "", "empty name"},
        {":n!~bob@h PRIVMSG #vorlunex112 :~3red~6 and ~7 stay ~ ~\n", "bob", "\x03red\x06 and ~7 stay ~ ~"},
        {":n!~bob@h PRIVMSG #vorlunex112 :%s%n%d\n", "bob", "%s%n%d"},
        // bytes below 32 never reach the stored line
        {":n\x01!~b\x02o\x1b" "b@h PRIVMSG #vorlunex112 :a\x07" "b\x08" "c\rd\x0c" "e\x1b[31m\n", "bob", "abcde[31m"},
        {":nick!~fred@host PRIVMSG #vorlunex112 :\n", "fred", ""},
        {":nick PRIVMSG #vorlunex112 :no bang\n", NULL, ""},
        {":nick!fred PRIVMSG #vorlunex112 :no at\n", NULL, ""},
        {":host@x!fred PRIVMSG #vorlunex112 :at before bang\n", NULL, ""},
        {":nick!~fred@host PRIVMSG zx1 :to a nick\n", NULL, ""},
        {":nick!~fred@host NOTICE #vorlunex112 :not a message\n", NULL, ""},
    };
    for (const auto &c : cases) {
        lobby_reset();
        lobby_window_height = 606;
        lobby_on_irc("%s", c.line.c_str());
        if (!c.name) {
            EXPECT_EQ(lobby_lines[0], nullptr) << c.line;
            continue;
        }
        ASSERT_NE(lobby_lines[0], nullptr) << c.line;
        EXPECT_EQ(std::string(lobby_lines[0]), colour_line(c.name, c.text)) << c.line;
        EXPECT_EQ(lobby_lines[0][0], colour_of(c.name)) << c.line;
        EXPECT_EQ(lobby_lines[1], nullptr) << c.line;
    }
    EXPECT_EQ(lobby_name_colour(""), 6);
    EXPECT_EQ(lobby_name_colour("fred"), (int)(1 + hash_fnv1a64("fred", 4) % 6));
}

TEST_F(Lobby, CapacityFollowsTheWindowHeight)
{
    const struct {
        int height, lines;
    } cases[] = {{303, 3}, {606, 18}, {254, 1}, {233, 0}, {192, 0}, {100, 0}, {0, 0}, {-500, 0}, {909, 32}, {4000, 32}};
    for (const auto &c : cases) {
        lobby_window_height = c.height;
        EXPECT_EQ(lobby_line_capacity(), c.lines) << c.height;
    }

    // Three lines at most: the oldest goes.
    lobby_window_height = 303;
    for (const char *t : {"one", "two", "three", "four"}) lobby_add_message("a", t);
    EXPECT_EQ(std::string(lobby_lines[0]), colour_line("a", "two"));
    EXPECT_EQ(std::string(lobby_lines[2]), colour_line("a", "four"));
    EXPECT_EQ(lobby_lines[3], nullptr);

    // The window shrinks to one line: the stored ones make room, the newest stays.
    lobby_window_height = 254;
    lobby_add_message("a", "five");
    EXPECT_EQ(std::string(lobby_lines[0]), colour_line("a", "five"));
    EXPECT_EQ(lobby_lines[1], nullptr);

    // Too low for any line: nothing is stored, and nothing hangs.
    lobby_window_height = 150;
    lobby_add_message("a", "six");
    lobby_on_irc(":n!~a@h PRIVMSG #vorlunex112 :seven\n");
    for (int i = 0; i < LOBBY_LINES; i++) EXPECT_EQ(lobby_lines[i], nullptr) << i;
}

TEST_F(Lobby, RegistrationAndTheServersRequests)
{
    irc_client *c = connect_pair();
    c->registered = 0;
    irc_on_line(c, NULL);
    EXPECT_EQ(sent(), "NICK zx0123456789012345678901\nUSER fred test localhost :Vorlunexv1.16\n");
    irc_on_line(c, NULL);
    EXPECT_EQ(sent(), "");

    const struct {
        const char *line;
        const char *answer;
    } cases[] = {
        {"PING :abc", "PONG :abc\n"},
        {"PING :abc\r", "PONG :abc\n"},
        {"PING :tok more", "PONG :tok\n"},
        {"PING :", ""},
        {"PING abc", ""},
        {":irc.test 001 zx0123456789012345678901 :Welcome to the network", "JOIN #vorlunex112\n"},
        {":irc.test 001 zx0123456789012345678901 :Welcome\r", "JOIN #vorlunex112\n"},
        {":irc.test 002 zx0123456789012345678901 :Your host", ""},
        {":irc.test 001", ""},
        {":irc.test 0012 x :y", ""},
        {":a!~b@c PRIVMSG #vorlunex112 :001", ""},
        {"", ""},
    };
    for (const auto &k : cases) {
        irc_on_line(c, k.line);
        EXPECT_EQ(sent(), k.answer) << k.line;
    }
}

TEST_F(Lobby, NickInUseTakesNewDigits)
{
    irc_client *c = connect_pair();
    irc_new_nick(c);
    std::string first = c->nick;
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first.compare(0, 2, "zx"), 0);
    EXPECT_EQ(first.find_first_not_of("0123456789", 2), std::string::npos);
    irc_on_line(c, (":irc.test 433 * " + first + " :Nickname already in use\r").c_str());
    std::string again = sent();
    ASSERT_EQ(again.size(), 5u + 24u + 1u) << again;
    EXPECT_EQ(again.compare(0, 7, "NICK zx"), 0) << again;
    EXPECT_EQ(again.substr(5, 24), std::string(c->nick));
    EXPECT_NE(std::string(c->nick), first);
}

TEST_F(Lobby, UserNamesFromTheEnvironment)
{
    const struct {
        const char *raw, *user;
    } cases[] = {
        {"fred", "fred"},
        {"", "user"},
        {NULL, "user"},
        {"  ", "user"},
        {"a b\r\nQUIT :x", "abQUITx"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "user"},
        {"_-.x@y!z", "_-xyz"},
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnop"},
        {"%s%n", "sn"},
    };
    irc_client *c = connect_pair();
    for (const auto &k : cases) {
        irc_set_user(c, k.raw);
        EXPECT_STREQ(c->user, k.user) << (k.raw ? k.raw : "(null)");
        c->registered = 0;
        irc_on_line(c, NULL);
        EXPECT_EQ(sent(), std::string("NICK zx0123456789012345678901\nUSER ") + k.user +
                              " test localhost :Vorlunexv1.16\n");
    }
}

TEST_F(Lobby, ChatLinesSentAndEchoed)
{
    connect_pair();
    const struct {
        std::string typed;
        std::string lines;
    } cases[] = {
        {"hello", "PRIVMSG #vorlunex112 :hello\n"},
        {"/me waves", "PRIVMSG #vorlunex112 :/me waves\nme #vorlunex112 :waves\n"},
        {"/away", "PRIVMSG #vorlunex112 :/away\naway #vorlunex112\n"},
        {"/ hi", "PRIVMSG #vorlunex112 :/ hi\n"},
        {"a\r\nQUIT :bye", "PRIVMSG #vorlunex112 :aQUIT :bye\n"},
        {"/x\r\nQUIT y", "PRIVMSG #vorlunex112 :/xQUIT y\nxQUIT #vorlunex112 :y\n"},
        {"", ""},
    };
    for (const auto &k : cases) {
        clear_lines();
        lobby_chat(k.typed.c_str());
        EXPECT_EQ(sent(), k.lines) << k.typed;
        if (k.typed.empty()) {
            EXPECT_EQ(lobby_lines[0], nullptr);
            continue;
        }
        ASSERT_NE(lobby_lines[0], nullptr) << k.typed;
        std::string shown;
        for (char ch : k.typed)
            if ((unsigned char)ch >= 32) shown += ch;
        EXPECT_EQ(std::string(lobby_lines[0]), colour_line("fred", shown)) << k.typed;
    }
}

TEST_F(Lobby, LongChatTextsFitOneLine)
{
    connect_pair();
    const struct {
        std::string text;
        size_t line;   // bytes of the line sent, its line feed included
    } cases[] = {
        {std::string(600, 'a'), 511},
        {std::string(488, 'a'), 511},        // "PRIVMSG #vorlunex112 :" is 22 bytes
        {std::string(487, 'a'), 510},
        {std::string(3000, 'b'), 511},
        {"x" + std::string(400, '\xC3') , 0},  // not UTF-8: cut where it stands
    };
    for (const auto &k : cases) {
        lobby_chat(k.text.c_str());
        std::string line = sent();
        if (k.line) {
            EXPECT_EQ(line.size(), k.line);
        }
        EXPECT_LE(line.size(), 511u);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    // A cut never splits a character: "é" is two bytes, and after one
    // letter the limit falls inside one.
    for (const char *lead : {"", "x"}) {
        std::string e = lead;
        for (int i = 0; i < 300; i++) e += "\xC3\xA9";
        lobby_chat(e.c_str());
        std::string line = sent();
        EXPECT_LE(line.size(), 511u);
        std::string text = line.substr(22, line.size() - 23);
        EXPECT_EQ(text.size() % 2, strlen(lead) % 2) << lead;
        EXPECT_EQ((unsigned char)text.back(), 0xA9) << lead;
        EXPECT_GE(text.size(), 486u) << lead;
    }
}

TEST_F(Lobby, LineReaderSkipsOverLongLinesAndLosesNothingElse)
{
    irc_client *c = connect_pair();
    irc_log = record_log;

    // A line split over two reads is one line.
    from_server("PING :sp");
    poll_all();
    from_server("lit\r\n");
    poll_all();
    EXPECT_EQ(sent(), "PONG :split\n");

    // 5,000 bytes without a line feed, then the next lines.
    from_server(std::string(5000, 'x'));
    poll_all();
    from_server("tail of the long line\r\nPING :after\r\n");
    poll_all();
    EXPECT_EQ(sent(), "PONG :after\n");
    EXPECT_EQ(c->discarding, 0);
    // Neither part of the long line is handled as a line.
    for (const auto &l : logged) {
        EXPECT_NE(l.compare(0, 4, "tail"), 0) << l.substr(0, 40);
        EXPECT_NE(l.compare(0, 3, "xxx"), 0) << l.substr(0, 40);
    }

    // A line of exactly the buffer's room less one, then its line feed, is kept.
    std::string longest = ":a!~b@c PRIVMSG #vorlunex112 :" + std::string(IRC_BUFFER - 2 - 30, 'y');
    ASSERT_EQ(longest.size(), (size_t)IRC_BUFFER - 2);
    logged.clear();
    from_server(longest + "\n");
    poll_all();
    bool seen = false;
    for (const auto &l : logged) seen = seen || l == longest + "\n";
    EXPECT_TRUE(seen);

    // Ten kilobytes of complete lines arriving at once: every one is handled.
    std::string burst;
    for (int i = 0; i < 100; i++) {
        char line[128];
        snprintf(line, sizeof line, ":a!~b@c PRIVMSG #vorlunex112 :message %03d %s\r\n", i, std::string(60, 'z').c_str());
        burst += line;
    }
    ASSERT_GT(burst.size(), (size_t)IRC_BUFFER * 2);
    logged.clear();
    from_server(burst + "PING :burst\r\n");
    poll_all();
    int lines = 0;
    for (const auto &l : logged) lines += l.compare(0, 30, ":a!~b@c PRIVMSG #vorlunex112 :") == 0;
    EXPECT_EQ(lines, 100);
    EXPECT_EQ(sent(), "PONG :burst\n");
}

TEST_F(Lobby, ReceivedLinesReachTheLobby)
{
    connect_pair();
    irc_log = lobby_and_record;
    from_server(":srv 353 zx0123456789012345678901 = #vorlunex112 :zx0123456789012345678901 @pyfred\r\n"
                ":srv 366 zx0123456789012345678901 #vorlunex112 :End of NAMES list\r\n"
                ":pyfred!~fred@127.0.0.1 PRIVMSG #vorlunex112 :hello there\r\n");
    poll_all();
    EXPECT_EQ(lobby_users, 2);
    ASSERT_NE(lobby_lines[0], nullptr);
    EXPECT_EQ(std::string(lobby_lines[0]), colour_line("fred", "hello there"));
    // The received bytes are logged as one text, ended where the read ended.
    bool recv = false;
    for (const auto &l : logged) recv = recv || l.compare(0, 6, "[recv ") == 0;
    EXPECT_TRUE(recv);
}

TEST(LobbyServer, AddressForms)
{
    const struct {
        const char *text;
        int ok;
        const char *host;
        int port;
    } cases[] = {
        {"127.0.0.1:6667", 1, "127.0.0.1", 6667},
        {"irc.example.org:7000", 1, "irc.example.org", 7000},
        {"localhost", 1, "localhost", 6667},
        {"[::1]:6697", 1, "::1", 6697},
        {"[::1]", 1, "::1", 6667},
        {"::1", 1, "::1", 6667},
        {"host:0", 0, "", 0},
        {"host:65536", 0, "", 0},
        {"host:12ab", 0, "", 0},
        {"host:", 0, "", 0},
        {":6667", 0, "", 0},
        {"", 0, "", 0},
        {"[::1", 0, "", 0},
        {"[::1]x", 0, "", 0},
    };
    for (const auto &c : cases) {
        char host[64] = "";
        int port = 0;
        EXPECT_EQ(irc_parse_server(c.text, host, sizeof host, &port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    char tiny[4];
    int port = 0;
    EXPECT_EQ(irc_parse_server("longhost:1", tiny, sizeof tiny, &port), 0);
}

TEST(LobbyServer, NoServerListening)
{
    // A port of this machine that nothing listens on: refused at once.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(bind(s, (struct sockaddr *)&a, sizeof a), 0);
    socklen_t n = sizeof a;
    getsockname(s, (struct sockaddr *)&a, &n);
    int port = ntohs(a.sin_port);
    close(s);
    irc_client c;
    memset(&c, 0, sizeof c);
    EXPECT_EQ(irc_connect(&c, "127.0.0.1", port), -1);
    EXPECT_EQ(c.socket, -1);
    EXPECT_EQ(irc_poll(&c), 0);
}
