// Divstep inversion (see modinv256.h). The variant used starts from
// delta = 1/2 (kept doubled, as an odd integer): for inputs below 2^256 it
// reaches g = 0 within 590 steps; 11 batches of 62 give a wide margin.
//
// Invariants, with x the value to invert and M the modulus: f = d x and
// g = e x (mod M), starting from f = M, g = x, d = 0, e = 1. A batch of N
// steps has a matrix T with 2^N (f', g') = T (f, g) exactly, and
// (d', e') = T (d, e) / 2^N mod M, the division made exact by adding a
// multiple of M chosen from the low limb. At the end g = 0 and f = +-1, so
// x^-1 = +-d.
#include "secure/appbase/bignum/modinv256.h"

#include "secure/appbase/bignum/wide.h"
#include "secure/appbase/bignum/wipe.h"

namespace {

using i128 = sekra_detail::i128;
constexpr uint64_t kModinvMask62 = (uint64_t{1} << 62) - 1;
constexpr int kModinvBatches = 11;

struct modinv_s62 {
  int64_t v[5];  // limbs 0..3 in [0, 2^62), limb 4 signed
};

struct modinv_trans {
  int64_t u, v, q, r;
};

// 62 steps on the low 64 bits of f (odd) and g; returns the new doubled
// delta. Every step runs the same instructions: the case is a pair of masks.
int64_t modinv_divsteps62(int64_t delta, uint64_t f, uint64_t g, modinv_trans* t) {
  uint64_t u = 1, v = 0, q = 0, r = 1;
  uint64_t d = static_cast<uint64_t>(delta);
  for (int i = 0; i < 62; ++i) {
    const uint64_t odd = 0 - (g & 1u);
    // delta > 0: the sign bit of -delta (delta stays far from the limits).
    const uint64_t positive = 0 - ((0 - d) >> 63);
    const uint64_t swap = odd & positive;
    // g gains -f when swapping, +f when only odd, nothing when even.
    const uint64_t add_g = ((f ^ swap) - swap) & odd;
    const uint64_t add_q = ((u ^ swap) - swap) & odd;
    const uint64_t add_r = ((v ^ swap) - swap) & odd;
    f ^= (f ^ g) & swap;
    u ^= (u ^ q) & swap;
    v ^= (v ^ r) & swap;
    g += add_g;
    q += add_q;
    r += add_r;
    d = (d ^ swap) - swap;  // negated on a swap
    d += 2;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t->u = static_cast<int64_t>(u);
  t->v = static_cast<int64_t>(v);
  t->q = static_cast<int64_t>(q);
  t->r = static_cast<int64_t>(r);
  return static_cast<int64_t>(d);
}

inline int64_t modinv_low62(i128 x) { return static_cast<int64_t>(static_cast<uint64_t>(x) & kModinvMask62); }

// (f, g) = T (f, g) / 2^62, exact.
void modinv_update_fg(modinv_s62* f, modinv_s62* g, const modinv_trans& t) {
  i128 cf = static_cast<i128>(t.u) * f->v[0] + static_cast<i128>(t.v) * g->v[0];
  i128 cg = static_cast<i128>(t.q) * f->v[0] + static_cast<i128>(t.r) * g->v[0];
  cf >>= 62;
  cg >>= 62;
  for (int i = 1; i < 5; ++i) {
    cf += static_cast<i128>(t.u) * f->v[i] + static_cast<i128>(t.v) * g->v[i];
    cg += static_cast<i128>(t.q) * f->v[i] + static_cast<i128>(t.r) * g->v[i];
    f->v[i - 1] = modinv_low62(cf);
    g->v[i - 1] = modinv_low62(cg);
    cf >>= 62;
    cg >>= 62;
  }
  f->v[4] = static_cast<int64_t>(cf);
  g->v[4] = static_cast<int64_t>(cg);
}

// (d, e) = T (d, e) / 2^62 mod M. With d and e in (-2M, M) the results stay
// in (-2M, M): a negative input is first lifted by M (folded into the
// multiple of M added), then the multiple that clears the low 62 bits.
void modinv_update_de(modinv_s62* d, modinv_s62* e, const modinv_trans& t, const sekra_modinv256_t* mod) {
  const int64_t sd = d->v[4] >> 63, se = e->v[4] >> 63;
  int64_t md = (t.u & sd) + (t.v & se);
  int64_t me = (t.q & sd) + (t.r & se);
  i128 cd = static_cast<i128>(t.u) * d->v[0] + static_cast<i128>(t.v) * e->v[0];
  i128 ce = static_cast<i128>(t.q) * d->v[0] + static_cast<i128>(t.r) * e->v[0];
  md -= static_cast<int64_t>((mod->m_inv62 * static_cast<uint64_t>(cd) + static_cast<uint64_t>(md)) & kModinvMask62);
  me -= static_cast<int64_t>((mod->m_inv62 * static_cast<uint64_t>(ce) + static_cast<uint64_t>(me)) & kModinvMask62);
  cd += static_cast<i128>(mod->m[0]) * md;
  ce += static_cast<i128>(mod->m[0]) * me;
  cd >>= 62;
  ce >>= 62;
  for (int i = 1; i < 5; ++i) {
    cd += static_cast<i128>(t.u) * d->v[i] + static_cast<i128>(t.v) * e->v[i] + static_cast<i128>(mod->m[i]) * md;
    ce += static_cast<i128>(t.q) * d->v[i] + static_cast<i128>(t.r) * e->v[i] + static_cast<i128>(mod->m[i]) * me;
    d->v[i - 1] = modinv_low62(cd);
    e->v[i - 1] = modinv_low62(ce);
    cd >>= 62;
    ce >>= 62;
  }
  d->v[4] = static_cast<int64_t>(cd);
  e->v[4] = static_cast<int64_t>(ce);
}

// Brings limbs 0..3 back into [0, 2^62), the carries into limb 4.
void modinv_carry(modinv_s62* a) {
  for (int i = 0; i < 4; ++i) {
    a->v[i + 1] += a->v[i] >> 62;
    a->v[i] = static_cast<int64_t>(static_cast<uint64_t>(a->v[i]) & kModinvMask62);
  }
}

// a += M when mask is all ones.
void modinv_add_masked(modinv_s62* a, int64_t mask, const sekra_modinv256_t* mod) {
  for (int i = 0; i < 5; ++i) a->v[i] += mod->m[i] & mask;
  modinv_carry(a);
}

}  // namespace

void sekra_modinv256(uint64_t out[4], const uint64_t a[4], const sekra_modinv256_t* mod) {
  modinv_s62 f, g, d{}, e{};
  for (int i = 0; i < 5; ++i) f.v[i] = mod->m[i];
  g.v[0] = static_cast<int64_t>(a[0] & kModinvMask62);
  g.v[1] = static_cast<int64_t>(((a[0] >> 62) | (a[1] << 2)) & kModinvMask62);
  g.v[2] = static_cast<int64_t>(((a[1] >> 60) | (a[2] << 4)) & kModinvMask62);
  g.v[3] = static_cast<int64_t>(((a[2] >> 58) | (a[3] << 6)) & kModinvMask62);
  g.v[4] = static_cast<int64_t>(a[3] >> 56);
  e.v[0] = 1;
  int64_t delta = 1;
  for (int b = 0; b < kModinvBatches; ++b) {
    modinv_trans t;
    const uint64_t f_low = static_cast<uint64_t>(f.v[0]) | (static_cast<uint64_t>(f.v[1]) << 62);
    const uint64_t g_low = static_cast<uint64_t>(g.v[0]) | (static_cast<uint64_t>(g.v[1]) << 62);
    delta = modinv_divsteps62(delta, f_low, g_low, &t);
    modinv_update_de(&d, &e, t, mod);
    modinv_update_fg(&f, &g, t);
  }
  // d in (-2M, M) -> (-M, M); times the sign of f (+-1); -> [0, M).
  modinv_add_masked(&d, d.v[4] >> 63, mod);
  const int64_t f_neg = f.v[4] >> 63;
  for (int i = 0; i < 5; ++i) d.v[i] = (d.v[i] ^ f_neg) - f_neg;
  modinv_carry(&d);
  modinv_add_masked(&d, d.v[4] >> 63, mod);
  uint64_t w[5];
  for (int i = 0; i < 5; ++i) w[i] = static_cast<uint64_t>(d.v[i]);
  out[0] = w[0] | (w[1] << 62);
  out[1] = (w[1] >> 2) | (w[2] << 60);
  out[2] = (w[2] >> 4) | (w[3] << 58);
  out[3] = (w[3] >> 6) | (w[4] << 56);
  sekra_wipe(&f, sizeof f);
  sekra_wipe(&g, sizeof g);
  sekra_wipe(&d, sizeof d);
  sekra_wipe(&e, sizeof e);
  sekra_wipe(w, sizeof w);
}
