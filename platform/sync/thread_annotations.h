#pragma once
// Annotations for clang's thread-safety analysis (-Wthread-safety): which
// lock guards a member, which locks a function needs, takes or gives back.
// The clang builds check them as errors; under g++ they expand to nothing.
//
// A function the analysis cannot follow gets
// TUVO_NO_THREAD_SAFETY_ANALYSIS("why"): the reason is required so that the
// next reader knows why the check is off there.

#if defined(__clang__)
#define TUVO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TUVO_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define TUVO_CAPABILITY(kind) TUVO_THREAD_ANNOTATION(capability(kind))
// An RAII type that holds a lock for its lifetime (or between its own Lock and Unlock).
#define TUVO_SCOPED_CAPABILITY TUVO_THREAD_ANNOTATION(scoped_lockable)

// A member read and written only with the lock held.
#define TUVO_GUARDED_BY(lock) TUVO_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose pointee is read and written only with the lock held.
#define TUVO_PT_GUARDED_BY(lock) TUVO_THREAD_ANNOTATION(pt_guarded_by(lock))

// The caller holds the locks / does not hold them.
#define TUVO_REQUIRES(...) TUVO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TUVO_EXCLUDES(...) TUVO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// The function takes the locks, gives them back, or takes them when it returns `result`.
#define TUVO_ACQUIRE(...) TUVO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TUVO_RELEASE(...) TUVO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TUVO_TRY_ACQUIRE(...) TUVO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// The function returns a reference to the lock named.
#define TUVO_RETURN_CAPABILITY(lock) TUVO_THREAD_ANNOTATION(lock_returned(lock))

// The analysis stays out of this function; the argument says why (it is not compiled).
#define TUVO_NO_THREAD_SAFETY_ANALYSIS(reason) TUVO_THREAD_ANNOTATION(no_thread_safety_analysis)
