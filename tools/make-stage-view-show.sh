#!/usr/bin/env bash
# make-stage-view-show.sh MAKE_DEMO_SHOW FOLDER: the 3D view's show in FOLDER: the demo show (a
# HAP Q test movie and a tone, tools/make-demo-show.sh) whose cue 1 shows the movie on Screen 1,
# a plane, and a PNG of colour bars on Screen 2, curved and turned, both looping.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
maker=$(realpath "$1")
show=$(realpath -m "$2")
"$root/tools/make-demo-show.sh" "$maker" "$show"
ffmpeg -v error -y -f lavfi -i smptebars=size=1280x720 -frames:v 1 "$show/media/still.png"
python3 - "$show/show.json" <<'EDIT'
import copy, json, sys
path = sys.argv[1]
with open(path) as f:
    show = json.load(f)
cue = show["cue_lists"][0]["cues"][0]
movie = cue["videos"][0]
movie["at_end"] = "loop"
movie["screens"] = ["SCREEN1"]
still = copy.deepcopy(movie)
still.update({"id": "5c4ee0b2a1d37f60", "file": "media/still.png", "codec": "PNG", "fps": 0.0,
              "file_length": 20.0, "audio_channels": 0, "screens": ["SCREEN2"]})
cue["videos"].append(still)
for sound in cue["sounds"]:
    sound["loop"] = True
def screen(id, name, shape, position, rotation):
    s = {"id": id, "name": name, "shape": shape, "size": [4.0, 2.25], "pixels": [1280, 720],
         "position": position, "rotation": rotation}
    if shape == "curved":
        s["curve"] = 60.0
    return s
show["stage"] = {"screens": [screen("SCREEN1", "Screen 1", "plane", [-2.4, 3.0, 1.4], [0, 0, 0]),
                             screen("SCREEN2", "Screen 2", "curved", [2.6, 3.5, 1.4], [-20, 0, 0])]}
with open(path, "w") as f:
    json.dump(show, f, indent=2)
EDIT
