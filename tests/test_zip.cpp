// ZIP reading and appending, checked against Info-ZIP's zip and unzip and
// Python's zipfile; gzip members against gzip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <random>
#include <thread>

#include "archive_fixtures.h"
#include "media/zip.h"

// The generator is seeded explicitly, so the same n and seed give the same bytes again. The thread
// test relies on this: it rebuilds the expected contents from the seed and stores no copy.
static bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    bytes b(n);
    for (auto &c : b) c = (uint8_t)rng();
    return b;
}

static bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// Copies member i into a vector and frees the extracted block. The read of data[n] means
// zip_extract must allocate one byte past the reported size and set it to zero. A null block turns
// into an empty vector, so this helper cannot tell a refused member from an empty one; tests that
// care call zip_extract directly.
static bytes member(zip_archive *z, int i)
{
    size_t n = 0;
    uint8_t *data = zip_extract(z, i, &n);
    bytes out;
    if (data) {
        EXPECT_EQ(data[n], 0) << "terminator";
        out.assign(data, data + n);
    }
    free(data);
    return out;
}

// tm_year counts from 1900 and tm_mon from 0, so this is 14 March 2021, 15:09:26. The seconds are
// even because DOS time stores them in steps of two; an odd value would not come back unchanged.
static struct tm fixed_time()
{
    struct tm t = {};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 14;
    t.tm_hour = 15;
    t.tm_min = 9;
    t.tm_sec = 26;
    return t;
}

// Python's zipfile: every member tests good; prints name, size, first byte per line.
static std::string python_listing(const std::string &zip, const std::string &folder)
{
    std::string out = folder + "listing.txt";
    int rc = run_tool({"python3", "-c",
                       "import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "assert z.testzip() is None\n"
                       "for i in z.infolist():\n"
                       "    d = z.read(i)\n"
                       "    print(i.filename, len(d), d[:1].hex(), i.comment.decode(), i.date_time)\n",
                       zip},
                      nullptr, out.c_str());
    bytes text = file_bytes(out);
    // The fixed text on failure matches no expected listing, so a Python error or a failed testzip
    // shows up as a string mismatch in the caller.
    return rc == 0 ? std::string(text.begin(), text.end()) : "python failed";
}

TEST(Zip, OurArchivesPassUnzipAndPython)
{
    std::string dir = fresh_folder("zip_ours");
    std::string path = dir + "ours.zip";
    bytes zeros(1000, 0), noise = random_bytes(5000, 1);
    struct tm t = fixed_time();
    zip_archive *z = zip_open(path.c_str(), "w");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_append_data_dated(z, "zeros.bin", "all zero", zeros.data(), zeros.size(), 9, &t), 1);
    EXPECT_EQ(zip_append_data_dated(z, "noise.bin", nullptr, noise.data(), noise.size(), 9, &t), 1);
    EXPECT_EQ(zip_append_data_dated(z, "plain/kept.txt", nullptr, "stored text", 11, 0, &t), 1);
    EXPECT_EQ(zip_append_data_dated(z, "empty", nullptr, "", 0, 9, &t), 1);
    EXPECT_EQ(zip_count(z), 0);  // not readable while writing
    EXPECT_EQ(zip_close(z), 1);

    EXPECT_EQ(run_tool({"unzip", "-tq", path}), 0);
    // print puts one space between fields even when a field is empty. Without a comment there are
    // two spaces before the date, and the empty member has three because its first-byte field is
    // blank too.
    EXPECT_EQ(python_listing(path, dir),
              std::string("zeros.bin 1000 00 all zero (2021, 3, 14, 15, 9, 26)\n") +
              "noise.bin 5000 " + tmp_format("%02x", noise[0]) + "  (2021, 3, 14, 15, 9, 26)\n"
              "plain/kept.txt 11 73  (2021, 3, 14, 15, 9, 26)\n"
              "empty 0   (2021, 3, 14, 15, 9, 26)\n");

    z = zip_open(path.c_str(), "r");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zip_count(z), 4);
    EXPECT_EQ(zip_method(z, 0), 8);  // zeros deflate
    EXPECT_EQ(zip_method(z, 1), 0);  // noise does not get below 98 percent: stored
    EXPECT_EQ(zip_method(z, 2), 0);  // level 0
    EXPECT_EQ(member(z, 0), zeros);
    EXPECT_EQ(member(z, 1), noise);
    EXPECT_STREQ(zip_date(z, 0), "2021/03/14 15:09:26");
    // The buffer holds two strings back to back: the readable date takes 19 characters and a
    // terminator, so the compact form starts at offset 20.
    EXPECT_STREQ(zip_date(z, 0) + 20, "20210314150926");
    EXPECT_STREQ(zip_comment(z, 0), "all zero");
    EXPECT_EQ(zip_crc(z, 1), crc32_update(0, noise.data(), noise.size()));
    // Starts at a nonzero value so that the check for 0 below proves zip_extract wrote the size
    // even though it returned no block.
    size_t n = 9;
    EXPECT_EQ(zip_extract(z, 3, &n), nullptr);  // an empty member gives no block
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(zip_test(z, 3), 0);
    EXPECT_EQ(zip_find(z, "empty"), 3);
    zip_close(z);
}

TEST(Zip, ReadsArchivesMadeByZip)
{
    std::string dir = fresh_folder("zip_theirs");
    bytes tape = random_bytes(3000, 2), text(20000, 'a');
    // Repeats the nine characters of "spectrum " (i % 9 picks one), giving text that deflates
    // well. The random tape is the opposite case and hardly shrinks.
    for (size_t i = 0; i < text.size(); i++) text[i] = (uint8_t)("spectrum "[i % 9]);
    mkdir((dir + "games").c_str(), 0755);
    write_bytes(dir + "games/tape.tap", tape);
    write_bytes(dir + "notes.txt", text);
    write_bytes(dir + "comment.txt", text_bytes("an archive comment\n"));

    // In the comment row, -z makes zip read the archive comment from standard input, hence
    // comment.txt. That archive has text after its end record, so opening it exercises the search
    // for the record and not just a look at the last 22 bytes.
    struct {
        const char *label;
        std::vector<std::string> args;
        const char *stdin_file, *stdout_file;
    } cases[] = {
        {"stored", {"zip", "-q0r", "stored.zip", "games", "notes.txt"}, nullptr, nullptr},
        {"deflated", {"zip", "-q9r", "deflated.zip", "games", "notes.txt"}, nullptr, nullptr},
        {"comment", {"zip", "-qrz", "comment.zip", "games", "notes.txt"}, "comment.txt", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string in = c.stdin_file ? dir + c.stdin_file : "", out = c.stdout_file ? dir + c.stdout_file : "";
        // The tool runs inside dir so that the relative arguments become the member names, such as
        // games/tape.tap, which the lookups below expect.
        ASSERT_EQ(run_tool(c.args, c.stdin_file ? in.c_str() : nullptr, c.stdout_file ? out.c_str() : nullptr,
                           dir.c_str()),
                  0);
        // With no stdout_file the archive name is taken from args[2], so a new row must keep the
        // name straight after the options.
        std::string zip = dir + (c.stdout_file ? c.stdout_file : c.args[2].c_str());
        zip_archive *z = zip_open(zip.c_str(), "r");
        ASSERT_NE(z, nullptr);
        // The recursive option also stores the folder itself, so two files give three entries,
        // with games/ first.
        ASSERT_EQ(zip_count(z), 3);
        EXPECT_STREQ(zip_name(z, 0), "games/");
        EXPECT_EQ(zip_is_file(z, 0), 0);
        int t = zip_find(z, "games/tape.tap"), n = zip_find(z, "notes.txt");
        ASSERT_GE(t, 0);
        ASSERT_GE(n, 0);
        EXPECT_EQ(zip_is_file(z, t), 1);
        EXPECT_EQ(member(z, t), tape);
        EXPECT_EQ(member(z, n), text);
        // The method is compared on the notes alone because their repeated text is sure to shrink;
        // zip may store the random tape even at -9.
        if (!strcmp(c.label, "stored")) EXPECT_EQ(zip_method(z, n), 0);
        if (!strcmp(c.label, "deflated")) EXPECT_EQ(zip_method(z, n), 8);
        zip_close(z);
    }

    // Streamed into a pipe: sizes and CRCs follow each member's data in a
    // data descriptor (flag bit 3), the local headers hold zeros.
    bytes streamed = run_tool_piped({"zip", "-qr", "-", "games", "notes.txt"}, dir.c_str());
    {
        zip_archive *z = zip_open_memory(streamed.data(), streamed.size());
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(zip_count(z), 3);
        // Points into the archive's own entry table, so it must not be used after zip_close.
        const zip_entry *notes = &z->entries[zip_find(z, "notes.txt")];
        EXPECT_TRUE(notes->header[ZIP_H_FLAGS] & 8) << "no data descriptor";
        EXPECT_EQ(member(z, zip_find(z, "games/tape.tap")), tape);
        EXPECT_EQ(member(z, zip_find(z, "notes.txt")), text);
        zip_close(z);
    }

    // Input streamed from standard input (sizes unknown when the header was written).
    std::string piped = dir + "piped.zip";
    ASSERT_EQ(run_tool({"zip", "-q", piped, "-"}, (dir + "notes.txt").c_str()), 0);
    zip_archive *z = zip_open(piped.c_str(), "r");
    ASSERT_NE(z, nullptr);
    // zip stores standard input as a single member, so it is read by index and its name does not
    // matter here.
    ASSERT_EQ(zip_count(z), 1);
    EXPECT_EQ(member(z, 0), text);
    zip_close(z);
}

TEST(Zip, AppendingKeepsOldMembersAndTheNewestNameWins)
{
    std::string dir = fresh_folder("zip_append");
    write_bytes(dir + "first.txt", text_bytes("made by zip"));
    write_bytes(dir + "comment.txt", text_bytes("the archive's own comment\n"));
    ASSERT_EQ(run_tool({"zip", "-qz", "cache.zip", "first.txt"}, (dir + "comment.txt").c_str(), nullptr, dir.c_str()),
              0);
    std::string path = dir + "cache.zip";
    struct tm t = fixed_time();

    // Two rounds append the same name. The archive grows from one entry to three: index 0 is
    // first.txt, index 1 holds the old data and index 2 the new. Nothing is replaced, and zip_find
    // must return 2.
    for (const char *data : {"old data", "new data"}) {
        zip_archive *z = zip_open(path.c_str(), "a");
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(zip_append_data_dated(z, "game.tap", nullptr, data, strlen(data), 9, &t), 1);
        // Taken after the append but before the close, so the inequality below shows that it is
        // zip_close that changes the file.
        bytes before = file_bytes(path);
        EXPECT_EQ(zip_close(z), 1);
        EXPECT_NE(file_bytes(path), before);
    }
    EXPECT_EQ(run_tool({"unzip", "-tq", path}), 0);
    // The archive's comment survives the appending.
    std::string shown = dir + "comment_shown.txt";
    // Python's print adds a line feed to the comment, which makes up for the one zip dropped and
    // lets the result equal the text of comment.txt.
    ASSERT_EQ(run_tool({"python3", "-c", "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.decode())", path},
                       nullptr, shown.c_str()),
              0);
    EXPECT_EQ(file_bytes(shown), text_bytes("the archive's own comment\n"));   // zip drops the last line feed
    zip_archive *z = zip_open(path.c_str(), "r");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zip_count(z), 3);
    EXPECT_EQ(member(z, 0), text_bytes("made by zip"));
    EXPECT_EQ(zip_find(z, "game.tap"), 2);
    EXPECT_EQ(member(z, 2), text_bytes("new data"));
    zip_close(z);

    // Appending nothing leaves the file as it was; a missing archive is created.
    bytes kept = file_bytes(path);
    ASSERT_EQ(zip_close(zip_open(path.c_str(), "a")), 1);
    EXPECT_EQ(file_bytes(path), kept);
    std::string fresh = dir + "fresh.zip";
    // Covers a longer mode string as well as a missing file: "a+b" has to behave as an append and
    // start a new archive.
    z = zip_open(fresh.c_str(), "a+b");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_append_data_dated(z, "x", nullptr, "1", 1, 0, &t), 1);
    EXPECT_EQ(zip_close(z), 1);
    EXPECT_EQ(run_tool({"unzip", "-tq", fresh}), 0);

    // Something that is not an archive is neither opened nor touched.
    write_bytes(dir + "text.zip", text_bytes("this is a text file, not a zip archive at all"));
    // The text is 45 bytes long, above the 22-byte limit tested in OpeningRules, so its length
    // alone does not explain the refusal.
    EXPECT_EQ(zip_open((dir + "text.zip").c_str(), "a"), nullptr);
    EXPECT_EQ(file_bytes(dir + "text.zip"), text_bytes("this is a text file, not a zip archive at all"));
}

TEST(Zip, AnArchiveLeftOpenNeverDamagesTheOldFile)
{
    // Until zip_close the new archive exists only in memory, so a process
    // that dies while appending leaves the old archive whole.
    std::string dir = fresh_folder("zip_crash");
    std::string path = dir + "keep.zip";
    struct tm t = fixed_time();
    zip_archive *z = zip_open(path.c_str(), "w");
    zip_append_data_dated(z, "a", nullptr, "aaaa", 4, 0, &t);
    ASSERT_EQ(zip_close(z), 1);
    bytes before = file_bytes(path);

    pid_t child = fork();
    if (child == 0) {
        zip_archive *w = zip_open(path.c_str(), "a");
        // One megabyte at level 0 is stored unpacked, so a large amount of output is pending when
        // the child dies.
        bytes big(1 << 20, 7);
        zip_append_data_dated(w, "b", nullptr, big.data(), big.size(), 0, &t);
        // _exit skips exit handlers and the flushing of stdio buffers, so the child neither
        // finishes the archive on its way out nor repeats test output buffered by the parent.
        _exit(0);  // dies without closing
    }
    int status;
    // The child must have ended before the file is compared; otherwise the check could pass while
    // the append was still running.
    waitpid(child, &status, 0);
    EXPECT_EQ(file_bytes(path), before);
    dir_list *list = dir_open(dir.c_str(), "");
    EXPECT_EQ(dir_count(list), 1);  // no temporary file left behind either
    dir_close(list);
}

TEST(Zip, TwoThreadsAppendingToOneArchiveLoseNothing)
{
    std::string dir = fresh_folder("zip_threads");
    std::string path = dir + "shared.zip";
    const int per_thread = 40;
    // Each pass is a full open, append and close. If both threads could start from the same old
    // archive, the later close would write it back without the other's member, so the cycle as a
    // whole has to exclude the other thread. The lambda returns void, as the ASSERT macros
    // require, and a failed one ends just that writer.
    auto writer = [&](int id) {
        struct tm t = fixed_time();
        for (int i = 0; i < per_thread; i++) {
            std::string name = tmp_format("t%d_%02d.bin", id, i);
            // Size and seed follow from id and i: sizes run from 200 to 1643 bytes, and seeds are
            // 100 to 139 for thread 1 and 200 to 239 for thread 2, so no two members share a seed.
            bytes data = random_bytes(200 + i * 37, (unsigned)(id * 100 + i));
            zip_archive *z = zip_open(path.c_str(), "a");
            ASSERT_NE(z, nullptr);
            ASSERT_EQ(zip_append_data_dated(z, name.c_str(), nullptr, data.data(), data.size(), 6, &t), 1);
            ASSERT_EQ(zip_close(z), 1);
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    EXPECT_EQ(run_tool({"unzip", "-tq", path}), 0);
    zip_archive *z = zip_open(path.c_str(), "r");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_count(z), 2 * per_thread);
    for (int id = 1; id <= 2; id++)
        for (int i = 0; i < per_thread; i++) {
            // The order in which the threads got their turns is not fixed, so members are looked
            // up by name and not by index.
            int at = zip_find(z, tmp_format("t%d_%02d.bin", id, i));
            ASSERT_GE(at, 0);
            EXPECT_EQ(member(z, at), random_bytes(200 + i * 37, (unsigned)(id * 100 + i)));
        }
    zip_close(z);
}

// A one-member stored archive built by hand, for damaging on purpose.
static bytes tiny_zip(const std::string &name, const bytes &data, int method, const bytes &packed)
{
    bytes z;
    // The CRC and the unpacked size come from data, while packed is written as given. Passing a
    // pair that does not belong together is how callers make a damaged member.
    uint32_t crc = crc32_update(0, data.data(), data.size());
    // Writes the local header (30 bytes plus name) or the central one (46 bytes plus name). The
    // shared fields have the same order in both; the central form adds a version field in front,
    // and comment length, disk, attributes and local header offset behind.
    auto header = [&](bool central) {
        out32(z, central ? 0x02014b50 : 0x04034b50);
        if (central) out16(z, 20);
        out16(z, 20);
        out16(z, 0);
        out16(z, (uint32_t)method);
        out16(z, 0);
        // A DOS date with year 0, month 1 and day 1, which is 1 January 1980: 0x21 is 1 << 5 | 1.
        out16(z, 0x21);
        out32(z, crc);
        out32(z, (uint32_t)packed.size());
        out32(z, (uint32_t)data.size());
        out16(z, (uint32_t)name.size());
        out16(z, 0);
        if (central) {
            out16(z, 0);
            out16(z, 0);
            out16(z, 0);
            out32(z, 0x20);
            // The local header offset is 0 because the single member starts the archive.
            out32(z, 0);
        }
        z.insert(z.end(), name.begin(), name.end());
    };
    header(false);
    z.insert(z.end(), packed.begin(), packed.end());
    size_t cd = z.size();
    header(true);
    out32(z, 0x06054b50);
    out32(z, 0);
    out16(z, 1);
    out16(z, 1);
    // The size of the central directory. The 12 bytes subtracted are the part of the end record
    // already written (4 + 4 + 2 + 2); for the name a.txt this leaves 46 + 5 = 51.
    out32(z, (uint32_t)(z.size() - cd - 12));
    out32(z, (uint32_t)cd);
    // The comment length has to stay the last two bytes, since OpeningRules patches it there to
    // add a comment.
    out16(z, 0);
    return z;
}

static bytes deflated(const bytes &data)
{
    bytes out(deflate_raw_bound(data.size()));
    // The buffer is first sized to the worst case, then cut to the length returned. A result of 0
    // leaves it empty, which the caller checks for.
    out.resize(deflate_raw_mem(data.data(), data.size(), out.data(), out.size(), 9));
    return out;
}

TEST(Zip, MemberDataMustMatchItsSizeAndCrc)
{
    bytes data = text_bytes("The quick brown fox jumps over the lazy dog, twice: the quick brown fox.");
    bytes packed = deflated(data);
    ASSERT_FALSE(packed.empty());
    // Headers and data are set against each other one way at a time. In the flipped row, d[5] ^=
    // 0x20 turns the 'u' of "quick" into 'U': the sizes still agree and the CRC alone gives it
    // away.
    struct {
        const char *label;
        bytes archive;
        bool good;
    } cases[] = {
        {"stored", tiny_zip("a.txt", data, 0, data), true},
        {"deflated", tiny_zip("a.txt", data, 8, packed), true},
        {"stored, one byte flipped", [&] { bytes d = data; d[5] ^= 0x20; return tiny_zip("a.txt", data, 0, d); }(), false},
        {"stored, packed size differs", tiny_zip("a.txt", data, 0, bytes(data.begin(), data.end() - 1)), false},
        {"deflated, size says less", tiny_zip("a.txt", bytes(data.begin(), data.end() - 1), 8, packed), false},
        {"deflated, size says more", [&] { bytes d = data; d.push_back('!'); return tiny_zip("a.txt", d, 8, packed); }(), false},
        {"deflated, stream cut", tiny_zip("a.txt", data, 8, bytes(packed.begin(), packed.end() - 3)), false},
        {"unknown method", tiny_zip("a.txt", data, 12, data), false},
        {"deflated, size claims 4 GB", [&] {
             bytes z = tiny_zip("a.txt", data, 8, packed);
             // Overwrites the unpacked size in both headers: at offset 22 in the local one, and at
             // offset 24 in the central one, whose start is found by stepping back over the
             // 22-byte end record and the 46 + 5 byte entry. Four bytes of 0xF0 claim 4042322160
             // bytes, and extraction must fail cleanly on that.
             for (size_t at : {(size_t)22, z.size() - 22 - 46 - 5 + 24}) z[at] = z[at + 1] = z[at + 2] = z[at + 3] = 0xF0;
             return z;
         }(), false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        zip_archive *z = zip_open_memory(c.archive.data(), c.archive.size());
        // Damaged members must still open and be counted; the mismatch is to be reported by
        // zip_extract, not by opening.
        ASSERT_NE(z, nullptr);
        ASSERT_EQ(zip_count(z), 1);
        size_t n;
        uint8_t *got = zip_extract(z, 0, &n);
        EXPECT_EQ(got != nullptr, c.good);
        if (got && c.good) EXPECT_EQ(bytes(got, got + n), data);
        free(got);
        zip_close(z);
    }
}

TEST(Zip, OpeningRules)
{
    std::string dir = fresh_folder("zip_open");
    struct tm t = fixed_time();
    // A file of 22 bytes or less is no archive, not even an empty end record.
    bytes eocd = {0x50, 0x4b, 0x05, 0x06};
    eocd.resize(22, 0);
    EXPECT_EQ(zip_open_memory(eocd.data(), eocd.size()), nullptr);
    // One byte in front brings the same end record to 23 bytes, just over the limit, and it opens
    // as an archive with no entries.
    bytes eocd23 = bytes(1, 'x');
    eocd23.insert(eocd23.end(), eocd.begin(), eocd.end());
    zip_archive *z = zip_open_memory(eocd23.data(), eocd23.size());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_count(z), 0);
    zip_close(z);

    // An end record further back than the last 64 KB (a long comment) is not found.
    bytes base = tiny_zip("a", text_bytes("x"), 0, text_bytes("x"));
    // The lengths are 65513, 65514 and 65515. With the 22-byte record, 65514 makes exactly 65536
    // bytes, so the record starts right at the edge of the last 64 KB; one byte more puts it out
    // of reach.
    for (size_t comment : {65535 - 22u, 65514u, 65515u}) {
        bytes with = base;
        // Stores the comment length low byte first in the end record before the spaces are added,
        // while those are still the last two bytes. For 65514 they become 0xEA and 0xFF.
        with[with.size() - 2] = (uint8_t)comment;
        with[with.size() - 1] = (uint8_t)(comment >> 8);
        with.resize(with.size() + comment, ' ');
        zip_archive *c = zip_open_memory(with.data(), with.size());
        EXPECT_EQ(c != nullptr, comment <= 65514) << comment;
        // In the last pass c is null, so zip_close has to accept a null archive.
        zip_close(c);
    }

    // A create with no entries leaves an empty file, which later opens fail on.
    std::string empty = dir + "empty.zip";
    EXPECT_EQ(zip_close(zip_open(empty.c_str(), "w")), 1);
    EXPECT_TRUE(path_exists(empty.c_str()));
    EXPECT_EQ(zip_open(empty.c_str(), "r"), nullptr);
    EXPECT_EQ(zip_open(empty.c_str(), "a"), nullptr);
    EXPECT_EQ(zip_open((dir + "missing.zip").c_str(), "r"), nullptr);

    // A folder entry by name; a time before 1980 wraps the DOS year.
    z = zip_open((dir + "dates.zip").c_str(), "w");
    struct tm old = t;
    // Year 1970. DOS keeps years since 1980 in seven bits, so -10 becomes 118 and reads back as
    // 2098.
    old.tm_year = 70;
    old.tm_mon = 0;
    old.tm_mday = 1;
    zip_append_data_dated(z, "folder/", nullptr, "", 0, 0, &old);
    // A missing name, missing data with a nonzero size, and a missing time are each refused with
    // 0. None may leave an entry behind, which the null name at index 1 confirms after reopening.
    EXPECT_EQ(zip_append_data_dated(z, nullptr, nullptr, "x", 1, 0, &t), 0);
    EXPECT_EQ(zip_append_data_dated(z, "x", nullptr, nullptr, 1, 0, &t), 0);
    EXPECT_EQ(zip_append_data_dated(z, "x", nullptr, "x", 1, 0, nullptr), 0);
    zip_close(z);
    z = zip_open((dir + "dates.zip").c_str(), "r");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(zip_is_file(z, 0), 0);
    EXPECT_EQ(std::string(zip_date(z, 0)).substr(0, 10), "2098/01/01");
    EXPECT_EQ(zip_name(z, 1), nullptr);
    zip_close(z);
}

// gzip with and without the stored name, and with every optional header field.
TEST(Gzip, UnpacksMembersAndRefusesDamage)
{
    std::string dir = fresh_folder("gzip");
    bytes data = random_bytes(4000, 3);
    // The random start hardly packs while the long run of one letter packs very well, so the
    // stream covers both extremes.
    data.insert(data.end(), 30000, 'z');
    write_bytes(dir + "Game 128.tap", data);
    ASSERT_EQ(run_tool({"gzip", "-kN9", "Game 128.tap"}, nullptr, nullptr, dir.c_str()), 0);
    bytes named = file_bytes(dir + "Game 128.tap.gz");
    ASSERT_EQ(run_tool({"gzip", "-cn", dir + "Game 128.tap"}, nullptr, (dir + "anon.gz").c_str()), 0);
    bytes anon = file_bytes(dir + "anon.gz");

    EXPECT_STREQ(gzip_name(named.data(), named.size()), "Game 128.tap");
    EXPECT_EQ(gzip_name(anon.data(), anon.size()), nullptr);

    // FEXTRA, FNAME, FCOMMENT and FHCRC added to the anonymous member.
    bytes full(anon.begin(), anon.begin() + 10);
    // Byte 3 holds the flags. The format fixes the order of the fields as extra, name, comment and
    // header CRC, whatever the bit values, so the pushes below must keep it.
    full[3] = 2 | 4 | 8 | 16;
    out16(full, 3);
    full.insert(full.end(), {'a', 'b', 'c'});
    for (char c : std::string("Name.tap")) full.push_back((uint8_t)c);
    full.push_back(0);
    for (char c : std::string("a comment")) full.push_back((uint8_t)c);
    full.push_back(0);
    // An arbitrary value, not a computed header CRC: the unpacker is expected to step over this
    // field without checking it.
    out16(full, 0xBEEF);
    full.insert(full.end(), anon.begin() + 10, anon.end());

    for (const bytes *member : {&named, &anon, &full}) {
        size_t n = 0;
        uint8_t *out = gzip_unpack(member->data(), member->size(), &n);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(bytes(out, out + n), data);
        EXPECT_EQ(out[n], 0);
        free(out);
    }
    EXPECT_STREQ(gzip_name(full.data(), full.size()), "Name.tap");

    // Two members: the first only.
    bytes two = anon;
    // Packs the packed file again, so the second member unpacks to something else than data. A
    // size equal to data.size() then shows that output stopped after the first.
    ASSERT_EQ(run_tool({"gzip", "-cn", dir + "anon.gz"}, nullptr, (dir + "second.gz").c_str()), 0);
    bytes second = file_bytes(dir + "second.gz");
    two.insert(two.end(), second.begin(), second.end());
    size_t n = 0;
    uint8_t *out = gzip_unpack(two.data(), two.size(), &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(n, data.size());
    free(out);

    // The last eight bytes are the CRC and then the size, four each, so size() - 6 hits the CRC
    // and size() - 3 the size. Offset 200 lies in the stream of the random part. An extra length
    // of 0xFFFF, 65535, reaches past the end of the member.
    struct {
        const char *label;
        bytes member;
    } bad[] = {
        {"cut in the stream", bytes(anon.begin(), anon.begin() + anon.size() / 2)},
        {"trailer missing", bytes(anon.begin(), anon.end() - 8)},
        {"crc wrong", [&] { bytes b = anon; b[b.size() - 6] ^= 1; return b; }()},
        {"size wrong", [&] { bytes b = anon; b[b.size() - 3] ^= 1; return b; }()},
        {"data flipped", [&] { bytes b = anon; b[200] ^= 0x10; return b; }()},
        {"name field unterminated", [&] { bytes b(anon.begin(), anon.begin() + 10); b[3] = 8; b.resize(40, 'n'); return b; }()},
        {"extra field too long", [&] { bytes b = anon; b[3] = 4; b[10] = 0xFF; b[11] = 0xFF; return b; }()},
        {"method not deflate", [&] { bytes b = anon; b[2] = 7; return b; }()},
    };
    for (auto &c : bad) {
        // Reset to a nonzero value for each case, so the check below proves that a refusal also
        // clears the size.
        n = 123;
        EXPECT_EQ(gzip_unpack(c.member.data(), c.member.size(), &n), nullptr) << c.label;
        EXPECT_EQ(n, 0u) << c.label;
    }
}
