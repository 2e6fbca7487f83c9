#!/usr/bin/python3
"""PosiStageNet 2.0 listener for the tracking tests, written from the public chunk layout.

Joins GROUP:PORT on the interface address IFACE, prints "ready", then decodes every datagram
into one JSON line until a datagram b"END" arrives (or 20 s pass). Each chunk header is a
little-endian u16 id and a u16 whose low 15 bits are the data length and whose top bit says
that the data are sub-chunks. Layout faults are reported in the line's "errors".
"""
import json
import socket
import struct
import sys
import time


def chunks(data, errors, where):
    out = []
    pos = 0
    while pos < len(data):
        if len(data) - pos < 4:
            errors.append(f"{where}: {len(data) - pos} stray bytes")
            break
        cid, word = struct.unpack_from("<HH", data, pos)
        length, sub = word & 0x7FFF, bool(word & 0x8000)
        body = data[pos + 4:pos + 4 + length]
        if len(body) != length:
            errors.append(f"{where}: chunk {cid:#06x} says {length} bytes, {len(body)} left")
        out.append((cid, sub, body))
        pos += 4 + length
    return out


def header(body, errors):
    if len(body) != 12:
        errors.append(f"header of {len(body)} bytes")
        return {}
    ts, hi, lo, frame, count = struct.unpack("<QBBBB", body)
    return {"timestamp": ts, "version": [hi, lo], "frame": frame, "packet_count": count}


def vec(body, errors, what):
    if len(body) != 12:
        errors.append(f"{what} of {len(body)} bytes")
        return None
    return list(struct.unpack("<fff", body))


def decode(packet):
    errors = []
    top = chunks(packet, errors, "packet")
    if len(top) != 1:
        errors.append(f"{len(top)} root chunks")
    if not top:
        return {"errors": errors}
    root, sub, body = top[0]
    line = {"size": len(packet), "trackers": {}, "errors": errors}
    if not sub:
        errors.append("root without sub-chunks")
    if root == 0x6755:
        line["kind"] = "data"
        for cid, csub, cbody in chunks(body, errors, "data"):
            if cid == 0x0000:
                if csub:
                    errors.append("header marked with sub-chunks")
                line.update(header(cbody, errors))
            elif cid == 0x0001:
                for tid, tsub, tbody in chunks(cbody, errors, "tracker list"):
                    if not tsub:
                        errors.append(f"tracker {tid} without sub-chunks")
                    t = {}
                    for fid, fsub, fbody in chunks(tbody, errors, f"tracker {tid}"):
                        name = {0: "pos", 1: "speed", 2: "ori", 3: "status", 4: "accel", 5: "trgtpos", 6: "timestamp"}.get(fid, f"chunk{fid}")
                        t[name] = vec(fbody, errors, name) if fid in (0, 1, 2, 4, 5) else fbody.hex()
                    line["trackers"][str(tid)] = t
            else:
                errors.append(f"unknown data chunk {cid:#06x}")
    elif root == 0x6756:
        line["kind"] = "info"
        for cid, csub, cbody in chunks(body, errors, "info"):
            if cid == 0x0000:
                line.update(header(cbody, errors))
            elif cid == 0x0001:
                line["system"] = cbody.decode("utf-8")
            elif cid == 0x0002:
                for tid, tsub, tbody in chunks(cbody, errors, "tracker list"):
                    for fid, fsub, fbody in chunks(tbody, errors, f"tracker {tid}"):
                        if fid == 0:
                            # Strict: a name cut inside a character fails here.
                            line["trackers"][str(tid)] = fbody.decode("utf-8")
            else:
                errors.append(f"unknown info chunk {cid:#06x}")
    else:
        errors.append(f"unknown root {root:#06x}")
    return line


def main():
    group, port, iface = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind(("", port))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(group) + socket.inet_aton(iface))
    s.settimeout(20)
    print("ready", flush=True)
    end = time.time() + 20
    while time.time() < end:
        try:
            packet, _ = s.recvfrom(65536)
        except socket.timeout:
            break
        if packet == b"END":
            break
        try:
            line = decode(packet)
        except Exception as e:  # a layout the decoder cannot follow is a failure of the sender
            line = {"errors": [f"decode: {e!r}"]}
        print(json.dumps(line), flush=True)
    print("end", flush=True)


if __name__ == "__main__":
    main()
