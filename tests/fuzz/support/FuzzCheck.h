#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. A breach aborts, which libFuzzer reports
// as a crash with the input that caused it.
#define TW_FUZZ_CHECK(condition)                                                                 \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
