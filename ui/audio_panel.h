// The Sound panel: where the show's sound goes and how it is doing: the output's state, the
// device picker, the buffer length, the sound system's figures, a level meter per output
// channel, and the sounds playing now.
#pragma once

#include "ui/kit/panel.h"

#include <string>
#include <vector>

namespace vh {

class ShowController;

// The meter position 0..1 of a linear amplitude on a 60 dB scale (0 at or below 0.001).
float meter_level(float amplitude);

// One channel's meter, stepped once a frame on the widget library's clock.
struct ChannelMeter {
    float held = 0;       // the falling level
    float peak_hold = 0;  // the peak-hold line
    double peak_time = 0;
    double clip_time = -100;  // when the channel last reached 0.999; -100: never
    // The status's peak for this frame, the clock now and the frame's duration (seconds).
    void step(float peak, double now, double frame_seconds);
    bool clip_lit(double now) const { return now - clip_time < 3.0; }
};

struct AudioStatus;
struct AudioDevice;

// The state pill: its text and pill kind.
struct SoundStatePill {
    const char* text;
    int kind;
};
SoundStatePill sound_state_pill(const AudioStatus& audio);
// The buffer segment within 0.01 ms of the show's buffer (0..4 for 2.5, 5, 10, 20, 40), or -1.
int buffer_segment(double milliseconds);
// One entry of the device list.
struct DeviceEntry {
    std::string label;
    std::string name;  // what picking it sets; empty: the system default
    bool selected = false;
    bool greyed = false;
};
std::vector<DeviceEntry> device_entries(const std::vector<AudioDevice>& devices, const std::string& chosen);

class AudioPanel : public Panel {
public:
    explicit AudioPanel(ShowController& controller);
    const char* window_name() const override { return "Sound###sound"; }
    const char* title() const override { return "Sound"; }
    void draw_contents() override;
    void draw_meters();

    std::vector<ChannelMeter> meters;

private:
    ShowController& controller_;
};

}  // namespace vh
