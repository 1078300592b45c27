#pragma once

/* A small Zstandard (RFC 8878) frame decoder for reading compressed session logs without a
 * compression library. It decodes frames with windows up to 128 MiB, passes skippable frames
 * over, and refuses dictionaries. A frame's content checksum, when it has one, is verified. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the bytes one block produced (1 to 131,072 of them), in stream order; a piece may end
 * inside a line or a multi-byte character. The bytes live in the decoder's window and are valid
 * only during the call. Returns 0 to go on; any other value stops decoding at once. */
typedef int32_t (*unzst_sink)(void* context, const uint8_t* bytes, size_t count);

/* Decodes `length` bytes of back-to-back frames from `source`, handing each block's output to
 * `sink` with `context`. Returns the number of bytes handed to the sink over all frames (when the
 * sink stops the decoding, including the piece it has just received), or -1 when the input is not
 * a complete, supported stream: then the sink may already have received part of the output.
 * Keeps no state between calls; calls may run on any number of threads at once. */
int64_t unzst(const uint8_t* source, size_t length, unzst_sink sink, void* context);

#ifdef __cplusplus
}
#endif
