/*
 * Provides two recursive locks and a scoped guard. Mutex holds its std::recursive_mutex inline,
 * while CriticalSection allocates one. ScopedLock locks in its constructor and releases once,
 * either on unlock() or at destruction, calling enter/leave when the type has them and lock/unlock
 * otherwise.
 */
#pragma once

#include "ztapi2/base/InternalApi.h"

#include <mutex>

namespace Dravon::os
{

// Both may be taken again by the thread that holds them, like the locks they replace.
class ZT_INTERNAL_API Mutex
{
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

class ZT_INTERNAL_API CriticalSection
{
public:
    // Throws Dravon::thread_resource_error when the section cannot be allocated.
    CriticalSection();
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;
    ~CriticalSection();
    void enter();
    void leave();

private:
    std::recursive_mutex *m_;
};

template <typename L> class ScopedLock
{
public:
    explicit ScopedLock(L &l)
        : l_(&l)
    {
        acquire();
    }
    ScopedLock(const ScopedLock &) = delete;
    ScopedLock &operator=(const ScopedLock &) = delete;
    ~ScopedLock() { unlock(); }
    // Can be called before the scope ends; locked_ keeps the destructor from releasing a second
    // time.
    void unlock()
    {
        if (locked_) {
            locked_ = false;
            release();
        }
    }

private:
    void acquire()
    {
        // Picked at compile time: CriticalSection matches enter(), while Mutex falls through to
        // lock().
        if constexpr (requires(L & x) { x.enter(); })
            l_->enter();
        else
            l_->lock();
        locked_ = true;
    }
    void release()
    {
        if constexpr (requires(L & x) { x.leave(); })
            l_->leave();
        else
            l_->unlock();
    }
    L *l_;
    bool locked_ = false;
};

using MutexLock = ScopedLock<Mutex>;
using CriticalSectionLock = ScopedLock<CriticalSection>;

} // namespace Dravon::os
