// z80check: runs per-instruction conformance data through the Z80 core.
//
//   z80check [--singlestep [DIR]] [--fuse [DIR]] [--only NAME] [--verbose] [--skip-missing]
//
// --singlestep: every case of every DIR/*.json.gz file; final registers (WZ
// included), memory, T-states and the ordered bus transactions must match.
// --fuse: every case of DIR/tests.in against DIR/tests.expected; registers,
// memory, T-states and the MR/MW/PR/PW events with their times.
// Without an option both run with their default folders. The last line is
// "N passed, M failed". --skip-missing exits with 77 when a folder is absent
// (for the test suite); --only runs one file or case name.
#include <dirent.h>
#include <sys/stat.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/z80.h"

// Steps the Z80 core one clock at a time through recorded instruction cases, playing memory and
// ports for it, and counts the cases whose end state and bus traffic match the record. main picks
// the folders; run_singlestep parses JSON files and hands each case to singlestep_case, while
// run_fuse pairs input and expected records by name for fuse_run_case. Both case runners share
// check_mem and turn the core's pin requests into bus_event lists, so cases must run one after
// another. Differences covered by an allowance table still pass, but are tallied apart.
static int check_verbose = 0;
// Compared with the file stem in the singlestep run and with the case name in the fuse run. The
// two sets spell prefixed opcodes differently (ed_b2 against edb2), so one value may select cases
// in only one of them.
static const char *check_only = NULL;
static int check_reported = 0;
// Failure lines printed before the output goes quiet. Later failures are still counted in the
// totals, and --verbose lifts the limit.
enum { CHECK_REPORT_MAX = 40 };

// --- a small JSON reader ---------------------------------------------------------

enum { JSON_NULL, JSON_NUMBER, JSON_STRING, JSON_ARRAY, JSON_OBJECT, JSON_BOOL };

// One node of the parsed tree. Object members sit in items in file order with their names in key,
// so arrays and objects are walked the same way. A boolean is kept in number as 1 or 0.
struct json_value {
    int type = JSON_NULL;
    double number = 0;
    std::string text;                      // string value
    std::string key;                       // the member name, for a member of an object
    std::vector<json_value> items;         // array elements or object members
};

// A cursor over text owned by the caller, which must outlive the parse. p only moves forward and
// end is one past the last byte; each read is checked against end instead of relying on a
// terminator.
struct json_reader {
    const char *p, *end;
    int failed;
};

static void json_space(json_reader *r)
{
    while (r->p < r->end && (*r->p == ' ' || *r->p == '\n' || *r->p == '\r' || *r->p == '\t')) r->p++;
}

// Reads a quoted string at the cursor and leaves the cursor just after the closing quote. Returns
// false when there is no opening quote or the text ends before the closing one; out may then hold
// a partial string.
static bool json_string(json_reader *r, std::string *out)
{
    if (r->p >= r->end || *r->p != '"') return false;
    r->p++;
    out->clear();
    while (r->p < r->end && *r->p != '"') {
        char ch = *r->p++;
        if (ch == '\\') {
            if (r->p >= r->end) return false;
            ch = *r->p++;
            switch (ch) {
            case 'n': ch = '\n'; break;
            case 't': ch = '\t'; break;
            case 'r': ch = '\r'; break;
            case 'b': ch = '\b'; break;
            case 'f': ch = '\f'; break;
            case 'u':
                // Only plain ASCII escapes appear in the data; keep the low byte.
                if (r->end - r->p < 4) return false;
                ch = (char)strtol(std::string(r->p, 4).c_str(), NULL, 16);
                r->p += 4;
                break;
            // Any other escaped character stands for itself, which covers the quote, the backslash
            // and the slash.
            default: break;
            }
        }
        out->push_back(ch);
    }
    if (r->p >= r->end) return false;
    r->p++;
    return true;
}

// Recursive descent: reads one value at the cursor into v, which must be freshly made because
// items are appended and a false value relies on number starting at 0. On failure the cursor and v
// are left part way, so the caller has to drop the whole tree.
static bool json_parse(json_reader *r, json_value *v, int depth)
{
    // Bounds the recursion, so deeply nested input is refused before it can use up the stack. The
    // root is depth 0.
    if (depth > 64) return false;
    json_space(r);
    if (r->p >= r->end) return false;
    char ch = *r->p;
    if (ch == '{' || ch == '[') {
        bool object = ch == '{';
        v->type = object ? JSON_OBJECT : JSON_ARRAY;
        r->p++;
        json_space(r);
        // An empty container is handled before the loop, because the loop demands an element on
        // each pass. For the same reason a trailing comma, as in [1,], is refused.
        if (r->p < r->end && *r->p == (object ? '}' : ']')) {
            r->p++;
            return true;
        }
        for (;;) {
            json_value item;
            if (object) {
                json_space(r);
                if (!json_string(r, &item.key)) return false;
                json_space(r);
                if (r->p >= r->end || *r->p != ':') return false;
                r->p++;
            }
            if (!json_parse(r, &item, depth + 1)) return false;
            // The child is added only once it is complete; moving it avoids copying its whole
            // subtree at each level of nesting.
            v->items.push_back(std::move(item));
            json_space(r);
            if (r->p >= r->end) return false;
            if (*r->p == ',') {
                r->p++;
                continue;
            }
            if (*r->p == (object ? '}' : ']')) {
                r->p++;
                return true;
            }
            return false;
        }
    }
    if (ch == '"') {
        v->type = JSON_STRING;
        return json_string(r, &v->text);
    }
    if (r->end - r->p >= 4 && !memcmp(r->p, "null", 4)) {
        v->type = JSON_NULL;
        r->p += 4;
        return true;
    }
    if (r->end - r->p >= 4 && !memcmp(r->p, "true", 4)) {
        v->type = JSON_BOOL;
        v->number = 1;
        r->p += 4;
        return true;
    }
    if (r->end - r->p >= 5 && !memcmp(r->p, "false", 5)) {
        v->type = JSON_BOOL;
        r->p += 5;
        return true;
    }
    // Whatever is not a string, container or keyword must be a number. Its characters are copied
    // because strtod needs a terminated string; at most 63 are taken, and none at all means the
    // text is not JSON.
    char buf[64];
    size_t n = 0;
    while (r->p + n < r->end && n < sizeof buf - 1 && strchr("+-0123456789.eE", r->p[n])) n++;
    if (n == 0) return false;
    memcpy(buf, r->p, n);
    buf[n] = 0;
    v->type = JSON_NUMBER;
    v->number = strtod(buf, NULL);
    r->p += n;
    return true;
}

// Linear search by name; with duplicate names the first one wins. Returns NULL for a missing
// member, a NULL object or a value that is not an object, so lookups need no check beforehand. The
// result points into the tree and lives as long as it does.
static const json_value *json_get(const json_value *object, const char *key)
{
    if (!object || object->type != JSON_OBJECT) return NULL;
    for (const json_value &m : object->items)
        if (m.key == key) return &m;
    return NULL;
}

// The fallback is returned both for a missing member and for one that is not a number. Callers
// pass a negative fallback where they must tell absent from zero.
static long json_int(const json_value *object, const char *key, long fallback)
{
    const json_value *v = json_get(object, key);
    return v && v->type == JSON_NUMBER ? (long)v->number : fallback;
}

// Reads a whole gzip (or plain) file.
static bool read_gz(const char *path, std::string *out)
{
    gzFile f = gzopen(path, "rb");
    if (!f) return false;
    char buf[1 << 16];
    int n;
    out->clear();
    while ((n = gzread(f, buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    // gzread gives 0 at the end of the data and a negative value on an error, so a damaged file is
    // reported as a failure even though out already holds its first part.
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

// --- the machine the cases run on ------------------------------------------------

static uint8_t check_mem[65536];

// One bus transaction in the common form both data sets and the core's own trace are converted to.
// The meaning of time depends on the suite: singlestep counts clocks from 1, fuse counts T-states
// from 0 with its own offset for each kind of access.
struct bus_event {
    char kind;      // 'm' memory, 'i' I/O
    char dir;       // 'r' read, 'w' write
    uint16_t addr;
    uint8_t data;
    long time;
};

static bool same_event(const bus_event &a, const bus_event &b)
{
    return a.kind == b.kind && a.dir == b.dir && a.addr == b.addr && a.data == b.data && a.time == b.time;
}

static void print_events(const char *label, const std::vector<bus_event> &ev)
{
    printf("    %s:", label);
    for (const bus_event &e : ev) printf(" %ld:%c%c%04x=%02x", e.time, e.kind, e.dir, e.addr, e.data);
    printf("\n");
}

static void report(const char *where, const char *what)
{
    // The counter goes up even when nothing is printed. Callers that print event lists after a
    // report test check_reported <= CHECK_REPORT_MAX, which holds for exactly the reports that
    // were shown: the 40th leaves the counter at 40, the 41st at 41.
    if (check_reported++ < CHECK_REPORT_MAX || check_verbose) printf("FAIL %s: %s\n", where, what);
}

// --- singlestep --------------------------------------------------------------------

struct step_regs {
    long v[25];
};

// The data's member names, in the same order as the values built by cpu_to_regs. The two lists are
// matched by index alone, so an entry added or moved in one must be added or moved in the other.
static const char *const step_reg_names[] = {"pc", "sp", "a", "b", "c", "d", "e", "f", "h", "l", "i", "r",
                                             "wz", "ix", "iy", "af_", "bc_", "de_", "hl_", "im", "iff1", "iff2"};
enum { STEP_REGS = sizeof step_reg_names / sizeof step_reg_names[0] };

static void cpu_to_regs(const z80_state *c, long out[STEP_REGS])
{
    long v[STEP_REGS] = {c->pc, c->sp, c->af >> 8, c->bc >> 8, c->bc & 0xFF, c->de >> 8, c->de & 0xFF,
                         c->af & 0xFF, c->hl >> 8, c->hl & 0xFF, c->ir >> 8, c->ir & 0xFF, c->wz, c->ix,
                         c->iy, c->af2, c->bc2, c->de2, c->hl2, c->im, c->iff1, c->iff2};
    memcpy(out, v, sizeof v);
}

// Builds a CPU from a case's register members, with 0 for those missing. The caller's state is
// uninitialised, so z80_setup must come first. Pairs are joined high byte first: a = 0x12 and f =
// 0x34 give af = 0x1234.
static void regs_from_json(const json_value *s, z80_state *c)
{
    z80_setup(c);
    c->pc = (uint16_t)json_int(s, "pc", 0);
    c->sp = (uint16_t)json_int(s, "sp", 0);
    c->af = (uint16_t)(json_int(s, "a", 0) << 8 | json_int(s, "f", 0));
    c->bc = (uint16_t)(json_int(s, "b", 0) << 8 | json_int(s, "c", 0));
    c->de = (uint16_t)(json_int(s, "d", 0) << 8 | json_int(s, "e", 0));
    c->hl = (uint16_t)(json_int(s, "h", 0) << 8 | json_int(s, "l", 0));
    c->ir = (uint16_t)(json_int(s, "i", 0) << 8 | json_int(s, "r", 0));
    c->wz = (uint16_t)json_int(s, "wz", 0);
    c->ix = (uint16_t)json_int(s, "ix", 0);
    c->iy = (uint16_t)json_int(s, "iy", 0);
    c->af2 = (uint16_t)json_int(s, "af_", 0);
    c->bc2 = (uint16_t)json_int(s, "bc_", 0);
    c->de2 = (uint16_t)json_int(s, "de_", 0);
    c->hl2 = (uint16_t)json_int(s, "hl_", 0);
    c->im = (uint8_t)json_int(s, "im", 0);
    c->iff1 = (uint8_t)json_int(s, "iff1", 0);
    c->iff2 = (uint8_t)json_int(s, "iff2", 0);
    // Last step, once pc holds the case's start address, so that the core begins there with an
    // opcode fetch.
    z80_jump(c, c->pc);
}

// Where this core's rules knowingly differ from the data, by file name.
struct step_allowance {
    // Exact file stems; unused places are NULL and are skipped by the lookup.
    const char *files[8];
    uint8_t flag_bits;      // bits of F that may differ
    int pc_before;          // the data's pc may be one past this core's
    int repeating;          // only when the instruction repeats (its pc comes back)
    const char *reason;
};

// The masks cover F only: 0x28 is bits 5 and 3, 0x3C is bits 5, 4, 3 and 2. A mask of 0 permits no
// flag difference, as in the HALT row, where only pc may differ.
static const step_allowance step_allowances[] = {
    {{"37", "3f", "dd_37", "dd_3f", "fd_37", "fd_3f"}, 0x28, 0, 0,
     "SCF/CCF take bits 5 and 3 from A alone; the data ORs in F's when the previous instruction left F alone"},
    {{"76", "dd_76", "fd_76"}, 0, 1, 0,
     "HALT: this core refetches the HALT opcode at its own address until an interrupt; the data moves pc past it"},
    {{"ed_b0", "ed_b1", "ed_b8", "ed_b9"}, 0x28, 0, 1,
     "LDIR/CPIR family: a repeating pass keeps the single form's flags; the data takes bits 5 and 3 from pc"},
    {{"ed_b2", "ed_b3", "ed_ba", "ed_bb"}, 0x3C, 0, 1,
     "INIR/OTIR family: a repeating pass keeps the single form's flags; the data alters bits 5, 3, H and PV"},
};

static const step_allowance *step_allowance_for(const char *file)
{
    for (const step_allowance &a : step_allowances)
        for (const char *f : a.files)
            if (f && !strcmp(f, file)) return &a;
    return NULL;
}

static long step_allowed_cases = 0;

// Runs one case; returns true when it matches.
static bool singlestep_case(const char *file, const json_value *tc)
{
    const json_value *name = json_get(tc, "name");
    const json_value *initial = json_get(tc, "initial");
    const json_value *final = json_get(tc, "final");
    const json_value *cycles = json_get(tc, "cycles");
    const json_value *ports = json_get(tc, "ports");
    std::string where = std::string(file) + " " + (name ? name->text : "?");
    if (!initial || !final || !cycles || cycles->type != JSON_ARRAY) {
        report(where.c_str(), "malformed case");
        return false;
    }
    // Addresses the case names or the core writes. Just these are cleared before and after the
    // run, which leaves check_mem all zero between cases without wiping 64K for each of them.
    std::vector<uint16_t> touched;
    for (const json_value *s : {initial, final}) {
        const json_value *ram = json_get(s, "ram");
        if (!ram) continue;
        for (const json_value &e : ram->items)
            if (e.items.size() >= 2) touched.push_back((uint16_t)e.items[0].number);
    }
    // All are cleared before the initial bytes go in, so an address listed only in the final state
    // starts at 0.
    for (uint16_t a : touched) check_mem[a] = 0;
    if (const json_value *ram = json_get(initial, "ram"))
        for (const json_value &e : ram->items)
            if (e.items.size() >= 2) check_mem[(uint16_t)e.items[0].number] = (uint8_t)e.items[1].number;

    // Port reads are answered in the order the data lists them.
    std::vector<std::pair<uint16_t, uint8_t>> port_reads;
    if (ports)
        for (const json_value &e : ports->items)
            if (e.items.size() >= 3 && e.items[2].text == "r")
                port_reads.push_back({(uint16_t)e.items[0].number, (uint8_t)e.items[1].number});
    size_t next_port = 0;

    z80_state cpu;
    regs_from_json(initial, &cpu);
    uint64_t pins = 0;
    std::vector<bus_event> ours;
    long clock = 0, tstates = -1;
    uint64_t boundaries = 0;
    while (clock < 200) {
        pins = z80_cycle(&cpu, pins);
        clock++;
        // A new instruction's fetch has begun. On clock 1 that is the case's own opcode; a later
        // one ends the case, and its clock is not counted: a fetch starting on clock 5 means 4
        // T-states. Breaking here also keeps the next instruction's fetch out of the recorded
        // events.
        if (cpu.fetch_count != boundaries) {
            boundaries = cpu.fetch_count;
            if (clock > 1) {
                tstates = clock - 1;
                break;
            }
        }
        uint16_t addr = pin_addr(pins);
        // Map this core's request clock onto the data's per-T-state listing:
        // the listing shows an opcode fetch's and an I/O write's strobe one
        // clock after this core issues them, other requests on the same clock.
        if ((pins & (PIN_MREQ | PIN_RD)) == (PIN_MREQ | PIN_RD)) {
            // The byte goes onto the pins handed to the next z80_cycle call, which is how the core
            // receives what it asked for.
            pins = pin_set_data(pins, check_mem[addr]);
            ours.push_back({'m', 'r', addr, check_mem[addr], clock + ((pins & PIN_M1) ? 1 : 0)});
        } else if ((pins & (PIN_MREQ | PIN_WR)) == (PIN_MREQ | PIN_WR)) {
            check_mem[addr] = pin_data(pins);
            // A write may land on an address the case never names, so it is noted for the clearing
            // at the end.
            touched.push_back(addr);
            ours.push_back({'m', 'w', addr, pin_data(pins), clock});
        } else if ((pins & (PIN_IORQ | PIN_RD)) == (PIN_IORQ | PIN_RD)) {
            uint8_t v = 0xFF;
            // The listed port address is not compared here; a wrong one shows up when the bus
            // events are compared. Reads beyond the list get 0xFF.
            if (next_port < port_reads.size()) v = port_reads[next_port++].second;
            pins = pin_set_data(pins, v);
            ours.push_back({'i', 'r', addr, v, clock});
        } else if ((pins & (PIN_IORQ | PIN_WR)) == (PIN_IORQ | PIN_WR)) {
            ours.push_back({'i', 'w', addr, pin_data(pins), clock + 1});
        }
    }

    std::vector<bus_event> theirs;
    const std::vector<json_value> &cy = cycles->items;
    for (size_t i = 0; i < cy.size(); i++) {
        if (cy[i].items.size() < 3) continue;
        const std::string &p = cy[i].items[2].text;
        if (p.size() < 4) continue;
        char dir = p[0] == 'r' ? 'r' : p[1] == 'w' ? 'w' : 0;
        if (!dir) continue;
        // The listing shows a write's data in the strobe's own row but a read's data one row
        // later. A read strobe in row index 1 thus becomes an event at time 2 with the data from
        // row index 2. Where no number is given the data counts as 0.
        const json_value *dv = dir == 'r' ? (i + 1 < cy.size() && cy[i + 1].items.size() >= 2 ? &cy[i + 1].items[1] : NULL)
                                          : &cy[i].items[1];
        bus_event e;
        e.kind = p[2] == 'm' ? 'm' : 'i';
        e.dir = dir;
        e.addr = (uint16_t)cy[i].items[0].number;
        e.data = dv && dv->type == JSON_NUMBER ? (uint8_t)dv->number : 0;
        e.time = (long)i + 1;
        theirs.push_back(e);
    }

    const step_allowance *allow = step_allowance_for(file);
    // The repeat allowance holds only if the instruction returns to its own address. The unequal
    // fallbacks, -1 and -2, make a case with no pc in either state count as not repeating.
    if (allow && allow->repeating && json_int(final, "pc", -1) != json_int(initial, "pc", -2)) allow = NULL;
    bool ok = true, allowed = false;
    char msg[256];
    // tstates is still -1 if no further instruction began within 200 clocks, so a core that runs
    // away fails here.
    if (tstates != (long)cy.size()) {
        snprintf(msg, sizeof msg, "T-states %ld, expected %zu", tstates, cy.size());
        report(where.c_str(), msg);
        ok = false;
    }
    bool same = ours.size() == theirs.size();
    for (size_t i = 0; same && i < ours.size(); i++) same = same_event(ours[i], theirs[i]);
    if (!same) {
        report(where.c_str(), "bus transactions differ");
        if (check_reported <= CHECK_REPORT_MAX || check_verbose) {
            print_events("ours  ", ours);
            print_events("theirs", theirs);
        }
        ok = false;
    }

    // The last clock began the next opcode fetch, so pc stands one past it.
    z80_state fin = cpu;
    // The cast wraps, so a pc of 0x0000 becomes 0xFFFF, as when the instruction ends at the top of
    // memory.
    fin.pc = (uint16_t)(fin.pc - 1);
    long got[STEP_REGS];
    cpu_to_regs(&fin, got);
    for (int i = 0; i < STEP_REGS; i++) {
        long want = json_int(final, step_reg_names[i], -1);
        // A register the data leaves out comes back as -1 and is not checked.
        if (want < 0 || want == got[i]) continue;
        // The XOR leaves the differing bits, and masking off the permitted ones must leave
        // nothing. With mask 0x28, want 0x28 against got 0x00 passes, while want 0x29 leaves 0x01
        // and fails.
        if (allow && !strcmp(step_reg_names[i], "f") && ((want ^ got[i]) & ~allow->flag_bits) == 0) {
            allowed = true;
            continue;
        }
        // For example, got 0x1000 and want 0x1001 is allowed. The mask lets 0xFFFF be followed by
        // 0x0000.
        if (allow && allow->pc_before && !strcmp(step_reg_names[i], "pc") && want == ((got[i] + 1) & 0xFFFF)) {
            allowed = true;
            continue;
        }
        snprintf(msg, sizeof msg, "%s = %ld, expected %ld", step_reg_names[i], got[i], want);
        report(where.c_str(), msg);
        ok = false;
    }
    if (const json_value *ram = json_get(final, "ram"))
        for (const json_value &e : ram->items) {
            if (e.items.size() < 2) continue;
            uint16_t a = (uint16_t)e.items[0].number;
            // Only addresses listed in the final state are compared here; a stray write elsewhere
            // already fails the comparison of bus transactions.
            if (check_mem[a] != (uint8_t)e.items[1].number) {
                snprintf(msg, sizeof msg, "memory %04x = %02x, expected %02x", a, check_mem[a],
                         (uint8_t)e.items[1].number);
                report(where.c_str(), msg);
                ok = false;
            }
        }
    for (uint16_t a : touched) check_mem[a] = 0;
    if (ok && allowed) step_allowed_cases++;
    return ok;
}

static bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    // The size test comes first, as the start offset would wrap around for a string shorter than
    // the tail.
    return s.size() >= n && !s.compare(s.size() - n, n, tail);
}

// Runs the matching files of a folder and adds to the caller's totals. A folder that cannot be
// opened, or a file that cannot be read or parsed, counts as one failure, so the program cannot
// report success over it.
static void run_singlestep(const char *dir, long *passed, long *failed)
{
    DIR *d = opendir(dir);
    if (!d) {
        printf("singlestep: cannot open %s\n", dir);
        (*failed)++;
        return;
    }
    std::vector<std::string> files;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (ends_with(n, ".json.gz") || ends_with(n, ".json")) files.push_back(n);
    }
    closedir(d);
    // readdir returns names in no fixed order; sorting makes reports, and which of them fall under
    // the print limit, repeatable.
    std::sort(files.begin(), files.end());
    long p0 = *passed, f0 = *failed;
    for (const std::string &f : files) {
        // dd_37.json.gz becomes dd_37, the form that --only and the allowance table use.
        std::string stem = f.substr(0, f.find(".json"));
        if (check_only && stem != check_only) continue;
        std::string data;
        std::string path = std::string(dir) + "/" + f;
        json_value root;
        json_reader r = {NULL, NULL, 0};
        if (!read_gz(path.c_str(), &data)) {
            report(path.c_str(), "cannot read");
            (*failed)++;
            continue;
        }
        r.p = data.data();
        r.end = data.data() + data.size();
        if (!json_parse(&r, &root, 0) || root.type != JSON_ARRAY) {
            report(path.c_str(), "not a JSON array of cases");
            (*failed)++;
            continue;
        }
        for (const json_value &tc : root.items) {
            if (singlestep_case(stem.c_str(), &tc))
                (*passed)++;
            else
                (*failed)++;
        }
    }
    printf("singlestep: %zu files, %ld passed, %ld failed (%ld of the passed with an allowed difference)\n",
           files.size(), *passed - p0, *failed - f0, step_allowed_cases);
    for (const step_allowance &a : step_allowances) printf("  allowed: %s\n", a.reason);
}

// --- fuse -------------------------------------------------------------------------

struct fuse_case {
    std::string name;
    unsigned regs[13];      // AF BC DE HL AF' BC' DE' HL' IX IY SP PC MEMPTR
    unsigned i, r, iff1, iff2, im, halted;
    long tstates;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> memory;
    std::vector<bus_event> events;
};

// Cuts text at newlines and drops a carriage return at a line's end. Text that ends in a newline
// gives one last empty line, so "a" and a newline yield two entries; the loaders skip empty lines
// between records.
static std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = nl + 1;
    }
    return lines;
}

static bool parse_state_lines(const std::string &regs, const std::string &state, fuse_case *c)
{
    if (sscanf(regs.c_str(), "%x %x %x %x %x %x %x %x %x %x %x %x %x", &c->regs[0], &c->regs[1], &c->regs[2],
               &c->regs[3], &c->regs[4], &c->regs[5], &c->regs[6], &c->regs[7], &c->regs[8], &c->regs[9],
               &c->regs[10], &c->regs[11], &c->regs[12]) != 13)
        return false;
    return sscanf(state.c_str(), "%x %x %u %u %u %u %ld", &c->i, &c->r, &c->iff1, &c->iff2, &c->im, &c->halted,
                  &c->tstates) == 7;
}

// Memory lines "addr byte byte ... -1" up to a line "-1" (tests.in) or a blank line (tests.expected).
static size_t parse_memory(const std::vector<std::string> &lines, size_t at, fuse_case *c)
{
    // Returns the index of the line that ended the list, not the one after it. "8000 12 34 -1"
    // gives address 0x8000 with the bytes 0x12 and 0x34.
    while (at < lines.size()) {
        const std::string &l = lines[at];
        if (l.empty() || l == "-1") break;
        char *p = (char *)l.c_str();
        unsigned long addr = strtoul(p, &p, 16);
        std::vector<uint8_t> bytes;
        for (;;) {
            while (*p == ' ') p++;
            if (!*p || !strncmp(p, "-1", 2)) break;
            bytes.push_back((uint8_t)strtoul(p, &p, 16));
        }
        c->memory.push_back({(uint16_t)addr, bytes});
        at++;
    }
    return at;
}

static bool load_fuse(const char *dir, std::vector<fuse_case> *in, std::vector<fuse_case> *out)
{
    std::string a, b;
    if (!read_gz((std::string(dir) + "/tests.in").c_str(), &a)) return false;
    if (!read_gz((std::string(dir) + "/tests.expected").c_str(), &b)) return false;
    std::vector<std::string> la = split_lines(a), lb = split_lines(b);
    for (size_t i = 0; i < la.size();) {
        if (la[i].empty()) {
            i++;
            continue;
        }
        fuse_case c;
        c.name = la[i];
        if (i + 2 >= la.size() || !parse_state_lines(la[i + 1], la[i + 2], &c)) return false;
        // The extra 1 steps over the closing "-1" line. In the expected file the list ends at a
        // blank line, which the outer loop skips by itself.
        i = parse_memory(la, i + 3, &c) + 1;
        in->push_back(c);
    }
    for (size_t i = 0; i < lb.size();) {
        if (lb[i].empty()) {
            i++;
            continue;
        }
        fuse_case c;
        c.name = lb[i++];
        // Event lines are told from the register line by their leading space.
        while (i < lb.size() && !lb[i].empty() && lb[i][0] == ' ') {
            long t;
            char type[4];
            unsigned addr, data = 0;
            // Only types whose second letter is R or W are kept; other lines are read and dropped.
            // The data field may be absent and is then 0.
            int n = sscanf(lb[i].c_str(), "%ld %2s %x %x", &t, type, &addr, &data);
            if (n >= 3 && (type[1] == 'R' || type[1] == 'W'))
                c.events.push_back({type[0] == 'M' ? 'm' : 'i', type[1] == 'R' ? 'r' : 'w', (uint16_t)addr,
                                    (uint8_t)data, t});
            i++;
        }
        if (i + 1 >= lb.size() || !parse_state_lines(lb[i], lb[i + 1], &c)) return false;
        i = parse_memory(lb, i + 2, &c);
        out->push_back(c);
    }
    return true;
}

// Where this core knowingly differs from the fuse data, by case-name prefix.
struct fuse_allowance {
    const char *prefixes[8];
    uint8_t flag_bits;      // bits of F that may differ
    int memptr;             // MEMPTR may differ
    int extra_reads;        // this core may show memory reads the data leaves out
    const char *reason;
};

static const fuse_allowance fuse_allowances[] = {
    {{"37", "3f"}, 0x28, 0, 0,
     "SCF/CCF take bits 5 and 3 from A alone; the data ORs in F's"},
    {{"10", "20", "28", "30", "38"}, 0, 0, 1,
     "JR cc and DJNZ read their displacement also when not taken; the data logs no read then"},
    {{"edb2", "edb3", "edba", "edbb"}, 0, 1, 0,
     "INIR/OTIR family: a repeating pass sets WZ to the instruction's address + 1; the data keeps INI's WZ"},
};

// Compares the start of the name, so the entry 10 covers a case called 10 and also variants with a
// suffix. The first row that fits wins.
static const fuse_allowance *fuse_allowance_for(const std::string &name)
{
    for (const fuse_allowance &a : fuse_allowances)
        for (const char *p : a.prefixes)
            if (p && !name.compare(0, strlen(p), p)) return &a;
    return NULL;
}

static long fuse_allowed_cases = 0;

static bool fuse_run_case(const fuse_case &in, const fuse_case &want)
{
    const fuse_allowance *allow = fuse_allowance_for(in.name);
    bool allowed = false;
    static uint8_t expect_mem[65536];
    // Unlike the singlestep cases, each fuse case wipes all 64K, because the whole memory is
    // compared at the end.
    memset(check_mem, 0, sizeof check_mem);
    for (auto &m : in.memory)
        for (size_t k = 0; k < m.second.size(); k++) check_mem[(uint16_t)(m.first + k)] = m.second[k];
    // The expected file lists only changed bytes, so the expected picture is the starting memory
    // with those laid over it. A write the data does not mention then shows as a difference.
    memcpy(expect_mem, check_mem, sizeof check_mem);
    for (auto &m : want.memory)
        for (size_t k = 0; k < m.second.size(); k++) expect_mem[(uint16_t)(m.first + k)] = m.second[k];

    z80_state cpu;
    z80_setup(&cpu);
    cpu.af = (uint16_t)in.regs[0];
    cpu.bc = (uint16_t)in.regs[1];
    cpu.de = (uint16_t)in.regs[2];
    cpu.hl = (uint16_t)in.regs[3];
    cpu.af2 = (uint16_t)in.regs[4];
    cpu.bc2 = (uint16_t)in.regs[5];
    cpu.de2 = (uint16_t)in.regs[6];
    cpu.hl2 = (uint16_t)in.regs[7];
    cpu.ix = (uint16_t)in.regs[8];
    cpu.iy = (uint16_t)in.regs[9];
    cpu.sp = (uint16_t)in.regs[10];
    cpu.wz = (uint16_t)in.regs[12];
    cpu.ir = (uint16_t)(in.i << 8 | in.r);
    cpu.iff1 = (uint8_t)in.iff1;
    cpu.iff2 = (uint8_t)in.iff2;
    cpu.im = (uint8_t)in.im;
    z80_jump(&cpu, (uint16_t)in.regs[11]);
    // A case that starts halted has its HALT pin already set, as the halted state is read back
    // from the pins at the end.
    uint64_t pins = in.halted ? PIN_HALT : 0;

    // Event times: the data stamps a fetch at its request clock + 4, a memory
    // read or write + 2, a port read - 1 and a port write at its request clock.
    std::vector<bus_event> ours;
    long t = 0, end = -1;
    uint64_t boundaries = cpu.fetch_count;
    for (; t < 1000000; t++) {
        pins = z80_cycle(&cpu, pins);
        if (cpu.fetch_count != boundaries) {
            boundaries = cpu.fetch_count;
            // The case ends at the first instruction boundary at or after the requested time, so a
            // request may span several instructions. With tstates 1 and an instruction of 4, the
            // fetch at t = 0 does not qualify and the one at t = 4 gives end = 4.
            if (t >= in.tstates) {
                end = t;
                break;
            }
        }
        uint16_t addr = pin_addr(pins);
        if ((pins & (PIN_MREQ | PIN_RD)) == (PIN_MREQ | PIN_RD)) {
            pins = pin_set_data(pins, check_mem[addr]);
            ours.push_back({'m', 'r', addr, check_mem[addr], t + ((pins & PIN_M1) ? 4 : 2)});
        } else if ((pins & (PIN_MREQ | PIN_WR)) == (PIN_MREQ | PIN_WR)) {
            check_mem[addr] = pin_data(pins);
            ours.push_back({'m', 'w', addr, pin_data(pins), t + 2});
        } else if ((pins & (PIN_IORQ | PIN_RD)) == (PIN_IORQ | PIN_RD)) {
            // A port read answers with the high byte of its address: a read at 0x1234 returns
            // 0x12.
            pins = pin_set_data(pins, (uint8_t)(addr >> 8));
            ours.push_back({'i', 'r', addr, (uint8_t)(addr >> 8), t - 1});
        } else if ((pins & (PIN_IORQ | PIN_WR)) == (PIN_IORQ | PIN_WR)) {
            ours.push_back({'i', 'w', addr, pin_data(pins), t});
        }
    }

    bool ok = true;
    char msg[256];
    const char *where = in.name.c_str();
    // Same order as fuse_case.regs, which the index tests below rely on: 0 is AF and 12 is MEMPTR.
    // PC is taken back by one because the next opcode fetch has already begun.
    unsigned got[13] = {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.af2, cpu.bc2, cpu.de2, cpu.hl2,
                        cpu.ix, cpu.iy, cpu.sp, (uint16_t)(cpu.pc - 1), cpu.wz};
    static const char *const names[13] = {"AF", "BC", "DE", "HL", "AF'", "BC'", "DE'", "HL'", "IX", "IY", "SP",
                                          "PC", "MEMPTR"};
    for (int i = 0; i < 13; i++) {
        if (got[i] == want.regs[i]) continue;
        // AF is compared as a word and the mask reaches only bits of F, so a difference in A still
        // fails.
        if (allow && i == 0 && ((got[i] ^ want.regs[i]) & ~(unsigned)allow->flag_bits) == 0) {
            allowed = true;
            continue;
        }
        if (allow && allow->memptr && i == 12) {
            allowed = true;
            continue;
        }
        {
            snprintf(msg, sizeof msg, "%s = %04x, expected %04x", names[i], got[i], want.regs[i]);
            report(where, msg);
            ok = false;
        }
    }
    unsigned gs[6] = {(unsigned)(cpu.ir >> 8), (unsigned)(cpu.ir & 0xFF), cpu.iff1, cpu.iff2, cpu.im,
                      (pins & PIN_HALT) ? 1u : 0u};
    unsigned ws[6] = {want.i, want.r, want.iff1, want.iff2, want.im, want.halted};
    static const char *const snames[6] = {"I", "R", "IFF1", "IFF2", "IM", "halted"};
    for (int i = 0; i < 6; i++)
        if (gs[i] != ws[i]) {
            snprintf(msg, sizeof msg, "%s = %x, expected %x", snames[i], gs[i], ws[i]);
            report(where, msg);
            ok = false;
        }
    // end is still -1 when the time limit was reached without a fitting boundary, which fails
    // here.
    if (end != want.tstates) {
        snprintf(msg, sizeof msg, "T-states %ld, expected %ld", end, want.tstates);
        report(where, msg);
        ok = false;
    }
    for (int a = 0; a < 65536; a++)
        if (check_mem[a] != expect_mem[a]) {
            snprintf(msg, sizeof msg, "memory %04x = %02x, expected %02x", a, check_mem[a], expect_mem[a]);
            report(where, msg);
            ok = false;
            // One differing byte is enough to fail the case; stopping keeps a badly wrong run from
            // filling the report.
            break;
        }
    size_t i = 0, j = 0;
    bool same = true;
    // Walks both lists together. For a JR not taken, the core shows the opcode fetch and the
    // displacement read while the data has the fetch alone: the fetches pair up, the extra read is
    // passed over, and both lists end together.
    while (same && (i < ours.size() || j < want.events.size())) {
        if (i < ours.size() && j < want.events.size() && same_event(ours[i], want.events[j])) {
            i++, j++;
        } else if (allow && allow->extra_reads && i < ours.size() && ours[i].kind == 'm' && ours[i].dir == 'r') {
            i++;
            allowed = true;
        } else {
            same = false;
        }
    }
    if (!same) {
        report(where, "bus events differ");
        if (check_reported <= CHECK_REPORT_MAX || check_verbose) {
            print_events("ours  ", ours);
            print_events("theirs", want.events);
        }
        ok = false;
    }
    // Counted only for cases that pass, so the summary can call them a part of the passed ones.
    if (ok && allowed) fuse_allowed_cases++;
    return ok;
}

static void run_fuse(const char *dir, long *passed, long *failed)
{
    std::vector<fuse_case> in, out;
    if (!load_fuse(dir, &in, &out)) {
        printf("fuse: cannot read %s/tests.in and tests.expected\n", dir);
        (*failed)++;
        return;
    }
    long p0 = *passed, f0 = *failed;
    for (const fuse_case &c : in) {
        if (check_only && c.name != check_only) continue;
        const fuse_case *want = NULL;
        // Records are paired by name, not by position, so the two files may differ in order.
        for (const fuse_case &o : out)
            if (o.name == c.name) {
                want = &o;
                break;
            }
        if (!want) {
            report(c.name.c_str(), "no expected result");
            (*failed)++;
            continue;
        }
        if (fuse_run_case(c, *want))
            (*passed)++;
        else
            (*failed)++;
    }
    printf("fuse: %zu cases, %ld passed, %ld failed (%ld of the passed with an allowed difference)\n", in.size(),
           *passed - p0, *failed - f0, fuse_allowed_cases);
    for (const fuse_allowance &a : fuse_allowances) printf("  allowed: %s\n", a.reason);
}

int main(int argc, char **argv)
{
    const char *singlestep = NULL, *fuse = NULL;
    bool any = false, skip_missing = false;
    for (int i = 1; i < argc; i++) {
        // A folder is optional after its option, so the next argument is taken as one only if it
        // does not begin with a dash. In "--fuse --verbose" the default folder is used.
        bool has_value = i + 1 < argc && argv[i + 1][0] != '-';
        if (!strcmp(argv[i], "--singlestep")) {
            // The macro has to be a string literal set at build time, as it is joined to the rest
            // of the path by the compiler.
            singlestep = has_value ? argv[++i] : VORLUNEX_SHARED_DIR "/z80tests/singlestep";
            any = true;
        } else if (!strcmp(argv[i], "--fuse")) {
            fuse = has_value ? argv[++i] : VORLUNEX_SHARED_DIR "/z80tests/fuse";
            any = true;
        } else if (!strcmp(argv[i], "--skip-missing")) {
            skip_missing = true;
        } else if (!strcmp(argv[i], "--verbose")) {
            check_verbose = 1;
        } else if (!strcmp(argv[i], "--only") && i + 1 < argc) {
            check_only = argv[++i];
        } else {
            fprintf(stderr,
                    "usage: z80check [--singlestep [DIR]] [--fuse [DIR]] [--only NAME] [--verbose] [--skip-missing]\n");
            return 2;
        }
    }
    // Options such as --verbose or --only do not choose a suite, so on their own they still run
    // both.
    if (!any) {
        singlestep = VORLUNEX_SHARED_DIR "/z80tests/singlestep";
        fuse = VORLUNEX_SHARED_DIR "/z80tests/fuse";
    }
    // Checked before any case runs, so one absent folder skips the whole program, even if the
    // other is present. Without --skip-missing an absent folder counts as a failure in its own
    // suite.
    struct stat st;
    for (const char *dir : {singlestep, fuse})
        if (skip_missing && dir && stat(dir, &st) != 0) {
            printf("skipped: %s not found\n", dir);
            return 77;
        }
    long passed = 0, failed = 0;
    if (singlestep) run_singlestep(singlestep, &passed, &failed);
    if (fuse) run_fuse(fuse, &passed, &failed);
    printf("%ld passed, %ld failed\n", passed, failed);
    return failed ? 1 : 0;
}
