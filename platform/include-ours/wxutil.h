// Small utilities of the DirectShow base classes: the character type of
// object names and the critical section with its scoped lock.
//
// TCHAR is char here (the base classes are built as for an ANSI program):
// object names such as NAME("Texture Renderer") are narrow strings. Pin and
// filter names that travel through COM interfaces stay WCHAR.
#pragma once

#include <windows.h>

#include <mutex>

#include "ThreadSafety.h"

typedef char TCHAR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;

// Object names are for debugging only.
#ifndef NAME
#define NAME(x) ((LPCTSTR)(x))
#endif

// A recursive lock: the thread that holds it may take it again. Members it
// guards are annotated with it, as with CMutex (ThreadSafety.h).
class CAPABILITY("mutex") CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() ACQUIRE() { m_mutex.lock(); }
    void Unlock() RELEASE() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CCritSec for the lifetime of the object.
class SCOPED_CAPABILITY CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) ACQUIRE(plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() RELEASE() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};
