#!/usr/bin/python3
"""Plays a lighting console: crafts E1.31 (sACN) data packets byte by byte and sends them to
the universes' multicast groups on UDP 5568. Standard library only.

Usage: sacn_send.py SPEC_JSON
SPEC_JSON is a list of packets, each an object; every key is optional but "to":
  to          universe whose group (239.255.hi.lo) the packet is sent to
  universe    the universe written in the packet (default: to)
  priority    0..255 (default 100)
  count       property value count, start code included (default 513)
  count_raw   the 16-bit count field as written (default: count)
  fill        value of every level (default 0); levels: explicit list instead
  start_code  (default 0)
  options     the options byte (0x80 preview data, 0x40 stream terminated)
  cid         16 bytes as 32 hex digits (default: all 0x11)
  root_vector, framing_vector, dmp_vector  (defaults 4, 2, 2)
  flip        index of an identifier byte (0..11) to change
  length      cut or pad the datagram to this many bytes
  repeat      send it this many times (default 1), interval seconds apart (default 0)
  sleep       seconds to wait after sending it
  interface   IPv4 address of the interface the packet leaves through (default: the route's)
"""
import json
import socket
import struct
import sys
import time

IDENTIFIER = b"ASC-E1.17\x00\x00\x00"


def group(universe):
    return "239.255.%d.%d" % ((universe >> 8) & 255, universe & 255)


def packet(p):
    universe = p.get("universe", p["to"])
    count = p.get("count", 513)
    if "levels" in p:
        levels = bytes(p["levels"])
    else:
        levels = bytes([p.get("fill", 0)] * max(count - 1, 0))
    values = bytes([p.get("start_code", 0)]) + levels
    identifier = bytearray(IDENTIFIER)
    if "flip" in p:
        identifier[p["flip"]] ^= 0x5A
    cid = bytes.fromhex(p.get("cid", "11" * 16))
    dmp = struct.pack("!HBBHHH", 0x7000 | (10 + len(values)), p.get("dmp_vector", 2), 0xA1, 0, 1,
                      p.get("count_raw", count)) + values
    framing = struct.pack("!HI", 0x7000 | (77 + len(dmp)), p.get("framing_vector", 2))
    framing += b"test console".ljust(64, b"\x00")
    framing += struct.pack("!BHBBH", p.get("priority", 100), 0, 0, p.get("options", 0), universe)
    framing += dmp
    root = struct.pack("!HH", 0x0010, 0) + bytes(identifier)
    root += struct.pack("!HI", 0x7000 | (22 + len(framing)), p.get("root_vector", 4)) + cid + framing
    if "length" in p:
        root = root[:p["length"]].ljust(p["length"], b"\x00")
    return root


def main():
    spec = json.loads(sys.argv[1])
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    for p in spec:
        if "interface" in p:
            sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(p["interface"]))
        data = packet(p)
        for i in range(p.get("repeat", 1)):
            sender.sendto(data, (group(p["to"]), 5568))
            if p.get("interval", 0) > 0 and i + 1 < p.get("repeat", 1):
                time.sleep(p["interval"])
        if p.get("sleep", 0) > 0:
            time.sleep(p["sleep"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
