#pragma once
// Running out of memory, on demand: the test binary's global operator new
// fails (std::bad_alloc) at the next allocation of the arming thread. Not
// available in the sanitizer builds, whose runtime owns operator new.

namespace tuvo::viewer::test {

// False where the replacement is not built (sanitizers).
bool CanFailAllocations();
// The calling thread's next allocation throws std::bad_alloc; the ones after
// it succeed again.
void FailNextAllocation();

}  // namespace tuvo::viewer::test
