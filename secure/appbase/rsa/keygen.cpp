// RSA key generation: random candidates screened by trial division and
// Miller-Rabin rounds, then lambda(n), d and a pairwise-consistency check.
#include <cstring>

#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/runtime/time_client.h"
#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

// The static_assert below pins the last table entry, so a new count needs a new value there, and
// the largest prime must still fit a 16-bit entry.
constexpr int kSmallPrimes = 2048;

// The first 2048 odd primes (3 .. 17881), built once at compile time.
struct SmallPrimes {
  uint16_t p[kSmallPrimes];
};
// Divides each odd candidate by odd numbers up to its square root: 9 fails at d = 3, while 3, 5
// and 7 enter without a division because 3 * 3 already exceeds them.
constexpr SmallPrimes make_small_primes() {
  SmallPrimes t{};
  int count = 0;
  for (uint32_t c = 3; count < kSmallPrimes; c += 2) {
    bool prime = true;
    for (uint32_t d = 3; d * d <= c; d += 2) {
      if (c % d == 0) {
        prime = false;
        break;
      }
    }
    if (prime) t.p[count++] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr SmallPrimes sekra_small_primes = make_small_primes();
static_assert(sekra_small_primes.p[kSmallPrimes - 1] == 17881, "last trial divisor");

// Wipes its number when the scope ends, so each early return below also clears primes and
// intermediates.
struct Temp {
  sekra_bn_t bn{};
  ~Temp() { sekra_bn_wipe(&bn); }
};

// A short read counts as a failure.
bool draw(void* buf, uint32_t n) { return sekra_random_bytes(buf, n) == n; }

}  // namespace

// One prime of exactly 8*nbytes bits, its two top bits set (so a product
// of two has the full length), with the key's e not dividing p - 1.
int32_t sekra_rsa_gen_prime(sekra_bn_t* p, const sekra_rsa_key_t* key, int32_t nbytes,
                            sekra_bn_t* pm1) {
  const sekra_bn_t* e = key->e;
  uint8_t bytes[SEKRA_BN_MAX_BYTES];
  Temp g, one;
  sekra_bn_set_word(&one.bn, 1);
  for (;;) {
    cyWait::wait(0);
    if (!draw(bytes, static_cast<uint32_t>(nbytes))) continue;
    // Each prime is then at least 3/4 of its range, and 3/4 * 3/4 = 9/16 is above 1/2, so the
    // product's top bit is set.
    bytes[0] |= 0xC0;
    bytes[nbytes - 1] |= 1;
    sekra_bn_from_bytes(p, bytes, static_cast<uint32_t>(nbytes));
    if (sekra_bn_trial_division(p, p->used) == 0) continue;
    if (sekra_bn_sub(p, &one.bn, pm1) != 0) continue;
    // A zero remainder means e divides p - 1, which would leave e without an inverse modulo
    // lambda(n).
    if (sekra_bn_mod(pm1, e, &g.bn) != 0 || g.bn.used == 0) continue;
    int32_t verdict = 0;
    if (sekra_bn_is_probable_prime(p, 8, &verdict) != 0) {
      sekra_crypto_memset(bytes, 0, sizeof bytes);
      return SEKRA_BN_FAIL;
    }
    if (verdict == 1) break;
  }
  sekra_crypto_memset(bytes, 0, sizeof bytes);
  return 0;
}

// Works down from the most significant word; the remainder stays below the 16-bit divisor, so the
// shifted value fits 64 bits. For words {5, 1} and divisor 7, r is 1, then (2^32 + 5) % 7 = 2. The
// divisor must not be zero.
uint32_t sekra_bn_mod_word(const uint32_t* words, uint16_t divisor, int32_t count) {
  uint64_t r = 0;
  for (int32_t i = count - 1; i >= 0; --i) r = ((r << 32) | words[i]) % divisor;
  return static_cast<uint32_t>(r);
}

// Returns 1 if no table prime divides the value or it is itself one of them, else 0. The value 2
// gives 0 as an even number, so the primality test settles values up to 3 before calling this.
int32_t sekra_bn_trial_division(const sekra_bn_t* bn, int32_t used) {
  if ((bn->words[0] & 1u) == 0) return 0;
  for (int i = 0; i < kSmallPrimes; ++i) {
    if (sekra_bn_mod_word(bn->words, sekra_small_primes.p[i], used) == 0) {
      // A value equal to a table prime is that prime.
      return used == 1 && bn->words[0] == sekra_small_primes.p[i] ? 1 : 0;
    }
  }
  return 1;
}

// The return value tells whether the test could run, and *verdict holds the answer: 1 for probably
// prime, 0 for composite. A failure also leaves 0 there, so callers must check both.
int32_t sekra_bn_is_probable_prime(const sekra_bn_t* n, int32_t rounds, int32_t* verdict) {
  if (verdict == nullptr) return SEKRA_BN_FAIL;
  *verdict = 0;
  if (!sekra_bn_valid(n)) return SEKRA_BN_FAIL;
  Temp nn;
  nn.bn = *n;
  sekra_bn_clamp(&nn.bn);
  if (sekra_bn_cmp_word(&nn.bn, 3) <= 0) {
    *verdict = sekra_bn_cmp_word(&nn.bn, 2) >= 0 ? 1 : 0;
    return 0;
  }
  if (sekra_bn_trial_division(&nn.bn, nn.bn.used) == 0) return 0;
  Temp m, r, one, nm1, a, y;
  sekra_bn_set_word(&one.bn, 1);
  sekra_bn_sub(&nn.bn, &one.bn, &nm1.bn);
  m.bn = nm1.bn;
  int32_t s = 0;
  // Writes n - 1 as 2^s * m with m odd. For n = 13, 12 gives s = 2 and m = 3; base 2 then yields
  // 2^3 = 8, and one squaring gives 64 % 13 = 12 = n - 1, so the round passes.
  while (sekra_bn_is_even(&m.bn) == 1) {
    sekra_bn_shr_bits(&m.bn, 1, &m.bn);
    ++s;
  }
  r.bn = m.bn;
  const int32_t used = nn.bn.used;
  for (int32_t round = 0; round < rounds; ++round) {
    // Base a with 2 <= a <= n - 2.
    for (;;) {
      std::memset(&a.bn, 0, sizeof a.bn);
      if (!draw(a.bn.words, static_cast<uint32_t>(used) * 4)) return SEKRA_BN_FAIL;
      // Reducing the top word below n's top word keeps a below n, so few draws are rejected;
      // clamping has already made that word non-zero.
      a.bn.words[used - 1] %= nn.bn.words[used - 1] == 0 ? 1u : nn.bn.words[used - 1];
      a.bn.used = used;
      sekra_bn_clamp(&a.bn);
      if (sekra_bn_cmp_word(&a.bn, 2) >= 0 && sekra_bn_cmp_mag(&a.bn, &nm1.bn) < 0) break;
    }
    const int32_t e = sekra_bn_exptmod_public(&y.bn, &a.bn, &r.bn, &nn.bn);
    if (e != 0) return SEKRA_BN_FAIL;
    sekra_bn_clamp(&y.bn);
    if (sekra_bn_cmp_word(&y.bn, 1) == 0 || sekra_bn_cmp_mag(&y.bn, &nm1.bn) == 0) continue;
    bool pass = false;
    for (int32_t j = 1; j < s && !pass; ++j) {
      Temp two;
      sekra_bn_set_word(&two.bn, 2);
      if (sekra_bn_exptmod_public(&y.bn, &y.bn, &two.bn, &nn.bn) != 0) return SEKRA_BN_FAIL;
      sekra_bn_clamp(&y.bn);
      // Reaching 1 without passing n - 1 exposes a square root of 1 other than 1 and n - 1, which
      // a prime modulus does not have.
      if (sekra_bn_cmp_word(&y.bn, 1) == 0) return 0;
      if (sekra_bn_cmp_mag(&y.bn, &nm1.bn) == 0) pass = true;
    }
    if (!pass) return 0;
  }
  *verdict = 1;
  return 0;
}

int32_t sekra_rsa_generate_key(sekra_rsa_key_t* key, int32_t size_bytes, const uint8_t* exponent,
                               int32_t exponent_length) {
  cyWait::wait(1);
  if (key == nullptr || size_bytes == 0 || exponent == nullptr) return SEKRA_BN_BAD_ARG;
  if (key->e == nullptr || key->d == nullptr || key->n == nullptr) return SEKRA_BN_BAD_ARG;
  const bool want_crt = key->kind == SEKRA_RSA_KIND_PAIR_CRT;
  if (want_crt && (key->p == nullptr || key->q == nullptr || key->qInv == nullptr ||
                   key->dP == nullptr || key->dQ == nullptr)) {
    return SEKRA_BN_BAD_ARG;
  }
  if (exponent_length <= 0 || exponent_length > 5) return SEKRA_BN_BAD_ARG;
  // Sizes below 16 bytes give primes of a word or less, which the candidate
  // and primality code cannot handle; even sizes only, so both primes have
  // the same whole number of bytes and n exactly the size asked for.
  if (size_bytes < 16 || size_bytes > 516 || size_bytes % 4 != 0) return SEKRA_BN_BAD_ARG;
  // An exponent of 1 or an even one never gives a key.
  const uint8_t low = exponent[exponent_length - 1];
  bool above_one = false;
  for (int32_t i = 0; i < exponent_length - 1; ++i) above_one = above_one || exponent[i] != 0;
  if ((low & 1u) == 0 || (!above_one && low == 1)) return SEKRA_BN_BAD_ARG;

  Temp p, q, pm1, qm1, lambda, msg, c, back;
  // The kind is an input as well as a result: want_crt was read above, and the CRT kind comes back
  // only once all CRT values are stored. A failure from here on leaves the plain pair kind.
  key->kind = SEKRA_RSA_KIND_PAIR;
  key->bits = 8u * static_cast<uint32_t>(size_bytes);
  int32_t r = sekra_bn_from_bytes(key->e, exponent, static_cast<uint32_t>(exponent_length));
  if (r != 0) return r;
  key->e->used = (exponent_length + 3) / 4;
  // The value 0x010203 is below the smallest allowed modulus of 16 bytes, so encrypting and
  // decrypting must return it exactly.
  const uint8_t test[3] = {1, 2, 3};
  sekra_bn_from_bytes(&msg.bn, test, 3);
  for (;;) {
    cyWait::wait(0);
    if (sekra_rsa_gen_prime(&p.bn, key, size_bytes / 2, &pm1.bn) != 0) return SEKRA_BN_FAIL;
    if (sekra_rsa_gen_prime(&q.bn, key, size_bytes / 2, &qm1.bn) != 0) return SEKRA_BN_FAIL;
    if (sekra_bn_cmp_mag(&p.bn, &q.bn) == 0) continue;
    if (sekra_bn_lcm(&pm1.bn, &qm1.bn, &lambda.bn) != 0) continue;
    if (sekra_bn_mul(&p.bn, &q.bn, key->n) != 0) continue;
    // The check in sekra_rsa_gen_prime does not settle this for a composite e: with e = 9 and p -
    // 1 = 6 modulo 9 it passes, though both share the factor 3. A failed inversion draws new
    // primes.
    if (sekra_bn_invmod(key->e, &lambda.bn, key->d) != 0) continue;
    r = sekra_bn_exptmod_public(&c.bn, &msg.bn, key->e, key->n);
    if (r == SEKRA_BN_NO_MEMORY) return r;
    if (r != 0) continue;
    // c^d runs the private exponentiation: d is secret from here on.
    r = sekra_bn_exptmod_private(&back.bn, &c.bn, key->d, key->n);
    sekra_bn_clamp(&back.bn);
    if (r != 0 || sekra_bn_cmp_mag(&back.bn, &msg.bn) != 0) continue;
    if (want_crt) {
      *key->p = p.bn;
      *key->q = q.bn;
      if (sekra_bn_mod_sub_one(key->dP, key->d, &p.bn) != 0 ||
          sekra_bn_mod_sub_one(key->dQ, key->d, &q.bn) != 0 ||
          sekra_bn_invmod(&q.bn, &p.bn, key->qInv) != 0) {
        continue;
      }
      key->kind = SEKRA_RSA_KIND_PAIR_CRT;
    }
    return 0;
  }
}
