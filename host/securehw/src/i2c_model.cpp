// A VIK serial core in I2C mode with one EEPROM slave (see serial_models.h).
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "hostsub/securehw.h"
#include "hostsub/serial_models.h"

namespace securehw {
namespace {

// Words written to offset 0x110 are split into bytes and fed to take(), a small parser of tags
// that moves the EEPROM pointer, changes mem_ or queues reply bytes in in_. Reads of offset 0x218
// drain that queue, and offset 0x018 derives the service flags from the byte counts. The work is
// done inside the register access itself, so no thread or timer is involved. m_ guards the
// members, and the private helpers expect it to be held.
class i2c_eeprom_model : public device_model {
 public:
  i2c_eeprom_model(uint64_t base, uint8_t slave) : base_(base), slave_(slave) { mem_.assign(256, 0xFF); }

  uint32_t read(uint64_t pa) override {
    std::lock_guard<std::mutex> g(m_);
    switch (pa - base_) {
      case 0x004:
        return state_ | 4;  // always valid
      case 0x008:
        // Geometry: output and input blocks of 8 words (code 2), FIFOs of
        // 16 words (code 0); the mode bits as written.
        return 0x2u | (0x2u << 5) | (modes_ & 0xFC00);
      case 0x018: {
        uint32_t f = 0;
        // An output count of 0 means that no transfer was set up, not that one has finished.
        const bool out_done = out_count_ != 0 && consumed_ >= out_count_;
        if (out_done || aborted_) f |= 0x100 | 0x400;
        if (!out_done && !aborted_ && (modes_ & 0x400) != 0) f |= 0x100 | 0x1000;
        // In block mode the input asks for service a block at a time (the
        // last, shorter block once the output is through).
        const uint32_t waiting = words_waiting();
        // A read of 32 bytes queues 34 with its two header bytes. The first 8 words raise the flag
        // as a full block; the 2 bytes left over raise it as one last word because the output is
        // through.
        if ((modes_ & 0x1000) != 0 ? waiting >= 8 || (waiting != 0 && (out_done || aborted_)) : waiting != 0) f |= 0x200;
        return f;
      }
      case 0x01C:
        return 0;
      case 0x104:
      case 0x154:
        return out_count_ > consumed_ ? out_count_ - consumed_ : 0;
      case 0x204:
      case 0x20C:
        // produced_ counts bytes as they enter the queue, not as the host reads them.
        return in_count_ > produced_ ? in_count_ - produced_ : 0;
      case 0x214:
        return words_waiting();
      case 0x218: {
        uint32_t w = 0;
        if (words_waiting() == 0) return 0;
        // The first byte queued goes into the low bits, and a last partial word is filled up with
        // zeros.
        for (uint32_t k = 0; k < 4; ++k) {
          uint8_t b = 0;
          if (!in_.empty()) {
            b = in_.front();
            in_.pop_front();
          }
          w |= uint32_t{b} << (8 * k);
        }
        return w;
      }
      case 0x404:
        return status_;
      default: {
        auto it = regs_.find(pa - base_);
        return it == regs_.end() ? 0 : it->second;
      }
    }
  }

  void write(uint64_t pa, uint32_t v) override {
    std::lock_guard<std::mutex> g(m_);
    const uint64_t off = pa - base_;
    switch (off) {
      case 0x004: {
        const uint32_t s = v & 3;
        state_ = s == 2 ? 0 : s;
        break;
      }
      case 0x008:
        modes_ = v;
        break;
      case 0x00C:
        reset();
        break;
      // A new output count starts a new transfer and lifts a refusal; queued input and the EEPROM
      // pointer are kept.
      case 0x100:
      case 0x150:
        out_count_ = v;
        consumed_ = 0;
        aborted_ = false;
        break;
      case 0x200:
      case 0x208:
        in_count_ = v;
        produced_ = 0;
        break;
      case 0x110:
        // The low byte goes first. When the count is no multiple of 4, take() drops the padding at
        // the end of the last word.
        for (uint32_t k = 0; k < 4; ++k) take(static_cast<uint8_t>(v >> (8 * k)));
        break;
      case 0x404:
        // Writing a 1 clears that status bit; zeros leave the others set.
        status_ &= ~v;
        break;
      default:
        regs_[off] = v;
        break;
    }
  }

  std::vector<uint8_t> contents() {
    std::lock_guard<std::mutex> g(m_);
    return mem_;
  }
  void fill(uint8_t v) {
    std::lock_guard<std::mutex> g(m_);
    mem_.assign(256, v);
  }
  uint8_t pointer() {
    std::lock_guard<std::mutex> g(m_);
    return ptr_;
  }
  void stall(bool on) {
    std::lock_guard<std::mutex> g(m_);
    stalled_ = on;
  }
  std::vector<uint8_t> stream() {
    std::lock_guard<std::mutex> g(m_);
    return stream_;
  }

 private:
  enum parse : uint8_t { kTag, kAddr, kWriteLen, kWriteData, kReadLen };

  uint32_t words_waiting() const {
    // Whole words only while output is still coming; the last partial word
    // once the output is through.
    const bool through = aborted_ || (out_count_ != 0 && consumed_ >= out_count_);
    return static_cast<uint32_t>(through ? (in_.size() + 3) / 4 : in_.size() / 4);
  }

  // Only the core is reset. The EEPROM bytes, its pointer, the mode word and a stall set by a test
  // all survive.
  void reset() {
    state_ = 0;
    out_count_ = in_count_ = consumed_ = produced_ = 0;
    in_.clear();
    stream_.clear();
    parse_ = kTag;
    aborted_ = false;
    status_ = 0;
  }

  // For slave 0x50 the bytes 81 A0 82 02 10 AB select the slave for writing, set the pointer to
  // 0x10, store 0xAB there and leave the pointer at 0x11. Bytes that are no known tag are counted
  // and skipped.
  void take(uint8_t b) {
    if (stalled_ || aborted_ || consumed_ >= out_count_) return;  // stalled, padding or after a refusal
    ++consumed_;
    stream_.push_back(b);
    switch (parse_) {
      case kTag:
        if (b == 0x81 || b == 0x8A) {
          parse_ = kAddr;
        } else if (b == 0x82 || b == 0x83) {
          parse_ = kWriteLen;
        } else if (b == 0x85 || b == 0x87) {
          tag_ = b;
          parse_ = kReadLen;
        }
        break;
      case kAddr:
        if ((b >> 1) != slave_) {
          status_ |= kI2cNack;
          aborted_ = true;
          parse_ = kTag;
          break;
        }
        // After a write address the next data byte is the pointer. A read address clears the flag
        // and keeps the pointer, so a pointer write followed by a read starts at the chosen byte.
        first_write_ = (b & 1) == 0;
        parse_ = kTag;
        break;
      case kWriteLen:
        left_ = b;
        // A zero length has to return to the tags at once, since counting left_ down from 0 would
        // wrap.
        parse_ = b == 0 ? kTag : kWriteData;
        break;
      case kWriteData:
        if (first_write_) {
          ptr_ = b;
          first_write_ = false;
        } else {
          mem_[ptr_] = b;
          ptr_ = static_cast<uint8_t>(ptr_ + 1);
        }
        if (--left_ == 0) parse_ = kTag;
        break;
      case kReadLen:
        // The reply begins with the read tag and the length, so a read of 4 bytes adds 6 to
        // produced_.
        in_.push_back(tag_);
        in_.push_back(b);
        produced_ += 2;
        for (uint32_t i = 0; i < b; ++i) {
          in_.push_back(mem_[ptr_]);
          // The pointer runs from 0xFF back to 0, in reads as in writes.
          ptr_ = static_cast<uint8_t>(ptr_ + 1);
          ++produced_;
        }
        parse_ = kTag;
        break;
    }
  }

  std::mutex m_;
  uint64_t base_;
  uint8_t slave_;
  std::vector<uint8_t> mem_;
  uint8_t ptr_ = 0;
  uint32_t state_ = 0, modes_ = 0, status_ = 0;
  uint32_t out_count_ = 0, in_count_ = 0, consumed_ = 0, produced_ = 0;
  std::deque<uint8_t> in_;
  std::vector<uint8_t> stream_;
  std::map<uint64_t, uint32_t> regs_;
  parse parse_ = kTag;
  uint8_t tag_ = 0;
  uint32_t left_ = 0;
  bool first_write_ = false;
  bool aborted_ = false;
  bool stalled_ = false;
};

std::mutex g_i2c_models_m;
std::map<uint64_t, std::shared_ptr<i2c_eeprom_model>> g_i2c_models;

// The registry lock covers only the lookup. The shared pointer keeps the model alive for the
// caller, which then takes the model's own lock.
std::shared_ptr<i2c_eeprom_model> i2c_model_at(uint64_t base) {
  std::lock_guard<std::mutex> g(g_i2c_models_m);
  auto it = g_i2c_models.find(base);
  return it == g_i2c_models.end() ? nullptr : it->second;
}

}  // namespace

void attach_i2c_eeprom(uint64_t core_base, uint8_t slave_address) {
  auto m = std::make_shared<i2c_eeprom_model>(core_base, slave_address);
  {
    std::lock_guard<std::mutex> g(g_i2c_models_m);
    g_i2c_models[core_base] = m;
  }
  attach_device(core_base, 0x1000, m);
}

std::vector<uint8_t> i2c_eeprom_contents(uint64_t core_base) {
  auto m = i2c_model_at(core_base);
  return m ? m->contents() : std::vector<uint8_t>{};
}

void i2c_eeprom_fill(uint64_t core_base, uint8_t value) {
  if (auto m = i2c_model_at(core_base)) m->fill(value);
}

uint8_t i2c_eeprom_pointer(uint64_t core_base) {
  auto m = i2c_model_at(core_base);
  return m ? m->pointer() : 0;
}

// While stalled, output bytes are dropped without being counted, so the remaining output count
// stands still and the output is not reported as done.
void i2c_eeprom_stall(uint64_t core_base, bool stalled) {
  if (auto m = i2c_model_at(core_base)) m->stall(stalled);
}

// Holds the bytes taken since the last core reset, tags and lengths included, padding left out.
std::vector<uint8_t> i2c_core_stream(uint64_t core_base) {
  auto m = i2c_model_at(core_base);
  return m ? m->stream() : std::vector<uint8_t>{};
}

}  // namespace securehw
