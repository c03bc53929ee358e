#!/usr/bin/python3
"""A Modbus TCP server of Debian's pymodbus that serves units 1 and 2 with registers laid out
as the module's: for the tests of velt against a peer none of us wrote.

Usage: modbus_tcp_server.py PORT [--units 1,2]
Prints "LISTEN 127.0.0.1:PORT" once it serves. Unit u answers temperature channel n (register
31 + n) with 200 + 10 * u + n tenths of a degree, so a reading tells which unit gave it."""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncTcpServer

LAST_REGISTER = 105
TEMPERATURE_FIRST = 32
MODEL_TEXT_FIRST = 22


def registers(unit):
    values = [0] * (LAST_REGISTER + 1)
    values[16] = (unit << 8) | 4  # communication word: address, 9600 baud
    values[17] = 96
    values[18] = 0x7FFF  # what an invalid temperature reads as
    for i, pair in enumerate(("PY", "MO", "DB", "US", "  ", "  ", "  ")):
        values[MODEL_TEXT_FIRST + i] = (ord(pair[0]) << 8) | ord(pair[1])
    for n in range(16):
        values[TEMPERATURE_FIRST + n] = 200 + 10 * unit + n + 1
    return values


async def main():
    port = int(sys.argv[1])
    units = [1, 2]
    if len(sys.argv) > 3 and sys.argv[2] == "--units":
        units = [int(u) for u in sys.argv[3].split(",")]
    slaves = {
        u: ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, registers(u)), zero_mode=True)
        for u in units
    }
    context = ModbusServerContext(slaves=slaves, single=False)
    server = await StartAsyncTcpServer(context, address=("127.0.0.1", port), defer_start=True)
    print(f"LISTEN 127.0.0.1:{port}", flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    asyncio.run(main())
