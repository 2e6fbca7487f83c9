#!/usr/bin/env bash
# screens-run.sh RELEASE_BUILD [OUT] [SHOTS]: what a stage full of screens costs the whole program,
# by hand (not a CTest test). Makes three shows from the demo show (tools/make-demo-show.sh, its
# cue left standing by): one with no screens, one with 16 plane screens of 1920x1080 pixels and one
# with 100 mesh screens of mixed sizes (OBJ files of 2 to 121,000 triangles, 1920x1080 pixels
# each). Under one 1600x900 Xvfb it then runs the release program on each with --frames 300, the
# empty show and the 16 screens twice each, alternated, and prints how long each run took from
# start to exit, and the load. The mesh show's run switches to the Stage screen (ctrl+5) once the
# window is up and photographs it until it ends, the last one kept: SHOTS/hundred-screens.png. The logs
# go to OUT (build/screens-run), and the shows, made on the first run, stay in OUT/shows.
#   tools/screens-run.sh build/release
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
out=$(realpath -m "${2:-$root/build/screens-run}")
shots=$(realpath -m "${3:-$root/build/shots}")
exe=$build/vanehost
mkdir -p "$out" "$shots"

if [ -z "${VH_SCREENS_INSIDE:-}" ]; then
  # The shows are made once and kept in OUT/shows; each run opens a copy.
  work=$out/shows
  if [ ! -f "$work/hundred/show.json" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  "$root/tools/make-demo-show.sh" "$build/tools/demo_show/make_demo_show" "$work/demo" >/dev/null || exit 1
  rm -f "$work/demo/autosave.json"
  python3 - "$work" <<'SHOWS'
import copy, json, math, os, sys
work = sys.argv[1]
with open(os.path.join(work, "demo", "show.json")) as f:
    demo = json.load(f)

def write(name, screens):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    os.system("cp -r '%s'/. '%s'" % (os.path.join(work, "demo"), folder))
    show = copy.deepcopy(demo)
    # A show without screens has no stage, as the program saves it.
    show.pop("stage", None)
    if screens:
        show["stage"] = {"screens": screens}
    with open(os.path.join(folder, "show.json"), "w") as f:
        json.dump(show, f, indent=2)
    return folder

def plane(i):
    return {"id": "S%d" % (i + 1), "name": "Screen %d" % (i + 1), "shape": "plane", "size": [4.0, 2.25],
            "pixels": [1920, 1080], "position": [-14.0 + 4.0 * (i % 8), 3.0 + 3.0 * (i // 8), 1.2],
            "rotation": [0, 0, 0]}

write("none", [])
write("sixteen", [plane(i) for i in range(16)])

# A few large meshes among many small ones, as a rig of LED panels and set pieces has them.
sizes = [2, 12, 120, 500, 2000, 2, 5000, 120, 30000, 500]
def triangles(i):
    return 121000 if i % 25 == 0 else sizes[i % 10]

folder = write("hundred", [])
os.makedirs(os.path.join(folder, "meshes"), exist_ok=True)
screens = []
for i in range(100):
    quads = max(1, triangles(i) // 2)
    across = max(1, int(math.sqrt(quads * 16.0 / 9.0)))
    down = max(1, quads // across)
    name = "mesh%03d.obj" % (i + 1)
    lines = []
    for y in range(down + 1):
        for x in range(across + 1):
            u, v = x / across, y / down
            # A 3 x 1.7 m sheet, waved towards the audience; Z up, Y upstage.
            lines.append("v %.5f %.5f %.5f" % (3.0 * (u - 0.5), -0.3 * math.sin(6.0 * u), 1.7 * (0.5 - v)))
            lines.append("vt %.5f %.5f" % (u, 1.0 - v))
    at = lambda x, y: y * (across + 1) + x + 1
    for y in range(down):
        for x in range(across):
            a, b, c, d = at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)
            lines.append("f %d/%d %d/%d %d/%d" % (a, a, b, b, c, c))
            lines.append("f %d/%d %d/%d %d/%d" % (a, a, c, c, d, d))
    with open(os.path.join(folder, "meshes", name), "w") as f:
        f.write("\n".join(lines) + "\n")
    screens.append({"id": "M%d" % (i + 1), "name": "Mesh %d" % (i + 1), "shape": "mesh", "size": [3.0, 1.7],
                    "pixels": [1920, 1080], "position": [-18.0 + 4.0 * (i % 10), 3.0 + 3.0 * (i // 10), 1.1],
                    "rotation": [0, 0, 0], "mesh": "meshes/" + name, "mesh_units": 1.0, "mesh_up": "z"})
with open(os.path.join(folder, "show.json")) as f:
    show = json.load(f)
show["stage"] = {"screens": screens}
with open(os.path.join(folder, "show.json"), "w") as f:
    json.dump(show, f, indent=2)
SHOWS
  fi
  VH_SCREENS_INSIDE=1 SHOWS=$work exec "$root/tools/with-xvfb.sh" "-screen 0 1600x900x24" "$0" "$build" "$out" "$shots"
fi

# One run: the show, the frames, whether to photograph the Stage screen; prints its seconds.
run() {
  local name=$1 show=$2 shoot=${3:-}
  local config log start end pid wid="" copy
  config=$(mktemp -d)
  copy=$(mktemp -d)
  cp -r "$show/." "$copy"
  log=$out/$name.log
  start=$(date +%s%N)
  XDG_CONFIG_HOME=$config VH_AUDIO_BACKEND=null VH_FLATTEN_TIMING=off \
    "$exe" --open "$copy" --frames 300 >"$log" 2>&1 &
  pid=$!
  if [ -n "$shoot" ]; then
    for _ in $(seq 1 600); do
      grep -q -F "[App] Ready." "$log" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    # The main window, titled after the show ("... Cuevane"), not an output's.
    for _ in $(seq 1 300); do
      for w in $(xdotool search --name "Cuevane" 2>/dev/null); do
        case "$(xdotool getwindowname "$w")" in "Cuevane - "*) ;; *) wid=$w ;; esac
      done
      [ -n "$wid" ] && break
      sleep 0.1
    done
    if [ -n "$wid" ]; then
      xdotool windowraise "$wid" 2>/dev/null
      timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
      xdotool key ctrl+5
      # The view asks for its picture, the engine draws it over every screen once their pictures
      # are made and the panel shows it: photographed every 3 s from 60 frames on until the run
      # ends, the last photograph kept.
      "$root/tools/x-watch.py" frames "$wid" 60 120 >/dev/null 2>&1 || echo "  (the window stopped drawing)"
      while kill -0 "$pid" 2>/dev/null; do
        import -window "$wid" "$out/shot.png" 2>/dev/null && mv "$out/shot.png" "$shots/hundred-screens.png"
        sleep 3
      done
      [ -f "$shots/hundred-screens.png" ] || echo "  (no screenshot)"
    else
      echo "  (no main window to photograph)"
    fi
  fi
  wait "$pid"
  local code=$?
  end=$(date +%s%N)
  rm -rf "$config" "$copy"
  grep -q -F "Ran 300 frames (--frames); exiting." "$log" || echo "  ($name: no 'Ran 300 frames' line; exit $code)"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) / 1e9 }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times
for round in 1 2; do
  for name in none sixteen; do
    t=$(run "$name-$round" "$SHOWS/$name")
    echo "$t" | grep -v '^[0-9.]*$' || true
    echo "  $name, round $round: ${t##*$'\n'} s"
    times[$name]+=" ${t##*$'\n'}"
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
t=$(run hundred "$SHOWS/hundred" shoot)
echo "$t" | grep -v '^[0-9.]*$' || true
echo "  hundred mesh screens (opened, shown on the Stage screen, quit): ${t##*$'\n'} s (goal: within 60 s)"
best() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -1; }
n=$(best "${times[none]}")
s=$(best "${times[sixteen]}")
echo "--frames 300, best of two: no screens $n s, 16 idle screens $s s: $(awk -v a="$s" -v b="$n" 'BEGIN { printf "%.2f", a / b }')x (goal: at most 1.2x)"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
