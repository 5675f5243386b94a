#pragma once
// The base of every service's composition root: the object the service host
// creates at start, starts, pauses, continues and stops, and destroys at the
// end. A root registers its prototypes in its constructor and removes them
// in its destructor, which runs `end` (a Stop) first.
#include <cstdint>

#include "framework/base/object/util_object.h"

namespace tuvo {

class TuvoService : public UtilLockedObject {
 public:
  // True once the service runs; a root whose object manager could not
  // start answers false and the host reports the start as failed.
  virtual bool Start(int32_t /*argument*/) { return false; }
  virtual bool Stop() { return false; }
  virtual bool Pause() { return false; }
  virtual bool Continue() { return false; }

 protected:
  // Derived destructors call this first: virtual calls do not reach them
  // from the base destructor.
  bool end() {  // NOLINT(readability-identifier-naming)
    Stop();
    return true;
  }
};

}  // namespace tuvo
