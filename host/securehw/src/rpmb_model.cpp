/*
 * Simulates an RPMB device and the service that passes requests to it. rpmb_service::serve() reads
 * a command from a shared buffer, copies the frames out, applies the test hooks, calls
 * rpmb_device::write() or read() and puts the answer back into the same buffer. The device state
 * behind s_ holds the key, the write counter, the data and the write protection settings. The key
 * has to be programmed before data can be written or read, and from then on the device signs its
 * answers with it. Frame fields are big-endian, while the fields of the service header are
 * little-endian.
 */
#include "hostsub/rpmb_model.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

namespace securehw {

namespace {

// The MAC covers the end of a frame from the data field on: 228 + 284 = 512. What lies before, the
// MAC field included, is not covered.
constexpr size_t kMac = 196, kData = 228, kNonce = 484, kCounter = 500, kAddr = 504, kCount = 506,
                 kResult = 508, kType = 510, kTail = 284;

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Copies the bytes in host order, so it gives a little-endian value only on a little-endian host.
uint32_t le32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
void putle32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// One MAC covers the whole group: the 284-byte tails are joined in frame order, so two frames give
// a message of 568 bytes.
void rpmb_device::mac(const std::vector<frame> &frames, uint8_t out[32]) const {
  std::vector<uint8_t> msg;
  msg.reserve(frames.size() * kTail);
  for (const frame &f : frames) msg.insert(msg.end(), f.begin() + kData, f.begin() + kData + kTail);
  unsigned len = 32;
  HMAC(EVP_sha256(), s_->key, 32, msg.data(), msg.size(), out, &len);
}

rpmb_device::frame rpmb_device::write(const std::vector<frame> &group) {
  frame r(512, 0);
  if (group.empty()) return r;
  const frame &last = group.back();
  const uint16_t type = be16(last.data() + kType);
  // The answer type is the request type moved up one byte: 0x0003 is answered with 0x0300.
  put16(r.data() + kType, static_cast<uint16_t>(type << 8));
  // Has to run last, because the MAC covers the result and the counter. A successful write raises
  // the counter first, so its answer carries the new value.
  auto finish = [&](uint16_t result) {
    put16(r.data() + kResult, result);
    put32(r.data() + kCounter, s_->counter);
    if (s_->key_set != 0) {
      uint8_t m[32];
      mac({r}, m);
      std::memcpy(r.data() + kMac, m, 32);
    }
    return r;
  };
  if (type == 0x0001) {
    // The key can be set only once and only by a single frame.
    if (s_->key_set != 0 || group.size() != 1) return finish(kRpmbGeneralFailure);
    // The new key travels in the MAC field. Setting key_set before finish() means that this answer
    // is already signed with it.
    std::memcpy(s_->key, last.data() + kMac, 32);
    s_->key_set = 1;
    return finish(kRpmbOk);
  }
  if (type != 0x0003 && type != 0x0006) return finish(kRpmbGeneralFailure);
  const uint16_t address = be16(last.data() + kAddr);
  std::memcpy(r.data() + kAddr, last.data() + kAddr, 2);
  if (s_->key_set == 0) return finish(kRpmbNoKey);
  // At its highest value the counter blocks further writes instead of wrapping, since a wrap would
  // make old signed requests valid again.
  if (s_->counter == 0xFFFFFFFFu) return finish(kRpmbCounterExpired | kRpmbWriteFailure);
  for (const frame &f : group) {
    if (be16(f.data() + kType) != type || be16(f.data() + kCount) != group.size()) {
      return finish(kRpmbGeneralFailure);
    }
  }
  uint8_t m[32];
  mac(group, m);
  // The MAC of the group sits in its last frame and is checked before the counter. A replayed
  // request thus passes here and is refused below for its old counter.
  if (CRYPTO_memcmp(m, last.data() + kMac, 32) != 0) return finish(kRpmbAuthFailure);
  if (be32(last.data() + kCounter) != s_->counter) return finish(kRpmbCounterFailure);
  if (type == 0x0006 && s_->dev_type == 9) {
    // A list of up to four entries of 16 bytes after a 16-byte head.
    const uint8_t region = last[kData], data_len = last[kData + 1];
    if (group.size() != 1 || region > 3 || data_len > 64 || data_len % 16 != 0)
      return finish(kRpmbGeneralFailure);
    std::memcpy(s_->wp_blocks[region], last.data() + kData, 256);
  } else if (type == 0x0006) {
    if (group.size() != 1 || (address != 1 && address != 2)) return finish(kRpmbGeneralFailure);
    (address == 1 ? s_->wp_enable : s_->wp_type) = last[kData + 255];
  } else {
    // Addresses count blocks of 256 bytes, sectors 512. With 8 sectors there are 16 blocks, so two
    // frames at address 15 need 17 * 256 = 4352 bytes, more than 4096, and are refused before
    // anything is stored.
    if ((static_cast<uint64_t>(address) + group.size()) * 256 > uint64_t{s_->sectors} * 512) {
      return finish(kRpmbAddressFailure);
    }
    for (size_t i = 0; i < group.size(); ++i) {
      std::memcpy(s_->data + (address + i) * 256, group[i].data() + kData, 256);
    }
  }
  // The counter goes up once per group, however many frames it holds.
  ++s_->counter;
  return finish(kRpmbOk);
}

std::vector<rpmb_device::frame> rpmb_device::read(const std::vector<frame> &request,
                                                  uint32_t count) {
  std::vector<frame> out;
  if (request.empty()) return out;
  const uint16_t type = be16(request[0].data() + kType);
  // Copying the nonce back lets the requester match the answer to its own request.
  auto answer = [&](const frame &req, uint16_t addr) {
    frame f(512, 0);
    std::memcpy(f.data() + kNonce, req.data() + kNonce, 16);
    put16(f.data() + kAddr, addr);
    put16(f.data() + kType, static_cast<uint16_t>(type << 8));
    put32(f.data() + kCounter, s_->counter);
    return f;
  };
  // The result goes into each frame from index from on, the MAC only into the last. Results must
  // be in place first, as the MAC covers them.
  auto seal = [&](size_t from, uint16_t result) {
    for (size_t i = from; i < out.size(); ++i) put16(out[i].data() + kResult, result);
    if (s_->key_set == 0 || from >= out.size()) return;
    const std::vector<frame> g(out.begin() + static_cast<long>(from), out.end());
    uint8_t m[32];
    mac(g, m);
    std::memcpy(out.back().data() + kMac, m, 32);
  };
  if (type == 0x0002 || type == 0x0007) {
    frame f = answer(request[0], 0);
    if (type == 0x0007 && s_->dev_type == 9) {
      const uint8_t region = request[0][kData];
      if (region <= 3) std::memcpy(f.data() + kData, s_->wp_blocks[region], 256);
    } else if (type == 0x0007) {
      f[kData + 254] = s_->wp_enable;
      f[kData + 253] = s_->wp_type;
    }
    out.push_back(f);
    seal(0, s_->key_set != 0 ? kRpmbOk : kRpmbNoKey);
    return out;
  }
  if (type != 0x0004) {
    out.push_back(answer(request[0], 0));
    seal(0, kRpmbGeneralFailure);
    return out;
  }
  // Each request frame asks for its block count of frames from its address
  // (0: all that are still expected).
  for (const frame &req : request) {
    const uint16_t addr = be16(req.data() + kAddr);
    uint32_t n = be16(req.data() + kCount);
    // Only device type 9 honours the count in the frame. With count = 5 and two requests for 3 and
    // 4 frames, the first yields 3 and the second the remaining 2.
    if (n == 0 || s_->dev_type != 9) n = count - static_cast<uint32_t>(out.size());
    const size_t from = out.size();
    const bool in_range = (uint64_t{addr} + n) * 256 <= uint64_t{s_->sectors} * 512;
    for (uint32_t i = 0; i < n && out.size() < count; ++i) {
      frame f = answer(req, static_cast<uint16_t>(addr + i));
      put16(f.data() + kCount, static_cast<uint16_t>(n));
      // Out of range, the frames are still sent, with zero data and an address failure.
      if (in_range) std::memcpy(f.data() + kData, s_->data + (addr + i) * 256, 256);
      out.push_back(f);
    }
    seal(from, s_->key_set == 0 ? kRpmbNoKey : in_range ? kRpmbOk : kRpmbAddressFailure);
    if (s_->dev_type != 9) break;
  }
  return out;
}

int32_t rpmb_service::serve(uint8_t *buf, size_t len) {
  ++requests;
  if (len < 24) return -1;
  const uint32_t cmd = le32(buf);
  if (cmd == 0x101) {
    const uint32_t version = le32(buf + 4);
    putle32(buf + 4, version);
    putle32(buf + 8, 0);
    putle32(buf + 12, dev_->state().sectors);
    putle32(buf + 16, dev_->state().max_frames);
    if (version >= 2) putle32(buf + 20, dev_->state().dev_type);
    return 0;
  }
  if (cmd == 0x104) {
    const size_t n = partition_list.size();
    if (16 + 40 * n > len) return -1;
    putle32(buf + 4, 0);
    putle32(buf + 8, static_cast<uint32_t>(n));
    putle32(buf + 12, 16);
    for (size_t i = 0; i < n; ++i) {
      uint8_t *r = buf + 16 + 40 * i;
      std::memset(r, 0, 40);
      std::strncpy(reinterpret_cast<char *>(r), partition_list[i].name, 31);
      putle32(r + 32, partition_list[i].id);
      putle32(r + 36, partition_list[i].size);
    }
    return 0;
  }
  if (cmd != 0x102 && cmd != 0x103) return -1;
  // The write hooks hold off until the given number of write requests
  // went through untouched.
  const bool write_hooks = cmd == 0x103 && writes_before_hooks == 0;
  if (cmd == 0x103 && !write_hooks) --writes_before_hooks;
  if (write_hooks && fail_writes > 0) {
    --fail_writes;
    return -1;
  }
  const uint32_t frames = le32(buf + 4), bytes = le32(buf + 8), off = le32(buf + 12);
  // off is compared with len first, so that len - off cannot wrap.
  if (bytes % 512 != 0 || off > len || bytes > len - off) return -1;
  std::vector<rpmb_device::frame> req;
  // The frames are copied, so the hooks can change them and the answer can overwrite the buffer.
  for (uint32_t i = 0; i < bytes / 512; ++i)
    req.emplace_back(buf + off + 512 * i, buf + off + 512 * (i + 1));
  std::vector<rpmb_device::frame> answer;
  if (cmd == 0x102) {
    const int32_t asked = req.empty() ? -1 : be16(req[0].data() + kAddr);
    if (fail_read_at >= 0 && asked == fail_read_at && be16(req[0].data() + kType) == 0x0004) {
      fail_read_at = -1;
      return -1;
    }
    // The device signs an answer for the new address, so the MAC is good and only the address
    // differs from the one asked for.
    if (redirect_read_to >= 0 && !req.empty() && be16(req[0].data() + kType) == 0x0004) {
      put16(req[0].data() + kAddr, static_cast<uint16_t>(redirect_read_to));
      redirect_read_to = -1;
    }
    answer = dev_->read(req, frames);
    if (replay_last_read && !last_read_.empty()) {
      answer = last_read_;
      replay_last_read = false;
    } else {
      last_read_ = answer;
    }
    // The bit is flipped after signing, so the MAC no longer fits the data. last_read_ keeps the
    // unchanged answer.
    if (flip_answer_data && !answer.empty()) {
      answer[0][228 + 17] ^= 0x04;
      flip_answer_data = false;
    }
  } else {
    const uint32_t group = std::max<uint32_t>(le32(buf + 20), 1);
    if (write_hooks && replay_last_write && !last_write_.empty()) {
      req = last_write_;
      replay_last_write = false;
    } else {
      last_write_ = req;
    }
    rpmb_device::frame result(512, 0);
    // Five frames with group 2 are written as 2, 2 and 1. The first failure stops the loop, and
    // only the result of the last group tried is returned.
    for (size_t at = 0; at < req.size(); at += group) {
      std::vector<rpmb_device::frame> g(
          req.begin() + static_cast<long>(at),
          req.begin() + static_cast<long>(std::min(req.size(), at + group)));
      result = dev_->write(g);
      if (be16(result.data() + kResult) != 0) break;
    }
    // Claims success whatever the device answered, under a MAC that was not computed with the key.
    if (write_hooks && forge_write_result) {
      put16(result.data() + kResult, 0);
      for (int i = 0; i < 32; ++i) result[kMac + i] = static_cast<uint8_t>(0x5A ^ i);
      forge_write_result = false;
    }
    answer.push_back(result);
  }
  if (24 + 512 * answer.size() > len) return -1;
  for (size_t i = 0; i < answer.size(); ++i) std::memcpy(buf + 24 + 512 * i, answer[i].data(), 512);
  putle32(buf, cmd);
  putle32(buf + 4, 0);
  putle32(buf + 8, static_cast<uint32_t>(512 * answer.size()));
  putle32(buf + 12, 24);
  return 0;
}

}  // namespace securehw
