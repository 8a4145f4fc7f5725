// Compiler hints for the hot loops of the ray tracers.
//
// VELDAR_FMA_TARGETS: the marked function is also compiled for AVX-512
// (x86-64-v4) and for AVX2 with fused multiply-add instructions
// (x86-64-v3), the build chosen at run time. All builds give the same
// results: std::fma and the IEEE operations and conversions are exactly
// rounded in every instruction set, and no other multiply-add is contracted
// (-ffp-contract=off). The newer builds are only faster, std::fma becoming
// one instruction instead of a library call.
//
// VELDAR_PREFETCH_READ(address): asks for the cache line of address ahead of
// its use; no effect on results.
//
// VELDAR_ALWAYS_INLINE: an inline function that the compiler must inline (a
// small step of a hot loop).
#ifndef VELDAR_OCOMPILERHINTS_H
#define VELDAR_OCOMPILERHINTS_H

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VELDAR_FMA_TARGETS __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define VELDAR_FMA_TARGETS
#endif

#if defined(__GNUC__)
#define VELDAR_PREFETCH_READ(address) __builtin_prefetch(address)
#define VELDAR_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VELDAR_PREFETCH_READ(address)
#define VELDAR_ALWAYS_INLINE inline
#endif

#endif
