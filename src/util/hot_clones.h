#pragma once
// PRV_HOT_CLONES marks a hot loop to be built twice on x86-64, for the
// baseline and for AVX2/FMA machines, with the copy picked when the program
// loads. Elsewhere (and under the sanitizers, which do not take ifuncs) it
// is empty.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define PRV_HOT_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define PRV_HOT_CLONES
#endif
