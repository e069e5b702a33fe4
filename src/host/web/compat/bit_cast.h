#pragma once
// Emscripten 3.1.6's C++ library predates std::bit_cast; its compiler has
// the built-in that the library's own version is made of. Included ahead of
// every unit of the browser build.

#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
