#include "loopback_audio/loopback_flags.h"

namespace tuvimo::loopback_audio {

LoopbackFlags& loopback_flags() {
  static LoopbackFlags flags;
  return flags;
}

}  // namespace tuvimo::loopback_audio
