#!/usr/bin/python3
"""Plays a set of UWB anchors for the tracking core. Standard library only, plus tshark when a
capture is asked for.

Usage: uwb_anchors.py SPEC_JSON
SPEC_JSON is an object:
  anchors     list of {"ip": "127.0.0.2", "eui": "..."}: each anchor takes commands on ip:7779
              and sends from ip to the core
  trackers    list of tracker EUIs the anchors report distances to (default none): 1000 mm and a
              little more, or the exact distance to a tracker standing at its place in places
  places      {eui: [x, y, z]} of trackers (mm), for anchors whose positions are given
  battery     {"eui": ..., "percent": ...}: one tracker message sent through the first anchor
  core        the core's address (default 127.0.0.1); port its port (default 7778)
  seconds     how long to play (default 2.0); interval between reports (default 0.1)
  record      file to write the commands heard, as a JSON list of {"anchor", "t", "text"}
              (t: seconds since the first report was sent)
  capture     file to write tshark's own reading of the commands (JSON list of
              {"anchor", "text"}); tshark listens on lo for UDP to port 7779 meanwhile
  positions   {eui: [x, y, z]} of the anchors (mm): they then answer calibration commands,
              calib_origin with "count" ranges to origin_tracker (standing at (0, 0, 0)) and
              calib_range with "count" ranges to the target anchor, exact distances
  origin_tracker  the EUI of the tracker at the origin
  sample_interval seconds between the ranges of one calibration answer (default 0: all at once),
              as real anchors take time to range
  skip_ranges the number of the first calib_range commands left unanswered (default 0), so the
              core tries those pairs again
  hold_ranges a file: calib_range commands are held unanswered until it exists, then answered,
              so a test can see the ranging phase however slowly it runs
"""
import json
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time


PROBE = ("127.0.0.9", 7779)


class Capture:
    """tshark reading UDP to port 7779 on lo, line by line. A probe datagram to 127.0.0.9 marks
    the start (once tshark prints it, it surely listens) and the end of what is kept."""

    def __init__(self):
        self.tshark = subprocess.Popen(
            ["tshark", "-i", "lo", "-l", "-f", "udp dst port 7779", "-T", "fields", "-e", "ip.dst",
             "-e", "udp.payload"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if not self._probe_until_seen(b"start", 30.0):
            raise SystemExit("tshark did not start capturing")

    def _read(self):
        for line in self.tshark.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def _probe_until_seen(self, word, seconds):
        marker = "127.0.0.9\t" + word.hex()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.probe.sendto(word, PROBE)
            with self.cond:
                self.cond.wait(0.2)
                if marker in self.lines:
                    return True
        return False

    def finish(self, out):
        seen = self._probe_until_seen(b"end", 30.0)
        self.tshark.send_signal(signal.SIGINT)
        self.tshark.wait(timeout=20)
        heard = []
        for line in self.lines:
            if not line.strip() or line.startswith("127.0.0.9\t"):
                continue
            address, payload = line.split("\t")
            heard.append({"anchor": address, "text": bytes.fromhex(payload.replace(":", "")).decode()})
        with open(out, "w") as f:
            json.dump(heard if seen else None, f)


def answer_calibration(spec, anchor, data, pending, skipped, held):
    """Queues the answer's ranges in `pending` as (time to send, socket, datagram); a range
    command held back goes to `held` as (anchor, datagram)."""
    positions = spec.get("positions")
    if not positions:
        return
    try:
        command = json.loads(data.decode())
    except ValueError:
        return
    here = positions[anchor["eui"]]
    if command.get("cmd") == "calib_origin":
        target, other = spec["origin_tracker"], [0.0, 0.0, 0.0]
    elif command.get("cmd") == "calib_range":
        hold = spec.get("hold_ranges")
        if hold and not os.path.exists(hold):
            held.append((anchor, data))
            return
        if skipped[0] < spec.get("skip_ranges", 0):
            skipped[0] += 1
            return
        target = command["target_eui"]
        other = positions[target]
    else:
        return
    mm = sum((p - q) ** 2 for p, q in zip(here, other)) ** 0.5
    message = json.dumps({"eui": anchor["eui"], "type": "anchor",
                          "distances": [{"target_eui": target, "distance_mm": mm}]}).encode()
    now, interval = time.monotonic(), spec.get("sample_interval", 0.0)
    for i in range(command.get("count", 7)):
        pending.append((now + i * interval, anchor["reports"], message))


def main():
    spec = json.loads(sys.argv[1])
    core = (spec.get("core", "127.0.0.1"), spec.get("port", 7778))
    seconds = spec.get("seconds", 2.0)
    interval = spec.get("interval", 0.1)
    trackers = spec.get("trackers", [])
    places = spec.get("places", {})
    positions = spec.get("positions") or {}

    def distance_mm(anchor, i, tracker):
        if tracker in places and anchor["eui"] in positions:
            return sum((p - q) ** 2 for p, q in zip(positions[anchor["eui"]], places[tracker])) ** 0.5
        return 1000.0 + 10 * anchor["n"] + i

    capture = Capture() if spec.get("capture") else None

    anchors = []
    for n, a in enumerate(spec["anchors"]):
        commands = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        commands.bind((a["ip"], 7779))
        commands.setblocking(False)
        reports = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        reports.bind((a["ip"], 0))
        anchors.append({"ip": a["ip"], "eui": a["eui"], "n": n, "commands": commands, "reports": reports})

    heard = []
    pending = []  # calibration ranges waiting for their time
    skipped = [0]
    held = []  # range commands waiting for hold_ranges
    start = time.monotonic()
    next_report = start
    if spec.get("battery") and anchors:
        b = spec["battery"]
        message = {"eui": b["eui"], "type": "tracker", "battery": b["percent"]}
        anchors[0]["reports"].sendto(json.dumps(message).encode(), core)
    while True:
        now = time.monotonic()
        if now - start >= seconds:
            break
        if now >= next_report:
            for a in anchors:
                heartbeat = {"eui": a["eui"], "type": "heartbeat", "ip": a["ip"]}
                ranges = {"eui": a["eui"], "type": "anchor",
                          "distances": [{"target_eui": t, "distance_mm": distance_mm(a, i, t)}
                                        for i, t in enumerate(trackers)]}
                # Two objects in one datagram, the second split over two datagrams.
                text = json.dumps(heartbeat) + json.dumps(ranges)
                cut = len(json.dumps(heartbeat)) + 5
                a["reports"].sendto(text[:cut].encode(), core)
                a["reports"].sendto(text[cut:].encode(), core)
            next_report += interval
        if held and os.path.exists(spec["hold_ranges"]):
            for a, data in held:
                answer_calibration(spec, a, data, pending, skipped, [])
            held = []
        due = [p for p in pending if p[0] <= now]
        pending = [p for p in pending if p[0] > now]
        for _, sock, message in due:
            sock.sendto(message, core)
        wake = min([next_report, start + seconds] + [p[0] for p in pending])
        wait = max(0.0, wake - time.monotonic())
        ready, _, _ = select.select([a["commands"] for a in anchors], [], [], wait)
        for s in ready:
            a = next(x for x in anchors if x["commands"] is s)
            while True:
                try:
                    data = s.recv(65536)
                except BlockingIOError:
                    break
                heard.append({"anchor": a["ip"], "t": time.monotonic() - start, "text": data.decode()})
                answer_calibration(spec, a, data, pending, skipped, held)

    if spec.get("record"):
        with open(spec["record"], "w") as f:
            json.dump(heard, f)
    if capture:
        capture.finish(spec["capture"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
