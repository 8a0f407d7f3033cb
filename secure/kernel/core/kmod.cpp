// The kernel's service module "kmod": apps open its service classes
// through their metadata object and call numbered methods on the objects
// it builds.
#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/timer.h"

int32_t sekra_listener_request(uint64_t id, const void *req, uint64_t req_len, void *rsp, uint64_t rsp_len);

namespace {

const char kKmodMetadata[] =
    "n=kmod;p=0:ffffffff,32;s=0,1,5,B,C,D,E,F,10,11,12,13,14,15,17,19,1A,1C,20,23,24,25,26,27,28,29,2A,2B,2C,2D,30,"
    "31,33,34,35,36,FF;o=0;";

sekra_metadata *g_kmod = nullptr;

void *buf(const sekra_arg &a) { return reinterpret_cast<void *>(a.a); }

bool is_special(uint32_t op) { return op == SEKRA_OP_RETAIN || op == SEKRA_OP_RELEASE; }

// Random bytes (class 17).
int32_t random_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x10) return 2;
  const uint32_t n = zazez_prng_getdata(buf(args[0]), static_cast<uint32_t>(args[0].b));
  args[0].b = n;
  return 0;
}

// Time (class 18).
int32_t time_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x10 || args[0].b != 8) return 2;
  const uint64_t ms = zazez_get_time_ms();
  std::memcpy(buf(args[0]), &ms, 8);
  return 0;
}

// Listener request (class 48).
int32_t listener_invoke(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op)) return 0;
  if (op != 0 || counts != 0x12 || args[0].b != 4) return 2;
  uint32_t id = 0;
  std::memcpy(&id, buf(args[0]), 4);
  return sekra_listener_request(id, buf(args[1]), args[1].b, buf(args[2]), args[2].b) != 0 ? 1 : 0;
}

int32_t kmod_open(void *, uint32_t op, sekra_arg *args, uint32_t counts) {
  op &= 0xFFFF;
  if (is_special(op) || op == 1) return 0;
  if (op != 0 || counts != 0x1101 || args == nullptr || args[0].b != 4) return 2;
  int32_t cls = 0;
  std::memcpy(&cls, buf(args[0]), 4);
  sekra_arg &out = args[2];
  out = {};
  switch (cls) {
    case 17:
      out = {reinterpret_cast<uintptr_t>(random_invoke), 0};
      return 0;
    case 18:
      out = {reinterpret_cast<uintptr_t>(time_invoke), 0};
      return 0;
    case 48:
      out = {reinterpret_cast<uintptr_t>(listener_invoke), 0};
      return 0;
    default:
      return 10;
  }
}

}  // namespace

int32_t sekra_kmod_register() {
  g_kmod = sekra_parse_metadata(kKmodMetadata, sizeof(kKmodMetadata) - 1);
  if (g_kmod == nullptr) return 1;
  sekra_metadata_set_invoke(g_kmod, {kmod_open, nullptr});
  return 0;
}
