#pragma once
// Moved to framework/values; kept for the device services until their
// includes follow.
#include "framework/values/tuvo_factory_setup_win.h"
