#!/usr/bin/python3
"""A Modbus TCP gateway that misbehaves in one way, for the fault tests of velt-cli.

Usage: faulty_gateway.py MODE PORT
  silent      accepts connections and never answers
  wrong-id    answers every request with the transaction id one higher
  length      answers with a header whose length field is 65535, then nothing
  trickle     sends a good answer one byte a second
  no-target   answers as a gateway whose module is silent: exception 0x0B
Prints "LISTEN 127.0.0.1:PORT" once it listens, and one line per connection accepted."""
import socket
import struct
import sys
import threading
import time

ANSWER_PDU = bytes([0x03, 0x02, 0x00, 0x2A])


def serve(conn, mode):
    buffer = b""
    with conn:
        while True:
            try:
                data = conn.recv(512)
            except OSError:
                return
            if not data:
                return
            buffer += data
            while len(buffer) >= 6:
                length = struct.unpack(">H", buffer[4:6])[0]
                if len(buffer) < 6 + length:
                    break
                request, buffer = buffer[: 6 + length], buffer[6 + length :]
                tid, unit = struct.unpack(">H", request[0:2])[0], request[6]
                if mode == "silent":
                    continue
                if mode == "length":
                    conn.sendall(struct.pack(">HHHB", tid, 0, 0xFFFF, unit))
                    continue
                if mode == "no-target":
                    pdu = bytes([request[7] | 0x80, 0x0B])
                    conn.sendall(struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu)
                    continue
                if mode == "wrong-id":
                    tid = (tid + 1) & 0xFFFF
                answer = struct.pack(">HHHB", tid, 0, len(ANSWER_PDU) + 1, unit) + ANSWER_PDU
                if mode == "trickle":
                    for byte in answer:
                        try:
                            conn.sendall(bytes([byte]))
                        except OSError:
                            return
                        time.sleep(1.0)
                else:
                    conn.sendall(answer)


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(8)
    print(f"LISTEN 127.0.0.1:{listener.getsockname()[1]}", flush=True)
    while True:
        conn, _ = listener.accept()
        print("CONNECTION", flush=True)
        threading.Thread(target=serve, args=(conn, mode), daemon=True).start()


if __name__ == "__main__":
    main()
