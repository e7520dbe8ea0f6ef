// Seeds of the archive targets: ZIP archives made by the ZIP writer, gzip
// members and stored RAR 4 and RAR 5 archives from the test fixtures.
#include <unistd.h>

#include "archive_fixtures.h"
#include "seeds.h"

// Builds archives around small members and writes them as seeds. ZIPs pass through a file in a
// scratch folder, as their writer works on a path, while gzip and RAR come straight from memory.
// The folder is made on first use and its name kept, with a slash at the end; if it cannot be
// made, the name is empty and paths fall in the current folder.
static std::string seeds_scratch(void)
{
    char folder[] = "/tmp/vorlunex-seeds-XXXXXX";
    static std::string made;
    if (made.empty() && mkdtemp(folder)) made = std::string(folder) + "/";
    return made;
}

bytes seeds_zip_of(const std::string &name, const bytes &data)
{
    std::string path = seeds_scratch() + "one.zip";
    bytes z = zip_members({{name, data}}, path);
    unlink(path.c_str());
    return z;
}

bytes seeds_gzip_of(const bytes &data, const char *name) { return gzip_member(data, name); }

bytes seeds_rar_of(const std::string &name, const bytes &data, int version5)
{
    return version5 ? rar5_stored({{name, data}}) : rar4_stored({{name, data}});
}

// Repeats a 13-character text, raised by 0, 1 or 2 for each stretch of 97 bytes, so it packs well
// without being one plain cycle: byte 97 is a quote plus 1, a '#'.
static bytes seeds_text(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)("LOAD \"\" CODE "[i % 13] + (i / 97) % 3);
    return b;
}

void seeds_archives(void)
{
    bytes text = seeds_text(700), tap = seeds_small_tap();
    std::string path = seeds_scratch() + "many.zip";
    struct tm t = {};
    // Years count from 1900, so this is 1 January 2000; a fixed date keeps the run's clock out of
    // the entries.
    t.tm_year = 100;
    t.tm_mday = 1;
    zip_archive *z = zip_open(path.c_str(), "w");
    zip_append_data_dated(z, "deflated.tap", "c", text.data(), text.size(), 9, &t);
    zip_append_data_dated(z, "stored.z80", nullptr, text.data(), 90, 0, &t);
    zip_append_data_dated(z, "dir/", nullptr, "", 0, 0, &t);
    zip_append_data_dated(z, "game.tap", nullptr, tap.data(), tap.size(), 9, &t);
    zip_close(z);
    bytes many = file_bytes(path);
    unlink(path.c_str());
    seeds_put("zip", "many.zip", many);
    seeds_put("zip", "one.zip", seeds_zip_of("game.tap", tap));

    seeds_put("gzip", "named.gz", gzip_member(text, "x.tap"));
    seeds_put("gzip", "plain.gz", gzip_member(tap));
    bytes raw(deflate_raw_bound(text.size()));
    // The buffer starts at the largest size the result can need and is then cut to the length
    // returned.
    raw.resize(deflate_raw_mem(text.data(), text.size(), raw.data(), raw.size(), 9));
    seeds_put("gzip", "raw.deflate", raw);

    bytes rar4 = rar4_stored({{"d", {}, true}, {"d\\game.tap", tap}, {"notes.txt", bytes(20, 'x')}});
    bytes rar5 = rar5_stored({{"x.txt", bytes(20, 'x')}, {"game.tap", tap}, {"sub", {}, true}});
    seeds_put("rar", "v4.rar", rar4);
    seeds_put("rar", "v5.rar", rar5);

    // Archive paths: the member part, a line feed, the archive.
    auto with_member = [](const char *member, const bytes &archive) {
        bytes b(member, member + strlen(member));
        b.push_back('\n');
        b.insert(b.end(), archive.begin(), archive.end());
        return b;
    };
    seeds_put("archive_path", "exact.zip", with_member("game.tap", many));
    // The pattern is in capitals while the entry is stored.z80, so the case differs.
    seeds_put("archive_path", "pattern.zip", with_member("*.Z80", many));
    seeds_put("archive_path", "index.zip", with_member("@1", many));
    seeds_put("archive_path", "exact.rar", with_member("game.tap", rar5));
    // The pattern has a forward slash where the RAR 4 name has a backslash.
    seeds_put("archive_path", "pattern.rar", with_member("d/*", rar4));
    seeds_put("archive_path", "new.zip", with_member("new.tap", bytes()));
    // rmdir removes only an empty folder, hence the unlink after each ZIP is read.
    rmdir(seeds_scratch().c_str());
}
