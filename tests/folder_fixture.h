// A temporary folder that a test works in: made and entered at the start,
// left and removed with everything in it at the end.
#pragma once
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

// Gives each test a directory of its own under /tmp as the working directory. SetUp keeps the old
// working directory in old_cwd, which TearDown needs to move out before it deletes the tree. The
// helpers take names relative to dir and build absolute paths with at().
struct FolderTest : ::testing::Test {
    std::string dir, old_cwd;
    void SetUp() override
    {
        // mkdtemp writes the chosen suffix over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/vorlunex_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        // FTW_DEPTH visits a folder after its contents, so remove finds it empty; FTW_PHYS removes
        // symbolic links themselves instead of walking into their targets.
        nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }
    std::string at(const std::string &name) const { return dir + "/" + name; }
    void put(const std::string &name, const std::string &bytes) const
    {
        FILE *f = fopen(at(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    std::string get(const std::string &name) const
    {
        std::string out;
        FILE *f = fopen(at(name).c_str(), "rb");
        // Lets a test compare a missing file as text; an empty file gives "".
        if (!f) return "(missing)";
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
        return out;
    }
    bool exists(const std::string &name) const
    {
        struct stat st;
        return stat(at(name).c_str(), &st) == 0;
    }
    void folder(const std::string &name) const { ASSERT_EQ(mkdir(at(name).c_str(), 0755), 0); }
};
