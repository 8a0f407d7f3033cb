// The peripheral link: the kernel's framed SPI link to one peripheral on
// behalf of registered apps. Apps exchange command and response frames
// through handles; the peripheral's frames start with 0xA5 and carry their
// length in byte 2. Reached through the kernel service object of class 255.
#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/core/timer.h"

struct zazez_spi_settings {
  uint32_t u;
  uint32_t e0, e1, e2, e3, e4;
  uint8_t b0, b1, b2, b3;
  uint32_t v;
};
int32_t zazez_spi_session_open(uint32_t instance);
int32_t zazez_spi_session_close(uint32_t instance);
int32_t zazez_spi_session_read(uint32_t instance, const zazez_spi_settings *settings, void *buffer, uint32_t length);
int32_t zazez_spi_session_write(uint32_t instance, const zazez_spi_settings *settings, const void *buffer,
                                uint32_t length);

namespace {

constexpr uint32_t kClients = 32, kHandles = 32, kClosed = 15;

// Status values of this layer.
enum : uint32_t {
  kOk = 0,
  kPending = 1,
  kBusy = 2,
  kNotAllowed = 4,
  kBadArg = 5,
  kNoHandle = 6,
  kNoRecord = 7,
  kSpiFailed = 8,
  kTooSmall = 9,
};

// The app picks the handle number itself, so owner and handle together name a record and two apps
// may hold the same number. A handle of 0 marks a free slot.
struct handle_record {
  uint32_t owner;
  uint32_t state;  // 0 idle, 1 a command was sent, its response awaited
  uint32_t handle;
};

uint32_t g_clients[kClients] = {};
handle_record g_handles[kHandles] = {};
uint32_t g_link_owner = 0, g_link_instance = kClosed;
// Values follow member order: u is 960000, e3 is 1, b0 is 8 and the rest are 0. Opening the link
// changes b3, closing it puts 0 back.
zazez_spi_settings g_link_settings = {960000, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0};

void log5(uint32_t code, uint64_t a = 0, uint64_t b = 0) {
  zazez_log(5, "(%x %lx %lx)", code, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
}
void log3(uint32_t code, uint64_t a = 0, uint64_t b = 0) {
  zazez_log(3, "(%x %lx %lx)", code, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
}

uint32_t caller() {
  const zazez_thread *t = zazez_thread_current();
  return t != nullptr ? static_cast<uint32_t>(t->app_key) : 0;
}

bool registered(uint32_t app) {
  // Free client slots hold 0, so a caller without an app key would otherwise match one and pass as
  // registered.
  if (app == 0) return false;
  for (uint32_t c : g_clients) {
    if (c == app) return true;
  }
  return false;
}

void clear_handles(uint32_t app) {
  for (handle_record &h : g_handles) {
    if (h.owner == app) h = {};
  }
}

handle_record *find(uint32_t app, uint32_t handle) {
  for (handle_record &h : g_handles) {
    if (h.handle != 0 && h.owner == app && h.handle == handle) return &h;
  }
  return nullptr;
}

}  // namespace

uint32_t zazez_periph_register() {
  log5(0x0A000209);
  const uint32_t app = caller();
  uint32_t st = kNotAllowed;
  if (app != 0 && !registered(app)) {
    for (uint32_t &c : g_clients) {
      if (c == 0) {
        clear_handles(app);
        c = app;
        st = kOk;
        break;
      }
    }
  }
  log5(0x0A00020A, st);
  return st;
}

uint32_t zazez_periph_deregister() {
  log5(0x0A00020B);
  const uint32_t app = caller();
  uint32_t st = kNotAllowed;
  if (registered(app)) {
    clear_handles(app);
    for (uint32_t &c : g_clients) {
      if (c == app) c = 0;
    }
    st = kOk;
  }
  log5(0x0A00020C, st);
  return st;
}

uint32_t zazez_periph_link_open(uint32_t instance, uint8_t byte) {
  log5(0x0A000217, instance);
  const uint32_t app = caller();
  uint32_t st = kOk;
  if (!registered(app)) {
    st = kNotAllowed;
  } else if (zazez_spi_session_open(instance) != 0) {
    st = kSpiFailed;
  } else {
    // Written after the session has opened, so a failed open leaves the owner, instance and
    // settings as they were.
    g_link_settings.b3 = byte;
    g_link_instance = instance;
    g_link_owner = app;
  }
  log5(0x0A000218, st);
  return st;
}

uint32_t zazez_periph_link_close(uint32_t instance) {
  log5(0x0A000219, instance);
  const uint32_t app = caller();
  uint32_t st = kOk;
  // Closing needs the app that holds the link. When the session close fails, the owner is kept, so
  // that app can try again.
  if (!registered(app) || g_link_owner != app) {
    st = kNotAllowed;
  } else if (zazez_spi_session_close(instance) != 0) {
    st = kSpiFailed;
  } else {
    g_link_owner = 0;
    g_link_instance = kClosed;
    g_link_settings.b3 = 0;
  }
  log5(0x0A00021A, st);
  return st;
}

uint32_t zazez_periph_handle_create(uint32_t handle) {
  log5(0x0A00020D, handle);
  const uint32_t app = caller();
  uint32_t st = kOk;
  if (!registered(app)) {
    st = kNotAllowed;
  } else if (handle == 0 || find(app, handle) != nullptr) {
    st = kBadArg;
  } else {
    st = kNoRecord;
    for (handle_record &h : g_handles) {
      if (h.handle == 0) {
        h = {app, 0, handle};
        st = kOk;
        break;
      }
    }
  }
  log5(0x0A00020E, st);
  return st;
}

uint32_t zazez_periph_handle_free(uint32_t handle) {
  log5(0x0A00020F, handle);
  const uint32_t app = caller();
  uint32_t st = kOk;
  if (!registered(app)) {
    st = kNotAllowed;
  } else if (handle == 0) {
    st = kBadArg;
  } else if (handle_record *h = find(app, handle); h == nullptr) {
    st = kNoHandle;
  } else {
    *h = {};
  }
  log5(0x0A000210, st);
  return st;
}

uint32_t zazez_periph_read_bytes(uint8_t *buffer, uint32_t n) {
  log5(0x0A00021B, n);
  const uint32_t st = zazez_spi_session_read(g_link_instance, &g_link_settings, buffer, n) == 0 ? kOk : kSpiFailed;
  log5(0x0A00021C, st);
  return st;
}

// Success is kPending and not kOk, because the response is still to come: the handle goes to state
// 1, and a completed receive brings it back to 0.
uint32_t zazez_periph_send(uint32_t handle, const uint8_t *frame, uint32_t length) {
  log5(0x0A000213, handle);
  const uint32_t app = caller();
  uint32_t st = kOk;
  handle_record *h = nullptr;
  if (!registered(app)) {
    st = kNotAllowed;
  } else if (handle == 0 || frame == nullptr || length < 4) {
    log3(0x0A000221, handle, length);
    st = kBadArg;
  } else if ((h = find(app, handle)) == nullptr) {
    log3(0x0A000223, handle);
    st = kNoHandle;
  } else {
    // Receive takes the next frame off the link without matching it to a handle, so a send is held
    // back with kBusy while a handle with another number awaits its response, whichever app owns
    // it.
    for (const handle_record &o : g_handles) {
      if (o.handle != 0 && o.handle != handle && o.state == 1) {
        log3(0x0A000220, o.handle);
        st = kBusy;
        break;
      }
    }
  }
  if (st == kOk) {
    log5(0x0A00021D, reinterpret_cast<uintptr_t>(frame), length);
    const bool ok = zazez_spi_session_write(g_link_instance, &g_link_settings, frame, length) == 0;
    log5(0x0A00021E, ok ? uint32_t{kOk} : uint32_t{kSpiFailed});
    if (ok) {
      h->state = 1;
      st = kPending;
    } else {
      st = kSpiFailed;
    }
  }
  log5(0x0A000214, st);
  return st;
}

// Works in stages: poll for 0xA5, fetch bytes 1 and 2, then fetch the rest, whose size comes from
// byte 2. The count grows with each stage, so after an error it tells how much of the frame is in
// buffer: 0, 1 or 3 bytes.
uint32_t zazez_periph_receive(uint32_t handle, uint32_t kind, uint32_t timeout_us, uint8_t *buffer, uint32_t length,
                              uint32_t *count) {
  log5(0x0A000215, handle);
  const uint32_t app = caller();
  uint32_t st = kOk;
  handle_record *h = nullptr;
  const auto done = [&](uint32_t s) {
    log5(0x0A000216, s, count != nullptr ? *count : 0);
    return s;
  };
  if (!registered(app)) return done(kNotAllowed);
  if (count == nullptr) return done(kBadArg);
  *count = 0;
  if (handle == 0) {
    log3(0x0A000227, handle);
    return done(kBadArg);
  }
  if (buffer == nullptr) {
    log3(0x0A000221, handle);
    return done(kBadArg);
  }
  if (length < 4) {
    log3(0x0A000226, length);
    return done(kTooSmall);
  }
  if ((h = find(app, handle)) == nullptr) {
    log3(0x0A000223, handle);
    return done(kNoHandle);
  }
  // A handle in state 1 accepts kind 1 alone; an idle handle lets any kind through, so an app can
  // also listen without having sent a command.
  if ((h->state == 1 && kind != 1) || (h->state == 2 && kind != 2)) {
    log3(0x0A000222, h->state);
    return done(kNotAllowed);
  }
  // Poll for the start byte for at most the time-out.
  const uint64_t start = zazez_timer_read_us(1);
  for (;;) {
    st = zazez_periph_read_bytes(buffer, 1);
    // With a time-out of 0 a single read decides, whatever it brings. Otherwise a failed read or a
    // byte other than 0xA5 is dropped and polling goes on; a time-out of 100 still allows another
    // read at 100 elapsed, but not at 101.
    if ((st == kOk && buffer[0] == 0xA5) || (timeout_us == 0 && st == kOk)) break;
    if (st != kOk && timeout_us == 0) break;
    const uint64_t now = zazez_timer_read_us(1);
    log5(0x0A00021F, start, now - start);
    if (now - start > timeout_us) break;
  }
  if (st == kOk && buffer[0] == 0xA5) {
    *count = 1;
    st = zazez_periph_read_bytes(buffer + 1, 2);
    if (st != kOk) {
      log3(0x0A000225, st);
      return done(st);
    }
    *count = 3;
    const uint32_t n = buffer[2];
    // A frame is 3 header bytes, n further bytes and 1 last byte. With byte 2 equal to 5 that
    // makes 9, so length must be at least 9 and the next read fetches 6. The check must come
    // before that read, whose size the peripheral chose.
    if (length < n + 4) {
      log3(0x0A000226, length, n);
      return done(kTooSmall);
    }
    st = zazez_periph_read_bytes(buffer + 3, n + 1);
    if (st != kOk) {
      log3(0x0A000224, st);
      return done(st);
    }
    *count = n + 4;
    h->state = 0;
    return done(kOk);
  }
  // A handle in state 1 gets kPending and keeps its state, so a later receive with kind 1 can
  // still pick up the response. An idle handle gets the status of the last read.
  const uint32_t result = h->state == 1 ? kPending : st;
  log3(0x0A000228, zazez_timer_read_us(1), result);
  return done(result);
}

uint32_t zazez_periph_command(uint32_t handle, uint32_t timeout_us, const uint8_t *frame, uint32_t length,
                              uint8_t *buffer, uint32_t buffer_length, uint32_t *count) {
  log5(0x0A000211, handle);
  uint32_t st = zazez_periph_send(handle, frame, length);
  // Send has left the handle in state 1, which kind 1 matches. With any other status receive is
  // skipped and count stays untouched, so the caller must set it beforehand.
  if (st == kPending) st = zazez_periph_receive(handle, 1, timeout_us, buffer, buffer_length, count);
  log5(0x0A000212, st, count != nullptr ? *count : 0);
  return st;
}

namespace {

// Status to object result.
int32_t result_of(uint32_t st) {
  switch (st) {
    case kOk: return 0;
    case kPending: return 10;
    case kBusy: return 11;
    case 3: return 12;
    case kNotAllowed: return 1;
    case kBadArg: return 13;
    case kNoHandle: return 14;
    case kNoRecord: return 15;
    case kSpiFailed: return 16;
    case kTooSmall: return 17;
    default: return 1;
  }
}

// An expected kind given as an object result, back to a status.
uint32_t kind_of(uint32_t v) {
  if (v == 10) return 1;
  if (v == 11) return 2;
  return kNotAllowed;
}

// Reads the 32-bit word at byte offset 4 * i; memcpy puts no alignment demand on the buffer. No
// length is checked here, so each case compares args[0].b first.
uint32_t word(const sekra_arg &a, uint32_t i) {
  uint32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(a.a) + 4 * i, 4);
  return v;
}

// Saturates instead of cutting: 0x100000005 becomes 0xFFFFFFFF, where a plain cast would give 5.
uint32_t len32(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n); }

int32_t periph_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  // Drops the SEKRA_OP_FROM_APP bit, so 0x10006 and 6 reach the same case.
  op &= 0xFFFF;
  if (op == SEKRA_OP_RETAIN || op == SEKRA_OP_RELEASE) return 0;
  switch (op) {
    case 0:
      return result_of(zazez_periph_register());
    case 1:
      return result_of(zazez_periph_deregister());
    case 2:
      if (counts != 0x01 || args[0].b != 5) return 2;
      return result_of(
          zazez_periph_link_open(word(args[0], 0), reinterpret_cast<const uint8_t *>(args[0].a)[4]));
    case 3:
      if (counts != 0x01 || args[0].b != 4) return 2;
      return result_of(zazez_periph_link_close(word(args[0], 0)));
    case 4:
    case 5:
      if (counts != 0x01 || args[0].b != 4) return 2;
      return result_of(op == 4 ? zazez_periph_handle_create(word(args[0], 0))
                               : zazez_periph_handle_free(word(args[0], 0)));
    case 6: {
      // 0x12 means two input buffers and one output buffer, inputs first: args[0] holds handle and
      // time-out, args[1] the command frame, and args[2] takes the response.
      if (counts != 0x12 || args[0].b != 8) return 2;
      uint32_t n = 0;
      const uint32_t st = zazez_periph_command(word(args[0], 0), word(args[0], 1),
                                               reinterpret_cast<const uint8_t *>(args[1].a), len32(args[1].b),
                                               reinterpret_cast<uint8_t *>(args[2].a), len32(args[2].b), &n);
      // Hands the received length back to the caller; n starts at 0, so a failed send reports an
      // empty output.
      args[2].b = n;
      return result_of(st);
    }
    case 7:
      if (counts != 0x02 || args[0].b != 4) return 2;
      return result_of(
          zazez_periph_send(word(args[0], 0), reinterpret_cast<const uint8_t *>(args[1].a), len32(args[1].b)));
    case 8: {
      // One input and one output buffer; the 12 input bytes are the handle, the expected kind as
      // an object result, and the time-out.
      if (counts != 0x11 || args[0].b != 12) return 2;
      uint32_t n = 0;
      const uint32_t st = zazez_periph_receive(word(args[0], 0), kind_of(word(args[0], 1)), word(args[0], 2),
                                               reinterpret_cast<uint8_t *>(args[1].a), len32(args[1].b), &n);
      args[1].b = n;
      return result_of(st);
    }
    default:
      return 2;
  }
}

}  // namespace

sekra_invoke_fn sekra_kmod_periph_invoke() { return periph_invoke; }
