#pragma once
// SDL's audio is one per process: the playback engine's device and the LTC capture use the
// same driver. Each user counts itself in and out here, so neither stops it under the other.
#include <mutex>

namespace vh {

// Starts SDL's audio for one more user (the first user starts the driver SDL chooses, or
// SDL_AUDIODRIVER's); false, with nothing counted, when no sound system starts.
bool acquire_sdl_audio();
// One user less; the last one stops SDL's audio.
void release_sdl_audio();
// Held around opening and closing SDL audio devices and listing them, so the engine's
// service thread, the inputs loop and a listing thread never do it at the same time.
std::mutex& sdl_audio_mutex();
// Frees what SDL keeps for the calling thread (its error text); call before a thread that
// called SDL ends.
void end_sdl_thread();

}  // namespace vh
