#!/usr/bin/python3
"""A PosiStageNet v2 sender for the PSN input tests, written from the published layout: all
values little-endian, each chunk an id (u16) and a u16 whose low 15 bits are the data length
and whose top bit says that the data are chunks.

  psn_peer.py --iface A [--bind B] [--to G] [--name N] [--trackers 1,2] [--names 4=Lead]
              [--at X,Y,Z] [--seconds S] [--rate R]

Sends one info packet (system name, tracker names) and one data packet (positions) per frame
to 236.10.10.10:56565 from the interface address A. A tracker is named "Tracker ID" unless
--names names it; without --at tracker ID moves from (ID, 2, 0.5) up 1 cm a frame, with it every
tracker stands at X, Y, Z metres. Prints "ready", then "done" at its end.
"""
import argparse
import socket
import struct
import time

PORT = 56565
GROUP = "236.10.10.10"


def chunk(cid, data, has_subchunks):
    return struct.pack("<HH", cid, (len(data) & 0x7FFF) | (0x8000 if has_subchunks else 0)) + data


def header(timestamp_us, frame_id):
    # timestamp u64, version high and low, frame id, packet count
    return chunk(0x0000, struct.pack("<QBBBB", timestamp_us, 2, 0, frame_id, 1), False)


def data_packet(trackers, frame_id, t):
    body = b""
    for tid, (x, y, z) in trackers:
        pos = chunk(0x0000, struct.pack("<fff", x, y, z), False)
        speed = chunk(0x0001, struct.pack("<fff", 0.0, 0.0, 0.0), False)
        body += chunk(tid, pos + speed, True)
    return chunk(0x6755, header(t, frame_id) + chunk(0x0001, body, True), True)


def info_packet(name, trackers, frame_id, t, names=None):
    body = b""
    for tid, _ in trackers:
        label = (names or {}).get(tid, "Tracker %d" % tid)
        body += chunk(tid, chunk(0x0000, label.encode(), False), True)
    return chunk(0x6756, header(t, frame_id) + chunk(0x0001, name.encode(), False) + chunk(0x0002, body, True),
                 True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--iface", required=True)
    parser.add_argument("--bind", default="", help="the source address, when not the interface's")
    parser.add_argument("--to", default=GROUP)
    parser.add_argument("--name", default="Console A")
    parser.add_argument("--trackers", default="1,2")
    parser.add_argument("--names", default="", help="ID=NAME,... for trackers not called Tracker ID")
    parser.add_argument("--at", default="", help="X,Y,Z: where every tracker stands, in metres")
    parser.add_argument("--seconds", type=float, default=1.5)
    parser.add_argument("--rate", type=float, default=30)
    args = parser.parse_args()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.bind or args.iface, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.iface))
    ids = [int(i) for i in args.trackers.split(",") if i]
    names = {int(k): v for k, v in (pair.split("=", 1) for pair in args.names.split(",") if pair)}
    at = tuple(float(v) for v in args.at.split(",")) if args.at else None
    print("ready", flush=True)
    start = time.monotonic()
    frame = 0
    while time.monotonic() - start < args.seconds:
        t = int((time.monotonic() - start) * 1e6)
        trackers = [(i, at or (float(i), 2.0, 0.5 + 0.01 * frame)) for i in ids]
        s.sendto(info_packet(args.name, trackers, frame & 0xFF, t, names), (args.to, PORT))
        s.sendto(data_packet(trackers, frame & 0xFF, t), (args.to, PORT))
        frame += 1
        time.sleep(1.0 / args.rate)
    print("done", flush=True)


if __name__ == "__main__":
    main()
