#pragma once
// A stored frame turned back into the message it was: the stored header
// (header line and data line, in the form either transport kept) decoded by
// the SSP codec into the message's values, the rest as its payload.
#include "framework/values/message/tuvo_message.h"
#include "services/play/loader/play_multi_stream_buffer.h"

namespace tuvo::play {

// False when the frame has no header within its first 2048 bytes, no
// payload, a payload above the largest memory block, or a header that does
// not decode.
bool MakeMessage(const PlayFrame& frame, TuvoMessage& message);

}  // namespace tuvo::play
