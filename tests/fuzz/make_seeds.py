#!/usr/bin/env python3
"""Writes the seed corpus of velt_fuzz_answers: valid answers of the module, each preceded by
the expected address and the selector byte (bit 0: 20-byte read)."""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent / "corpus"


def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c


def seal(body):
    c = crc(body)
    return body + bytes([c & 0xFF, c >> 8])


def read_answer(address, values):
    return seal(bytes([address, 3, 2 * len(values)]) + b"".join(struct.pack(">H", v & 0xFFFF) for v in values))


live = [0x0101, 0x0003, 0x0005] + [253, -55, -1000, 0] * 4 + [-15, 250, 20000, 4000, 0, 1, 2, 3]
config = [0, 0, 0x003F, 250, 0, 2, 0x0107, 1152, -1000, 10, 3950, 0]
limits = [0, 20000, 4000] * 8
basic = [7, 60, 0, 0, 0, 0x0021, 1, 1, 3, 0, 0, 0x003F, 0xFFFF, 250, 0, 3]
comm = [0x0154, 96, -1000, 10, 3950, 0, 0x4142, 0x4300, 0, 0, 0, 0, 0, 0x0101, 0xFFFF, 0x0005]
warn = [250 + i for i in range(16)]

seeds = {
    "live.bin": b"\x01\x00" + read_answer(1, live),
    "config.bin": b"\x01\x00" + read_answer(1, config),
    "limits.bin": b"\x01\x00" + read_answer(1, limits),
    "basic.bin": b"\x01\x10" + read_answer(1, basic),
    "comm.bin": b"\x01\x80" + read_answer(1, comm),
    "warn.bin": b"\xf7\x30" + read_answer(247, warn),
    "echo.bin": b"\x01\x01" + seal(bytes([1, 6, 0, 13, 0, 250])),
    "coil.bin": b"\x01\x00" + seal(bytes([1, 5, 0, 80, 0xFF, 0])),
    "exception.bin": b"\x01\x00" + seal(bytes([1, 0x83, 2])),
    "unfinished.bin": b"\x01\x00" + read_answer(1, live)[:20],
    # The settings window: an echo behind bytes an earlier exchange left, and a module that
    # names broadcast address 0 in register 16.
    "echo_after_leftovers.bin": b"\x01\x01" + bytes([0xE1, 0xE2, 0x06]) + seal(bytes([1, 6, 0, 20, 0x0F, 0x6E])),
    "comm_address0.bin": b"\x01\x30" + read_answer(1, [0x0004] + comm[1:]),
}
here.mkdir(exist_ok=True)
for name, data in seeds.items():
    (here / name).write_bytes(data)
