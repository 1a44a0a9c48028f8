/*
 * Starts and ends POSIX threads for Thread, sharing each ThreadData between the Thread and the
 * running thread through a reference count. start sets the count to 2. The body drops one
 * reference when it ends, and join, close or release drops the other; whichever drop comes last
 * deletes the data. Failures pass through fail, which records the code and throws when the policy
 * asks.
 */
#include "ztapi2/base/Thread.h"

#include "ztapi2/base/Exceptions.h"

namespace Dravon::os
{

namespace
{

void dropRef(ThreadData *d)
{
    if (d->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete d;
}

extern "C" void *threadEntry(void *arg)
{
    auto *d = static_cast<ThreadData *>(arg);
    // Exceptions are swallowed so the body's reference is still dropped.
    try {
        d->run();
    } catch (...) {
    }
    dropRef(d);
    return nullptr;
}

} // namespace

Thread::~Thread()
{
    release();
}

void Thread::setData(ThreadData *d)
{
    release();
    d->owner = this;
    data = d;
}

void Thread::release()
{
    if (data == nullptr)
        return;
    // A started thread that was never joined is detached, so its resources are reclaimed when it
    // ends.
    if (data->state == 1)
        pthread_detach(data->handle);
    dropRef(data);
    data = nullptr;
}

bool Thread::fail(int code)
{
    policy &= ~Succeeded;
    lastError = static_cast<uint32_t>(code);
    if (policy & KeepRawResult)
        rawResult = code;
    if (policy & RaiseOnFailure)
        throw SysError(static_cast<uint32_t>(code));
    return false;
}

bool Thread::start()
{
    if (data == nullptr || data->state != 0)
        return false;
    // Set before pthread_create because the new thread may finish and drop its reference at once.
    data->refs.store(2, std::memory_order_relaxed);
    int rc = pthread_create(&data->handle, nullptr, threadEntry, data);
    if (rc != 0) {
        // No thread was created, so only this Thread's reference remains.
        data->refs.store(1, std::memory_order_relaxed);
        return fail(rc);
    }
    data->state = 1;
    policy |= Succeeded;
    lastError = 0;
    return true;
}

bool Thread::join()
{
    if (data == nullptr || data->state != 1)
        return true;
    int rc = pthread_join(data->handle, nullptr);
    if (rc != 0)
        return fail(rc);
    data->state = 2;
    dropRef(data);
    data = nullptr;
    return true;
}

bool Thread::close()
{
    if (data == nullptr || data->state != 1)
        return true;
    int rc = pthread_detach(data->handle);
    data->state = 2;
    dropRef(data);
    data = nullptr;
    return rc == 0 ? true : fail(rc);
}

} // namespace Dravon::os
