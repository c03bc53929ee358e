#!/usr/bin/env python3
"""Writes the seed corpus of velt_fuzz_backup: a complete backup as velt writes it, a compact one,
and a few refused ones (a register named twice, a key spelt another way, an unknown rate)."""
import json
import pathlib

here = pathlib.Path(__file__).resolve().parent / "corpus_backup"

table = [
    (5, "analog_input_mode", 0), (6, "relay_function", 1), (7, "analog_alarm_on_delay", 1),
    (8, "analog_alarm_off_delay", 3), (10, "temp_alarm_on_delay", 0), (11, "analog_alarm_channels", 255),
    (12, "temp_alarm_channels", 65535), (13, "warn_temperature", 250), (14, "temp_alarm_off_delay", 0),
    (15, "temp_alarm_mode", 2), (16, "comm_word", 0x0104), (17, "baud_hundreds", 96),
    (18, "invalid_temperature", -1000), (19, "ntc_k", 10), (20, "ntc_b", 3950),
]
table += [(65 + n, "warn_temperature_ch%02d" % n, 250) for n in range(1, 17)]
for c in range(1, 9):
    table += [(80 + 3 * c, "analog_upper_ch%d" % c, 20000), (81 + 3 * c, "analog_lower_ch%d" % c, 4000)]


def backup(registers):
    return {
        "connection": {"address": 1, "baud": 9600, "device": "/dev/ttyUSB0", "parity": "none"},
        "format": "velt-parameters",
        "format_version": 1,
        "model": {"number": 1, "text": "NTC16"},
        "registers": registers,
        "saved_at": "2026-12-17T02:30:00Z",
    }


good = {"%03d" % r: {"name": name, "raw": raw} for r, name, raw in table}
seeds = {
    "good.json": json.dumps(backup(good), indent=4, sort_keys=True) + "\n",
    "compact.json": json.dumps(backup({k: {"raw": v["raw"]} for k, v in good.items()}), separators=(",", ":")),
    "unknown_rate.json": json.dumps(backup(dict(good, **{"017": {"name": "baud_hundreds", "raw": 123}}))),
    "short_key.json": json.dumps(backup(dict(good, **{"13": {"raw": 250}}))),
}
text = json.dumps(backup(good), sort_keys=True)
# The same key twice: json.dumps cannot write it, so it is spliced in.
seeds["twice.json"] = text.replace('"registers": {', '"registers": {"019": {"raw": 99}, ', 1)
here.mkdir(exist_ok=True)
for name, data in seeds.items():
    (here / name).write_text(data, encoding="utf-8")
