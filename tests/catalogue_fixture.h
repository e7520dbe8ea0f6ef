// Helpers for the catalogue tests: catalogue texts written by the tests,
// loaded into the one catalogue (forgotten again after each test), and the
// log and warning lines captured.
#pragma once
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_files.h"
#include "catalogue/zxdb_index.h"
#include "host/alert.h"
#include "host/log.h"

// One record: the record line, then the author line and file lines, each
// ended by CR LF.
static inline std::string catalogue_record(const std::string &line, const std::vector<std::string> &more = {})
{
    std::string r = line + "\r\n";
    for (const std::string &m : more) r += m + "\r\n";
    return r;
}

// Loads the text as the catalogue (unwrapped); true when it loaded.
static inline bool catalogue_use(const std::string &text)
{
    zxdb_reset();
    char *copy = (char *)malloc(text.size() + 1);
    memcpy(copy, text.data(), text.size());
    return zxdb_load_text(copy, text.size()) != 0;
}

struct CatalogueLog {
    static std::string &lines()
    {
        static std::string text;
        return text;
    }
    static int puts_hook(const char *text)
    {
        lines() += text;
        lines() += "\n";
        return 1;
    }
    static int printf_hook(const char *format, va_list args)
    {
        char line[2048];
        int n = vsnprintf(line, sizeof line, format, args);
        lines() += line;
        return n;
    }
    static int alert_hook(const char *caption, const char *text)
    {
        lines() += std::string("alert ") + caption + ": " + text + "\n";
        return 1;
    }
};

// A test with the log and the warnings captured and the catalogue forgotten
// at its end.
struct CatalogueTest : ::testing::Test {
    void SetUp() override
    {
        CatalogueLog::lines().clear();
        log_set_hooks(CatalogueLog::puts_hook, CatalogueLog::printf_hook);
        alert_hook = CatalogueLog::alert_hook;
        zxdb_reset();
    }
    void TearDown() override
    {
        zxdb_resolver_clear();
        zxdb_reset();
        log_set_hooks(NULL, NULL);
        alert_hook = alert_stderr;
    }
    const std::string &log() { return CatalogueLog::lines(); }
    // The id of the entry a name looks up to, "" for none.
    std::string lookup_id(const char *name)
    {
        zxdb_entry e;
        zxdb_lookup(&e, name, 0);
        std::string t = zxdb_entry_empty(&e) ? "" : e.field[ZXDB_F_ID];
        zxdb_entry_free(&e);
        return t;
    }
};
