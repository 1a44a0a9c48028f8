#pragma once

#include "ztapi2/base/InternalApi.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

namespace Dravon::os
{

class Thread;

// Start record of a running thread; run() is the body.
class ZT_INTERNAL_API ThreadData
{
public:
    virtual void run() { }
    virtual ~ThreadData() = default;

    int state = 0; // 1 started and joinable, 2 joined or closed
    pthread_t handle {};
    Thread *owner = nullptr;
    // Held by the controlling Thread and by the running thread; the last one frees the data,
    // so a closed thread keeps its start data until its body ends.
    std::atomic<int> refs { 1 };
};

template <typename Runner> class ThreadDataT : public ThreadData
{
public:
    explicit ThreadDataT(const Runner &r)
        : runner(r)
    {
    }
    void run() override { runner(); }
    Runner runner;
};

// Runs a member function of an object on its own thread. An exception that leaves the body
// ends the thread quietly.
class ZT_INTERNAL_API Thread
{
public:
    enum Policy : unsigned {
        RaiseOnFailure = 1, // throw SysErrorT<uint32_t> when an operation fails
        CodeFromLastError = 2,
        KeepRawResult = 4,
        Succeeded = 8, // cleared by a failure
    };

    template <typename T> struct MemRun {
        T *object;
        void (T::*function)();
        void operator()() const { (object->*function)(); }
    };

    explicit Thread(unsigned policy = Succeeded)
        : policy(policy)
    {
    }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    ~Thread();

    // Prepares the start data; any earlier start data is closed first.
    template <typename T> void bind(T *object, void (T::*function)())
    {
        setData(new ThreadDataT<MemRun<T>>(MemRun<T> { object, function }));
    }

    bool start();
    // Waits for the thread; a second join does nothing.
    bool join();
    // Lets the thread run on without waiting for it.
    bool close();
    bool running() const { return data != nullptr && data->state == 1; }

    unsigned policy;
    uint32_t lastError = 0;
    long rawResult = 0;
    ThreadData *data = nullptr;

private:
    void setData(ThreadData *d);
    bool fail(int code);
    void release();
};

} // namespace Dravon::os
