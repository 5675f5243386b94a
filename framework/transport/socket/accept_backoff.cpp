/*
 * Tells passing resource shortages from other errno values.
 */
#include "framework/transport/socket/accept_backoff.h"

#include <cerrno>

namespace tuvo {

// EMFILE is the per-process descriptor limit, ENFILE the system-wide one.
bool IsResourceShortage(int err) { return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM; }

}  // namespace tuvo
