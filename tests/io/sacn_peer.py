#!/usr/bin/python3
"""sACN and Art-Net peers for the DMX tests, written from the E1.31 and Art-Net documents.

  console  sends E1.31 data packets for one universe, as a lighting console would
  receive  joins universes (and the discovery group) and writes every packet heard as JSON
  artnet   sends ArtDmx packets (broadcast or unicast)

Each prints "ready" once its socket is set up, and ends by itself.
"""
import argparse
import json
import socket
import struct
import sys
import time
import uuid

PORT = 5568
DISCOVERY_UNIVERSE = 64214
IP_MULTICAST_ALL = 49


def group(universe):
    return "239.255.%d.%d" % ((universe >> 8) & 0xFF, universe & 0xFF)


def levels_from(text, count):
    """'1=10,5=200' onto `count` zero slots."""
    slots = [0] * count
    for item in filter(None, (text or "").split(",")):
        channel, value = item.split("=")
        slots[int(channel) - 1] = int(value)
    return slots


def data_packet(cid, name, priority, sequence, options, universe, slots, count=None):
    """An E1.31 data packet; `count` overrides the property value count (for bad packets)."""
    n = len(slots)
    length = 126 + n
    value_count = n + 1 if count is None else count
    out = bytearray()
    out += struct.pack("!HH12s", 0x0010, 0, b"ASC-E1.17\0\0\0")
    out += struct.pack("!HI", 0x7000 | (length - 16), 4) + cid
    out += struct.pack("!HI", 0x7000 | (length - 38), 2)
    out += name.encode()[:63].ljust(64, b"\0")
    out += struct.pack("!BHBBH", priority, 0, sequence, options, universe)
    out += struct.pack("!HBBHHHB", 0x7000 | (length - 115), 2, 0xA1, 0, 1, value_count, 0)
    out += bytes(slots)
    return bytes(out)


def console(args):
    cid = bytes.fromhex(args.cid) if args.cid else uuid.uuid4().bytes
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 16)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    if args.iface:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.iface))
    destination = (args.to or group(args.universe), PORT)
    # Phases: "seconds:1=10,5=200" each; without, one phase of --seconds with --set.
    phases = [(float(p.split(":", 1)[0]), p.split(":", 1)[1]) for p in args.phase] or [(args.seconds, args.set)]
    print("ready", flush=True)
    sequence = 0
    options = 0x80 if args.preview else 0
    for seconds, text in phases:
        slots = levels_from(text, args.slots)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            s.sendto(data_packet(cid, args.name, args.priority, sequence, options, args.universe, slots), destination)
            sequence = (sequence + 1) & 0xFF
            time.sleep(1.0 / args.rate)
    if args.terminate:
        slots = levels_from(phases[-1][1], args.slots)
        for _ in range(3):
            s.sendto(data_packet(cid, args.name, args.priority, sequence, options | 0x40, args.universe, slots),
                     destination)
            sequence = (sequence + 1) & 0xFF
            time.sleep(1.0 / args.rate)
    print("done", flush=True)


def decode(data):
    """The fields of a data or discovery packet, read by offset."""
    if len(data) < 38 or data[4:16] != b"ASC-E1.17\0\0\0":
        return {"bad": len(data)}
    root = struct.unpack("!I", data[18:22])[0]
    out = {"root_vector": root, "cid": data[22:38].hex(), "length": len(data)}
    if len(data) >= 108:
        out["framing_vector"] = struct.unpack("!I", data[40:44])[0]
        out["name"] = data[44:108].split(b"\0")[0].decode("utf-8", "replace")
    if root == 4 and len(data) >= 126:
        count = struct.unpack("!H", data[123:125])[0] & 0x0FFF
        out.update(priority=data[108], sync=struct.unpack("!H", data[109:111])[0], sequence=data[111],
                   options=data[112], universe=struct.unpack("!H", data[113:115])[0], dmp_vector=data[117],
                   address_type=data[118], first=struct.unpack("!H", data[119:121])[0],
                   increment=struct.unpack("!H", data[121:123])[0], count=count, start_code=data[125],
                   slots=list(data[126:125 + count]))
    elif root == 8 and len(data) >= 120:
        out.update(discovery_vector=struct.unpack("!I", data[114:118])[0], page=data[118], last_page=data[119],
                   universes=list(struct.unpack("!%dH" % ((len(data) - 120) // 2), data[120:])))
    return out


def receive(args):
    universes = [int(u) for u in args.universes.split(",") if u]
    if args.discovery:
        universes.append(DISCOVERY_UNIVERSE)
    sockets = []
    for u in universes:
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.setsockopt(socket.IPPROTO_IP, IP_MULTICAST_ALL, 0)
        s.bind(("", PORT))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton(group(u)) + socket.inet_aton(args.iface or "0.0.0.0"))
        s.setblocking(False)
        sockets.append((u, s))
    import select
    poller = select.poll()
    for _, s in sockets:
        poller.register(s, select.POLLIN)
    by_fd = {s.fileno(): (u, s) for u, s in sockets}
    out = open(args.out, "w")
    print("ready", flush=True)
    start = time.monotonic()
    end = start + args.seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            break
        for fd, _ in poller.poll(int(left * 1000) + 1):
            u, s = by_fd[fd]
            while True:
                try:
                    data, sender = s.recvfrom(2000)
                except BlockingIOError:
                    break
                record = decode(data)
                record.update(t=time.monotonic() - start, group=group(u), sender=sender[0])
                out.write(json.dumps(record) + "\n")
                out.flush()
    out.close()
    print("done", flush=True)


def artnet(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    phases = [(float(p.split(":", 1)[0]), p.split(":", 1)[1]) for p in args.phase]
    print("ready", flush=True)
    sequence = 1
    # A phase of so many seconds sends that many packets at the rate, however slowly a busy
    # machine lets them go: a receiver can count them.
    for seconds, text in phases:
        slots = levels_from(text, args.slots)
        for _ in range(max(1, round(seconds * args.rate))):
            packet = b"Art-Net\0" + struct.pack("<H", 0x5000) + struct.pack("!H", args.version)
            packet += bytes([sequence, 0, args.universe & 0xFF, (args.universe >> 8) & 0x7F])
            packet += struct.pack("!H", len(slots)) + bytes(slots)
            s.sendto(packet, (args.to, 6454))
            sequence = sequence % 255 + 1
            time.sleep(1.0 / args.rate)
    print("done", flush=True)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    c = sub.add_parser("console")
    c.add_argument("--iface", default="")
    c.add_argument("--to", default="")
    c.add_argument("--universe", type=int, default=1)
    c.add_argument("--priority", type=int, default=100)
    c.add_argument("--name", default="Console")
    c.add_argument("--cid", default="")
    c.add_argument("--slots", type=int, default=512)
    c.add_argument("--set", default="")
    c.add_argument("--phase", action="append", default=[])
    c.add_argument("--seconds", type=float, default=1.0)
    c.add_argument("--rate", type=float, default=44.0)
    c.add_argument("--terminate", action="store_true")
    c.add_argument("--preview", action="store_true")
    r = sub.add_parser("receive")
    r.add_argument("--iface", default="")
    r.add_argument("--universes", default="1")
    r.add_argument("--discovery", action="store_true")
    r.add_argument("--seconds", type=float, default=5.0)
    r.add_argument("--out", required=True)
    a = sub.add_parser("artnet")
    a.add_argument("--to", required=True)
    a.add_argument("--universe", type=int, default=0)
    a.add_argument("--version", type=int, default=14)
    a.add_argument("--slots", type=int, default=512)
    a.add_argument("--phase", action="append", default=[])
    a.add_argument("--rate", type=float, default=30.0)
    args = parser.parse_args()
    {"console": console, "receive": receive, "artnet": artnet}[args.what](args)


if __name__ == "__main__":
    sys.exit(main())
