#pragma once

/* XXH64, the 64-bit xxHash: the content checksum of Zstandard frames (their low 32 bits). A
 * state takes the input in pieces of any size; the digest equals that of the whole input. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint64_t length;       /* bytes taken so far */
    uint64_t lanes[4];     /* the four accumulators, used once 32 bytes have come */
    uint8_t pending[32];   /* the start of a stripe not yet complete */
    uint32_t pendingCount;
    uint64_t seed;
} unzst_xxh64_state;

void unzst_xxh64_reset(unzst_xxh64_state* state, uint64_t seed);
void unzst_xxh64_update(unzst_xxh64_state* state, const void* bytes, size_t count);
/* The hash of everything taken so far; the state may go on taking more. */
uint64_t unzst_xxh64_digest(const unzst_xxh64_state* state);
/* The hash of one whole input. */
uint64_t unzst_xxh64(const void* bytes, size_t count, uint64_t seed);

#ifdef __cplusplus
}
#endif
