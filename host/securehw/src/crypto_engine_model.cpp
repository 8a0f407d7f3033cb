// Model of the crypto engine, a peripheral behind the BAM model at
// 0x00704000: the BAM hands it the command elements and data of pipe 0 and
// takes its output for the descriptors of pipe 1. Command elements load the
// engine's register file, a write to a process-start register starts an
// operation over the input that follows, and the engine's output stream
// (processed data, then the 128-byte result dump) fills the output
// descriptors in order. Hashes, AES and Triple-DES modes and CMAC are
// computed with OpenSSL, independently of the kernel.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hostsub/bam_model.h"
#include "hostsub/crypto_engine_model.h"
#include "hostsub/securehw.h"

namespace securehw::ce {
namespace {

// Gathers one operation's registers and input, computes it, and queues the result for pickup.
// cem_port is the BAM-facing end: write_reg fills the register file and arms on a start register,
// consume collects bytes until the segment size at 0x110 is reached and calls cem_run, and produce
// hands out pending_out. cem_run does the cipher before the authentication, since the latter may
// cover the cipher's output. They share the single cem_state behind S(); the entry points take its
// mutex, and R, cem_run and the helpers rely on it being held.
constexpr uint32_t kRegWords = 0x4000 / 4;
// Descriptor flag byte bits the engine looks at.
constexpr uint32_t kDescLock = 0x04;
constexpr uint32_t kDescUnlock = 0x02;

struct cem_state {
  std::mutex m;
  uint32_t version = kVersion50;
  std::array<uint32_t, kRegWords> regs{};
  std::array<std::array<uint8_t, 32>, 2> hw_keys{};
  std::shared_ptr<bam_model> bam;
  // The operation in progress.
  bool armed = false;
  uint32_t start_reg = 0;
  std::vector<uint8_t> input;
  std::vector<uint8_t> pending_out;  // engine output not yet taken by a descriptor
  // pending_out before this index has been delivered, so the rest is what produce can still hand
  // out.
  size_t pending_pos = 0;
  bool fail_mac = false;
  stats st{};
  std::vector<std::array<uint32_t, 3>> last_list;
  std::vector<std::array<uint32_t, 3>> cur_list;
};

// Created on first use and never deleted, so it stays valid while other static objects are
// destroyed at exit.
cem_state &S() {
  static cem_state *s = new cem_state;
  return *s;
}

// Rounds down to a word and wraps at 0x4000 bytes, so no offset leaves the array. It takes no
// lock: callers hold S().m, and locking again here would deadlock on a non-recursive mutex.
uint32_t &R(uint32_t off) { return S().regs[(off / 4) % kRegWords]; }

void cem_words_to_bytes(uint32_t off, uint32_t nwords, uint8_t *out) {
  for (uint32_t i = 0; i < nwords; ++i) {
    const uint32_t w = R(off + 4 * i);
    std::memcpy(out + 4 * i, &w, 4);
  }
}

uint64_t cem_be_add(std::array<uint8_t, 16> &ctr, uint64_t n) {
  // Adds n to a 128-bit big-endian counter.
  uint64_t carry = n;
  for (int i = 15; i >= 0 && carry != 0; --i) {
    // The last byte counts least: a tail of 00 FF plus 1 stores 00, carries 1 and ends as 01 00.
    // Overflow past byte 0 is dropped.
    const uint64_t v = ctr[i] + (carry & 0xFF);
    ctr[i] = static_cast<uint8_t>(v);
    carry = (carry >> 8) + (v >> 8);
  }
  return 0;
}

// Same as cem_be_add with byte 0 least significant, the order of the XTS tweak: FF 00 plus 1
// becomes 00 01.
void cem_le_add(std::array<uint8_t, 16> &t, uint64_t n) {
  uint64_t carry = n;
  for (int i = 0; i < 16 && carry != 0; ++i) {
    const uint64_t v = t[i] + (carry & 0xFF);
    t[i] = static_cast<uint8_t>(v);
    carry = (carry >> 8) + (v >> 8);
  }
}

// Runs a complete cipher pass in one update call, which OpenSSL needs for XTS and ciphertext
// stealing, where a second call would not continue the first. False means the cipher could not be
// fetched or some step failed; out may then be partly written.
bool cem_evp(const char *name, const uint8_t *key, const uint8_t *iv, bool enc, const uint8_t *in,
             size_t len, uint8_t *out, const char *cts = nullptr) {
  EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (c == nullptr) return false;
  EVP_CIPHER_CTX *x = EVP_CIPHER_CTX_new();
  bool ok = x != nullptr && EVP_CipherInit_ex2(x, c, key, iv, enc ? 1 : 0, nullptr) == 1;
  if (ok && cts != nullptr) {
    OSSL_PARAM p[2] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, const_cast<char *>(cts), 0),
                       OSSL_PARAM_construct_end()};
    ok = EVP_CIPHER_CTX_set_params(x, p) == 1;
  }
  // Without padding the output is as long as the input, and block modes fail on a partial block
  // instead of adding bytes.
  if (ok) ok = EVP_CIPHER_CTX_set_padding(x, 0) == 1;
  int n = 0, m = 0;
  if (ok && len > 0) ok = EVP_CipherUpdate(x, out, &n, in, static_cast<int>(len)) == 1;
  if (ok) ok = EVP_CipherFinal_ex(x, out + n, &m) == 1;
  EVP_CIPHER_CTX_free(x);
  EVP_CIPHER_free(c);
  return ok;
}

void cem_aes_block(const uint8_t *key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]) {
  AES_KEY k;
  AES_set_encrypt_key(key, static_cast<int>(key_len * 8), &k);
  AES_encrypt(in, out, &k);
}

// SHA-1 / SHA-256 resumed from a state and byte count; finishes when last.
void cem_sha(bool sha256, uint8_t state[32], uint64_t &count, const uint8_t *data, size_t len, bool last) {
  if (sha256) {
    SHA256_CTX c;
    SHA256_Init(&c);
    // A zero count means a fresh hash, and state is ignored. Otherwise state holds the chaining
    // value, and since buffered bytes are not saved, each pass but the last must be a multiple of
    // 64 bytes.
    if (count != 0) {
      for (int i = 0; i < 8; ++i) {
        c.h[i] = (uint32_t{state[4 * i]} << 24) | (uint32_t{state[4 * i + 1]} << 16) |
                 (uint32_t{state[4 * i + 2]} << 8) | state[4 * i + 3];
      }
      // OpenSSL keeps the length in bits over two words: 0x20000000 bytes give Nl = 0 and Nh = 1.
      c.Nl = static_cast<uint32_t>(count << 3);
      c.Nh = static_cast<uint32_t>(count >> 29);
    }
    SHA256_Update(&c, data, len);
    count += len;
    if (last) {
      SHA256_Final(state, &c);
    } else {
      for (int i = 0; i < 8; ++i) {
        state[4 * i] = static_cast<uint8_t>(c.h[i] >> 24);
        state[4 * i + 1] = static_cast<uint8_t>(c.h[i] >> 16);
        state[4 * i + 2] = static_cast<uint8_t>(c.h[i] >> 8);
        state[4 * i + 3] = static_cast<uint8_t>(c.h[i]);
      }
    }
  } else {
    SHA_CTX c;
    SHA1_Init(&c);
    if (count != 0) {
      uint32_t *h[5] = {&c.h0, &c.h1, &c.h2, &c.h3, &c.h4};
      for (int i = 0; i < 5; ++i) {
        *h[i] = (uint32_t{state[4 * i]} << 24) | (uint32_t{state[4 * i + 1]} << 16) |
                (uint32_t{state[4 * i + 2]} << 8) | state[4 * i + 3];
      }
      c.Nl = static_cast<uint32_t>(count << 3);
      c.Nh = static_cast<uint32_t>(count >> 29);
    }
    SHA1_Update(&c, data, len);
    count += len;
    if (last) {
      SHA1_Final(state, &c);
    } else {
      const uint32_t h[5] = {c.h0, c.h1, c.h2, c.h3, c.h4};
      for (int i = 0; i < 5; ++i) {
        state[4 * i] = static_cast<uint8_t>(h[i] >> 24);
        state[4 * i + 1] = static_cast<uint8_t>(h[i] >> 16);
        state[4 * i + 2] = static_cast<uint8_t>(h[i] >> 8);
        state[4 * i + 3] = static_cast<uint8_t>(h[i]);
      }
    }
  }
}

void cem_dbl(uint8_t b[16]) {
  // Saved first because the shift overwrites it. Input 80 followed by zeros shifts to zero and
  // then ends in 87, the reduction in the 128-bit field.
  const uint8_t msb = b[0] >> 7;
  for (int i = 0; i < 15; ++i) b[i] = static_cast<uint8_t>((b[i] << 1) | (b[i + 1] >> 7));
  b[15] = static_cast<uint8_t>(b[15] << 1);
  if (msb) b[15] ^= 0x87;
}

// CMAC chaining over one pass: X is carried in the state; the final pass
// applies the subkey to the last (possibly partial) block.
void cem_cmac(const uint8_t *key, uint32_t key_len, uint8_t x[16], const uint8_t *d, size_t len, bool last) {
  uint8_t t[16];
  size_t full = len / 16;
  size_t rest = len % 16;
  // The final block must be kept back for the subkey step. 32 bytes give full = 1 and rest = 16,
  // 20 bytes give 1 and 4, and empty input gives 0 and 0, which becomes one padded block.
  if (last && rest == 0 && full > 0) {
    --full;
    rest = 16;
  }
  for (size_t b = 0; b < full; ++b) {
    for (int i = 0; i < 16; ++i) t[i] = x[i] ^ d[16 * b + i];
    cem_aes_block(key, key_len, t, x);
  }
  // Leftover bytes are not carried over, so passes before the last have to be whole blocks.
  if (!last) return;
  uint8_t k1[16] = {};
  cem_aes_block(key, key_len, k1, k1);
  cem_dbl(k1);
  uint8_t m[16] = {};
  if (rest != 0) std::memcpy(m, d + 16 * full, rest);
  if (rest == 16) {
    for (int i = 0; i < 16; ++i) m[i] ^= k1[i];
  } else {
    // A partial block takes the second subkey, the first one doubled again, and a 0x80 marker
    // after the data.
    cem_dbl(k1);
    m[rest] = 0x80;
    for (int i = 0; i < 16; ++i) m[i] ^= k1[i];
  }
  for (int i = 0; i < 16; ++i) t[i] = x[i] ^ m[i];
  cem_aes_block(key, key_len, t, x);
}

const uint8_t *cem_hw_key_for_start(uint32_t start_reg) {
  return S().hw_keys[start_reg == 0x1000 ? 1 : 0].data();
}

// CCM (SP 800-38C) over one pass: the associated-data region (length
// encoding and data) sits in front of the payload in the first pass; the
// CBC-MAC chaining value and byte count travel in the state registers.
// Passes other than the last carry whole blocks of payload.
bool cem_ccm(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, std::vector<uint8_t> &tag_out,
             uint8_t state[32], uint64_t &count, std::array<uint8_t, 16> &ctr, uint32_t ccfg, uint32_t acfg) {
  cem_state &s = S();
  const bool aes256 = (acfg & 0x10) != 0;
  const uint32_t klen = aes256 ? 32 : 16;
  uint8_t key[32];
  cem_words_to_bytes(0x3040, 8, key);
  if ((acfg & 0x40000) != 0 || (ccfg & 0x4000) != 0) std::memcpy(key, s.hw_keys[0].data(), 32);
  const bool first = (acfg & 0x20000) != 0, last = (acfg & 0x10000) != 0, dec = (acfg & 0x4000) != 0;
  // The field stores the length minus one: acfg = 0x1E00 gives 15 and so a 16-byte tag.
  const uint32_t tag = ((acfg >> 9) & 0xF) + 1;
  const uint32_t cstart = R(0x208), csize = R(0x204);
  if (static_cast<uint64_t>(cstart) + csize > in.size()) return false;
  // When decrypting, the last pass ends with the received tag: csize = 48 and tag = 16 leave 32
  // bytes of payload.
  const uint32_t payload = dec && last ? (csize >= tag ? csize - tag : 0) : csize;
  if (!last && payload % 16 != 0) return false;
  uint8_t x[16];
  std::memcpy(x, state, 16);
  // Chains x over 16-byte blocks, zero-filling a short last one. Calling it separately for the
  // associated data and the payload therefore starts the payload on a block boundary, as CCM asks.
  auto absorb = [&](const uint8_t *d, size_t n) {
    for (size_t off = 0; off < n; off += 16) {
      uint8_t t[16] = {};
      const size_t m = std::min<size_t>(16, n - off);
      std::memcpy(t, d + off, m);
      for (int i = 0; i < 16; ++i) t[i] ^= x[i];
      cem_aes_block(key, klen, t, x);
    }
  };
  // Later passes take up the chaining value from state; only the first starts from zero with the
  // block from 0x350.
  if (first) {
    uint8_t b0[16];
    cem_words_to_bytes(0x350, 4, b0);
    std::memset(x, 0, 16);
    absorb(b0, 16);
    if (cstart > 0) absorb(in.data(), cstart);  // associated data, zero-padded
  }
  // Payload: counter-mode keystream, MAC over the plaintext.
  std::vector<uint8_t> plain(payload);
  for (uint32_t off = 0; off < payload; off += 16) {
    uint8_t ks[16];
    cem_aes_block(key, klen, ctr.data(), ks);
    // ctr is left at the next unused block, and cem_run dumps it so that a following pass can go
    // on from it.
    cem_be_add(ctr, 1);
    const uint32_t m = std::min<uint32_t>(16, payload - off);
    for (uint32_t i = 0; i < m; ++i) {
      const uint8_t c = static_cast<uint8_t>(in[cstart + off + i] ^ ks[i]);
      out[cstart + off + i] = c;
      plain[off + i] = dec ? c : in[cstart + off + i];
    }
  }
  absorb(plain.data(), payload);
  count += payload;
  std::memset(state, 0, 32);
  std::memcpy(state, x, 16);
  if (last) {
    uint8_t a0[16], s0[16];
    cem_words_to_bytes(0x220, 4, a0);
    cem_aes_block(key, klen, a0, s0);
    tag_out.assign(tag, 0);
    for (uint32_t i = 0; i < tag; ++i) tag_out[i] = x[i] ^ s0[i];
    if (dec) {
      // Collects differences over the whole tag. On a mismatch the output, tag and state are
      // already filled in, and false only marks the status as failed.
      uint8_t diff = 0;
      for (uint32_t i = 0; i < tag; ++i) diff |= static_cast<uint8_t>(tag_out[i] ^ in[cstart + payload + i]);
      if (diff != 0) return false;
    }
  }
  return true;
}

// Runs the armed operation over the gathered input; fills pending_out.
void cem_run() {
  cem_state &s = S();
  // Once disarmed, further input is dropped by consume until a start register is written again.
  s.armed = false;
  ++s.st.operations;
  const uint32_t seg = R(0x110);
  // Bytes past the segment are discarded: with seg = 20 and one 64-byte descriptor, 44 are
  // dropped.
  std::vector<uint8_t> in(s.input.begin(), s.input.begin() + std::min<size_t>(seg, s.input.size()));
  in.resize(seg, 0);
  s.input.clear();
  // Starting from a copy lets bytes outside the cipher range pass through unchanged.
  std::vector<uint8_t> out = in;
  const uint32_t ccfg = R(0x200), acfg = R(0x300);
  std::array<uint8_t, 16> ctr{};
  cem_words_to_bytes(0x20C, 4, ctr.data());
  bool status_fail = false;

  const bool ccm = ccfg != 0 && ((ccfg >> 6) & 7) == 4 && (acfg & 0x400000) != 0;
  std::vector<uint8_t> ccm_tag;
  uint8_t ccm_state[32];
  cem_words_to_bytes(0x310, 8, ccm_state);
  uint64_t ccm_count = R(0x390) | (uint64_t{R(0x394)} << 32);
  if (ccm) {
    if (!cem_ccm(in, out, ccm_tag, ccm_state, ccm_count, ctr, ccfg, acfg)) status_fail = true;
  }
  // Cipher.
  if (ccfg != 0 && !ccm) {
    const uint32_t alg = ccfg & 3, mode = (ccfg >> 6) & 7;
    const bool enc = (ccfg & 0x400) != 0 || mode == 2;
    const bool aes256 = (ccfg & 0x10) != 0;
    const uint32_t klen = alg == 1 ? 24 : (aes256 ? 32 : 16);
    uint8_t key[32], xkey[32];
    cem_words_to_bytes(0x3000, 8, key);
    cem_words_to_bytes(0x3020, 8, xkey);
    // The key registers count only when the start was at 0x120 without flag 0x4000; otherwise a
    // hardware key takes their place.
    if ((ccfg & 0x4000) != 0 || s.start_reg != 0x120) std::memcpy(key, cem_hw_key_for_start(s.start_reg), 32);
    const uint32_t start = R(0x208), size = R(0x204);
    if (static_cast<uint64_t>(start) + size > seg) {
      status_fail = true;
    } else {
      uint8_t *p = out.data() + start;
      const uint8_t *q = in.data() + start;
      bool ok = true;
      if (alg == 1) {
        if (mode == 0) ok = cem_evp("DES-EDE3-ECB", key, nullptr, enc, q, size, p);
        else if (mode == 1) {
          ok = cem_evp("DES-EDE3-CBC", key, ctr.data(), enc, q, size, p);
          // The next IV is the last ciphertext block: the output when encrypting, the input when
          // decrypting. in and out are separate buffers, so the input is still intact here.
          if (size >= 8) std::memcpy(ctr.data(), (enc ? p : q) + size - 8, 8);
        } else ok = false;
      } else if (mode == 0) {
        ok = cem_evp(aes256 ? "AES-256-ECB" : "AES-128-ECB", key, nullptr, enc, q, size, p);
      } else if (mode == 1) {
        if (size % 16 == 0) {
          ok = cem_evp(aes256 ? "AES-256-CBC" : "AES-128-CBC", key, ctr.data(), enc, q, size, p);
          if (size >= 16) std::memcpy(ctr.data(), (enc ? p : q) + size - 16, 16);
        } else {
          // Ciphertext stealing needs more than one block, and ctr keeps its loaded value on this
          // path.
          ok = size > 16 && cem_evp(aes256 ? "AES-256-CBC-CTS" : "AES-128-CBC-CTS", key, ctr.data(), enc, q,
                                    size, p, "CS3");
        }
      } else if (mode == 2) {
        ok = cem_evp(aes256 ? "AES-256-CTR" : "AES-128-CTR", key, ctr.data(), true, q, size, p);
        // A partial block uses up a counter value too: 20 bytes advance it by 2.
        cem_be_add(ctr, (uint64_t{size} + 15) / 16);
      } else if (mode == 3) {
        uint8_t xk[64];
        std::memcpy(xk, key, klen);
        std::memcpy(xk + klen, xkey, klen);
        // Each data unit has its own tweak, and 0 makes the whole range one unit. With size = 1024
        // and du = 512, the second half uses the loaded tweak plus 1.
        const uint32_t du = R(0x230) == 0 ? size : R(0x230);
        for (uint32_t off = 0; ok && off < size; off += du) {
          const uint32_t n = std::min(du, size - off);
          ok = cem_evp(aes256 ? "AES-256-XTS" : "AES-128-XTS", xk, ctr.data(), enc, q + off, n, p + off);
          cem_le_add(ctr, 1);
        }
      } else {
        ok = false;
      }
      (void)klen;
      if (!ok) status_fail = true;
    }
  }

  // Authentication.
  uint8_t state[32];
  cem_words_to_bytes(0x310, 8, state);
  uint64_t count = R(0x390) | (uint64_t{R(0x394)} << 32);
  if (ccm) {
    std::memcpy(state, ccm_state, 32);
    count = ccm_count;
  } else if (acfg != 0) {
    const uint32_t astart = R(0x308), asize = R(0x304);
    const bool last = (acfg & 0x10000) != 0;
    // Authentication covers the cipher output if flag 0x4000 is set and a cipher is configured,
    // the input otherwise.
    const std::vector<uint8_t> &src = (ccfg != 0 && (acfg & 0x4000) != 0) ? out : in;
    if (static_cast<uint64_t>(astart) + asize > seg) {
      status_fail = true;
    } else if ((acfg & 0x2) != 0) {  // CMAC
      uint8_t key[32];
      cem_words_to_bytes(0x3040, 8, key);
      if ((acfg & 0x40000) != 0) std::memcpy(key, s.hw_keys[0].data(), 32);
      cem_cmac(key, (acfg & 0x10) != 0 ? 32 : 16, state, src.data() + astart, asize, last);
      count += asize;
    } else {
      const bool sha256 = (acfg & 0x200) != 0;
      const bool hmac = (acfg & 0x40) != 0;
      // Only 32 bytes are loaded; the zeros after them are the padding HMAC gives a short key.
      uint8_t hkey[64] = {};
      cem_words_to_bytes(0x3040, 8, hkey);
      if (hmac && (acfg & 0x20000) != 0) {
        uint8_t ipad[64];
        for (int i = 0; i < 64; ++i) ipad[i] = hkey[i] ^ 0x36;
        // Zero makes cem_sha start fresh. The inner pad then counts as 64 hashed bytes, so a
        // single pass of 100 bytes leaves count at 164.
        count = 0;
        cem_sha(sha256, state, count, ipad, 64, false);
      }
      cem_sha(sha256, state, count, src.data() + astart, asize, last);
      if (hmac && last) {
        uint8_t opad[64 + 32];
        for (int i = 0; i < 64; ++i) opad[i] = hkey[i] ^ 0x5c;
        // Copied before state is overwritten by the outer hash, whose own c2 leaves the inner byte
        // count untouched for the dump.
        std::memcpy(opad + 64, state, sha256 ? 32 : 20);
        uint64_t c2 = 0;
        cem_sha(sha256, state, c2, opad, 64 + (sha256 ? 32 : 20), true);
      }
    }
  }
  if (s.fail_mac) {
    s.fail_mac = false;
    status_fail = true;
  }
  R(0x100) = 0x2u | (status_fail ? 0x80000000u : 0u);

  s.pending_out.clear();
  s.pending_pos = 0;
  // Without a cipher the stream is only the 128-byte dump.
  if (ccfg != 0) s.pending_out = std::move(out);
  if (ccm && (acfg & 0x10000) != 0) {
    // The final pass follows the data with the tag in a 64-byte block when
    // encrypting, or with the computed tag when decrypting; the payload
    // output of a decryption stops before the received tag.
    const uint32_t tag = ((acfg >> 9) & 0xF) + 1;
    if ((acfg & 0x4000) != 0) {
      // For 48 bytes of output and a 16-byte tag, 32 bytes stay, the computed tag follows, then
      // the dump.
      s.pending_out.resize(s.pending_out.size() >= tag ? s.pending_out.size() - tag : 0);
      s.pending_out.insert(s.pending_out.end(), ccm_tag.begin(), ccm_tag.end());
    } else {
      ccm_tag.resize(tag % 64 == 0 ? tag : (tag + 63) / 64 * 64, 0);
      s.pending_out.insert(s.pending_out.end(), ccm_tag.begin(), ccm_tag.end());
    }
  }
  uint8_t dump[128] = {};
  std::memcpy(dump, state, 32);
  const uint32_t lo = static_cast<uint32_t>(count), hi = static_cast<uint32_t>(count >> 32);
  // Two big-endian words, low word first: a count of 100 becomes 00 00 00 64 00 00 00 00.
  const uint8_t cnt[8] = {static_cast<uint8_t>(lo >> 24), static_cast<uint8_t>(lo >> 16), static_cast<uint8_t>(lo >> 8),
                          static_cast<uint8_t>(lo),       static_cast<uint8_t>(hi >> 24), static_cast<uint8_t>(hi >> 16),
                          static_cast<uint8_t>(hi >> 8),  static_cast<uint8_t>(hi)};
  std::memcpy(dump + 64, cnt, 8);
  std::memcpy(dump + 80, ctr.data(), 16);
  s.pending_out.insert(s.pending_out.end(), dump, dump + 128);
}

// The engine reads whole 64-byte lines: an aligned-down or padded transfer
// may cover bytes around the caller's buffer, as DMA does.
__attribute__((no_sanitize("address"))) void cem_dma_read(const volatile uint8_t *src, uint32_t n,
                                                         std::vector<uint8_t> &to) {
  const size_t at = to.size();
  to.resize(at + n);
  // A plain loop, because memcpy would still go through the sanitizer's interceptor, which the
  // attribute does not switch off.
  for (uint32_t i = 0; i < n; ++i) to[at + i] = src[i];
}

// The engine's side of its BAM pipes: pipe 0 brings command elements and
// input, pipe 1 takes output.
class cem_port final : public bam_peripheral {
 public:
  void begin_commands(uint32_t pipe, uint32_t desc_flags) override {
    cem_state &s = S();
    std::lock_guard<std::mutex> g(s.m);
    if (pipe != 0) return;
    s.cur_list.clear();
    if ((desc_flags & kDescLock) != 0) ++s.st.locks;
    if ((desc_flags & kDescUnlock) != 0) ++s.st.unlocks;
  }

  void write_reg(uint32_t reg, uint32_t value, uint32_t mask) override {
    cem_state &s = S();
    std::lock_guard<std::mutex> g(s.m);
    s.cur_list.push_back({reg, value, mask});
    if (reg < kEngineBase || reg >= kEngineBase + 0x4000) return;
    const uint32_t off = static_cast<uint32_t>(reg - kEngineBase);
    uint32_t &r = R(off);
    r = (r & ~mask) | (value & mask);
    if ((off == 0x120 || off == 0x1000 || off == 0x2000) && mask != 0) {
      s.armed = true;
      s.start_reg = off;
      // A new start throws away output that no descriptor has taken.
      s.pending_out.clear();
      s.pending_pos = 0;
      s.input.clear();
      s.last_list = s.cur_list;
      // No data descriptor is needed for an empty segment, so it runs now; elements after this one
      // in the list come too late for it.
      if (R(0x110) == 0) cem_run();
    }
  }

  uint32_t read_reg(uint32_t reg) override {
    cem_state &s = S();
    std::lock_guard<std::mutex> g(s.m);
    if (reg < kEngineBase || reg >= kEngineBase + 0x4000) return 0;
    return reg == kEngineBase ? s.version : R(static_cast<uint32_t>(reg - kEngineBase));
  }

  void end_commands(uint32_t pipe, uint32_t desc_flags) override {
    cem_state &s = S();
    std::lock_guard<std::mutex> g(s.m);
    if (pipe != 0 || ((desc_flags & kDescUnlock) == 0 && s.armed)) return;
    s.cur_list.clear();
  }

  void consume(uint32_t pipe, const volatile uint8_t *data, uint32_t len, uint32_t) override {
    cem_state &s = S();
    std::lock_guard<std::mutex> g(s.m);
    if (pipe != 0) return;
    ++s.st.data_in_descriptors;
    if (!s.armed) return;
    if (len != 0) cem_dma_read(data, len, s.input);
    // Input adds up over descriptors: a segment of 100 bytes sent as 64 and 64 runs at the second.
    if (s.input.size() >= R(0x110)) cem_run();
  }

  bool produce(uint32_t pipe, uint8_t *dst, uint32_t len) override {
    cem_state &s = S();
    std::lock_guard<std::mutex> g(s.m);
    if (pipe != 1) return false;
    // False makes the BAM keep the descriptor and offer it again, so every failed try while
    // unarmed adds to bad_streams.
    if (s.pending_out.size() - s.pending_pos < len) {
      // Descriptors the engine has nothing for: the stream was shorter.
      if (!s.armed) ++s.st.bad_streams;
      return false;
    }
    ++s.st.data_out_descriptors;
    if (len != 0) std::memcpy(dst, s.pending_out.data() + s.pending_pos, len);
    s.pending_pos += len;
    if (s.pending_pos == s.pending_out.size()) {
      s.pending_out.clear();
      s.pending_pos = 0;
    }
    return true;
  }
};

class cem_device : public device_model {
 public:
  uint32_t read(uint64_t pa) override {
    std::lock_guard<std::mutex> g(S().m);
    const uint32_t off = static_cast<uint32_t>(pa - kEngineBase);
    if (off == 0) return S().version;
    return R(off);
  }
  void write(uint64_t pa, uint32_t value) override {
    std::lock_guard<std::mutex> g(S().m);
    // Stores the value only; operations start from command elements, not from here.
    R(static_cast<uint32_t>(pa - kEngineBase)) = value;
  }
};

}  // namespace

void install(uint32_t version) {
  cem_state &s = S();
  {
    std::lock_guard<std::mutex> g(s.m);
    s.version = version;
    s.regs.fill(0);
    s.armed = false;
    s.input.clear();
    s.pending_out.clear();
    s.pending_pos = 0;
    s.fail_mac = false;
    s.st = stats{};
    for (uint32_t k = 0; k < 2; ++k) {
      // Fixed patterns that can be recomputed: key 0 starts A0 A3 A6, key 1 starts B1 B4 B7, and
      // sums past 255 wrap.
      for (uint32_t i = 0; i < 32; ++i) s.hw_keys[k][i] = static_cast<uint8_t>(0xA0 + 17 * k + 3 * i);
    }
  }
  attach_device(kEngineBase, 0x4000, std::make_shared<cem_device>());
  // The BAM keeps its pipes across engine resets: the kernel brings its
  // driver up once.
  if (s.bam == nullptr) {
    bam_model_config bc;
    bc.base = kBamBase;
    bc.addr36 = true;
    bc.window = static_cast<uint32_t>(kEngineBase - kBamBase);  // the engine's registers follow
    s.bam = attach_bam_model(bc);
    s.bam->set_peripheral(std::make_shared<cem_port>());
  }
  // The BAM outlives this call, so fault settings from an earlier use have to be taken back
  // explicitly.
  s.bam->drop_pipe_enable(0);
  s.bam->stall_pipes(false);
}

std::shared_ptr<bam_model> bam() { return S().bam; }

std::array<uint8_t, 32> hw_key(uint32_t which) {
  std::lock_guard<std::mutex> g(S().m);
  return S().hw_keys[which & 1];
}

void fail_transfers(uint32_t n) {
  if (S().bam != nullptr) S().bam->drop_pipe_enable(n);
}
void fail_polls(bool on) {
  if (S().bam != nullptr) S().bam->stall_pipes(on);
}
void fail_next_mac() {
  std::lock_guard<std::mutex> g(S().m);
  // Taken by the next cem_run of whatever kind, even one without authentication.
  S().fail_mac = true;
}
stats counters() {
  std::lock_guard<std::mutex> g(S().m);
  return S().st;
}
std::vector<std::array<uint32_t, 3>> last_command_list() {
  std::lock_guard<std::mutex> g(S().m);
  return S().last_list;
}

}  // namespace securehw::ce
