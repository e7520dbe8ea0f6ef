"""Helpers of the tape scripts: TAP blocks, and comparing two pulse streams
(lists of items)."""
import struct


def tap_block(flag, payload):
    """A TAP block: length, flag, payload, parity."""
    body = bytes([flag]) + payload
    parity = 0
    for b in body:
        parity ^= b
    body += bytes([parity])
    return struct.pack("<H", len(body)) + body


def difference(mine, theirs):
    """None when the streams are equal, else where and how they first differ."""
    if mine == theirs:
        return None
    n = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b), min(len(mine), len(theirs)))
    return "streams differ at %d of %d/%d: %s vs %s" % (n, len(mine), len(theirs), mine[n:n + 4], theirs[n:n + 4])
