// The P-256 operations that draw random numbers, over the application's
// random source: uniform scalars, key pairs and ECDSA signatures with a
// fresh nonce for every attempt.
#include <cstring>

#include "secure/appbase/bignum/wipe.h"
#include "secure/appbase/ecc/p256/p256.h"
#include "secure/appbase/symmetric/crypto_mem.h"

int32_t sekra_p256_random_scalar(sekra_p256_num_t* out, int allow_zero) {
  for (;;) {
    out->w[8] = 0;
    if (sekra_crypto_random(out->w, 32) != 0) return -1;
    if (sekra_p256_scalar_ok(out, allow_zero) != 0) return 0;
  }
}

int32_t sekra_p256_keypair(sekra_p256_point_t* pub, sekra_p256_num_t* priv) {
  if (sekra_p256_random_scalar(priv, 0) != 0) return -1;
  sekra_p256_mul_base(pub, priv);
  return 0;
}

int32_t sekra_p256_ecdsa_sign(const sekra_p256_num_t* e, const sekra_p256_num_t* d,
                              sekra_p256_sig_t* sig) {
  for (;;) {
    sekra_p256_num_t k;
    if (sekra_p256_random_scalar(&k, 0) != 0) return -1;
    const int32_t r = sekra_p256_ecdsa_sign_nonce(e, d, &k, sig);
    sekra_wipe(&k, sizeof k);
    if (r != 1) return r;
  }
}
