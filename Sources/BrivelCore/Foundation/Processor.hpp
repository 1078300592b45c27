#pragma once

namespace brivel {

// Whether this processor runs AVX2, asked once: the byte scans pick their wide forms by it.
inline bool hasAVX2() {
#if defined(__x86_64__)
    static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return avx2;
#else
    return false;
#endif
}

}  // namespace brivel
