// Row kernels built for more than one instruction set.
//
// A function marked VECTOR_KERNEL is a plain loop over a row that the
// compiler turns into vector code. On x86-64 it is built twice, for the
// baseline and for AVX2, and the loader picks the one the processor runs.
// Both builds do the same integer or IEEE single and double operations in
// the same order (floating-point contraction stays off), so they give the
// same results. Such functions are defined in one source file each.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_KERNEL
#endif
