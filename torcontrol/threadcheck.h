// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hand-overs that go through Qt's own locks (posted events, QThread::wait)
// are invisible to ThreadSanitizer, since Qt is not built with it; these
// tell it about them. They compile to nothing in a normal build.

#if defined(__SANITIZE_THREAD__)
#define TC_THREAD_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TC_THREAD_CHECK 1
#endif
#endif

#ifdef TC_THREAD_CHECK
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace tc {

// Everything this thread did so far happens before whatever follows an
// acquire of the same address on another thread.
inline void threadCheckRelease(const void *address)
{
#ifdef TC_THREAD_CHECK
    __tsan_release(const_cast<void *>(address));
#else
    (void)address;
#endif
}

inline void threadCheckAcquire(const void *address)
{
#ifdef TC_THREAD_CHECK
    __tsan_acquire(const_cast<void *>(address));
#else
    (void)address;
#endif
}

} // namespace tc
