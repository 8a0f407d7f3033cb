// Fuses of a device with secure boot on for the test apps: the root of the
// test apps' signing chain in the root-hash rows, authentication on with the
// root taken from the fuses, and the hardware id the chain names.
#ifndef SECURE_KERNEL_TESTS_APP_SIGNING_FUSES_H
#define SECURE_KERNEL_TESTS_APP_SIGNING_FUSES_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "board.h"
#include "test_app.h"

namespace app_signing_fuses {

inline void fuse_app_root() {
  securehw::fuse_rom_model &rom = *board::hw().fuses;
  for (const auto &[addr, value] : signed_image::root_hash_fuse_words(test_app::default_signer().root_digest())) {
    rom.program(addr, value);
  }
  securehw::reg_write(0xA6034, 0x30);  // code segment 1: authentication on, root from the fuses
  securehw::reg_write(0xA607C, static_cast<uint32_t>(test_app::app_spec().hw_id >> 32));
}

}  // namespace app_signing_fuses

#endif  // SECURE_KERNEL_TESTS_APP_SIGNING_FUSES_H
