// Whole files, sidecars, paths and folder listing, in a temporary folder.
#include <gtest/gtest.h>
#include <dirent.h>
#include <ftw.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/file.h"

namespace {

// Runs the file, path and folder-listing helpers against real files in a temporary folder. SetUp
// makes a new folder for each test and notes the working folder; TearDown goes back there and
// deletes the tree, with remove_entry called on each entry. Tests build their input with put() and
// plain system calls, and look for left-over temporaries with names_in_dir(), so these steps do
// not lean on the helpers being tested. Buffers from file_read and dir_read belong to the test,
// which frees them.
int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

struct FileTest : ::testing::Test {
    std::string dir, old_cwd;
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/vorlunex_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[PATH_MAX];
        // Kept because some tests change the working folder, which is shared by the whole process.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
    }
    void TearDown() override
    {
        // Leaves the temporary folder before it is deleted; a later test would otherwise start in
        // a folder that no longer exists.
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        // FTW_DEPTH visits a folder's contents before the folder, which remove() needs to find
        // empty. FTW_PHYS does not follow links, so the looping links of one test are deleted as
        // links.
        ASSERT_EQ(nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS), 0);
    }
    std::string at(const char *name) const { return dir + "/" + name; }
    // Writes straight into the named file, cutting an existing one to the new text. A failed
    // assertion here returns from put() only, not from the calling test.
    void put(const char *name, const char *text) const
    {
        FILE *f = fopen(at(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
    // Names come in readdir's order, unsorted, so the tests compare only against lists of one
    // name. Hidden files are included, which a temporary might be.
    std::vector<std::string> names_in_dir() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        }
        closedir(d);
        return names;
    }
};

TEST_F(FileTest, ReadWholeFiles)
{
    put("a.bin", "hello");
    // 99 is a value no read here produces, so the check shows that file_read stored the size.
    size_t size = 99;
    char *data = file_read(at("a.bin").c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(data, "hello");  // NUL after the data
    free(data);

    put("empty", "");
    data = file_read(at("empty").c_str(), &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    // An empty file still yields a buffer with its NUL, which tells it apart from a failed read.
    EXPECT_EQ(data[0], 0);
    free(data);

    const char *refused[] = {"missing", "", "."};  // missing, empty name, a folder
    for (const char *name : refused) {
        size = 99;
        // The empty name is passed as it is; at("") would name the test folder instead.
        std::string p = *name ? at(name) : std::string();
        EXPECT_EQ(file_read(p.c_str(), &size), nullptr) << name;
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(file_read(nullptr, &size), nullptr);
    EXPECT_EQ(file_read("/dev/zero", &size), nullptr);  // not a regular file
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(file_read(at("fifo").c_str(), &size), nullptr);  // would block for ever if opened for reading
}

TEST_F(FileTest, WriteReplacesThroughTemporaryFile)
{
    std::string p = at("settings.ini");
    EXPECT_EQ(file_write(p.c_str(), "first", 5), 1);
    EXPECT_EQ(file_write(p.c_str(), "second!", 7), 1);
    size_t size;
    char *data = file_read(p.c_str(), &size);
    EXPECT_STREQ(data, "second!");
    free(data);
    EXPECT_EQ(names_in_dir(), std::vector<std::string>{"settings.ini"});  // no temporary left

    // The file is emptied although the result is 0, so that result alone does not mean the old
    // contents are still there.
    EXPECT_EQ(file_write(p.c_str(), "", 0), 0);  // zero length: empty file, result 0
    data = file_read(p.c_str(), &size);
    EXPECT_EQ(size, 0u);
    free(data);

    chmod(p.c_str(), 0640);
    EXPECT_EQ(file_write(p.c_str(), "x", 1), 1);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions kept
}

TEST_F(FileTest, FailedWriteLeavesTheOldFile)
{
    std::string p = at("keep.dat");
    ASSERT_EQ(file_write(p.c_str(), "precious", 8), 1);
    // A file size limit stands in for a full disk: the write fails part-way.
    std::vector<char> big(64 * 1024, 'z');
    struct rlimit old_limit, small = {4096, 0};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // lowering that would stick for the tests that follow.
    small.rlim_max = old_limit.rlim_max;
    // Going over the limit raises SIGXFSZ, which ends the process by default; with it ignored, the
    // write returns an error instead.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = file_write(p.c_str(), big.data(), big.size());
    // Limit and handler are put back before the first check, so a failure report is not written
    // under the 4,096-byte limit.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    char *data = file_read(p.c_str(), nullptr);
    EXPECT_STREQ(data, "precious");
    free(data);
    EXPECT_EQ(names_in_dir(), std::vector<std::string>{"keep.dat"});

    // Missing parent folders are not created; the write just fails.
    EXPECT_EQ(file_write(at("no/such/folder/x").c_str(), "x", 1), 0);
    ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
    EXPECT_EQ(file_write(at("sub").c_str(), "x", 1), 0);  // a folder is never replaced
    EXPECT_TRUE(path_is_dir(at("sub").c_str()));
}

TEST_F(FileTest, WriteNameAtTheSystemLimit)
{
    // A name the folder takes, too long for the name plus a temporary suffix.
    std::string name(NAME_MAX - 2, 'n');
    std::string p = at(name.c_str());
    EXPECT_EQ(file_write(p.c_str(), "long", 4), 1);
    // The first write creates the file and the second replaces it, so both ways have to cope with
    // the long name.
    EXPECT_EQ(file_write(p.c_str(), "longer", 6), 1);
    char *data = file_read(p.c_str(), nullptr);
    EXPECT_STREQ(data, "longer");
    free(data);
    EXPECT_EQ(names_in_dir(), std::vector<std::string>{name});  // no temporary left
}

TEST_F(FileTest, WriteThroughSymlinkKeepsTheLink)
{
    put("real.ini", "old");
    // The link's target is relative and resolves from the link's own folder, not from the working
    // folder.
    ASSERT_EQ(symlink("real.ini", at("link.ini").c_str()), 0);
    EXPECT_EQ(file_write(at("link.ini").c_str(), "new", 3), 1);
    struct stat st;
    // lstat describes the link itself; stat would follow it and report a regular file even if the
    // link had survived.
    ASSERT_EQ(lstat(at("link.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char *data = file_read(at("real.ini").c_str(), nullptr);
    EXPECT_STREQ(data, "new");
    free(data);
}

TEST_F(FileTest, SidecarIntegers)
{
    std::string game = at("game.tap");
    EXPECT_EQ(db_read_int(game.c_str()), 0);  // no sidecar
    EXPECT_EQ(db_write_int(game.c_str(), -1234), 1);
    EXPECT_EQ(db_read_int(game.c_str()), -1234);
    char *text = file_read((game + ".db").c_str(), nullptr);
    EXPECT_STREQ(text, "-1234");  // decimal, no line end
    free(text);
    // Text that is no number reads as 0, the same as a missing sidecar.
    put("junk.tap.db", "abc");
    EXPECT_EQ(db_read_int(at("junk.tap").c_str()), 0);
    // The name alone fills PATH_MAX, so no room is left for the ".db" suffix.
    std::string huge(PATH_MAX, 'a');
    EXPECT_EQ(db_write_int(huge.c_str(), 1), 0);  // refused, not cut
}

TEST_F(FileTest, PathTests)
{
    put("f", "x");
    EXPECT_TRUE(path_exists(at("f").c_str()));
    EXPECT_FALSE(path_is_dir(at("f").c_str()));
    EXPECT_TRUE(path_exists(dir.c_str()));
    EXPECT_TRUE(path_is_dir(dir.c_str()));
    EXPECT_FALSE(path_exists(at("nope").c_str()));
    EXPECT_FALSE(path_exists(""));
    EXPECT_FALSE(path_is_dir(nullptr));

    // Either slash separates, and the last one of either kind decides; a path that ends in one has
    // an empty base name.
    struct {
        const char *path, *base;
    } names[] = {{"a/b\\c.tap", "c.tap"}, {"a\\b/c", "c"}, {"plain", "plain"}, {"dir/", ""}};
    for (auto &n : names) EXPECT_STREQ(path_basename(n.path), n.base) << n.path;
}

TEST_F(FileTest, Normalize)
{
    // The folder has to exist for its case below: the closing slash is added for a real folder,
    // while the missing path gets none.
    ASSERT_EQ(mkdir(at("games").c_str(), 0755), 0);
    struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {dir + "\\\\games", dir + "/games/"},      // backslashes, doubled, existing folder: '/' added
        {dir + "//missing\\x.tap", dir + "/missing/x.tap"},
        {dir + "/games/", dir + "/games/"},
    };
    for (auto &c : cases) EXPECT_EQ(path_normalize(c.in.c_str()), c.out) << c.in;
    std::string too_long(PATH_MAX + 10, 'a');
    EXPECT_STREQ(path_normalize(too_long.c_str()), "");  // refused, not cut
}

TEST_F(FileTest, AbsoluteAndRelative)
{
    ASSERT_EQ(mkdir(at("games").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("tools").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("tools/bin").c_str(), 0755), 0);
    // Relative names are resolved from here, so "bin" is tools/bin and gains a slash as an
    // existing folder.
    ASSERT_EQ(chdir(at("tools").c_str()), 0);
    EXPECT_EQ(std::string(path_absolute("bin")), dir + "/tools/bin/");
    // No x.tap is ever created in this test: the dots are resolved without the file having to
    // exist.
    EXPECT_EQ(std::string(path_absolute("../games/./x.tap")), dir + "/games/x.tap");
    // The third ".." is already at the root and stays there: /a/b, /a, /, /, then /c.
    EXPECT_EQ(std::string(path_absolute("/a/b/../../../c")), "/c");
    EXPECT_STREQ(path_absolute(""), "");

    // From tools/bin the common folder is two levels up, giving ../../games/x.tap. The base "gam"
    // must not match as a prefix of "games": folders are compared by whole names.
    std::string x = dir + "/games/x.tap";
    struct {
        std::string path, base, result;
    } cases[] = {
        {x, dir + "/games", "./x.tap"},
        {x, dir + "/games/", "./x.tap"},
        {x, dir + "/tools/bin", "../../games/x.tap"},
        {x, dir + "/gam", "games/x.tap"},  // a base that is no folder counts as its folder
        {x, "/nowhere/else", x},              // no common folder: unchanged
        {dir + "/games", dir + "/games", "./"},
        {dir + "/games/", dir + "/games", "./"},
        {"", dir, ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(std::string(path_relative(c.path.c_str(), c.base.c_str())), c.result) << c.path << " vs " << c.base;
    }
}

TEST_F(FileTest, WorkFolderIsTheExecutablesFolder)
{
    // This changes the working folder of the test process; TearDown changes it back.
    ASSERT_EQ(path_work_folder(), 1);
    char cwd[PATH_MAX], exe[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // readlink adds no NUL, so one byte is held back for the terminator set below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    *strrchr(exe, '/') = 0;
    EXPECT_STREQ(cwd, exe);
    EXPECT_NE(path_cwd()[0], 0);
}

TEST_F(FileTest, ListingOrderAndSkippedFolders)
{
    put("b.tap", "bb");
    put("A.tap", "a");
    ASSERT_EQ(mkdir(at(".git").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at(".Vorlunex").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(at("sub").c_str(), 0755), 0);
    put("sub/c.z80", "ccc");
    put(".git/ignored", "x");
    ASSERT_EQ(symlink("gone", at("dangling").c_str()), 0);  // no status: left out

    // The doubled slash must not show up in the names. Three entries remain: both .tap files and
    // sub/, whose contents are not listed without the recursive flag.
    dir_list *flat = dir_open((dir + "//").c_str(), NULL);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(dir_count(flat), 3);
    EXPECT_EQ(std::string(dir_name(flat, 0)), dir + "/A.tap");
    EXPECT_EQ(std::string(dir_name(flat, 1)), dir + "/b.tap");
    EXPECT_EQ(std::string(dir_name(flat, 2)), dir + "/sub/");
    EXPECT_EQ(dir_size(flat, 1), 2u);
    EXPECT_TRUE(dir_is_file(flat, 1));
    EXPECT_FALSE(dir_is_file(flat, 2));
    EXPECT_EQ(dir_size(flat, 2), 0u);
    EXPECT_EQ(dir_name(flat, 3), nullptr);
    EXPECT_EQ(dir_name(flat, -1), nullptr);
    EXPECT_EQ(dir_find(flat, (dir + "/b.tap").c_str()), 1);
    // Lookup needs the full name as listed, not the base name.
    EXPECT_EQ(dir_find(flat, "b.tap"), -1);
    char *data = dir_read(flat, 1);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(memcmp(data, "bb", 2), 0);
    free(data);
    EXPECT_EQ(dir_read(flat, 9), nullptr);
    put("b.tap", "b");  // shorter than listed now
    // The listing still holds 2 bytes for this file, so the 1 byte now present fails the read
    // instead of giving a short buffer.
    EXPECT_EQ(dir_read(flat, 1), nullptr);
    dir_close(flat);

    // One more than the flat list: sub/c.z80 follows its folder, while .git/ignored stays out
    // because .git is not entered.
    dir_list *deep = dir_open(dir.c_str(), "R");
    ASSERT_EQ(dir_count(deep), 4);
    EXPECT_EQ(std::string(dir_name(deep, 2)), dir + "/sub/");
    EXPECT_EQ(std::string(dir_name(deep, 3)), dir + "/sub/c.z80");
    dir_close(deep);

    dir_list *none = dir_open(at("missing").c_str(), "r");
    ASSERT_NE(none, nullptr);  // empty, not NULL
    EXPECT_EQ(dir_count(none), 0);
    dir_close(none);
    EXPECT_EQ(dir_count(nullptr), 0);
}

TEST_F(FileTest, SymlinkLoopTerminates)
{
    ASSERT_EQ(mkdir(at("a").c_str(), 0755), 0);
    put("a/x.tap", "x");
    ASSERT_EQ(symlink("..", at("a/up").c_str()), 0);   // a/up -> the top again
    ASSERT_EQ(symlink("a", at("self").c_str()), 0);
    dir_list *list = dir_open(dir.c_str(), "r");
    std::vector<std::string> got;
    // Skips the temporary folder's name, which has no closing slash, so what is left starts with
    // one.
    for (int i = 0; i < dir_count(list); i++) got.push_back(dir_name(list, i) + dir.size());
    // Links to folders are listed with a slash like folders. Entering a/up would reach the top
    // again and list a/up/a/, a/up/a/up/ and so on.
    std::vector<std::string> expect = {"/a/", "/a/up/", "/a/x.tap", "/self/"};  // listed, not entered
    EXPECT_EQ(got, expect);
    dir_close(list);
}

}  // namespace
