#pragma once
// Shims for a standard library that lacks parts of C++20 the code uses: the libc++ of Debian's emscripten
// (the web build) has coroutines only as <experimental/coroutine>, no std::bit_cast and no floating-point
// std::from_chars. Each shim is compiled only where the library lacks the feature, and behaves as the
// standard one does for the uses here.
#include <version>

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
} // namespace std
#endif

#include <bit>
#if !defined(__cpp_lib_bit_cast)
#include <type_traits>
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif

#include <charconv>
#if defined(_LIBCPP_VERSION) && !defined(_LIBCPP_AVAILABILITY_FP_FROM_CHARS) && _LIBCPP_VERSION < 17000
#include <cerrno>
#include <cstdlib>
#include <string>
namespace std {
// Plain decimal or exponent form, as the general format reads it; "inf", "nan" and hexadecimal are refused
// like a text that is not a number, which is what the callers want of a script or a stored value.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || !((*p >= '0' && *p <= '9') || *p == '.')) return {first, errc::invalid_argument};
    if (p + 1 < last && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        value = 0;
        return {p + 1, errc()}; // "0x..." reads as the number 0 followed by text, as from_chars does
    }
    const string copy(first, last); // strtod needs a terminated text
    char* end = nullptr;
    errno = 0;
    const double x = strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - copy.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = x;
    return {stop, errc()};
}
} // namespace std
#endif
