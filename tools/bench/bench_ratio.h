#pragma once
// Moved to framework/base/bench; kept for the device services until their
// includes follow.
#include "framework/base/bench/bench_ratio.h"
