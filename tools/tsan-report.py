#!/usr/bin/env python3
"""Reads what a ThreadSanitizer run of the CTest entries left (tools/dev tsan) and tells it.

Usage: tsan-report.py BUILD_DIR SOURCE_ROOT CTEST_STATUS

Every process of an entry wrote its reports to BUILD_DIR/tsan-reports/<entry>.<pid>. Each
distinct race (the same kind at the same places of our code) is told once: its kind, where each
of its accesses is in our code, the entries that met it and the file that holds one whole report.
Then the reports that lie wholly outside our code (candidates for tests/tsan.supp), how often each
suppression was used, and the entries that failed. Exits 1 when a race was reported (also one outside
our code that no suppression covers) or an entry failed, else 0.
"""
import os
import re
import sys
from collections import OrderedDict

build, root, ctest_status = sys.argv[1], os.path.realpath(sys.argv[2]), int(sys.argv[3])
reports_dir = os.path.join(build, "tsan-reports")

FRAME = re.compile(r"^\s+#\d+ (?P<func>.*?) (?P<file>/\S+?|<null>)(?::(?P<line>\d+))?(?::\d+)? \((?P<module>[^)]*)\)")
MATCHED = re.compile(r"^ThreadSanitizer: Matched \d+ suppressions")
USED = re.compile(r"^\s*(\d+) (\w+):(.+)$")


def ours(path):
    """A source file of the project (not a system header, not a third-party library)."""
    if not path or path == "<null>":
        return False
    real = os.path.realpath(path)
    return real.startswith(root + os.sep)


def short(path):
    return os.path.relpath(os.path.realpath(path), root)


def sections(lines):
    """The report's sections: a heading line ending in ':' and the stack frames under it."""
    out, current = [], None
    for line in lines:
        if FRAME.match(line):
            if current is not None:
                current[1].append(FRAME.match(line))
        elif line.strip().endswith(":") or line.strip().endswith("at:"):
            current = (line.strip(), [])
            out.append(current)
        else:
            current = None
    return out


def parse(path):
    reports, used, other = [], [], []
    with open(path, errors="replace") as f:
        text = f.read().splitlines()
    block, in_report, in_matched = [], False, False
    for line in text:
        if line.startswith("=================="):
            if in_report and block:
                reports.append(block)
            block, in_report = [], not in_report
            continue
        if in_report:
            block.append(line)
        elif MATCHED.match(line):
            in_matched = True
        elif in_matched and USED.match(line):
            used.append(USED.match(line).groups())
        elif line.strip() and not line.startswith("ThreadSanitizer: reported"):
            in_matched = False
            other.append(line)
    return reports, used, other


def where(frames):
    """The first frame past the sanitizer's own interceptors (in the program, without a file)."""
    for f in frames:
        module = f.group("module").split("+")[0]
        if f.group("file") != "<null>" or ".so" in module:
            return f"{f.group('func')} ({os.path.basename(module)})"
    return "?"


def describe(block):
    kind = "report"
    for line in block:
        m = re.search(r"WARNING: ThreadSanitizer: (.*?) \(pid=", line)
        if m:
            kind = m.group(1)
            break
    accesses = []
    for heading, frames in sections(block):
        # Where the memory, a mutex or a thread came from is context; the accesses (or, for a
        # lock order, the acquisitions) are the report.
        if heading.startswith(("Thread T", "Main thread", "Location is")) or heading.endswith("created at:"):
            continue
        mine = [f for f in frames if ours(f.group("file"))]
        accesses.append((heading, mine[:3], frames[:2], frames))
    places = tuple(sorted({f"{short(a[1][0].group('file'))}:{a[1][0].group('line')}" for a in accesses if a[1]}))
    return kind, places, accesses


entries, races, outside, used_total, others = {}, OrderedDict(), OrderedDict(), OrderedDict(), OrderedDict()
files = sorted(os.listdir(reports_dir)) if os.path.isdir(reports_dir) else []
for name in files:
    entry = name.rsplit(".", 1)[0]
    path = os.path.join(reports_dir, name)
    reports, used, other = parse(path)
    for count, kind, pattern in used:
        used_total[f"{kind}:{pattern}"] = used_total.get(f"{kind}:{pattern}", 0) + int(count)
    if other:
        others.setdefault(entry, (path, other[:12]))
    for block in reports:
        kind, places, accesses = describe(block)
        table = races if places else outside
        key = (kind, places) if places else (kind, tuple(where(a[3]) for a in accesses if a[3]))
        item = table.setdefault(key, {"entries": OrderedDict(), "accesses": accesses, "file": path, "count": 0})
        item["entries"][entry] = True
        item["count"] += 1

print()
print("ThreadSanitizer: %d distinct race(s) in our code, %d report(s) wholly outside it, in %d report file(s)."
      % (len(races), len(outside), len(files)))
for n, ((kind, places), item) in enumerate(races.items(), 1):
    print()
    print(f"{n}. {kind} at {', '.join(places)}  ({item['count']} report(s))")
    for heading, mine, _, _ in item["accesses"]:
        print("   " + re.sub(r" (of size \d+ )?at 0x[0-9a-f]+", "", heading))
        for f in mine:
            print(f"      {short(f.group('file'))}:{f.group('line')}  {f.group('func')[:110]}")
    names = list(item["entries"])
    print(f"   entries: {', '.join(names[:8])}{' and %d more' % (len(names) - 8) if len(names) > 8 else ''}")
    print(f"   whole report: {os.path.relpath(item['file'])}")
if outside:
    print()
    print("Reports with no frame of ours (a library that needs a suppression, or our code inlined away):")
    for (kind, where), item in outside.items():
        print(f" - {kind}: {'; '.join(where)[:200]}  ({item['count']}; {', '.join(list(item['entries'])[:4])};"
              f" {os.path.relpath(item['file'])})")
if others:
    print()
    print("Other ThreadSanitizer output (first lines, by entry):")
    for entry, (path, lines) in others.items():
        print(f" - {entry} ({os.path.relpath(path)}):")
        for line in lines[:6]:
            print(f"     {line}")
print()
if used_total:
    print("Suppressions used (tests/tsan.supp):")
    for pattern, count in used_total.items():
        print(f"  {count:6d}  {pattern}")
else:
    print("No suppression was used.")

failed = []
failed_log = os.path.join(build, "Testing", "Temporary", "LastTestsFailed.log")
if ctest_status != 0 and os.path.exists(failed_log):
    with open(failed_log) as f:
        failed = [line.strip().split(":", 1)[-1] for line in f if line.strip()]
raced = {e for item in races.values() for e in item["entries"]}
if failed:
    print()
    print(f"Entries that failed ({len(failed)}; their output is in {os.path.relpath(build)}/Testing/Temporary/LastTest.log):")
    for name in failed:
        safe = re.sub(r"[^A-Za-z0-9_.#-]", "_", name)
        print(f"  {name}{'  (raced: exit code 66)' if safe in raced else ''}")
elif ctest_status != 0:
    print()
    print(f"ctest ended with status {ctest_status}; see {os.path.relpath(build)}/ctest.out")
sys.exit(1 if races or outside or ctest_status != 0 else 0)
