// Small utilities of the DirectShow base classes: the character type of
// object names and the critical section with its scoped lock.
//
// TCHAR is char here (the base classes are built as for an ANSI program):
// object names such as NAME("Texture Renderer") are narrow strings. Pin and
// filter names that travel through COM interfaces stay WCHAR.
#pragma once

#include <windows.h>

#include <mutex>

typedef char TCHAR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;

// Object names are for debugging only.
#ifndef NAME
#define NAME(x) ((LPCTSTR)(x))
#endif

// A recursive lock: the thread that holds it may take it again.
class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CCritSec for the lifetime of the object.
class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};
