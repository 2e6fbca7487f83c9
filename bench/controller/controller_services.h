// What a show controller is made over in the controller benchmarks: the GPU context and output
// renderer (no window is opened), the engine thread running at 60 Hz into a sink that draws
// nothing, the output host and a silent audio engine. The engine stops when it goes.
#pragma once

#include "bench/bench_peers.h"
#include "engine/engine.h"
#include "media/audio_engine.h"
#include "output/gpu_context.h"
#include "output/output_host.h"
#include "output/output_renderer.h"

namespace vh::bench {

struct ControllerServices {
    GpuContext gpu;
    OutputRenderer renderer{gpu};
    NullSink sink;
    Engine engine{sink};
    bool engine_started = (engine.start({60, 1}), true);  // before the host, as the program does
    OutputHost host{gpu, engine, renderer, nullptr};
    AudioEngine audio{silent_audio()};

    ~ControllerServices() { engine.stop(); }
};

}  // namespace vh::bench
