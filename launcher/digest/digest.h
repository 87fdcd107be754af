// Digests the launcher uses to recognise images and to name its caches: CRC-32 (the zlib one),
// SHA-1 and SHA-256 over a buffer, and the lower-case hex text of a SHA-1 digest.
#pragma once

#include <cstddef>
#include <cstdint>

// Standard CRC-32 (reflected, polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF);
// 0 for an empty buffer.
uint32_t recompui_crc32_compute(const void* data, size_t size);

// SHA-1 and SHA-256 digests in their standard byte order.
void recompui_sha1_compute(const void* data, size_t size, uint8_t digest[20]);
void recompui_sha256_compute(const void* data, size_t size, uint8_t digest[32]);

// 40 lower-case hex digits, two per byte in byte order, then a NUL.
void recompui_sha1_hex(const uint8_t digest[20], char text[41]);

// Hex text of any digest (2 * size characters and a NUL into text).
void recompui_digest_hex(const uint8_t* digest, size_t size, char* text);
