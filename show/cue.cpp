/*
 * Copies a video's keyable values in and out, derives fade flags from fade times, and reads or
 * edits a tavik item's target and levels.
 */
#include "show/cue.h"

namespace vh {

LayerFades implied_fades(double fade_in, double fade_out) {
  LayerFades f;
  f.in_typed = fade_in > 0;
  f.out_typed = fade_out > 0;
  return f;
}

LayerValues Video::values() const { return {opacity, x, y, scale, rotation, speed}; }

void Video::set_values(const LayerValues& v) {
  opacity = v.opacity;
  x = v.x;
  y = v.y;
  scale = v.scale;
  rotation = v.rotation;
  speed = v.speed;
}

double Video::max_scale() const {
  double s = scale;
  // Keys whose mask lacks value_scale are passed over, whatever scale they hold.
  for (const VideoKey& k : keys)
    if ((k.mask & value_scale) && k.values.scale > s) s = k.values.scale;
  return s;
}

std::string TavikItem::target_id() const {
  const std::size_t colon = fixture.find(':');
  return colon == std::string::npos ? std::string() : fixture.substr(colon + 1);
}

void TavikItem::set_level(std::int32_t channel, std::int32_t value) {
  for (auto it = levels.begin(); it != levels.end(); ++it) {
    if (it->channel == channel) {
      it->value = value;
      return;
    }
    // Relies on ascending channels: with 1 and 5 present, setting 3 stops at 5 and goes in before
    // it. The insert invalidates the iterator, hence the return.
    if (it->channel > channel) {
      levels.insert(it, ChannelLevel{channel, value});
      return;
    }
  }
  levels.push_back(ChannelLevel{channel, value});
}

bool TavikItem::is_canvas() const { return fixture.compare(0, 7, "canvas:") == 0; }

}  // namespace vh
