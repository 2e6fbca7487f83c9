#!/usr/bin/python3
"""loop-show.py SHOW_JSON: makes every video of the show loop at its end and every sound loop, so
that a run of it shows a moving picture (and plays) all the time it is measured. Rewrites the file."""
import json
import sys

path = sys.argv[1]
with open(path) as f:
    show = json.load(f)
for cue_list in show["cue_lists"]:
    for cue in cue_list["cues"]:
        for video in cue["videos"]:
            video["at_end"] = "loop"
        for sound in cue["sounds"]:
            sound["loop"] = True
with open(path, "w") as f:
    json.dump(show, f)
