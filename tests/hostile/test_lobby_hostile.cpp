// The lobby's network input and the reader of appended items under
// AddressSanitizer: a server's transcript cut at every byte and in pieces of
// every size, bytes flipped, over-long lines, control bytes and format
// specifiers everywhere; programs carrying items cut at every byte, markers
// at every edge, markers packed together.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "lobby_exercise.h"

namespace {

typedef std::vector<uint8_t> bytes;

// The input in a heap block of exactly its size, so a read past it trips ASan.
void exercise(void (*run)(const uint8_t *, size_t), const bytes &input)
{
    // Empty input still gets a one-byte block, while run is told the size is 0. The copy is
    // skipped then, since data() of an empty vector may be null.
    uint8_t *exact = (uint8_t *)malloc(input.size() ? input.size() : 1);
    if (!input.empty()) memcpy(exact, input.data(), input.size());
    run(exact, input.size());
    free(exact);
}

// The pick byte goes in front, so text offset i lands at index i + 1.
bytes with_pick(uint8_t pick, const std::string &text)
{
    bytes b = {pick};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The length is given explicitly, so a zero byte in the marker would not cut the string short.
std::string marker()
{
    uint8_t m[PAYLOAD_MARKER_SIZE];
    payload_marker(m);
    return std::string((const char *)m, PAYLOAD_MARKER_SIZE);
}

bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

}  // namespace

TEST(LobbyHostile, TranscriptCutFlippedAndInPieces)
{
    const std::string t = lobby_exercise_transcript;
    for (int pick = 0; pick < 64; pick++) exercise(lobby_exercise, with_pick((uint8_t)pick, t));
    // The bound is inclusive, so both the empty and the whole transcript are run. The pick follows
    // the cut modulo 64: cut 65 runs with pick 1.
    for (size_t cut = 0; cut <= t.size(); cut++) exercise(lobby_exercise, with_pick((uint8_t)(cut & 0x3F), t.substr(0, cut)));
    // A fixed seed gives the same flips on each run, so a failing round can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 400; round++) {
        bytes b = with_pick((uint8_t)round, t);
        // One to eight flips a round: round 9 makes two. The index starts at 1, which keeps the
        // pick byte intact, and the modulus needs a transcript that isn't empty.
        for (int k = 0; k < 1 + round % 8; k++) {
            seed = seed * 1103515245u + 12345u;
            b[1 + (seed >> 8) % (b.size() - 1)] ^= (uint8_t)(1u << ((seed >> 4) % 8));
        }
        exercise(lobby_exercise, b);
    }
}

TEST(LobbyHostile, OddLines)
{
    std::string every;
    for (int c = 0; c < 256; c++) every += (char)c;
    // The first three rows straddle the buffer size: IRC_BUFFER - 1 bytes with the newline, as
    // many without one, then a line too long with a PING behind it. Rows with embedded zeros pass
    // a length, or the string would end at the first zero.
    const std::string lines[] = {
        std::string(IRC_BUFFER - 2, 'x') + "\n",
        std::string(IRC_BUFFER - 1, 'x'),
        std::string(IRC_BUFFER, 'x') + "\nPING :a\n",
        std::string(100000, 'y') + "\r\n:a!~b@c PRIVMSG #vorlunex112 :after\r\n",
        std::string(20000, '\n'),
        std::string(5000, ':') + "\n",
        ":" + std::string(5000, ' ') + "\n",
        ":a!~" + std::string(3000, 'n') + "@h PRIVMSG #x :" + std::string(3000, 'm') + "\n",
        ":a!~b@c PRIVMSG #vorlunex112 :" + every + "\n",
        ":" + every + " " + every + " " + every + " " + every + "\n",
        ":srv 353 me = #c :" + std::string(4000, ' ') + "\n",
        ":srv 353 me = #c :\n:srv 353 me =\n:srv 353 me\n:srv 353\n:srv\n:\n",
        ":a!~b@c PRIVMSG #\n:a!@ PRIVMSG # :\n:!@ PRIVMSG #:\n:a!~ PRIVMSG #c :x\n",
        std::string("PING :\0abc\r\n", 12) + "PING :" + std::string(4090, 't') + "\n",
        ":x 001 y :%s%s%s%n%n\n:x 433 * y :%n\n:%s!~%n@%x PRIVMSG #%s :%s%n~1~2~9~\n",
        std::string("\0\0\0\n\0:\0 \0\n", 11),
    };
    for (const auto &l : lines)
        for (int pick : {0x00, 0x07, 0x12, 0x1D, 0x3E}) exercise(lobby_exercise, with_pick((uint8_t)pick, l));
    // No pick byte at all, then a pick with no text after it.
    exercise(lobby_exercise, bytes());
    exercise(lobby_exercise, bytes(1, 0x3F));
}

TEST(PayloadHostile, ItemsAtEveryEdge)
{
    // The literal is split after \x7F because the hex escape would otherwise take the E as another
    // digit.
    const std::string M = marker(), image = std::string("\x7F" "ELF", 4) + std::string(64, '\x90');
    const std::string files[] = {
        image,
        image + M,
        M,
        M + M,
        M + M + M + M,
        image + M + "x" + M + "xy" + M + "xyz" + M,
        image + M + "GAME",
        image + M + "CAT" + std::string(1, '\0') + M + "GAME",
        image + M.substr(0, 15),
        M.substr(1) + M + "a",
        std::string(3, 'V') + M + M.substr(0, 8) + M + "b",
    };
    for (const auto &f : files) {
        for (size_t cut = 0; cut <= f.size(); cut++) exercise(payload_exercise, text_bytes(f.substr(0, cut)));
        // Dropping bytes from the front makes the data start inside a marker or an item.
        for (size_t from = 0; from < f.size(); from += 3) exercise(payload_exercise, text_bytes(f.substr(from)));
    }
    std::string packed;
    // The gaps run 0, 1, 2 bytes in turn, so some markers touch and others have one or two bytes
    // between them.
    for (int i = 0; i < 200; i++) packed += M + std::string((size_t)(i % 3), 'p');
    exercise(payload_exercise, text_bytes(packed));
}
