// The Z80 disassembler: text of chosen forms, the memory wrap through the
// page tables, and the length of every 1-4 byte form against binutils'
// objdump wherever that decodes the form.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/disasm.h"
#include "machine/machine.h"

namespace {

// Feeds byte sequences to the Z80 disassembler and checks the text it writes and the address it
// returns. Most tests go through dis(), which puts a source behind the two callbacks of
// z80_disasm_cb, so a form needs no machine memory. One test goes through z80_disasm instead and
// sets up the global page table, cursor and line buffer itself. Two tests sweep the list from
// all_forms(): one checks bounds on text and length, the other compares lengths with an objdump
// listing.
struct source {
    const uint8_t *bytes;
    size_t size, pos;
    std::string text;
};

// Past the end it returns 0 and leaves pos alone, so a vector shorter than its instruction reads
// as zero operands and never out of bounds.
int peek_bytes(void *user)
{
    source *s = (source *)user;
    return s->pos < s->size ? s->bytes[s->pos++] : 0;
}

void put_text(int c, void *user) { ((source *)user)->text.push_back((char)c); }

// Disassembles bytes placed at address; returns the text, *length the bytes taken.
std::string dis(std::vector<uint8_t> bytes, uint32_t address, int *length)
{
    // The source only borrows the bytes; they belong to the by-value parameter, which lives until
    // dis() returns.
    source s = {bytes.data(), bytes.size(), 0, ""};
    // The returned address must run on past 0xFFFF for the subtraction to hold: two bytes at
    // 0xFFFE give 0x10000, hence length 2.
    uint32_t next = z80_disasm_cb(address, peek_bytes, put_text, &s);
    *length = (int)(next - address);
    return s.text;
}

// length is the count of bytes the disassembler should take, which may be less than bytes holds: a
// doubled prefix takes 1 of 3.
struct example {
    std::vector<uint8_t> bytes;
    uint32_t address;
    const char *text;
    int length;
};

TEST(Disasm, Examples)
{
    // Relative targets count from the byte after the instruction: 20 80 at 0x8000 gives 0x8002 -
    // 128 = 0x7F82, and 18 00 at 0xFFFE gives 0x10000, shown as #0000. An index prefix renames H
    // and L only where no (IX+d) operand is present: DD 65 is LD IXH,IXL, but DD 74 05 stores the
    // plain H.
    const example cases[] = {
        {{0x01, 0x34, 0x12}, 0, "LD BC,#1234", 3},
        {{0x10, 0xFE}, 0x8000, "DJNZ #8000", 2},
        {{0x20, 0x80}, 0x8000, "JR NZ,#7F82", 2},
        {{0x18, 0x00}, 0xFFFE, "JR #0000", 2},
        {{0xDD, 0x36, 0xFB, 0x7F}, 0, "LD (IX-5),#7F", 4},
        {{0xDD, 0x74, 0x05}, 0, "LD (IX+5),H", 3},
        {{0xDD, 0x66, 0x05}, 0, "LD H,(IX+5)", 3},
        {{0xDD, 0x65}, 0, "LD IXH,IXL", 2},
        {{0xFD, 0x35, 0x80}, 0, "DEC (IY-128)", 3},
        {{0xDD, 0x76}, 0, "HALT", 2},
        {{0xDD, 0x29}, 0, "ADD IX,IX", 2},
        {{0xFD, 0xE9}, 0, "JP (IY)", 2},
        {{0xDD, 0x00}, 0, "NOP", 2},
        {{0xDD, 0xEB}, 0, "EX DE,HL", 2},
        {{0xDD, 0xCB, 0x05, 0xC6}, 0, "SET 0,(IX+5)", 4},
        {{0xDD, 0xCB, 0x05, 0x06}, 0, "RLC (IX+5)", 4},
        // Register copies of the index CB forms name the real register.
        {{0xDD, 0xCB, 0x05, 0x00}, 0, "RLC (IX+5),B", 4},
        {{0xDD, 0xCB, 0x80, 0xFC}, 0, "SET 7,(IX-128),H", 4},
        {{0xFD, 0xCB, 0x01, 0xAD}, 0, "RES 5,(IY+1),L", 4},
        {{0xFD, 0xCB, 0x01, 0x37}, 0, "SLL (IY+1),A", 4},
        {{0xDD, 0xCB, 0x05, 0x40}, 0, "BIT 0,(IX+5)", 4},
        {{0xDD, 0xCB, 0x05, 0x7C}, 0, "BIT 7,(IX+5)", 4},
        {{0xCB, 0x30}, 0, "SLL B", 2},
        {{0xCB, 0x46}, 0, "BIT 0,(HL)", 2},
        {{0xED, 0x71}, 0, "OUT (C),0", 2},
        {{0xED, 0x70}, 0, "IN (C)", 2},
        {{0xED, 0x4E}, 0, "IM 0", 2},
        {{0xED, 0x5E}, 0, "IM 2", 2},
        {{0xED, 0x45}, 0, "RETN", 2},
        {{0xED, 0x4D}, 0, "RETI", 2},
        {{0xED, 0x55}, 0, "RETI", 2},
        {{0xED, 0x7D}, 0, "RETI", 2},
        {{0xED, 0x00}, 0, "NOP (ED)", 2},
        {{0xED, 0xFF}, 0, "NOP (ED)", 2},
        {{0xED, 0x77}, 0, "NOP (ED)", 2},
        {{0xED, 0x7F}, 0, "NOP (ED)", 2},
        {{0xED, 0xA4}, 0, "NOP (ED)", 2},
        {{0xED, 0x43, 0x00, 0x40}, 0, "LD (#4000),BC", 4},
        {{0xED, 0x7B, 0x34, 0x12}, 0, "LD SP,(#1234)", 4},
        {{0xED, 0x6A}, 0, "ADC HL,HL", 2},
        {{0xED, 0xB0}, 0, "LDIR", 2},
        {{0xED, 0xBB}, 0, "OTDR", 2},
        {{0xED, 0x57}, 0, "LD A,I", 2},
        // A doubled prefix: the first one alone, so the next line starts at the second.
        {{0xDD, 0xDD, 0x00}, 0, "DBL PREFIX", 1},
        {{0xFD, 0xDD, 0x21}, 0, "DBL PREFIX", 1},
        {{0xDD, 0xED, 0xB0}, 0, "LDIR", 3},
        {{0xD3, 0xFE}, 0, "OUT (#FE),A", 2},
        {{0xDB, 0x1F}, 0, "IN A,(#1F)", 2},
        {{0xFF}, 0, "RST #38", 1},
        {{0x08}, 0, "EX AF,AF'", 1},
        {{0xF5}, 0, "PUSH AF", 1},
        {{0xFD, 0xE1}, 0, "POP IY", 2},
        {{0xC2, 0x00, 0x80}, 0, "JP NZ,#8000", 3},
        {{0xFC, 0x34, 0x12}, 0, "CALL M,#1234", 3},
        {{0xDE, 0x0F}, 0, "SBC A,#0F", 2},
        {{0xFD, 0x96, 0xFF}, 0, "SUB (IY-1)", 3},
        {{0x22, 0x00, 0x5C}, 0, "LD (#5C00),HL", 3},
        {{0xDD, 0x2A, 0x00, 0x5C}, 0, "LD IX,(#5C00)", 4},
    };
    for (const example &e : cases) {
        int length;
        // This call fills length, so the length check has to come second. Neither check is fatal,
        // so one bad row does not hide the rest.
        EXPECT_EQ(dis(e.bytes, e.address, &length), e.text) << "bytes " << std::hex << (int)e.bytes[0];
        EXPECT_EQ(length, e.length) << e.text;
    }
}

// The displacement is a signed byte printed in decimal: 0xFF is -1 and 0x80 is -128. The values
// cover one, two and three digits, and 100 and 105 need their inner zero kept.
TEST(Disasm, Displacements)
{
    const struct {
        uint8_t d;
        const char *text;
    } cases[] = {{0, "LD A,(IX+0)"},     {9, "LD A,(IX+9)"},     {10, "LD A,(IX+10)"},
                 {99, "LD A,(IX+99)"},   {100, "LD A,(IX+100)"}, {105, "LD A,(IX+105)"},
                 {127, "LD A,(IX+127)"}, {0xFF, "LD A,(IX-1)"},  {0x80, "LD A,(IX-128)"}};
    for (const auto &c : cases) {
        int length;
        EXPECT_EQ(dis({0xDD, 0x7E, c.d}, 0, &length), c.text);
    }
}

// Through disasm_pc and the read page table: the bytes follow the paging, and
// an instruction at 0xFFFF takes its operand from 0x0000 on.
TEST(Disasm, ReadsThroughPageTablesAndWraps)
{
    // Each of the four pages gets a different bank, so a byte fetched through the wrong page would
    // not be the one planted below.
    for (int i = 0; i < 4; i++) machine_read_page[i] = machine_ram + (size_t)(8 + i) * MACHINE_BANK;
    machine_read_page[3][0x3FFF] = 0x01;
    machine_read_page[0][0] = 0x34;
    machine_read_page[0][1] = 0x12;
    // Emptying the line first means the text compared below can only come from this call.
    disasm_line[0] = 0;
    disasm_pc = 0xFFFF;
    // Only the fetches wrap: the opcode is the last byte of page 3 and the operand the first two
    // of page 0, yet result and cursor both count on to 0xFFFF + 3 = 0x10002.
    EXPECT_EQ(z80_disasm(0xFFFF), 0x10002u);
    EXPECT_STREQ(disasm_line, "LD BC,#1234");
    EXPECT_EQ(disasm_pc, 0x10002u);
    // Doubled prefix: the cursor stops behind the first prefix.
    machine_read_page[1][0] = 0xFD;
    machine_read_page[1][1] = 0xDD;
    machine_read_page[1][2] = 0x00;
    disasm_line[0] = 0;
    disasm_pc = 0x4000;
    EXPECT_EQ(z80_disasm(0x4000), 0x4001u);
    EXPECT_EQ(disasm_pc, 0x4001u);
}

// Every opcode in every table: each byte form of 1-4 bytes, with filler
// operands that are one-byte instructions themselves.
std::vector<std::vector<uint8_t>> all_forms(void)
{
    // Seven prefixes times 256 opcodes make 1,792 forms. In the index CB forms the displacement,
    // here 0x12, comes before the opcode, so it belongs to the prefix.
    const std::vector<std::vector<uint8_t>> prefixes = {{}, {0xCB}, {0xED}, {0xDD}, {0xFD}, {0xDD, 0xCB, 0x12}, {0xFD, 0xCB, 0x12}};
    std::vector<std::vector<uint8_t>> forms;
    for (const auto &p : prefixes)
        for (int op = 0; op < 256; op++) {
            std::vector<uint8_t> f = p;
            f.push_back((uint8_t)op);
            const uint8_t filler[3] = {0x12, 0x34, 0x56};
            // At least the opcode is already there, so at most three fillers are taken and i stays
            // inside the array.
            for (int i = 0; f.size() < 4; i++) f.push_back(filler[i]);
            forms.push_back(f);
        }
    return forms;
}

// Checks bounds only; exact text is left to the examples, whose longest, SET 7,(IX-128),H, has 16
// characters.
TEST(Disasm, EveryFormHasTextAndLength)
{
    for (const auto &f : all_forms()) {
        int length;
        std::string text = dis(f, 0x8000, &length);
        EXPECT_FALSE(text.empty()) << std::hex << (int)f[0] << " " << (int)f[1];
        EXPECT_GE(length, 1);
        EXPECT_LE(length, 4);
        EXPECT_LE(text.size(), 18u) << text;
    }
}

// Runs a program with an argument vector, its standard output into a file.
int run_to_file(const std::vector<std::string> &args, const char *out)
{
    // Returns the program's exit code, or -1 if the fork failed or a signal ended the child. The
    // child itself reports 126 when the output file cannot be opened and 127 when the program
    // cannot be started.
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        std::vector<char *> argv;
        // The pointers borrow the strings in args, which stay alive up to the exec; the list must
        // end in a null pointer.
        for (const auto &a : args) argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and the stdio buffers the
        // child inherited from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Disasm, LengthsAgreeWithObjdump)
{
    const char *tool = "z80-unknown-coff-objdump";
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/vorlunex_disasm_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string bin = std::string(dir) + "/forms.bin", out = std::string(dir) + "/forms.txt";
    // One 8-byte slot per form: the form, then NOPs that realign the listing.
    std::vector<std::vector<uint8_t>> forms = all_forms();
    std::vector<uint8_t> image;
    for (const auto &f : forms) {
        image.insert(image.end(), f.begin(), f.end());
        image.insert(image.end(), 4, 0x00);
    }
    FILE *fp = fopen(bin.c_str(), "wb");
    ASSERT_TRUE(fp);
    ASSERT_EQ(fwrite(image.data(), 1, image.size(), fp), image.size());
    // Closing flushes the buffered bytes, which must be on file before objdump reads it.
    fclose(fp);
    int rc = run_to_file({tool, "-b", "binary", "-m", "z80", "-D", bin}, out.c_str());
    if (rc == 127) GTEST_SKIP() << tool << " is not installed (binutils-z80)";
    ASSERT_EQ(rc, 0);

    FILE *in = fopen(out.c_str(), "r");
    ASSERT_TRUE(in);
    std::vector<int> theirs(forms.size(), 0);     // 0: not decoded or not at a slot start
    char line[512];
    while (fgets(line, sizeof line, in)) {
        unsigned address;
        int consumed = 0;
        // %n is not counted in the result, so consumed staying 0 is what shows that the colon was
        // missing. "Disassembly of section" needs this: its D reads as a hex number.
        if (sscanf(line, " %x:%n", &address, &consumed) != 1 || !consumed) continue;
        const char *p = line + consumed;
        while (*p == '\t' || *p == ' ') p++;
        int bytes = 0;
        // The separator after the two digits keeps a mnemonic such as "add" from counting as a
        // byte.
        while (isxdigit((unsigned char)p[0]) && isxdigit((unsigned char)p[1]) && (p[2] == ' ' || p[2] == '\t')) {
            bytes++;
            p += 3;
        }
        while (*p == '\t' || *p == ' ') p++;
        // Form 33 is 21 12 34 56 at 33 * 8 = 0x108. Its line shows three bytes, so theirs[33]
        // becomes 3; the left-over 56 at 0x10B is not at a slot start and is passed over.
        if (address % 8 || address / 8 >= forms.size()) continue;
        // A data directive means objdump did not decode the form, so its entry stays 0 and is not
        // compared.
        if (!strncmp(p, "defb", 4) || !strncmp(p, ".byte", 5) || !strncmp(p, "(bad)", 5)) continue;
        theirs[address / 8] = bytes;
    }
    fclose(in);
    unlink(bin.c_str());
    unlink(out.c_str());
    rmdir(dir);

    // Counted so that a listing the parser could not read fails the test instead of passing with
    // nothing compared.
    int compared = 0;
    for (size_t i = 0; i < forms.size(); i++) {
        if (!theirs[i]) continue;
        int length;
        std::string text = dis(forms[i], 0, &length);
        EXPECT_EQ(length, theirs[i]) << text << " (" << std::hex << (int)forms[i][0] << " " << (int)forms[i][1]
                                     << " " << (int)forms[i][2] << " " << (int)forms[i][3] << ")";
        compared++;
    }
    // objdump leaves out the index prefix before plain opcodes and the empty ED
    // slots; everything else is compared.
    EXPECT_GT(compared, 1200);
}

} // namespace
