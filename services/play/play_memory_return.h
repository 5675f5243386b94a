#pragma once
// Gives the memory of ended sequencers back to the system. A sequencer's
// frames are freed in its destructor, but its connections' buffers and
// queues only once the sessions close, after it: a trim at the end of the
// sequencer alone left those with the allocator. So the end is noted, and
// the service's periodic thread trims again a while later.
namespace tuvo::play {

// At the end of a sequencer: trims now and notes a later trim as due.
void ReturnSequencerMemory();
// From a periodic thread: the later trim, when one is due.
void ReturnMemoryLeftOver();

}  // namespace tuvo::play
