// Clang thread-safety annotations.
//
// Writing the locking rules into declarations lets a clang build with
// -Wthread-safety prove them: a field marked ORV_GUARDED_BY(lock) may only be
// touched while `lock` is held, a function marked ORV_REQUIRES(lock) may only
// be called with it held. Under g++ (and any compiler without the attributes)
// every macro expands to nothing, so the annotations cost nothing.
#pragma once

#if defined(__clang__) && !defined(SWIG)
#define ORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORV_THREAD_ANNOTATION(x)
#endif

// On a class: instances are a lock ("mutex" in clang's terms).
#define ORV_CAPABILITY(name) ORV_THREAD_ANNOTATION(capability(name))
// On a class: an RAII holder that takes a lock in its constructor and releases it in its destructor.
#define ORV_SCOPED_CAPABILITY ORV_THREAD_ANNOTATION(scoped_lockable)

// On data: only read or written with the given lock held.
#define ORV_GUARDED_BY(lock) ORV_THREAD_ANNOTATION(guarded_by(lock))
// On a pointer: the pointee is only read or written with the given lock held.
#define ORV_PT_GUARDED_BY(lock) ORV_THREAD_ANNOTATION(pt_guarded_by(lock))

// On a lock: the lock order.
#define ORV_ACQUIRED_BEFORE(...) ORV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ORV_ACQUIRED_AFTER(...) ORV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// On functions: the caller must hold (or must not hold) the locks.
#define ORV_REQUIRES(...) ORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ORV_EXCLUDES(...) ORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On functions: they take or release the locks (none given: `this`).
#define ORV_ACQUIRE(...) ORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ORV_RELEASE(...) ORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ORV_TRY_ACQUIRE(...) ORV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The same in shared mode: the holders may read what the lock guards, not write it.
#define ORV_REQUIRES_SHARED(...) ORV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ORV_RELEASE_SHARED(...) ORV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ORV_TRY_ACQUIRE_SHARED(...) ORV_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))

// On functions: the lock is held on return (a run-time check the analysis trusts).
#define ORV_ASSERT_CAPABILITY(lock) ORV_THREAD_ANNOTATION(assert_capability(lock))
// On functions: they return a reference to the given lock.
#define ORV_RETURN_CAPABILITY(lock) ORV_THREAD_ANNOTATION(lock_returned(lock))

// Opt a function out of the analysis (for code whose locking it cannot follow).
#define ORV_NO_THREAD_SAFETY_ANALYSIS ORV_THREAD_ANNOTATION(no_thread_safety_analysis)
