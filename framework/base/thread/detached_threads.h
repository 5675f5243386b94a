#pragma once
// Worker threads whose owner was destroyed from their own call end by
// themselves, and on their way out they still release what they hold (a
// log, texts) through the factories. The program's end waits for them,
// bounded, before the factories go: a thread finishing beside the teardown
// would otherwise free into factories already destroyed.
#include <chrono>

namespace tuvo {

// Called on a worker thread its owner lets go of from within its own call:
// the thread now counts until it leaves.
void CountThisDetachedThread();
// The last step of every worker thread, after it dropped what it held.
void LeaveIfCountedThread();
// true once no counted thread is left; false after `limit` (real time: the
// program is ending, whatever a test did to the clock).
bool WaitForDetachedThreads(std::chrono::milliseconds limit);

}  // namespace tuvo
