// Catalogue figures: loading (unpacking and indexing), the memory the text
// and its index take, a file-name lookup, one keystroke of title search and
// a search-tab rebuild for one term.
//
//   catalogue_bench [FILE]
//
// FILE is a Vorlunex.db; without one the bench makes 32,000 synthetic
// records with scripts/catalogue_make.py. Targets: load <= 100 ms, text and
// index <= 2 x the text, lookup <= 0.5 ms, keystroke <= 1 ms, rebuild <= 30 ms.
#include <malloc.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_index.h"
#include "host/file.h"
#include "host/text.h"
#include "host/timing.h"

extern char **environ;

static double now_ms(void) { return (double)time_ns() / 1e6; }

// Makes the synthetic catalogue into path; 1 on success.
static int make_synthetic(const char *path)
{
    std::string script = std::string(VORLUNEX_SOURCE_DIR) + "/scripts/catalogue_make.py";
    const char *argv[] = {"python3", script.c_str(), "--synthetic", "32000", "-o", path, NULL};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, "python3", &actions, NULL, (char *const *)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Field k of a record line: start and length.
static const char *field(const char *record, int k, size_t *len)
{
    const char *p = record;
    for (int i = 0; i < k; i++) {
        while (*p && *p != '|' && *p != '\r' && *p != '\n') p++;
        if (*p != '|') {
            *len = 0;
            return p;
        }
        p++;
    }
    const char *e = p;
    while (*e && *e != '|' && *e != '\r' && *e != '\n') e++;
    *len = (size_t)(e - p);
    return p;
}

// The record line's nine fields, found once per record.
typedef struct record_fields {
    const char *at[ZXDB_FIELDS];
    size_t len[ZXDB_FIELDS];
} record_fields;

static void split(const char *record, record_fields *f)
{
    const char *p = record;
    for (int k = 0; k < ZXDB_FIELDS; k++) {
        const char *e = p;
        while (*e && *e != '|' && *e != '\r' && *e != '\n') e++;
        f->at[k] = p;
        f->len[k] = (size_t)(e - p);
        if (*e == '|') p = e + 1;
        else p = e;
    }
}

// The field as a text of its own (cut at 255 bytes) against the pattern.
static int matches_field(const record_fields *f, int k, const char *pattern)
{
    size_t len = f->len[k];
    if (!len) return 0;
    char text[256];
    if (len > 255) len = 255;
    memcpy(text, f->at[k], len);
    text[len] = 0;
    return wildcard_matchi(text, pattern);
}

// The search tab's test of one term on one record: year, publisher, genre,
// alias, title, the lines after the record line, the tags. The patterns are
// made once per term.
typedef struct term_patterns {
    char contains[80], genre_tail[80], authors[80], tags[80];
} term_patterns;

static int term_hits(const char *record, const term_patterns *t)
{
    record_fields f;
    split(record, &f);
    if (matches_field(&f, ZXDB_F_YEAR, t->contains) || matches_field(&f, ZXDB_F_PUBLISHER, t->contains)) return 1;
    if (f.len[ZXDB_F_GENRE]) {
        char pattern[96];
        snprintf(pattern, sizeof pattern, "%d%s", atoi(f.at[ZXDB_F_GENRE]), t->genre_tail);
        if (matches_field(&f, ZXDB_F_GENRE, pattern)) return 1;
    }
    if (matches_field(&f, ZXDB_F_ALIAS, t->contains) || matches_field(&f, ZXDB_F_TITLE, t->contains)) return 1;
    if (wildcard_matchi(record, t->authors)) return 1;
    return wildcard_matchi(f.at[ZXDB_F_TAGS], t->tags);
}

static int title_compare(const char **a, const char **b)
{
    size_t la, lb;
    const char *ta = field(*a, ZXDB_F_TITLE, &la), *tb = field(*b, ZXDB_F_TITLE, &lb);
    for (;; ta++, tb++) {
        int ca = (unsigned char)*ta, cb = (unsigned char)*tb;
        if (ca == '\r' || ca == '\n') ca = 0;
        if (cb == '\r' || cb == '\n') cb = 0;
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb || !ca) return ca - cb;
    }
}

// The search tab's list for one term: every record, filtered, sorted, each
// record once. Searching "*" gives each record under each of its keys, so
// the record's one id key (in the id bucket, beside titles that begin with
// '#') stands for all of them: the same list, each record tested once. Its
// length.
static size_t rebuild(const char *term)
{
    term_patterns t;
    snprintf(t.contains, sizeof t.contains, "*%s*", term);
    snprintf(t.genre_tail, sizeof t.genre_tail, "*%s*", term);
    snprintf(t.authors, sizeof t.authors, "*@?*%s*", term);
    snprintf(t.tags, sizeof t.tags, "*#%s*", term);
    const zxdb_bucket *ids = &zxdb_index_main.bucket[ZXDB_ID_BUCKET];
    std::vector<const char **> kept;
    for (uint32_t i = 0; i < ids->count; i++) {
        const char *key = ids->keys[i] + 1, *record = ids->values[i];
        size_t n = strlen(key);
        if (strncmp(record, key, n) || record[n] != '|') continue;   // a title beginning with '#'
        if (term_hits(record, &t)) kept.push_back((const char **)&ids->values[i]);
    }
    std::sort(kept.begin(), kept.end(), [](const char **a, const char **b) { return title_compare(a, b) < 0; });
    return kept.size();
}

// One keystroke in the Find box: every key searched for "*TEXT*", and the
// page's rows (144 in the finest grid) tested for dimming.
static size_t keystroke(const char *typed, const std::vector<const char **> &page)
{
    int count = 0;
    const char ***found = zxdb_find_all(&zxdb_index_main, tmp_format("*%s*", typed), &count);
    free(found);
    size_t dimmed = 0;
    const char *pattern = tmp_format("*%s*", typed);
    for (const char **slot : page) {
        size_t ty, tp, tt;
        const char *title = field(*slot, ZXDB_F_TITLE, &tt);
        const char *year = field(*slot, ZXDB_F_YEAR, &ty);
        const char *publisher = field(*slot, ZXDB_F_PUBLISHER, &tp);
        const char *row = tmp_format(" %.*s (%.*s)(%.*s)", (int)tt, title, (int)ty, year, (int)tp, publisher);
        dimmed += !wildcard_matchi(row, pattern);
    }
    return (size_t)count + dimmed;
}

int main(int argc, char **argv)
{
    char made[] = "/tmp/vorlunex-catalogue-bench-XXXXXX";
    std::string path;
    if (argc > 1) {
        path = argv[1];
    } else {
        int fd = mkstemp(made);
        if (fd < 0) return 1;
        close(fd);
        path = made;
        printf("making 32,000 synthetic records ...\n");
        if (!make_synthetic(made)) {
            fprintf(stderr, "catalogue_bench: scripts/catalogue_make.py failed (python3 needed)\n");
            unlink(made);
            return 1;
        }
    }
    size_t size = 0;
    char *data = file_read(path.c_str(), &size);
    if (argc <= 1) unlink(made);
    if (!data) {
        fprintf(stderr, "catalogue_bench: cannot read %s\n", path.c_str());
        return 1;
    }

    // Load: the best of five (each unpacks and indexes the whole catalogue).
    double best = 1e9;
    size_t heap = 0;
    for (int i = 0; i < 5; i++) {
        zxdb_reset();
        size_t before = mallinfo2().uordblks;
        double t0 = now_ms();
        if (!zxdb_load(data, size)) {
            fprintf(stderr, "catalogue_bench: %s is not a catalogue\n", path.c_str());
            return 1;
        }
        best = std::min(best, now_ms() - t0);
        heap = mallinfo2().uordblks - before;
    }
    free(data);
    size_t text = zxdb_text_size;
    int keys = zxdb_count();
    printf("catalogue: %zu bytes packed, %zu bytes of text, %d keys\n", size, text, keys);
    printf("load: %.1f ms (target <= 100 ms)\n", best);
    printf("memory: text %.2f MiB, index %.2f MiB, together %.2f x the text (target <= 2)\n", text / 1048576.0,
           (heap - text) / 1048576.0, (double)heap / (double)text);

    // Lookups of file names made from titles, found and not found.
    int count = 0;
    const char ***all = zxdb_find_all(&zxdb_index_main, "#*", &count);
    std::vector<std::string> names;
    for (int i = 0; i < count && names.size() < 400; i += count / 400 + 1) {
        size_t len;
        const char *title = field(*all[i], ZXDB_F_TITLE, &len);
        names.push_back(std::string(title, len) + ".tap");
    }
    std::vector<const char **> page;
    for (int i = 0; i < count && page.size() < 144; i++) page.push_back(all[i]);
    free(all);
    int found = 0;
    double t0 = now_ms();
    for (const std::string &n : names) {
        zxdb_entry e;
        zxdb_lookup(&e, n.c_str(), 0);
        found += !zxdb_entry_empty(&e);
        zxdb_entry_free(&e);
    }
    double per_name = (now_ms() - t0) / (double)names.size();
    t0 = now_ms();
    for (int i = 0; i < 100; i++) {
        zxdb_entry e;
        zxdb_lookup(&e, "Nothing Of The Kind 2.tap", 0);
        zxdb_entry_free(&e);
    }
    double missing = (now_ms() - t0) / 100;
    printf("lookup: %.3f ms per file name (%d of %zu found; target <= 0.5 ms), %.3f ms for a name found nowhere\n",
           per_name, found, names.size(), missing);

    // One keystroke of title search, as "e", "el", "eli", "elit" are typed.
    static const char *const typed[] = {"e", "el", "eli", "elit", "moon", "quest"};
    double worst = 0, sum = 0;
    size_t sink = 0;
    for (const char *t : typed) {
        t0 = now_ms();
        sink += keystroke(t, page);
        double ms = now_ms() - t0;
        worst = std::max(worst, ms);
        sum += ms;
    }
    printf("search keystroke: %.3f ms on average, %.3f ms at most (target <= 1 ms)\n", sum / 6, worst);

    // The search tab rebuilt for one term (the best of three runs each).
    static const char *const terms[] = {"moon", "1985", "Puzzle", "Coder"};
    worst = 0;
    size_t listed = 0;
    std::string each;
    for (const char *t : terms) {
        double term_best = 1e9;
        for (int run = 0; run < 3; run++) {
            t0 = now_ms();
            size_t n = rebuild(t);
            term_best = std::min(term_best, now_ms() - t0);
            if (!run) listed += n;
        }
        worst = std::max(worst, term_best);
        each += tmp_format("%s%s %.1f ms", each.empty() ? "" : ", ", t, term_best);
    }
    printf("search rebuild: %.1f ms at most for one term (%s; %zu titles listed in all; target <= 30 ms)\n", worst,
           each.c_str(), listed);
    zxdb_reset();
    return sink == 0;
}
