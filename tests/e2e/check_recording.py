#!/usr/bin/env python3
"""Reads a recording of velt with Python's csv module and compares it with the module's registers.

    check_recording.py FILE REGISTERS [HEADERS]

REGISTERS: the values of registers 0..105, comma-separated (velt-sim --stats). HEADERS: how many
header rows the file must hold (default 1). Every row must be complete except possibly the last
(the one being written when the program was killed). Every live row's values must equal the
registers. Prints "rows=N live=M last_complete=0|1" and exits 0, or a message and exits 1.
"""
import csv
import sys


def signed(v):
    return v - 65536 if v >= 32768 else v


def fail(message):
    print(message)
    sys.exit(1)


def main():
    path, regs_text = sys.argv[1], sys.argv[2]
    headers_expected = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    regs = [int(x) for x in regs_text.split(",")]
    if len(regs) != 106:
        fail(f"expected 106 registers, got {len(regs)}")
    raw = open(path, "rb").read()
    if not raw.startswith(b"\xef\xbb\xbf"):
        fail("no UTF-8 byte-order mark")
    last_complete = raw.endswith(b"\r\n")
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    if header[0] != "时间 Time" or header[3] != "T1 (℃)" or header[35] != "A1 原始值 raw (µA|mV)":
        fail(f"unexpected header {header[:4]}")
    width = len(header)
    data = rows[1:]
    headers = 1 + sum(1 for r in data if r == header)
    if headers != headers_expected:
        fail(f"{headers} header rows, expected {headers_expected}")
    data = [r for r in data if r != header]
    if not last_complete and data:
        data = data[:-1]  # the row being written when the program died
    invalid_raw = regs[18]
    temp_mask, temp_status, analog_mask, analog_status = regs[12], regs[30], regs[11], regs[29]
    live = 0
    for n, r in enumerate(data, start=2):
        if len(r) != width:
            fail(f"row {n} has {len(r)} fields, not {width}: {r}")
        if r[1] not in ("ok", "timeout", "rejected"):
            fail(f"row {n}: status {r[1]!r}")
        if r[1] != "ok" or r[2] != "live":
            continue
        live += 1
        for c in range(16):
            value = regs[32 + c]
            bit = 1 << c
            if value == invalid_raw:
                want, mark = "", "invalid"
            else:
                want = "%.1f" % (signed(value) / 10.0)
                mark = ("*" if temp_mask & bit else "") + ("H" if temp_status & bit else "")
            if r[3 + c] != want or r[19 + c] != mark:
                fail(f"row {n}: T{c + 1} is {r[3 + c]!r} {r[19 + c]!r}, the module has {want!r} {mark!r}")
        for a in range(8):
            bit = 1 << a
            want = str(signed(regs[48 + a]))
            mark = "*" if analog_mask & bit else ""
            if analog_status & bit:
                mark += "L" if analog_status & (bit << 8) else "H"
            if r[35 + a] != want or r[43 + a] != mark:
                fail(f"row {n}: A{a + 1} is {r[35 + a]!r} {r[43 + a]!r}, the module has {want!r} {mark!r}")
        for k in range(3):
            if r[51 + k] != str((regs[31] >> k) & 1):
                fail(f"row {n}: relay {k + 1} is {r[51 + k]!r}")
    print(f"rows={len(data)} live={live} last_complete={int(last_complete)}")


main()
