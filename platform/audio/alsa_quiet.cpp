#include "platform/audio/alsa_quiet.h"

#include <alsa/asoundlib.h>

namespace tuvo {
namespace {

void Quiet(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* /*fmt*/,
           ...) {}

}  // namespace

void SilenceAlsaErrors() { snd_lib_error_set_handler(Quiet); }

}  // namespace tuvo
