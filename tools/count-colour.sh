#!/usr/bin/env bash
# count-colour.sh PICTURE COLOUR FUZZ [X0 Y0 X1 Y1]: prints how many pixels of PICTURE (inside the
# box from X0,Y0 to X1,Y1 when one is given) are COLOUR within FUZZ (ImageMagick's, "12%").
set -euo pipefail
picture=$1 colour=$2 fuzz=$3
crop=()
if [ $# -ge 7 ]; then crop=(-crop "$(($6 - $4))x$(($7 - $5))+$4+$5" +repage); fi
convert "$picture" "${crop[@]}" -fuzz "$fuzz" -fill black +opaque "$colour" -fill white -opaque "$colour" \
  -format "%[fx:int(mean*w*h+0.5)]" info:
