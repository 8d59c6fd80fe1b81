// Thread contracts the compiler checks.
//
// The capability annotations of clang's -Wthread-safety analysis: a member
// that a lock protects is declared GUARDED_BY(that lock), a function that
// must be called with it held REQUIRES(it), and the analysis then rejects
// every access without the lock. Other compilers see empty macros. The build
// with the analysis on is the `threadsafety` configuration of scripts/test.
//
// CMutex and CMutexLock are std::mutex and std::lock_guard with the
// annotations the analysis needs (the standard library's own carry none);
// CMutexUniqueLock also hands its std::unique_lock to a condition variable.
//
// CThreadChecker states which thread an object belongs to (the host's, for
// the channel and its player) and MT_ASSERT_ON_THREAD stops the process,
// naming the call, when another thread calls in. The check runs where the
// build defines MT_THREAD_CHECKS (every Linux build of the project) and
// costs nothing elsewhere.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__clang__)
#define MT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MT_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MT_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MT_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MT_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) MT_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) MT_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) MT_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) MT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) MT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) MT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) MT_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) MT_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS MT_THREAD_ANNOTATION(no_thread_safety_analysis)

// A mutex the analysis knows.
class CAPABILITY("mutex") CMutex {
public:
    CMutex() = default;
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }
    bool TryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }
    // For the analysis where a lock is known to be held by other means.
    void AssertHeld() const ASSERT_CAPABILITY(this) {}

    std::mutex& Native() { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds a CMutex for its scope.
class SCOPED_CAPABILITY CMutexLock {
public:
    explicit CMutexLock(CMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~CMutexLock() RELEASE() { mutex_.Unlock(); }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

private:
    CMutex& mutex_;
};

// Holds a CMutex for its scope and lends its std::unique_lock to a
// condition variable's wait, which releases and retakes it inside.
class SCOPED_CAPABILITY CMutexUniqueLock {
public:
    explicit CMutexUniqueLock(CMutex& mutex) ACQUIRE(mutex) : lock_(mutex.Native()) {}
    ~CMutexUniqueLock() RELEASE() {}
    CMutexUniqueLock(const CMutexUniqueLock&) = delete;
    CMutexUniqueLock& operator=(const CMutexUniqueLock&) = delete;

    // Lets the mutex go for a stretch that must not hold it, and takes it
    // again.
    void Unlock() RELEASE() { lock_.unlock(); }
    void Lock() ACQUIRE() { lock_.lock(); }

    std::unique_lock<std::mutex>& Native() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

// The thread an object belongs to: the one that made it, or the one that
// took it over (Rebind, for an object built on another thread and handed
// over).
class CThreadChecker {
public:
    CThreadChecker() : id_(std::this_thread::get_id()) {}
    CThreadChecker(const CThreadChecker&) = delete;
    CThreadChecker& operator=(const CThreadChecker&) = delete;

    // The calling thread owns the object from now on.
    void Rebind() { id_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    bool IsCurrent() const {
        return id_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::atomic<std::thread::id> id_;
};

#if defined(MT_THREAD_CHECKS)
#define MT_ASSERT_ON_THREAD(checker)                                                       \
    do {                                                                                   \
        if (!(checker).IsCurrent()) {                                                      \
            std::fprintf(stderr, "%s:%d: %s called from a thread it does not belong to\n", \
                         __FILE__, __LINE__, __func__);                                    \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)
#else
#define MT_ASSERT_ON_THREAD(checker) \
    do {                             \
    } while (0)
#endif
