/*
 * Keeps status integers by key under one mutex, shared by the caller's thread and the background
 * thread; a key never set reads as -1.
 */
#include "ztapi2/writer/WriterStatus.h"

namespace Dravon::writer
{

int32_t WriterStatus::get(const std::string &key) const
{
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    return it == values_.end() ? -1 : it->second;
}

void WriterStatus::set(const std::string &key, int32_t value)
{
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

} // namespace Dravon::writer
