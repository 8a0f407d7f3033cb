// Helpers shared by the RSA sources.
#pragma once

#include <cstdint>

// 1 when the two buffers differ anywhere in n bytes, else 0; the time
// depends on n only.
uint32_t cersa_ct_differs(const uint8_t *a, const uint8_t *b, uint32_t n);
