// The hash service the public-key code calls: one-shot and incremental
// SHA-1 (type 2) and SHA-256 (type 3) with the kernel hash service's
// argument rules and codes (0; -1 failure; -16 bad argument or type).
//
// These run in software on the shared digest block functions. When the
// engine-backed kernel hash service is in, these calls are meant to
// forward to it (same types, same codes); nothing else changes.
#pragma once

#include <cstdint>

struct cepk_hash_ctx;

int32_t cepk_hash(uint32_t type, const void *data, uint32_t len, void *digest, uint32_t capacity);
int32_t cepk_hash_init(uint32_t type, cepk_hash_ctx **out);
int32_t cepk_hash_update(cepk_hash_ctx *ctx, const void *data, uint32_t len);
int32_t cepk_hash_final(cepk_hash_ctx *ctx, void *digest, uint32_t capacity);
int32_t cepk_hash_free_ctx(cepk_hash_ctx *ctx);
