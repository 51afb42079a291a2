#pragma once
// Storage for a process-wide object that must stay valid until the library is unmapped:
// through unload, at whatever point of the exit sequence it runs, and for any thread still
// running then. The object is built in place in the holder's own static storage on first
// use and its destructor never runs; the holder is trivially destructible, so a
// function-local `static NeverDestroyed<T>` registers no exit handler, and nothing is left on
// the heap when the library is unloaded. Meant for objects that own no resources of their
// own (stateless seams, empty-able slots that unload clears).

#include <new>
#include <utility>

namespace calvex {

template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args)
    {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

} // namespace calvex
