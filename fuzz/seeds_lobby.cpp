// Seeds of the lobby's network input and of programs carrying items.
#include "app/payload.h"
#include "host/text.h"
#include "lobby_exercise.h"
#include "seeds.h"

// Writes two kinds of seed: a selector byte followed by server lines, and a program image with
// items behind it, each item after a marker fetched from payload_marker. One network seed has a
// line of 5000 characters with ordinary lines after it.
void seeds_lobby(void)
{
    const char *t = lobby_exercise_transcript;
    for (uint8_t pick : {0x02, 0x0E, 0x12, 0x3F}) {
        bytes b = {pick};
        b.insert(b.end(), t, t + strlen(t));
        seeds_put("irc", tmp_format("transcript.%02x", pick), b);
    }
    bytes longline = {0x16};
    longline.insert(longline.end(), 5000, 'x');
    const char *after = "\r\nPING :after\r\n:a!~b@c PRIVMSG #vorlunex112 :still here\r\n";
    longline.insert(longline.end(), after, after + strlen(after));
    seeds_put("irc", "longline", longline);

    uint8_t m[PAYLOAD_MARKER_SIZE];
    payload_marker(m);
    bytes image = {0x7F, 'E', 'L', 'F'};
    image.insert(image.end(), 200, 0x90);
    bytes one = image;
    one.insert(one.end(), m, m + PAYLOAD_MARKER_SIZE);
    const char *game = "\x13\x00\x00" "GAME";
    // The length is given as 3 + 4 = 7 because the item holds NULs, at which strlen would stop.
    one.insert(one.end(), game, game + 7);
    seeds_put("payload", "one", one);
    bytes two = one;
    two.push_back(0);
    two.insert(two.end(), m, m + PAYLOAD_MARKER_SIZE);
    bytes gz = seeds_gzip_of(bytes(t, t + 64), "Vorlunex.db");
    two.insert(two.end(), gz.begin(), gz.end());
    seeds_put("payload", "two", two);
    bytes adjacent = image;
    // Two markers touch, so nothing lies between the first and the second.
    for (int i = 0; i < 2; i++) adjacent.insert(adjacent.end(), m, m + PAYLOAD_MARKER_SIZE);
    adjacent.insert(adjacent.end(), game, game + 7);
    seeds_put("payload", "adjacent", adjacent);
    seeds_put("payload", "plain", image);
}
