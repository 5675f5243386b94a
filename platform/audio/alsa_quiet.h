#pragma once
// ALSA prints its own complaints (no card, no configuration) on stderr; the
// callers report a failure once in their own log instead.

namespace tuvo {

// Sends ALSA's own error printing nowhere; call before opening a PCM.
void SilenceAlsaErrors();

}  // namespace tuvo
