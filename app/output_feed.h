#pragma once
// One screen shown on an output: which part of the screen's picture, and where it lands.

#include <cstdint>
#include <string>

namespace vh {

// x, y, width, height in pixels; a width or height of 0 or less means "the whole".
struct FeedRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  bool is_whole() const { return width <= 0 || height <= 0; }
  friend bool operator==(const FeedRect&, const FeedRect&) = default;
};

struct OutputFeed {
  std::string screen;  // id of a screen of the stage
  FeedRect region;     // part of the screen's picture taken (whole: the whole picture)
  FeedRect place;      // where it lands on the output (whole: the whole output)

  bool region_is_whole() const { return region.is_whole(); }
  bool place_is_whole() const { return place.is_whole(); }
  friend bool operator==(const OutputFeed&, const OutputFeed&) = default;
};

}  // namespace vh
