// Stand-ins for what a benchmark does not measure: an engine sink that draws nothing and audio
// settings that open no device. Header-only, for programs that link the engine and media.
#pragma once

#include "engine/engine.h"
#include "media/audio_engine.h"

#include <string>
#include <vector>

namespace vh::bench {

// The engine thread runs; its frames go nowhere.
class NullSink : public OutputSink {
public:
    void service() override {}
    void render(const FrameInfo&, std::vector<OutputStatus>&) override {}
    std::string timing_text() override { return {}; }
};

// The silent output only: no device is opened.
inline AudioSettings silent_audio() {
    AudioSettings s;
    s.open_devices = false;
    s.backend = "null";
    return s;
}

}  // namespace vh::bench
