// Z80 disassembler over the x/y/z/p/q fields of the opcode.
#include "machine/disasm.h"

#include <stdio.h>

#include "machine/debug.h"

// Decodes one Z80 instruction at a time by splitting the opcode into bit fields that index name
// tables, and sends the text out character by character. A dis record carries the address, the
// count of bytes read, the index register and the caller's callbacks through the whole decode.
// z80_disasm_cb takes a leading index prefix and sorts the opcode by its top two bits; x3_group
// passes CB and ED opcodes on to their own groups. Operand bytes are fetched while the text is
// being built, so the order of the output calls must follow the order of the bytes in memory.
char disasm_line[DISASM_LINE_SIZE];
uint32_t disasm_pc;

namespace {

const char *const cond_names[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
const char *const alu_names[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
// The first index is dis::index, the second a three-bit register field. The memory entries of the
// IX and IY rows lack the closing parenthesis because the displacement goes in front of it;
// put_reg and cb_group add both.
const char *const reg_names[3][8] = {
    {"B", "C", "D", "E", "H", "L", "(HL)", "A"},
    {"B", "C", "D", "E", "IXH", "IXL", "(IX", "A"},
    {"B", "C", "D", "E", "IYH", "IYL", "(IY", "A"},
};
const char *const pair_names[3][4] = {{"BC", "DE", "HL", "SP"}, {"BC", "DE", "IX", "SP"}, {"BC", "DE", "IY", "SP"}};
// PUSH and POP read pair 3 as AF, where 16-bit loads and arithmetic read SP.
const char *const pair2_names[3][4] = {{"BC", "DE", "HL", "AF"}, {"BC", "DE", "IX", "AF"}, {"BC", "DE", "IY", "AF"}};
const char *const acc_names[8] = {"RLCA", "RRCA", "RLA", "RRA", "DAA", "CPL", "SCF", "CCF"};
const char *const rot_names[8] = {"RLC ", "RRC ", "RL ", "RR ", "SLA ", "SRA ", "SLL ", "SRL "};
// The row is y - 4 and the column z: ED B0 has y = 6 and z = 0, which picks LDIR.
const char *const block_names[4][4] = {
    {"LDI", "CPI", "INI", "OUTI"},
    {"LDD", "CPD", "IND", "OUTD"},
    {"LDIR", "CPIR", "INIR", "OTIR"},
    {"LDDR", "CPDR", "INDR", "OTDR"},
};
// Indexed by y, as several ED opcodes select the same mode: ED 5E has y = 3 and shows IM 2.
const char *const im_names[8] = {"0", "0", "1", "2", "0", "0", "1", "2"};
const char *const ed_misc_names[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R", "RRD", "RLD", "NOP (ED)", "NOP (ED)"};

// One instruction being disassembled.
struct dis {
    uint32_t address;
    int count;          // bytes read
    int index;          // 0 HL, 1 IX, 2 IY
    z80_disasm_peek_fn peek;
    z80_disasm_putc_fn putc;
    void *user;
};

// The one place that calls peek. count becomes both the instruction's length and the base of
// relative jumps, so a byte read in another way would put both out.
int next_byte(dis *d)
{
    d->count++;
    return d->peek(d->user) & 0xFF;
}

void put(dis *d, const char *text)
{
    // Without a sink the text is dropped, but the callers still fetch their operand bytes, so a
    // length-only run counts the same as a full one.
    if (!d->putc) return;
    while (*text) d->putc((unsigned char)*text++, d->user);
}

void put_imm8(dis *d)
{
    char text[8];
    snprintf(text, sizeof text, "#%02X", next_byte(d));
    put(d, text);
}

void put_imm16(dis *d)
{
    // Low byte first. The reads are separate statements because C++ does not fix the order in
    // which the two operands of | are evaluated.
    int lo = next_byte(d);
    int hi = next_byte(d);
    z80_disasm_hex16((uint16_t)(lo | hi << 8), d->putc, d->user);
}

void put_target(dis *d)
{
    // Reading the displacement first brings count up to the full length, as the jump is relative
    // to the next instruction. For 18 FE at #8000, count is 2 and e is -2, so the target is #8000.
    // The 16-bit cast wraps targets around the address space.
    int8_t e = (int8_t)next_byte(d);
    z80_disasm_hex16((uint16_t)(d->address + (uint32_t)d->count + (uint32_t)(int32_t)e), d->putc, d->user);
}

// r[n] of the current table; the memory operand of a prefixed table reads
// its displacement here.
void put_reg(dis *d, int n)
{
    put(d, reg_names[d->index][n]);
    if (n == 6 && d->index) {
        z80_disasm_disp((int8_t)next_byte(d), d->putc, d->user);
        put(d, ")");
    }
}

void put_digit(dis *d, int n)
{
    char text[2] = {(char)('0' + n), 0};
    put(d, text);
}

void cb_group(dis *d)
{
    int8_t disp = 0;
    // Behind an index prefix the displacement comes before the final opcode byte, so it is read
    // now and kept until the operand is printed: DD CB 05 46 gives BIT 0,(IX+5).
    if (d->index) disp = (int8_t)next_byte(d);
    int c = next_byte(d);
    int x = c >> 6, y = (c >> 3) & 7, z = c & 7;
    static const char *const bit_names[4] = {"", "BIT ", "RES ", "SET "};
    if (x == 0) {
        put(d, rot_names[y]);
    } else {
        put(d, bit_names[x]);
        put_digit(d, y);
        put(d, ",");
    }
    if (!d->index) {
        put(d, reg_names[0][z]);
        return;
    }
    put(d, reg_names[d->index][6]);
    z80_disasm_disp(disp, d->putc, d->user);
    put(d, ")");
    // Behind an index prefix every form but BIT also copies the result into
    // the register z names (the plain register, H and L included).
    if (z != 6 && x != 1) {
        // For example, DD CB 05 C0 has x = 3, y = 0 and z = 0: SET 0,(IX+5),B.
        put(d, ",");
        put(d, reg_names[0][z]);
    }
}

// Uses the plain HL tables throughout, since z80_disasm_cb has dropped an index prefix before ED.
void ed_group(dis *d)
{
    int op = next_byte(d);
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if (x == 2) {
        // The test also guards the table: y below 4 would give a negative row, z above 3 a column
        // past the end.
        put(d, z <= 3 && y >= 4 ? block_names[y - 4][z] : "NOP (ED)");
        return;
    }
    if (x != 1) {
        put(d, "NOP (ED)");
        return;
    }
    switch (z) {
    case 0:
        // Register value 6 would name (HL), which these instructions cannot use, so it has its own
        // text here and in the OUT case.
        if (y == 6) {
            put(d, "IN (C)");
        } else {
            put(d, "IN ");
            put(d, reg_names[0][y]);
            put(d, ",(C)");
        }
        break;
    case 1:
        if (y == 6) {
            put(d, "OUT (C),0");
        } else {
            put(d, "OUT (C),");
            put(d, reg_names[0][y]);
        }
        break;
    case 2:
        put(d, q ? "ADC HL," : "SBC HL,");
        put(d, pair_names[0][p]);
        break;
    case 3:
        if (q) {
            put(d, "LD ");
            put(d, pair_names[0][p]);
            put(d, ",(");
            put_imm16(d);
            put(d, ")");
        } else {
            put(d, "LD (");
            put_imm16(d);
            put(d, "),");
            put(d, pair_names[0][p]);
        }
        break;
    case 4: put(d, "NEG"); break;
    // ED 45 is RETN; the CPU runs every other ED x5 form as RETI.
    case 5: put(d, y == 0 ? "RETN" : "RETI"); break;
    case 6:
        put(d, "IM ");
        put(d, im_names[y]);
        break;
    default: put(d, ed_misc_names[y]); break;
    }
}

// Handles opcodes #00-#3F. p and q split y for the register pair forms: #11 has z = 1, p = 1, q =
// 0 and reads LD DE,nn. An index prefix replaces HL on both sides, so DD 29 reads ADD IX,IX.
void x0_group(dis *d, int y, int z, int p, int q)
{
    const char *hl = pair_names[d->index][2];
    switch (z) {
    case 0:
        if (y == 0) {
            put(d, "NOP");
        } else if (y == 1) {
            put(d, "EX AF,AF'");
        } else if (y == 2) {
            put(d, "DJNZ ");
            put_target(d);
        } else if (y == 3) {
            put(d, "JR ");
            put_target(d);
        } else {
            put(d, "JR ");
            // y is 4-7 here, which reaches just NZ, Z, NC and C.
            put(d, cond_names[y - 4]);
            put(d, ",");
            put_target(d);
        }
        break;
    case 1:
        if (q) {
            put(d, "ADD ");
            put(d, hl);
            put(d, ",");
            put(d, pair_names[d->index][p]);
        } else {
            put(d, "LD ");
            put(d, pair_names[d->index][p]);
            put(d, ",");
            put_imm16(d);
        }
        break;
    case 2:
        switch (y) {
        case 0: put(d, "LD (BC),A"); break;
        case 1: put(d, "LD A,(BC)"); break;
        case 2: put(d, "LD (DE),A"); break;
        case 3: put(d, "LD A,(DE)"); break;
        case 4:
            put(d, "LD (");
            put_imm16(d);
            put(d, "),");
            put(d, hl);
            break;
        case 5:
            put(d, "LD ");
            put(d, hl);
            put(d, ",(");
            put_imm16(d);
            put(d, ")");
            break;
        case 6:
            put(d, "LD (");
            put_imm16(d);
            put(d, "),A");
            break;
        default:
            put(d, "LD A,(");
            put_imm16(d);
            put(d, ")");
            break;
        }
        break;
    case 3:
        put(d, q ? "DEC " : "INC ");
        put(d, pair_names[d->index][p]);
        break;
    case 4:
    case 5:
        put(d, z == 4 ? "INC " : "DEC ");
        put_reg(d, y);
        break;
    case 6:
        put(d, "LD ");
        // An indexed memory operand reads its displacement here, ahead of the immediate value: DD
        // 36 05 07 gives LD (IX+5),#07.
        put_reg(d, y);
        put(d, ",");
        put_imm8(d);
        break;
    default: put(d, acc_names[y]); break;
    }
}

// Returns 0, or 1 when the opcode was a second index prefix.
int x3_group(dis *d, int y, int z, int p, int q)
{
    const char *hl = pair_names[d->index][2];
    switch (z) {
    case 0:
        put(d, "RET ");
        put(d, cond_names[y]);
        break;
    case 1:
        if (!q) {
            put(d, "POP ");
            put(d, pair2_names[d->index][p]);
        } else if (p == 0) {
            put(d, "RET");
        } else if (p == 1) {
            put(d, "EXX");
        } else if (p == 2) {
            // The parentheses are only notation: the jump goes to the address held in the
            // register, so no displacement follows IX or IY.
            put(d, "JP (");
            put(d, hl);
            put(d, ")");
        } else {
            put(d, "LD SP,");
            put(d, hl);
        }
        break;
    case 2:
        put(d, "JP ");
        put(d, cond_names[y]);
        put(d, ",");
        put_imm16(d);
        break;
    case 3:
        switch (y) {
        case 0:
            put(d, "JP ");
            put_imm16(d);
            break;
        case 1: cb_group(d); break;
        case 2:
            put(d, "OUT (");
            put_imm8(d);
            put(d, "),A");
            break;
        case 3:
            put(d, "IN A,(");
            put_imm8(d);
            put(d, ")");
            break;
        case 4:
            put(d, "EX (SP),");
            put(d, hl);
            break;
        // An index prefix does not change this instruction, hence the fixed names.
        case 5: put(d, "EX DE,HL"); break;
        case 6: put(d, "DI"); break;
        default: put(d, "EI"); break;
        }
        break;
    case 4:
        put(d, "CALL ");
        put(d, cond_names[y]);
        put(d, ",");
        put_imm16(d);
        break;
    case 5:
        if (!q) {
            put(d, "PUSH ");
            put(d, pair2_names[d->index][p]);
        } else if (p == 0) {
            put(d, "CALL ");
            put_imm16(d);
        } else if (p == 2) {
            ed_group(d);
        } else {
            // DD or FD behind an index prefix: the first prefix acts alone.
            put(d, "DBL PREFIX");
            // Makes z80_disasm_cb return address + 1, so that the second prefix, although already
            // fetched, starts the next instruction.
            return 1;
        }
        break;
    case 6:
        put(d, alu_names[y]);
        put_imm8(d);
        break;
    default: {
        char text[8];
        // The restart address is y times 8: #FF has y = 7 and gives RST #38.
        snprintf(text, sizeof text, "RST #%02X", 8 * y);
        put(d, text);
        break;
    }
    }
    return 0;
}

} // namespace

void z80_disasm_disp(int8_t d, z80_disasm_putc_fn putc, void *user)
{
    if (!putc) return;
    char text[8];
    // Widening to int before negating lets -128 print correctly; zero prints as +0.
    snprintf(text, sizeof text, "%c%d", d < 0 ? '-' : '+', d < 0 ? -(int)d : (int)d);
    for (const char *s = text; *s; s++) putc((unsigned char)*s, user);
}

void z80_disasm_hex16(uint16_t value, z80_disasm_putc_fn putc, void *user)
{
    if (!putc) return;
    char text[8];
    snprintf(text, sizeof text, "#%04X", value);
    for (const char *s = text; *s; s++) putc((unsigned char)*s, user);
}

uint32_t z80_disasm_cb(uint32_t address, z80_disasm_peek_fn peek, z80_disasm_putc_fn putc, void *user)
{
    dis d = {address, 0, 0, peek, putc, user};
    int op = next_byte(&d);
    if (op == 0xDD || op == 0xFD) {
        int m = next_byte(&d);
        if (m == 0xED) {
            op = m;     // ED drops the index prefix
        } else {
            // From here on the groups see the opcode behind the prefix and choose their names by
            // index.
            d.index = op == 0xDD ? 1 : 2;
            op = m;
        }
    }
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    switch (x) {
    case 0: x0_group(&d, y, z, p, q); break;
    case 1:
        // #76 sits where LD (HL),(HL) would be, so it must be tested before the memory forms.
        if (y == 6 && z == 6) {
            put(&d, "HALT");
        } else if (y == 6) {
            put(&d, "LD ");
            put_reg(&d, 6);
            put(&d, ",");
            put(&d, reg_names[0][z]);
        } else if (z == 6) {
            put(&d, "LD ");
            // Beside a memory operand the other register stays plain: DD 66 05 is LD H,(IX+5),
            // while DD 65 is LD IXH,IXL.
            put(&d, reg_names[0][y]);
            put(&d, ",");
            put_reg(&d, 6);
        } else {
            put(&d, "LD ");
            put_reg(&d, y);
            put(&d, ",");
            put_reg(&d, z);
        }
        break;
    case 2:
        put(&d, alu_names[y]);
        put_reg(&d, z);
        break;
    default:
        if (x3_group(&d, y, z, p, q)) return address + 1;
        break;
    }
    return address + (uint32_t)d.count;
}

uint32_t z80_disasm(uint32_t address)
{
    uint32_t start = disasm_pc;
    uint32_t next = z80_disasm_cb(address, debug_peek_cb, debug_putc_cb, 0);
    // Sets the cursor from the returned length, not from the bytes fetched, because a doubled
    // prefix fetches two and counts one. address serves only for jump targets and the result; the
    // bytes come from disasm_pc.
    disasm_pc = start + (next - address);
    return next;
}
