#pragma once
// One field read or written under the lock that guards it, for classes whose plain getters and
// setters each take the lock for a single field.

#include <mutex>
#include <type_traits>
#include <utility>

namespace calvex
{

template <typename T> T readLocked(std::mutex &lock, const T &field)
{
    std::lock_guard<std::mutex> guard(lock);
    return field;
}

// The value converts to the field's type at the call, as in a plain assignment.
template <typename T>
void writeLocked(std::mutex &lock, T &field, typename std::common_type<T>::type value)
{
    std::lock_guard<std::mutex> guard(lock);
    field = std::move(value);
}

} // namespace calvex
