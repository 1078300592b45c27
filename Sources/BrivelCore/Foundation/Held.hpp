#pragma once

#include <memory>

namespace brivel {

// The deleter that hands an object back to its C library's own release function; what that
// function returns is of no use at that point and is dropped.
template <class T, auto release>
struct Releaser {
    void operator()(T* object) const { release(object); }
};

// A C library's object owned as a unique_ptr, released by the library: `Held<CURL, curl_easy_cleanup>`.
template <class T, auto release>
using Held = std::unique_ptr<T, Releaser<T, release>>;

}  // namespace brivel
