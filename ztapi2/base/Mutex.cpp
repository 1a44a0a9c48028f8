/*
 * Implements CriticalSection over a heap-allocated recursive mutex, reporting allocation failure
 * as thread_resource_error.
 */
#include "ztapi2/base/Mutex.h"

#include "ztapi2/base/Exceptions.h"

#include <new>

namespace Dravon::os
{

CriticalSection::CriticalSection()
    : m_(new (std::nothrow) std::recursive_mutex)
{
    if (m_ == nullptr)
        throw thread_resource_error();
}

CriticalSection::~CriticalSection()
{
    delete m_;
}

void CriticalSection::enter()
{
    m_->lock();
}

void CriticalSection::leave()
{
    m_->unlock();
}

} // namespace Dravon::os
