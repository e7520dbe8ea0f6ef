#!/usr/bin/env python3
"""Writes machine/z80_steps.inc: the Z80 decoder's steps, one function each.

Every instruction is a list of clocks, each a piece of C run in one call of
z80_cycle ('break;' leaves the clock: the step functions turn it into a jump
to their common end). The first clock of an unprefixed instruction is step <opcode>, of
an ED instruction step 256 + opcode; the further clocks get consecutive step
numbers in opcode order (unprefixed from 512, ED from 1186). The last clock of
an instruction runs the boundary routine (END), so it is also the first clock
of the next instruction. Fixed-purpose steps (prefix fetches, the CB and
indexed groups, interrupts) follow from 1612.

Usage: z80_steps.py [OUTPUT]   (default: machine/z80_steps.inc beside this script)
"""
import os
import sys

# --- machine cycles -----------------------------------------------------------
# A cycle is a list of clock snippets. WAIT returns from the clock without
# changing the step while PIN_WAIT is set.

def mr(addr, latch, extra=0):
    """Memory read: clock 2 requests, clock 3 latches; extra idle clocks after."""
    return ['', f'WAIT; RD({addr});', latch] + [''] * extra


def mw(addr, data, extra=0, also=''):
    """Memory write: clock 2 requests with the data."""
    return ['', f'WAIT; WR({addr}, {data}); {also}', ''] + [''] * extra


def ior(port, latch, also=''):
    """I/O read: clock 3 samples WAIT and requests, clock 4 latches."""
    return ['', '', f'WAIT; IORD({port}); {also}', latch]


def iow(port, data, also=''):
    """I/O write: clock 2 requests, clock 3 samples WAIT."""
    return ['', f'IOWR({port}, {data}); {also}', 'WAIT;', '']


def idle(n):
    return [''] * n


def at(clocks, i, code):
    """Adds code to clock i (the code runs after what the clock already does)."""
    clocks = list(clocks)
    clocks[i] = (clocks[i] + ' ' + code).strip()
    return clocks


def first(clocks, code):
    """Adds code before what clock 0 does."""
    clocks = list(clocks)
    clocks[0] = (code + ' ' + clocks[0]).strip()
    return clocks


END = 'END;'

# --- operands -----------------------------------------------------------------
# r[] names for an instruction that has no (HL) operand: H and L follow the
# index prefix. r_real[]: H and L are always the real ones.
R_INDEXED = ['rB', 'rC', 'rD', 'rE', 'xH', 'xL', None, 'rA']
R_REAL = ['rB', 'rC', 'rD', 'rE', 'rH', 'rL', None, 'rA']
RP = ['c->bc', 'c->de', 'xHL', 'c->sp']
RP_LO = ['rC', 'rE', 'xL', 'rSPL']
RP_HI = ['rB', 'rD', 'xH', 'rSPH']
RP2_LO = ['rC', 'rE', 'xL', 'rF']
RP2_HI = ['rB', 'rD', 'xH', 'rA']
CC = ['!(rF & FZ)', '(rF & FZ)', '!(rF & FC)', '(rF & FC)',
      '!(rF & FP)', '(rF & FP)', '!(rF & FS)', '(rF & FS)']
ALU = ['z80_add8', 'z80_adc8', 'z80_sub8', 'z80_sbc8', 'z80_and8', 'z80_xor8', 'z80_or8', 'z80_cp8']
INDIRECT = {0x34, 0x35, 0x36, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x70, 0x71, 0x72, 0x73,
            0x74, 0x75, 0x77, 0x7E, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE}

PC = 'c->pc++'


def inc8(reg):
    return f'{reg} = z80_inc8(c, {reg});'


def dec8(reg):
    return f'{reg} = z80_dec8(c, {reg});'


def relative_jump():
    return 'c->wz = (uint16_t)(c->pc + (int8_t)c->dlatch); c->pc = c->wz;'


# --- unprefixed instructions --------------------------------------------------

def base_op(op):
    """Returns (longest T-states, clocks) of an unprefixed opcode."""
    x, y, z = op >> 6, (op >> 3) & 7, op & 7
    p, q = y >> 1, y & 1
    if x == 0:
        if z == 0:
            if y == 0:
                return 4, [END]
            if y == 1:
                return 4, ['{ uint16_t t = c->af; c->af = c->af2; c->af2 = t; } ' + END]
            if y == 2:  # DJNZ e
                clocks = ['rB--;'] + mr(PC, 'c->dlatch = DATA;') + \
                    ['END_IF(!rB); ' + relative_jump()] + idle(4) + [END]
                return 13, clocks
            if y == 3:  # JR e
                return 12, mr(PC, 'c->dlatch = DATA;') + [relative_jump()] + idle(4) + [END]
            cond = CC[y - 4]
            return 12, mr(PC, 'c->dlatch = DATA;') + [f'END_IF(!({cond})); ' + relative_jump()] + \
                idle(4) + [END]
        if z == 1:
            if q == 0:  # LD rp,nn
                return 10, mr(PC, f'{RP_LO[p]} = DATA;') + mr(PC, f'{RP_HI[p]} = DATA;') + [END]
            # ADD HL,rp
            return 11, [f'z80_add16(c, {RP[p]});'] + idle(6) + [END]
        if z == 2:
            if q == 0:
                if p == 0:
                    return 7, mw('c->bc', 'rA', also='c->wz = (uint16_t)((rA << 8) | ((c->bc + 1) & 0xFF));') + [END]
                if p == 1:
                    return 7, mw('c->de', 'rA', also='c->wz = (uint16_t)((rA << 8) | ((c->de + 1) & 0xFF));') + [END]
                if p == 2:  # LD (nn),HL
                    return 16, mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + \
                        mw('c->wz', 'xL', also='c->wz++;') + mw('c->wz', 'xH') + [END]
                # LD (nn),A
                return 13, mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + \
                    mw('c->wz', 'rA', also='c->wz = (uint16_t)((rA << 8) | ((c->wz + 1) & 0xFF));') + [END]
            if p == 0:
                return 7, mr('c->bc', 'rA = DATA; c->wz = (uint16_t)(c->bc + 1);') + [END]
            if p == 1:
                return 7, mr('c->de', 'rA = DATA; c->wz = (uint16_t)(c->de + 1);') + [END]
            if p == 2:  # LD HL,(nn)
                return 16, mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + \
                    mr('c->wz++', 'xL = DATA;') + mr('c->wz', 'xH = DATA;') + [END]
            return 13, mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + mr('c->wz++', 'rA = DATA;') + [END]
        if z == 3:
            d = '++' if q == 0 else '--'
            return 6, [f'{RP[p]}{d};', '', END]
        if z in (4, 5):
            f = inc8 if z == 4 else dec8
            if y == 6:  # INC (HL), DEC (HL)
                clocks = mr('c->addr', 'c->dlatch = DATA;', 1)
                clocks = at(clocks, 3, f('c->dlatch'))
                return 11, clocks + mw('c->addr', 'c->dlatch') + [END]
            return 4, [f(R_INDEXED[y]) + ' ' + END]
        if z == 6:
            if y == 6:  # LD (HL),n
                return 10, mr(PC, 'c->dlatch = DATA;') + mw('c->addr', 'c->dlatch') + [END]
            return 7, mr(PC, f'{R_INDEXED[y]} = DATA;') + [END]
        names = ['z80_rlca', 'z80_rrca', 'z80_rla', 'z80_rra', 'z80_daa', 'z80_cpl', 'z80_scf', 'z80_ccf']
        return 4, [f'{names[y]}(c); ' + END]
    if x == 1:
        if op == 0x76:  # HALT
            return 4, ['c->pc--; pins |= PIN_HALT; ' + END]
        if z == 6:
            return 7, mr('c->addr', f'{R_REAL[y]} = DATA;') + [END]
        if y == 6:
            return 7, mw('c->addr', R_REAL[z]) + [END]
        return 4, [f'{R_INDEXED[y]} = {R_INDEXED[z]}; ' + END]
    if x == 2:
        if z == 6:
            return 7, mr('c->addr', 'c->dlatch = DATA;') + [f'{ALU[y]}(c, c->dlatch); ' + END]
        return 4, [f'{ALU[y]}(c, {R_INDEXED[z]}); ' + END]
    # x == 3
    if z == 0:  # RET cc
        clocks = [''] + mr('c->sp++', 'rZ = DATA;') + mr('c->sp++', 'rW = DATA; c->pc = c->wz;') + [END]
        clocks = first_at(clocks, 1, f'END_IF(!({CC[y]}));')
        return 11, clocks
    if z == 1:
        if q == 0:  # POP
            return 10, mr('c->sp++', f'{RP2_LO[p]} = DATA;') + mr('c->sp++', f'{RP2_HI[p]} = DATA;') + [END]
        if p == 0:  # RET
            return 10, mr('c->sp++', 'rZ = DATA;') + mr('c->sp++', 'rW = DATA; c->pc = c->wz;') + [END]
        if p == 1:  # EXX
            return 4, ['z80_exx(c); ' + END]
        if p == 2:  # JP (HL)
            return 4, ['c->pc = xHL; ' + END]
        return 6, ['c->sp = xHL;', '', END]
    if z == 2:  # JP cc,nn
        return 10, mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + [f'if ({CC[y]}) {{ c->pc = c->wz; }} ' + END]
    if z == 3:
        if y == 0:  # JP nn
            return 10, mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + ['c->pc = c->wz; ' + END]
        if y == 1:  # CB prefix
            return 4, ['c->prefix_active = 1; M1RD(c->pc); c->pc++; c->step = 1700; break;']
        if y == 2:  # OUT (n),A
            return 11, mr(PC, 'c->dlatch = DATA;') + \
                iow('(rA << 8) | c->dlatch', 'rA',
                    also='c->wz = (uint16_t)((rA << 8) | ((c->dlatch + 1) & 0xFF));') + [END]
        if y == 3:  # IN A,(n)
            return 11, mr(PC, 'c->dlatch = DATA;') + \
                ior('(rA << 8) | c->dlatch', 'rA = DATA;',
                    also='c->wz = (uint16_t)(((rA << 8) | c->dlatch) + 1);') + [END]
        if y == 4:  # EX (SP),HL
            return 19, mr('c->sp', 'rZ = DATA;') + mr('(uint16_t)(c->sp + 1)', 'rW = DATA;', 1) + \
                mw('(uint16_t)(c->sp + 1)', 'xH') + mw('c->sp', 'xL', 2) + ['xHL = c->wz; ' + END]
        if y == 5:  # EX DE,HL (always the real HL)
            return 4, ['{ uint16_t t = c->de; c->de = c->hl; c->hl = t; } ' + END]
        if y == 6:
            return 4, ['c->iff1 = c->iff2 = 0; ' + END]
        return 4, ['c->iff1 = c->iff2 = 0; pins = z80_boundary(c, pins); c->iff1 = c->iff2 = 1; break;']
    if z == 4:  # CALL cc,nn
        clocks = mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;') + [f'END_IF(!({CC[y]}));'] + \
            mw('--c->sp', 'c->pc >> 8') + mw('--c->sp', 'c->pc', also='c->pc = c->wz;') + [END]
        return 17, clocks
    if z == 5:
        if q == 0:  # PUSH
            return 11, [''] + mw('--c->sp', RP2_HI[p]) + mw('--c->sp', RP2_LO[p]) + [END]
        if p == 0:  # CALL nn, with the tape loader trap
            clocks = mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;', 1) + \
                mw('--c->sp', 'c->pc >> 8') + mw('--c->sp', 'c->pc', also='c->pc = c->wz;') + [END]
            clocks = first(clocks, 'if (c->pc == 0x056D) { return z80_call_trap(c, pins); }')
            return 17, clocks
        if p == 1:
            return 4, ['c->index_mode = 1; c->prefix_active = 1; M1RD(c->pc); c->pc++; c->step = 1685; break;']
        if p == 2:
            return 4, ['c->index_mode = 0; c->prefix_active = 1; M1RD(c->pc); c->pc++; c->step = 1703; break;']
        return 4, ['c->index_mode = 2; c->prefix_active = 1; M1RD(c->pc); c->pc++; c->step = 1685; break;']
    if z == 6:
        return 7, mr(PC, 'c->dlatch = DATA;') + [f'{ALU[y]}(c, c->dlatch); ' + END]
    # RST
    return 11, [''] + mw('--c->sp', 'c->pc >> 8') + \
        mw('--c->sp', 'c->pc', also=f'c->pc = c->wz = 0x{y * 8:02X};') + [END]


def first_at(clocks, i, code):
    clocks = list(clocks)
    clocks[i] = (code + ' ' + clocks[i]).strip()
    return clocks


# --- ED instructions ----------------------------------------------------------
# Returns (longest T-states, clocks) or ('mirror', 0x4D) for the RETI mirrors.

def ed_op(op):
    x, y, z = op >> 6, (op >> 3) & 7, op & 7
    p, q = y >> 1, y & 1
    if x == 1:
        if z == 0:  # IN r,(C)
            target = '' if y == 6 else f'{R_REAL[y]} = c->dlatch; '
            return 12, ior('c->bc', f'c->dlatch = DATA; {target}rF = (uint8_t)((rF & FC) | z80_flag_table[c->dlatch]);',
                           also='c->wz = (uint16_t)(c->bc + 1);') + [END]
        if z == 1:  # OUT (C),r
            data = '0' if y == 6 else R_REAL[y]
            return 12, iow('c->bc', data, also='c->wz = (uint16_t)(c->bc + 1);') + [END]
        if z == 2:
            f = 'z80_sbc16' if q == 0 else 'z80_adc16'
            rp = ['c->bc', 'c->de', 'c->hl', 'c->sp'][p]
            return 15, [f'{f}(c, {rp});'] + idle(6) + [END]
        if z == 3:
            lo = ['rC', 'rE', 'rL', 'rSPL'][p]
            hi = ['rB', 'rD', 'rH', 'rSPH'][p]
            head = mr(PC, 'rZ = DATA;') + mr(PC, 'rW = DATA;')
            if q == 0:
                return 20, head + mw('c->wz', lo, also='c->wz++;') + mw('c->wz', hi) + [END]
            return 20, head + mr('c->wz++', f'{lo} = DATA;') + mr('c->wz', f'{hi} = DATA;') + [END]
        if z == 4:
            return 8, ['z80_neg8(c); ' + END]
        if z == 5:
            if op in (0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D):
                return 'mirror', 0x4D
            reti = ' pins |= PIN_RETI;' if op == 0x4D else ''
            return 14, mr('c->sp++', 'rZ = DATA;' + reti) + mr('c->sp++', 'rW = DATA; c->pc = c->wz;') + \
                ['pins = z80_boundary(c, pins); c->iff1 = c->iff2; break;']
        if z == 6:
            mode = [0, 0, 1, 2][y & 3]
            return 8, [f'c->im = {mode}; ' + END]
        if y == 0:
            return 9, ['', 'rI = rA; ' + END]
        if y == 1:
            return 9, ['', 'rR = rA; ' + END]
        if y == 2:
            return 9, ['', 'rA = rI; z80_ld_air_flags(c); ' + END]
        if y == 3:
            return 9, ['', 'rA = rR; z80_ld_air_flags(c); ' + END]
        if y in (4, 5):  # RRD, RLD
            f = 'z80_rrd' if y == 4 else 'z80_rld'
            return 18, mr('c->hl', 'c->dlatch = DATA;') + [f'{f}(c); c->wz = (uint16_t)(c->hl + 1);'] + idle(3) + \
                mw('c->hl', 'c->dlatch') + [END]
        return 8, [END]
    if x == 2 and z <= 3 and y >= 4:
        return block_op(op, y, z)
    return 8, [END]


def block_op(op, y, z):
    dec = y & 1          # D forms
    rep = y >= 6         # R forms
    s = '--' if dec else '++'
    if z == 0:  # LDI
        clocks = mr('c->hl', f'c->dlatch = DATA; c->hl{s};') + \
            ['', f'WAIT; WR(c->de, c->dlatch); c->de{s};', '', 'c->bc--; z80_ldi_flags(c, c->dlatch);', '']
        cond = 'c->bc'
    elif z == 1:  # CPI
        clocks = mr('c->hl', f'c->dlatch = DATA; c->hl{s};') + \
            [f'c->wz{s}; c->bc--; z80_cpi_flags(c, c->dlatch);'] + idle(4)
        cond = '(rF & (FP | FZ)) == FP'
    elif z == 2:  # INI
        clocks = [''] + ior('c->bc', f'c->dlatch = DATA; c->wz = (uint16_t)(c->bc {"-" if dec else "+"} 1); rB--;') + \
            ['', f'WAIT; WR(c->hl, c->dlatch); c->hl{s}; z80_ini_flags(c, c->dlatch, (unsigned)c->dlatch + (uint8_t)(rC {"-" if dec else "+"} 1));', '']
        cond = 'rB'
    else:  # OUTI
        clocks = [''] + mr('c->hl', f'c->dlatch = DATA; c->hl{s}; rB--;') + \
            ['', 'IOWR(c->bc, c->dlatch);',
             f'WAIT; c->wz = (uint16_t)(c->bc {"-" if dec else "+"} 1); z80_outi_flags(c, c->dlatch, (unsigned)c->dlatch + rL);', '']
        cond = 'rB'
    assert len(clocks) == 8
    if not rep:
        return 16, clocks + [END]
    return 21, clocks + [f'END_IF(!({cond})); c->wz = (uint16_t)(c->pc - 1); c->pc -= 2;'] + idle(4) + [END]


# --- fixed-purpose steps ------------------------------------------------------

def fixed_steps(step36_write):
    s = {}
    # Opcode fetch, clocks 2 to 4 (the boundary routine made clock 1).
    s[1706] = 'WAIT; c->opcode = DATA; c->step = 1707; break;'
    s[1707] = 'REFRESH; c->step = 1708; break;'
    s[1708] = 'c->addr = c->hl; c->step = c->opcode; break;'
    # After DD / FD.
    s[1685] = 'WAIT; c->opcode = DATA; c->step = 1686; break;'
    s[1686] = 'REFRESH; c->step = 1687; break;'
    s[1687] = ('c->addr = xHL; '
               'if (c->opcode == 0xCB) { c->step = 1621; break; } '
               'c->step = z80_indirect_ops[c->opcode] ? 1688 : c->opcode; break;')
    s[1688] = 'c->step = 1689; break;'
    s[1689] = 'WAIT; RD(c->pc); c->pc++; c->step = 1690; break;'
    s[1690] = 'c->addr = c->wz = (uint16_t)(xHL + (int8_t)DATA); c->step = 1691; break;'
    s[1691] = 'c->step = c->opcode == 0x36 ? 1696 : 1692; break;'
    s[1692] = 'c->step = 1693; break;'
    s[1693] = 'c->step = 1694; break;'
    s[1694] = 'c->step = 1695; break;'
    s[1695] = 'c->step = c->opcode; break;'
    s[1696] = 'WAIT; RD(c->pc); c->pc++; c->step = 1697; break;'
    s[1697] = 'c->dlatch = DATA; c->step = 1698; break;'
    s[1698] = 'c->step = 1699; break;'
    s[1699] = f'c->step = {step36_write}; break;'
    # After CB.
    s[1700] = 'WAIT; c->opcode = DATA; c->step = 1701; break;'
    s[1701] = 'REFRESH; c->step = 1702; break;'
    s[1702] = 'c->addr = c->hl; c->step = (c->opcode & 7) == 6 ? 1613 : 1612; break;'
    # After ED.
    s[1703] = 'WAIT; c->opcode = DATA; c->step = 1704; break;'
    s[1704] = 'REFRESH; c->step = 1705; break;'
    s[1705] = 'c->step = 256 + c->opcode; break;'
    # CB on a register.
    s[1612] = '{ uint8_t *r = z80_reg8(c, c->opcode & 7); z80_cb_op(c, *r, r, *r); } END;'
    # CB on (HL): MR 4, MW 3.
    s[1613] = 'c->step = 1614; break;'
    s[1614] = 'WAIT; RD(c->addr); c->step = 1615; break;'
    s[1615] = 'c->dlatch = DATA; c->step = 1616; break;'
    s[1616] = ('z80_cb_op(c, c->dlatch, NULL, rW); '
               'c->step = (c->opcode & 0xC0) == 0x40 ? 1620 : 1617; break;')
    s[1617] = 'c->step = 1618; break;'
    s[1618] = 'WAIT; WR(c->addr, c->dlatch); c->step = 1619; break;'
    s[1619] = 'c->step = 1620; break;'
    s[1620] = 'END;'
    # DD CB d op / FD CB d op: MR 3 d, MR 5 op, MR 4 operand, MW 3, then 1620.
    s[1621] = 'c->step = 1622; break;'
    s[1622] = 'WAIT; RD(c->pc); c->pc++; c->step = 1623; break;'
    s[1623] = 'c->addr = c->wz = (uint16_t)(xHL + (int8_t)DATA); c->step = 1624; break;'
    s[1624] = 'c->step = 1625; break;'
    s[1625] = 'WAIT; RD(c->pc); c->pc++; c->step = 1626; break;'
    s[1626] = 'c->opcode = DATA; c->step = 1627; break;'
    s[1627] = 'c->step = 1628; break;'
    s[1628] = 'c->step = 1629; break;'
    s[1629] = 'c->step = 1630; break;'
    s[1630] = 'WAIT; RD(c->addr); c->step = 1631; break;'
    s[1631] = 'c->dlatch = DATA; c->step = 1632; break;'
    s[1632] = ('if ((c->opcode & 0xC0) == 0x40) { z80_cb_op(c, c->dlatch, NULL, rW); c->step = 1620; break; } '
               'z80_cb_op(c, c->dlatch, (c->opcode & 7) == 6 ? NULL : z80_reg8(c, c->opcode & 7), 0); '
               'c->step = 1633; break;')
    s[1633] = 'c->step = 1634; break;'
    s[1634] = 'WAIT; WR(c->addr, c->dlatch); c->step = 1635; break;'
    s[1635] = 'c->step = 1620; break;'
    # Maskable interrupt, mode 0: the acknowledge's byte runs as an opcode.
    s[1636] = 'c->iff1 = c->iff2 = 0; c->step = 1637; break;'
    s[1637] = 'pins |= PIN_M1 | PIN_IORQ; c->step = 1638; break;'
    s[1638] = 'WAIT; c->opcode = DATA; c->step = 1639; break;'
    s[1639] = 'REFRESH; c->step = 1640; break;'
    s[1640] = 'c->addr = c->hl; c->step = c->opcode; break;'
    s[1641] = 'c->step = 0; break;'
    # Mode 1.
    s[1642] = 'c->iff1 = c->iff2 = 0; c->step = 1643; break;'
    s[1643] = 'pins |= PIN_M1 | PIN_IORQ; c->step = 1644; break;'
    s[1644] = 'WAIT; c->step = 1645; break;'
    s[1645] = 'REFRESH; c->step = 1646; break;'
    s[1646] = 'c->step = 1647; break;'
    s[1647] = 'c->step = 1648; break;'
    s[1648] = 'c->step = 1649; break;'
    s[1649] = 'WAIT; WR(--c->sp, c->pc >> 8); c->step = 1650; break;'
    s[1650] = 'c->step = 1651; break;'
    s[1651] = 'c->step = 1652; break;'
    s[1652] = 'WAIT; WR(--c->sp, c->pc); c->pc = c->wz = 0x0038; c->step = 1653; break;'
    s[1653] = 'c->step = 1654; break;'
    s[1654] = 'END;'
    # Mode 2.
    s[1655] = 'c->iff1 = c->iff2 = 0; c->step = 1656; break;'
    s[1656] = 'pins |= PIN_M1 | PIN_IORQ; c->step = 1657; break;'
    s[1657] = 'WAIT; c->dlatch = DATA; c->step = 1658; break;'
    s[1658] = 'REFRESH; c->step = 1659; break;'
    s[1659] = 'c->step = 1660; break;'
    s[1660] = 'c->step = 1661; break;'
    s[1661] = 'c->step = 1662; break;'
    s[1662] = 'WAIT; WR(--c->sp, c->pc >> 8); c->step = 1663; break;'
    s[1663] = 'c->step = 1664; break;'
    s[1664] = 'c->step = 1665; break;'
    s[1665] = 'WAIT; WR(--c->sp, c->pc); c->wz = (uint16_t)((rI << 8) | c->dlatch); c->step = 1666; break;'
    s[1666] = 'c->step = 1667; break;'
    s[1667] = 'c->step = 1668; break;'
    s[1668] = 'WAIT; RD(c->wz); c->wz++; c->step = 1669; break;'
    s[1669] = 'c->dlatch = DATA; c->step = 1670; break;'
    s[1670] = 'c->step = 1671; break;'
    s[1671] = 'WAIT; RD(c->wz); c->step = 1672; break;'
    s[1672] = 'c->pc = c->wz = (uint16_t)((DATA << 8) | c->dlatch); c->step = 1673; break;'
    s[1673] = 'END;'
    # Non-maskable interrupt (the boundary made the ignored opcode fetch).
    s[1674] = 'WAIT; c->iff1 = 0; c->step = 1675; break;'
    s[1675] = 'REFRESH; c->step = 1676; break;'
    s[1676] = 'c->step = 1677; break;'
    s[1677] = 'c->step = 1678; break;'
    s[1678] = 'c->step = 1679; break;'
    s[1679] = 'WAIT; WR(--c->sp, c->pc >> 8); c->step = 1680; break;'
    s[1680] = 'c->step = 1681; break;'
    s[1681] = 'c->step = 1682; break;'
    s[1682] = 'WAIT; WR(--c->sp, c->pc); c->pc = c->wz = 0x0066; c->step = 1683; break;'
    s[1683] = 'c->step = 1684; break;'
    s[1684] = 'END;'
    return s


# --- emitting -----------------------------------------------------------------

def terminal(code):
    return code.rstrip().endswith('break;') or code.rstrip().endswith('END;')


def emit_sequence(cases, steps, clocks, name):
    """Puts clocks[i] at steps[i]; a clock without an explicit end moves on to steps[i + 1]."""
    assert len(steps) == len(clocks), name
    for i, code in enumerate(clocks):
        code = code.strip()
        if not terminal(code):
            assert i + 1 < len(clocks), f'{name}: last clock must end the instruction'
            code = (code + ' ' if code else '') + f'c->step = {steps[i + 1]}; break;'
        if steps[i] in cases:
            assert cases[steps[i]] == code, f'{name}: step {steps[i]} given twice'
        cases[steps[i]] = code


def build_all():
    cases = {}
    comments = {}
    further = 512
    step36_write = None
    for op in range(256):
        t, clocks = base_op(op)
        assert len(clocks) == t - 3, f'opcode {op:02X}: {len(clocks)} clocks for T={t}'
        steps = [op] + list(range(further, further + t - 4))
        if op == 0x36:
            step36_write = steps[3]
        comments[op] = f'{op:02X}: T {t}'
        if op == 0xCD:
            call_more = steps[1]
        emit_sequence(cases, steps, clocks, f'{op:02X}')
        further += t - 4
    assert further == 1186, f'unprefixed further steps end at {further}'
    ed_4d = None
    for op in range(256):
        t, clocks = ed_op(op)
        if t == 'mirror':
            # Runs ED 4D: same first clock, then 4D's further steps. Its own step is unused.
            steps4d, clocks4d = ed_4d
            code = clocks4d[0].strip()
            if not terminal(code):
                code = (code + ' ' if code else '') + f'c->step = {steps4d[1]}; break;'
            cases[256 + op] = code
            comments[256 + op] = f'ED {op:02X}: runs ED 4D'
            cases[further] = 'c->step = 0; break;'
            comments[further] = f'ED {op:02X}: reserved, never entered'
            further += 1
            continue
        assert len(clocks) == t - 7, f'ED {op:02X}: {len(clocks)} clocks for T={t}'
        steps = [256 + op] + list(range(further, further + t - 8))
        if op == 0x4D:
            ed_4d = (steps, clocks)
        comments[256 + op] = f'ED {op:02X}: T {t}'
        emit_sequence(cases, steps, clocks, f'ED {op:02X}')
        further += t - 8
    assert further == 1612, f'ED further steps end at {further}'
    for step, code in fixed_steps(step36_write).items():
        assert step not in cases, step
        cases[step] = code
    assert sorted(cases) == list(range(1709)), 'every step from 0 to 1708 exactly once'
    return cases, comments, step36_write, call_more


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'machine', 'z80_steps.inc')
    cases, comments, step36_write, call_more = build_all()
    lines = ['// Generated by scripts/z80_steps.py: one function per decoder step and the',
             '// table z80_cycle dispatches through. Do not edit by hand; change the script',
             '// and run it again.',
             f'// LD (IX+d),n joins LD (HL),n at its write cycle: step {step36_write}.',
             f'#define Z80_STEP_CALL_MORE {call_more}  // second step of CALL nn',
             '']
    waits = set()
    function_of = {}    # step -> the function that runs it
    by_body = {}        # body -> the first step that has it
    for step in range(1709):
        note = f'  // {comments[step]}' if step in comments else ''
        code = cases[step]
        # A step that samples WAIT does so before anything else; the dispatch
        # sends it to z80_step_hold while WAIT is set, so the step drops it.
        if 'WAIT' in code:
            assert code.startswith('WAIT; ') and code.count('WAIT') == 1, f'step {step}: WAIT must come first'
            code = code[len('WAIT; '):]
            waits.add(step)
        code = code.replace('break;', 'goto out;')
        # Steps with the same work share one function.
        if code in by_body:
            function_of[step] = function_of[by_body[code]]
            if note:
                lines.append(f'// step {step} runs z80_step_{by_body[code]}:{note[3:]}')
            continue
        by_body[code] = step
        function_of[step] = f'z80_step_{step}'
        lines.append(f'Z80_STEP({step}){note}')
        lines.append(f'    {code}')
        lines.append('    Z80_STEP_END')
    lines.append('')
    lines.append('// Indexed by step + 2048 while PIN_WAIT is set.')
    lines.append('z80_step_fn *const z80_step_table[4096] = {')
    row = []
    for index in range(4096):
        step = index & 2047
        name = function_of[step] if step < 1709 else 'z80_step_unknown'
        if index >= 2048 and step in waits:
            name = 'z80_step_hold'
        row.append(name)
        if len(row) == 6:
            lines.append('    ' + ', '.join(row) + ',')
            row = []
    if row:
        lines.append('    ' + ', '.join(row) + ',')
    lines.append('};')
    text = '\n'.join(lines) + '\n'
    with open(out + '.tmp', 'w') as f:
        f.write(text)
    os.replace(out + '.tmp', out)


if __name__ == '__main__':
    main()
