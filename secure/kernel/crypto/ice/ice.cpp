// Inline-crypto-engine key slots.
#include "secure/kernel/crypto/ice/ice.h"

#include <cstring>

#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/ks/fde_keystore.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"


namespace {

void log3(uint32_t code) { zazez_log(3, "(%x)", code); }

// Slots lie 128 bytes apart, so slot 2 starts at 0x07805100. Within a slot the code below uses
// salt words at 0x00, key words at 0x20, status at 0x40, status clear at 0x44 and the
// configuration word at 0x60.
uint64_t slot_base(uint32_t slot) { return ZAZEZ_ICE_SLOTS_BASE + 128ull * slot; }
// The barrier after the access keeps register reads and writes in program order, which the open,
// write, check and close sequences below depend on.
uint32_t rd(uint64_t a) {
  const uint32_t v = zazez_port_mmio_read32(a);
  zazez_mem_barrier();
  return v;
}
void wr(uint64_t a, uint32_t v) {
  zazez_port_mmio_write32(a, v);
  zazez_mem_barrier();
}

// Sets bit 4 before slot registers are written; close_control drops it again. Both keep bits 1 to
// 3 and write the others as zero, so 0x0E becomes 0x1E and then 0x0E.
void open_control() { wr(ZAZEZ_ICE_CONTROL, (rd(ZAZEZ_ICE_CONTROL) & 0xE) | 0x10); }
void close_control() { wr(ZAZEZ_ICE_CONTROL, rd(ZAZEZ_ICE_CONTROL) & 0xE); }
void clear_status(uint32_t slot) { wr(slot_base(slot) + 0x44, 0x00FF00FF); }
// Both byte fields, bits 0-7 and 16-23, must be all ones. Callers run clear_status before writing
// so that an earlier result is not taken for the new one.
bool status_ok(uint32_t slot) {
  const uint32_t s = rd(slot_base(slot) + 0x40);
  return (s & 0xFF) == 0xFF && ((s >> 16) & 0xFF) == 0xFF;
}
// Drops bit 31, which the programming functions set last, and keeps bits 1-2, 20-21 and 24-30. The
// key and salt registers are not touched.
void invalidate(uint32_t slot) {
  const uint64_t cfg = slot_base(slot) + 0x60;
  wr(cfg, rd(cfg) & 0x7F300006u);
}

// The volatile stores keep the compiler from dropping writes to memory that is about to be freed
// or go out of scope.
void wipe(void *p, size_t n) {
  volatile uint8_t *v = static_cast<volatile uint8_t *>(p);
  for (size_t i = 0; i < n; ++i) v[i] = 0;
}

// The derivation labels and contexts of the storage-encryption keys (their
// lengths are those of the key hierarchy: 7 and 25, 7 and 29, 31).
constexpr char kAesLabel[] = "FDE-AES";
constexpr char kAesContext[] = "inline crypto data key 01";
constexpr char kXtsLabel[] = "FDE-XTS";
constexpr char kXtsContext[] = "inline crypto tweak key 00001";
constexpr char kPipeLabel[] = "inline crypto pipe key from use";
// The derivation calls pass these lengths as literals, so an edited string has to stop the build
// here instead of being cut short or read past its end.
static_assert(sizeof(kAesLabel) - 1 == 7 && sizeof(kAesContext) - 1 == 25, "AES label and context");
static_assert(sizeof(kXtsLabel) - 1 == 7 && sizeof(kXtsContext) - 1 == 29, "XTS label and context");
static_assert(sizeof(kPipeLabel) - 1 == 31, "pipe-key label");

// Indexed like the bits of part_mask: entry i is the number of random bytes drawn for part i.
constexpr uint32_t kPartSize[3] = {32, 32, 128};

}  // namespace

// Copies whole 32-bit words from src into a register block and zeroes the rest of the block. With
// reg_bytes 32 and src_bytes 16, four words are copied and registers 4 to 7 become zero. Source
// bytes past the block, or short of a full word, are ignored. The caller must have opened the
// control register.
int32_t zazez_ice_write_words(uint64_t reg, uint32_t reg_bytes, const uint8_t *src, uint32_t src_bytes) {
  const uint32_t n = (src_bytes < reg_bytes ? src_bytes : reg_bytes) / 4;
  const uint32_t regs = reg_bytes / 4;
  // At least one word is requested, so a source shorter than four bytes does not turn into a
  // zero-sized allocation.
  uint32_t *words = static_cast<uint32_t *>(zazez_malloc(4ull * (n == 0 ? 1 : n)));
  uint32_t *index = static_cast<uint32_t *>(zazez_malloc(4ull * (n == 0 ? 1 : n)));
  int32_t rc = 0;
  if (words == nullptr || index == nullptr) {
    log3(1304);
    rc = -1;
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      // Assembled byte by byte as little-endian, so src needs no alignment: bytes 01 02 03 04
      // become 0x04030201.
      words[i] = uint32_t{src[4 * i]} | uint32_t{src[4 * i + 1]} << 8 | uint32_t{src[4 * i + 2]} << 16 |
                 uint32_t{src[4 * i + 3]} << 24;
      index[i] = i;
    }
    // The words go out in a shuffled order, one random byte per step.
    for (uint32_t k = 0; n > 1 && k < n - 1; ++k) {
      uint8_t r = 0;
      if (zazez_prng_getdata(&r, 1) != 1) {
        log3(1305);
        rc = -1;
        break;
      }
      const uint32_t j = k + r / (0x7FFF / (n - k) + 1);
      const uint32_t t = index[k];
      index[k] = index[j];
      index[j] = t;
    }
    // Registers are first touched here, so a failed allocation or random draw leaves the block as
    // it was.
    if (rc == 0) {
      for (uint32_t k = 0; k < n; ++k) wr(reg + 4ull * index[k], words[index[k]]);
      // Without this, words of an earlier, longer key would remain behind a shorter one.
      for (uint32_t k = n; k < regs; ++k) wr(reg + 4ull * k, 0);
    }
  }
  // The two allocations can fail independently, so each is checked on its own; the contents are
  // wiped before going back to the heap.
  if (words != nullptr) {
    wipe(words, 4ull * (n == 0 ? 1 : n));
    zazez_free(words);
  }
  if (index != nullptr) {
    wipe(index, 4ull * (n == 0 ? 1 : n));
    zazez_free(index);
  }
  zazez_dsb();
  return rc;
}

// Writes salt and key, then checks that the engine accepted them. It neither opens the control
// register nor touches the configuration word: the callers do both, and decide whether the slot
// ends up valid.
int32_t zazez_ice_write_key(uint32_t slot, const uint8_t key[32], const uint8_t salt[32]) {
  clear_status(slot);
  if (zazez_ice_write_words(slot_base(slot) + 0x00, 32, salt, 32) != 0 ||
      zazez_ice_write_words(slot_base(slot) + 0x20, 32, key, 32) != 0) {
    log3(1303);
    return -1;
  }
  if (!status_ok(slot)) {
    log3(1303);
    return -1;
  }
  clear_status(slot);
  return 0;
}

// Updates the slot's configuration one field at a time, keeping the other bits as read, bit 31
// included. A nonzero clear_options zeroes the size code and both option bits, while the fields at
// bits 20 and 24 become 3 either way. It opens and closes the control register itself, so a caller
// that had it open must open it again.
int32_t zazez_ice_config_key_slot(uint32_t engine, uint32_t slot, uint8_t clear_options, uint8_t size_code,
                                  uint8_t option2, uint8_t option1) {
  if (engine != ZAZEZ_ICE_ENGINE || slot > 31) return -4;
  const uint64_t cfg = slot_base(slot) + 0x60;
  open_control();
  uint32_t v = rd(cfg);
  v = (v & ~(7u << 28)) | (clear_options != 0 ? 0u : (uint32_t{size_code} & 7) << 28);
  wr(cfg, v);
  v = (v & ~(0xFu << 24)) | (3u << 24);
  wr(cfg, v);
  v = (v & ~(0xFu << 20)) | (3u << 20);
  wr(cfg, v);
  v = (v & ~(1u << 2)) | (clear_options != 0 ? 0u : (uint32_t{option2} & 1) << 2);
  wr(cfg, v);
  v = (v & ~(1u << 1)) | (clear_options != 0 ? 0u : (uint32_t{option1} & 1) << 1);
  wr(cfg, v);
  close_control();
  return 0;
}

// Takes the slot first and the engine second, the reverse of zazez_ice_program_slot. Both are
// plain uint32_t, so the compiler will not catch a swap.
int32_t zazez_ice_clear_key_slot(uint32_t slot, uint32_t engine) {
  if (engine != ZAZEZ_ICE_ENGINE || slot > 31) return -4;
  open_control();
  invalidate(slot);
  close_control();
  zazez_dsb();
  return 0;
}

// Builds the key parts in local memory, writes those selected by part_mask, checks the status and
// only then marks the slot valid. Without a key, or with length 0, the random parts are what gets
// written; with a key, they are replaced by the key itself and values derived from it.
int32_t zazez_ice_program_slot(uint32_t engine, uint32_t slot, uint32_t part_mask, const uint8_t *key,
                               uint32_t key_length, uint32_t key_flags) {
  if (engine != ZAZEZ_ICE_ENGINE) return -4;
  if (slot >= 32) return -4;
  open_control();
  clear_status(slot);
  int32_t rc = 0;
  uint8_t parts[3][128] = {};
  for (uint32_t i = 0; i < 3 && rc == 0; ++i) {
    if ((part_mask & (1u << i)) == 0) continue;
    // A short draw ends the call before any key register is written.
    if (zazez_prng_getdata(parts[i], kPartSize[i]) != kPartSize[i]) {
      log3(1291);
      log3(1294);
      rc = -1;
    }
  }
  if (rc == 0 && key != nullptr && key_length != 0) {
    if (key_length > 32) {
      log3(1297);
      rc = -1;
    } else {
      DALPropHandle h{};
      uint32_t derived = 0;
      if (zazez_oem_get_prop_handle("/tz/oem", &h) != 0) {
        log3(1298);
        rc = -1;
      } else {
        (void)DAL_PropU32(h, "OEM_use_derived_key_for_fde", &derived);
        // Clears the random bytes first, so a 16-byte key is followed by 16 zero bytes and not by
        // leftovers of the draw.
        std::memset(parts[0], 0, 32);
        std::memcpy(parts[0], key, key_length);
        // Both derivations run whatever part_mask selects, so a failure in either one fails the
        // call even if only part 0 was wanted.
        if (zazez_kdf_ext(key, key_length, kAesLabel, 7, kAesContext, 25, parts[1], 32) != 0 ||
            zazez_kdf_ext(key, key_length, kXtsLabel, 7, kXtsContext, 29, parts[2], 128) != 0) {
          log3(1299);
          rc = -1;
        }
      }
    }
  }
  if (rc == 0) {
    // Bit 0 of the mask selects the key words at 0x20 and bit 1 the salt words at 0x00; an
    // unselected half keeps its present contents.
    if ((part_mask & 1) != 0 && zazez_ice_write_words(slot_base(slot) + 0x20, 32, parts[0], 32) != 0) rc = -1;
    if (rc == 0 && (part_mask & 2) != 0 && zazez_ice_write_words(slot_base(slot) + 0x00, 32, parts[1], 32) != 0) {
      rc = -1;
    }
  }
  wipe(parts, sizeof(parts));
  if (rc == 0) {
    // The status has to be read before it is cleared, and while the control register is still
    // open.
    const bool ok = status_ok(slot);
    clear_status(slot);
    close_control();
    if (!ok) {
      log3(1292);
      rc = -1;
    }
  } else {
    close_control();
  }
  if (rc == 0) {
    // Key flags of exactly 4 select size code 2, any other value selects 0.
    zazez_ice_config_key_slot(ZAZEZ_ICE_ENGINE, slot, 0, key_flags == 4 ? 2 : 0, 0, 0);
    open_control();
    const uint64_t cfg = slot_base(slot) + 0x60;
    // Bit 31 goes in last, once key and configuration are in place. With key_flags 4 the word ends
    // as 0xA3300000, otherwise as 0x83300000. The control register is opened again because the
    // configuration call closed it.
    wr(cfg, (rd(cfg) & 0x7F300006u) | 0x80000000u);
    close_control();
  }
  zazez_dsb();
  return rc;
}

// Programs a caller's key and salt as they are, without derivation. Slots 0 and 1 are refused here
// and in zazez_ice_program_random_key.
int32_t zazez_ice_program_key(uint32_t slot, const uint8_t key[32], const uint8_t salt[32]) {
  if (slot < 2 || slot > 31) {
    log3(1303);
    return -16;
  }
  open_control();
  const int32_t rc = zazez_ice_write_key(slot, key, salt);
  const uint64_t cfg = slot_base(slot) + 0x60;
  if (rc == 0) {
    // Sets the valid bit, size code 2 and the two fields of 3 in a single write; a register that
    // read zero becomes 0xA3300000.
    wr(cfg, (rd(cfg) & 0x0F0FFFF9u) | 0x80000000u | (2u << 28) | (3u << 24) | (3u << 20));
  } else {
    // A failed write may have replaced only part of the key, so the slot must not stay valid.
    invalidate(slot);
  }
  close_control();
  zazez_dsb();
  return rc == 0 ? 0 : -1;
}

// Overwrites a slot with one random value used as both key and salt, and leaves it invalid whether
// or not the write succeeded. The draw comes before open_control, so its early return has nothing
// to close.
int32_t zazez_ice_program_random_key(uint32_t slot) {
  if (slot < 2 || slot > 31) {
    log3(1303);
    return -16;
  }
  uint8_t k[32];
  if (zazez_prng_getdata(k, 32) != 32) {
    log3(1303);
    return -1;
  }
  open_control();
  const int32_t rc = zazez_ice_write_key(slot, k, k);
  wipe(k, sizeof(k));
  invalidate(slot);
  close_control();
  zazez_dsb();
  return rc;
}

// Puts the same random 32 bytes into both halves of all 32 slots and invalidates them; a
// descriptor word with bit 0 set skips the whole scrub. Registers are written directly, without
// the heap buffers of zazez_ice_write_words.
void zazez_ice_randomize_key_slots(uint32_t descriptor_word) {
  if ((descriptor_word & 1) != 0) return;
  open_control();
  uint8_t k[32] = {};
  // A failed draw is logged but does not stop the scrub: the old keys are still overwritten, with
  // whatever k holds, which started as zeros.
  if (zazez_prng_getdata(k, 32) != 32) log3(1305);
  for (uint32_t slot = 0; slot < ZAZEZ_ICE_SLOT_COUNT; ++slot) {
    clear_status(slot);
    for (uint32_t i = 0; i < 8; ++i) {
      uint32_t w = 0;
      std::memcpy(&w, k + 4 * i, 4);
      wr(slot_base(slot) + 4ull * i, w);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      uint32_t w = 0;
      std::memcpy(&w, k + 4 * i, 4);
      wr(slot_base(slot) + 0x20 + 4ull * i, w);
    }
    invalidate(slot);
    if (!status_ok(slot)) log3(1303);
  }
  wipe(k, sizeof(k));
  close_control();
}

// Reports slot 0 and the control register only. The masks limit the output to selected status and
// configuration bits, and no key or salt register is read.
void zazez_ice_log_state(uint32_t code) {
  const uint32_t status = rd(slot_base(0) + 0x40);
  zazez_log(3, "(%x %lx %lx %lx %lx %lx %lx)", code, static_cast<unsigned long>((status >> 16) & 0xFF),
            static_cast<unsigned long>(status & 0xFF), static_cast<unsigned long>(rd(slot_base(0) + 0x60) & 0xFF300006u),
            static_cast<unsigned long>(rd(slot_base(0) + 0x50) & 0xC0000003u),
            static_cast<unsigned long>(rd(slot_base(0) + 0x54) & 0xC0000003u),
            static_cast<unsigned long>(rd(ZAZEZ_ICE_CONTROL) & 0x1E));
}

// A null context leaves the word at 2, whose bit 0 is clear, so the slots are scrubbed by default.
// The state is logged first because the scrub clears the status it reports. No value is returned:
// the function relies on zazez_err_fatal not coming back.
uint64_t zazez_ice_error_isr(uint64_t context) {
  uint32_t word = 2;
  const void *p = reinterpret_cast<const void *>(static_cast<uintptr_t>(context));
  if (p != nullptr) std::memcpy(&word, p, 4);
  if ((word & 1) == 0) {
    zazez_ice_log_state(0);
    zazez_ice_randomize_key_slots(word);
  }
  zazez_err_fatal(46);
}

int32_t zazez_ce_pipe_set_user_key(uint32_t engine, uint32_t slot, uint32_t part_mask, uint32_t flags,
                                   const uint8_t record[64]) {
  if (engine != ZAZEZ_ICE_ENGINE) return -4;
  if (record == nullptr) return -16;
  // Bits 2 to 5 of the flags state the expected key type; bit 1 says the record's first 32 bytes
  // are the key itself, which bypasses the key store.
  const uint32_t expected = flags & 0x3C;
  if ((flags & 2) != 0) return zazez_ice_program_slot(engine, slot, part_mask, record, 32, expected);
  uint8_t copy[64];
  uint8_t key[32] = {};
  std::memcpy(copy, record, 64);
  // Exits after the copy go through here, so the copied record and the retrieved key are wiped on
  // failure as well as on success.
  auto leave = [&](int32_t rc) {
    wipe(copy, sizeof(copy));
    wipe(key, sizeof(key));
    return rc;
  };
  if (zazez_fde_store_load() != 0) {
    log3(1301);
    return leave(-68);
  }
  if (part_mask < 1 || part_mask > 3) {
    log3(1288);
    return leave(-63);
  }
  if (slot > 31) {
    log3(1302);
    return leave(-63);
  }
  bool clear = true;
  for (uint32_t i = 0; i < 32; ++i) clear = clear && copy[i] == 0xFF;
  // An id of 32 bytes 0xFF names no stored key: the null key makes the slot take random parts,
  // which displaces the old key.
  if (clear) return leave(zazez_ice_program_slot(engine, slot, part_mask, nullptr, 0, 0));
  // The user record: the key's 32-byte id (its user hash), then its secret.
  const uint32_t usage = ZAZEZ_FDE_USAGE;
  uint32_t len = sizeof(key), key_flags = 0;
  int32_t r = zazez_fde_key_retrieve(copy, copy + 32, &usage, key, &len, 0, &key_flags);
  if (r == 3) {
    // Result 3 gets one retry. The length is passed by pointer, so it is set back to the full
    // buffer size first.
    len = sizeof(key);
    r = zazez_fde_key_retrieve(copy, copy + 32, &usage, key, &len, 0, &key_flags);
    if (r != 0) return leave(-1);
  }
  if (r == -72) {
    // The slot is filled with random parts so that its previous key does not stay in use; the
    // caller gets -72 however that goes.
    zazez_ice_program_slot(engine, slot, part_mask, nullptr, 0, 0);
    log3(1303);
    return leave(-72);
  }
  if (r != 0) {
    log3(1303);
    return leave(r);
  }
  // The stored flags must equal the expected bits exactly: for caller flags 4, only a key stored
  // with flags 4 is programmed.
  if (len > sizeof(key) || key_flags != expected) return leave(-1);
  uint8_t slot_key[32] = {};
  if ((key_flags & 1) != 0) {
    if (zazez_kdf_ext(key, len, kPipeLabel, 31, copy, 32, slot_key, len) != 0) {
      log3(1289);
      return leave(-1);
    }
  } else {
    std::memcpy(slot_key, key, len);
  }
  const int32_t rc = zazez_ice_program_slot(engine, slot, part_mask, slot_key, len, key_flags);
  wipe(slot_key, sizeof(slot_key));
  return leave(rc);
}

// ---- Calls of the normal world --------------------------------------------------------------

namespace {
// The outcome travels in word 0, sign-extended, so -4 becomes 0xFFFFFFFFFFFFFFFC. The handler's
// own return of 0 only means that the call was carried out.
int32_t answer(zazez_smc_result *res, int32_t rc) {
  if (res != nullptr) {
    res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(rc));
    res->word[1] = 0;
    res->word[2] = 0;
  }
  return 0;
}
}  // namespace

int32_t sekra_smc_ce_pipe_set_user_key(uint64_t record, uint64_t size, zazez_smc_result *res) {
  if (size < 80) return -1;
  const uint8_t *p = static_cast<const uint8_t *>(zazez_port_phys_ptr(record, 80));
  if (p == nullptr) return -1;
  // The 64-byte user record starts at byte 24 of the 80 read: its last 8
  // bytes are zero, not read past the caller's record.
  uint8_t rec[88] = {};
  // Everything below works on this single copy, so later changes to the caller's memory cannot
  // alter a value already checked.
  std::memcpy(rec, p, 80);
  uint32_t w[6];
  std::memcpy(w, rec, 24);
  const int32_t rc = zazez_ce_pipe_set_user_key(w[0], w[3], w[4], w[5], rec + 24);
  wipe(rec, sizeof(rec));
  return answer(res, rc);
}

// The arguments are swapped to suit zazez_ice_clear_key_slot, and its result is dropped: the
// caller gets 0 and an untouched answer record even for slot 32.
int32_t sekra_smc_ice_clear_key_slot(uint64_t engine, uint64_t slot, zazez_smc_result *) {
  (void)zazez_ice_clear_key_slot(static_cast<uint32_t>(slot), static_cast<uint32_t>(engine));
  return 0;
}
