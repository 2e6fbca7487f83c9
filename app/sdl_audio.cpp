#include "app/sdl_audio.h"

#include <SDL2/SDL.h>

namespace vh {

namespace {
int users = 0;  // under sdl_audio_mutex()
}  // namespace

std::mutex& sdl_audio_mutex() {
  // Never destroyed: a listing thread joined at exit may still release after statics go.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

bool acquire_sdl_audio() {
  std::lock_guard lock(sdl_audio_mutex());
  if (users == 0) {
    // The program keeps its own signal handling; SDL's audio needs none.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  }
  ++users;
  return true;
}

void release_sdl_audio() {
  std::lock_guard lock(sdl_audio_mutex());
  if (users == 0) return;
  if (--users == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void end_sdl_thread() { SDL_TLSCleanup(); }

}  // namespace vh
