// A secure test app built on the secure-app library, and the writer of its
// ELF image. The app's code is host code: each code address of its
// executable segment holds a code record {"EL0CODE", routine}; the kernel
// enters it at EL0 and the app reaches the kernel only through system calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "secure/appbase/runtime/app_ctx.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/port/port.h"
#include "signed_image.h"

namespace test_app {

// Link addresses (the image is linked at 0; the loader relocates it).
constexpr uint64_t kCode = 0x0000;      // R+X
constexpr uint64_t kData = 0x1000;      // R+W, 0x6000 bytes
constexpr uint64_t kRodata = 0x7000;    // R
constexpr uint64_t kDynamic = 0x8000;   // relocation table
constexpr uint64_t kRela = 0x9000;      // relocation entries
// Code records.
constexpr uint64_t kStartup = 0x00, kEntryObj = 0x10, kThread = 0x20, kOwnObj = 0x30, kService = 0x40,
                   kCommand = 0x50;
// Data layout (offsets from kData).
constexpr uint64_t kStartRec = 0x000, kMetaLen = 0x0F8, kMeta = 0x100, kCtx = 0x300, kSeed = 0x400,
                   kRelocWord = 0x500, kStack = 0x2000, kStackSize = 0x2000, kArena = 0x4000, kArenaSize = 0x2000;
constexpr uint64_t kDataSize = 0x6000;

// Where the app reports its system-call results: a normal-world buffer it
// maps as a shared buffer (its metadata grants that).
constexpr uint64_t kReportBase = 0x90400000;
constexpr uint32_t kReportSlots = 32;

// The app reaches its memory at its virtual addresses.
inline uint8_t *at(uint64_t addr, uint64_t len) { return static_cast<uint8_t *>(zazez_port_virt_ptr(addr, len)); }

inline uint64_t rd64(uint64_t addr) {
  uint64_t v = 0;
  std::memcpy(&v, at(addr, 8), 8);
  return v;
}
inline void wr64(uint64_t addr, uint64_t v) { std::memcpy(at(addr, 8), &v, 8); }
inline uint32_t rd32(uint64_t addr) {
  uint32_t v = 0;
  std::memcpy(&v, at(addr, 4), 4);
  return v;
}
inline void wr32(uint64_t addr, uint32_t v) { std::memcpy(at(addr, 4), &v, 4); }

// A system call with both result registers.
inline uint64_t svc(int32_t number, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                    uint64_t a4 = 0, uint64_t a5 = 0, uint64_t *x1 = nullptr) {
  zazez_port_el0_frame f{};
  f.x[0] = static_cast<uint32_t>(number);
  const uint64_t a[6] = {a0, a1, a2, a3, a4, a5};
  for (int i = 0; i < 6; ++i) f.x[4 + i] = a[i];
  zazez_port_el0_svc(&f);
  if (x1 != nullptr) *x1 = f.x[1];
  return f.x[0];
}

using object_routine = int32_t (*)(uint64_t frame, uint64_t ctx, uint32_t op, uint32_t counts);

inline object_routine routine_at(uint64_t addr) {
  const uint8_t *p = at(addr, 16);
  if (p == nullptr || std::memcmp(p, "EL0CODE", 8) != 0) return nullptr;
  uint64_t fn = 0;
  std::memcpy(&fn, p + 8, 8);
  return reinterpret_cast<object_routine>(fn);
}

// Base of the running image from a code address of a known record.
inline uint64_t base_from(uint64_t pc, uint64_t record) { return pc - record; }

// ---- The app -------------------------------------------------------------

inline void report(uint32_t slot, uint64_t value) {
  if (slot < kReportSlots) wr64(kReportBase + 8 * slot, value);
}

// Start-up: fills the start record and ends with the exit call.
inline void startup(zazez_port_el0_frame *f) {
  const uint64_t base = base_from(f->pc, kStartup);
  const uint64_t data = base + kData;
  const uint64_t meta_len = rd64(data + kMetaLen);
  uint64_t *w = reinterpret_cast<uint64_t *>(at(data + kStartRec, 112));
  w[1] = base + kEntryObj;
  w[2] = base + kThread;
  w[3] = kStackSize;
  w[4] = data + kStack;
  w[5] = data + kArena;
  w[6] = kArenaSize;
  w[7] = base + kOwnObj;
  // The metadata text's address comes from a relocated word.
  w[8] = rd64(data + kRelocWord);
  w[9] = meta_len;
  w[10] = data + kCtx;
  w[11] = 0x100;
  w[12] = data + kSeed;
  w[13] = 32;
  svc(-256, f->x[0] == 2 && f->x[1] == 1 ? 0 : 99, data + kStartRec);
}

// Object routines the kernel reaches through the app's serve loop.
constexpr uint64_t kMdSlot = 0x5F0;      // data offset: the metadata object's slot
constexpr uint64_t kLibEntry = 0x5E8;    // data offset: the common library's entry
constexpr uint64_t kHeld = 0x5E0;        // data offset: a kept service object's slot + 1
constexpr uint64_t kArgs = 0x1000;       // data offset: argument array of the app's object calls
constexpr uint64_t kClassId = 0x1100;    // data offset: class id and listener id words

inline int32_t entry_object(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op != 0 || counts != 0x1101) return 2;
  // Keeps its metadata object (the kernel drops its own reference after
  // the call).
  const uint64_t md_slot = rd64(frame + 48 + 16 + 8);
  svc(-243, md_slot, 0xFFFE, 0, 0);
  wr64(rd64(frame + 32) - kEntryObj + kData + kMdSlot, md_slot);
  // The common library's entry, handed in as the 8-byte input.
  wr64(rd64(frame + 32) - kEntryObj + kData + kLibEntry, rd64(rd64(frame + 48)));
  // Output object: the app's service object.
  const uint64_t code = rd64(frame + 32) - kEntryObj;  // the image base, from the target routine
  wr64(frame + 48 + 16 * 2, code + kService);
  wr64(frame + 48 + 16 * 2 + 8, 0);
  return 0;
}

inline int32_t service_object(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op == 1 && counts == 0x1155) {
    // A call from another app through the kernel: {a, b} and four requests
    // in; {a + b, a ^ b} and each request reversed out; no object out.
    const uint64_t in = rd64(frame + 48);
    const uint32_t a = rd32(in), b = rd32(in + 4);
    const uint64_t res = rd64(frame + 48 + 16 * 5);
    wr32(res, a + b);
    wr32(res + 4, a ^ b);
    for (uint32_t i = 0; i < 4; ++i) {
      const uint64_t rq = rd64(frame + 48 + 16 * (1 + i)), rq_len = rd64(frame + 48 + 16 * (1 + i) + 8);
      const uint64_t rs = rd64(frame + 48 + 16 * (6 + i)), rs_len = rd64(frame + 48 + 16 * (6 + i) + 8);
      const uint64_t n = rq_len < rs_len ? rq_len : rs_len;
      for (uint64_t k = 0; k < n; ++k) at(rs + k, 1)[0] = at(rq + n - 1 - k, 1)[0];
      wr64(frame + 48 + 16 * (6 + i) + 8, n);
    }
    wr64(frame + 48 + 16 * 11, 0);
    wr64(frame + 48 + 16 * 11 + 8, 0);
    return 0;
  }
  if (op != 0 || counts != 0x1101) return 2;
  const uint64_t code = rd64(frame + 32) - kService;
  wr64(frame + 48 + 16 * 2, code + kCommand);
  wr64(frame + 48 + 16 * 2 + 8, 0);
  return 0;
}

// Command object: operation 7 echoes its input buffer reversed into its
// output buffer.

// A request from the rich OS: the 36-byte command record {kind, request,
// request length, response, response length}. Plain requests (kind 0)
// carry a u32 command: 1 answers the rest of the request reversed; 2 maps
// the region {u64 address, u32 size} at offset 8 as a shared buffer and
// answers the call's result (then unmaps it). Session calls (5, 6, 7)
// answer return code 0 in the response header.
// Opens a kernel service class through the metadata object: the slot of
// the service object, or -1.
inline int64_t open_service(uint64_t data, int32_t cls) {
  std::memcpy(at(data + kClassId, 4), &cls, 4);
  const uint64_t a = data + kArgs;
  wr64(a, data + kClassId);
  wr64(a + 8, 4);
  wr64(a + 16, 0);
  wr64(a + 24, 0);
  const uint64_t rc = svc(-243, rd64(data + kMdSlot), 0, a, 0x1001);
  if (rc != 0) return -1;
  return static_cast<int64_t>(rd64(a + 24));
}

// Invokes a held object with buffer arguments {address, length}.
inline uint64_t call(uint64_t data, int64_t slot, uint32_t op, uint32_t counts,
                     std::initializer_list<std::pair<uint64_t, uint64_t>> bufs) {
  const uint64_t a = data + kArgs;
  uint64_t i = 0;
  for (const auto &b : bufs) {
    wr64(a + 16 * i, b.first);
    wr64(a + 16 * i + 8, b.second);
    ++i;
  }
  return svc(-243, static_cast<uint64_t>(slot), op, a, counts);
}

inline int32_t serve_request(uint64_t frame) {
  const uint64_t rec = rd64(frame + 48);
  if (rd64(frame + 56) != 36) return 2;
  const uint32_t kind = rd32(rec);
  const uint64_t req = rd64(rec + 4), req_len = rd64(rec + 12), rsp = rd64(rec + 20), rsp_len = rd64(rec + 28);
  if (kind != 0) {
    if (rsp_len >= 16) wr32(rsp + 8, 0);
    return 0;
  }
  if (req_len < 4) return 2;
  switch (rd32(req)) {
    case 1: {
      const uint64_t n = req_len - 4 < rsp_len ? req_len - 4 : rsp_len;
      for (uint64_t i = 0; i < n; ++i) at(rsp + i, 1)[0] = at(req + 4 + n - 1 - i, 1)[0];
      return 0;
    }
    case 3: {  // ask rich-OS listener {u32 id at 4} with the rest of the request
      if (req_len < 8) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t slot = open_service(data, 48);
      if (slot < 0) return 11;
      wr32(data + kClassId + 4, rd32(req + 4));
      const uint64_t r = call(data, slot, 0, 0x12, {{data + kClassId + 4, 4}, {req + 8, req_len - 8}, {rsp, rsp_len}});
      svc(-243, static_cast<uint64_t>(slot), 0xFFFF, 0, 0);
      return r == 0 ? 0 : 2;
    }
    case 30: {  // a system call {i32 number at 4, six argument words from 8}; answers its result
      if (req_len < 56 || rsp_len < 4) return 2;
      uint64_t w[6];
      for (uint64_t i = 0; i < 6; ++i) w[i] = rd64(req + 8 + 8 * i);
      wr32(rsp, static_cast<uint32_t>(svc(static_cast<int32_t>(rd32(req + 4)), w[0], w[1], w[2], w[3], w[4], w[5])));
      return 0;
    }
    case 60:  // loops until the word at offset 4 turns non-zero; answers the rounds
    case 61: {  // the same, with a time call each round
      if (req_len < 8 || rsp_len < 4) return 2;
      const bool calls = rd32(req) == 61;
      uint32_t rounds = 0;
      while (rd32(req + 4) == 0) {
        if (calls) {
          svc(-1);
        } else {
          zazez_port_el0_tick();
        }
        ++rounds;
      }
      wr32(rsp, rounds);
      return 0;
    }
    case 5:  // a system call with the number at offset 4 (the kernel may end the app)
      if (req_len < 8) return 2;
      wr32(rsp, static_cast<uint32_t>(svc(static_cast<int32_t>(rd32(req + 4)), 0, 0)));
      return 0;
    case 6: {  // a jump to an address that holds no code
      zazez_port_el0_frame f{};
      f.pc = rd64(frame + 32) + 8;
      zazez_port_el0_routine r = zazez_port_el0_resolve(f.pc);
      if (r == nullptr) svc(-244);  // the app aborts, as its library does on a fault it detects
      return 0;
    }
    case 7: {  // SHA-256 of the rest of the request
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t h = open_service(data, 40);
      if (h < 0 || rsp_len < 32) return 11;
      uint64_t rc = call(data, h, 0, 0x01, {{req + 4, req_len - 4}});
      if (rc == 0) rc = call(data, h, 1, 0x10, {{rsp, 32}});
      svc(-243, static_cast<uint64_t>(h), 0xFFFF, 0, 0);
      return rc == 0 ? 0 : 2;
    }
    case 8: {  // AES-256-CBC: key (32) and IV (16) at 4, then the data
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t c = open_service(data, 36);
      if (c < 0 || req_len < 52) return 11;
      const uint64_t scratch = data + kClassId + 8;
      const uint32_t mode[2] = {2, 1};  // mode: CBC
      std::memcpy(at(scratch, 8), mode, 8);
      uint64_t rc = call(data, c, 0, 0x01, {{scratch, 8}});
      wr32(scratch + 8, 0);  // key
      if (rc == 0) rc = call(data, c, 2, 0x02, {{scratch + 8, 4}, {req + 4, 32}});
      wr32(scratch + 12, 1);  // IV
      if (rc == 0) rc = call(data, c, 2, 0x02, {{scratch + 12, 4}, {req + 36, 16}});
      if (rc == 0) rc = call(data, c, 4, 0x11, {{req + 52, req_len - 52}, {rsp, rsp_len}});
      svc(-243, static_cast<uint64_t>(c), 0xFFFF, 0, 0);
      return rc == 0 ? 0 : 2;
    }
    case 9:  // leave a message: name (8 bytes) at 4, the message from 12
      if (req_len < 12 || rsp_len < 4) return 2;
      wr32(rsp, static_cast<uint32_t>(svc(-114, req + 12, req_len - 12, req + 4, 8)));
      return 0;
    case 10:  // read a message: name at 4; response {result, length, writer[40], message}
    case 11: {  // the same, with the message going into the app's own code
      if (req_len < 12 || rsp_len < 48) return 2;
      wr32(rsp + 4, static_cast<uint32_t>(rsp_len - 48));
      const uint64_t out = rd32(req) == 10 ? rsp + 48 : rd64(frame + 32) - kCommand;
      wr32(rsp, static_cast<uint32_t>(svc(-115, out, rsp + 4, req + 4, 8, rsp + 8, 40)));
      return 0;
    }
    case 12:  // seal {receiver name[36] at 4, payload from 40}; response {result, length, sealed}
      if (req_len < 40 || rsp_len < 8) return 2;
      wr32(rsp + 4, static_cast<uint32_t>(rsp_len - 8));
      wr32(rsp, static_cast<uint32_t>(svc(-47, req + 4, req + 40, req_len - 40, rsp + 8, rsp + 4)));
      return 0;
    case 13:  // open {sealed from 4}; response {result, length, sender[36], payload}
      if (req_len < 4 || rsp_len < 44) return 2;
      wr32(rsp + 4, static_cast<uint32_t>(rsp_len - 44));
      wr32(rsp, static_cast<uint32_t>(svc(-48, rsp + 8, req + 4, req_len - 4, rsp + 44, rsp + 4)));
      return 0;
    case 14:  // derive 32 bytes: {label length, context length} at 4, then label and context
    case 15: {  // direct derivation from the context at 4
      if (req_len < 12 || rsp_len < 32) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t k = open_service(data, 11);
      if (k < 0) {  // refused: the response says so
        wr32(rsp, 0xFFFFFFFF);
        return 0;
      }
      uint64_t rc = 0;
      if (rd32(req) == 14) {
        const uint32_t ll = rd32(req + 4), cl = rd32(req + 8);
        rc = call(data, k, 1, 0x13, {{0, 0}, {req + 12, ll}, {req + 12 + ll, cl}, {rsp, 32}});
      } else {
        rc = call(data, k, 2, 0x11, {{req + 4, req_len - 4}, {rsp, 32}});
      }
      svc(-243, static_cast<uint64_t>(k), 0xFFFF, 0, 0);
      return rc == 0 ? 0 : 2;
    }
    case 16: {  // the common library: {entry, write into its data, read from its data}
      if (rsp_len < 16) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const uint64_t lib = rd64(data + kLibEntry);
      wr64(rsp, lib);
      if (lib == 0) return 0;
      wr32(rsp + 8, static_cast<uint32_t>(svc(-30, lib + kData + kMeta, 8)));
      wr32(rsp + 12, static_cast<uint32_t>(svc(-114, lib + kData + kMeta, 8, req + 4, 8)));
      return 0;
    }
    case 21: {  // log the rest of the request through the metadata object
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      wr32(rsp, static_cast<uint32_t>(call(data, static_cast<int64_t>(rd64(data + kMdSlot)), 1, 0x01,
                                           {{req + 4, req_len - 4}})));
      return 0;
    }
    case 22: {  // the device identifier (16 bytes), then whether class 14 opens (u32)
      if (rsp_len < 20) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t id = open_service(data, 12);
      if (id < 0) return 11;
      const uint64_t rc = call(data, id, 2, 0x10, {{rsp, 16}});
      svc(-243, static_cast<uint64_t>(id), 0xFFFF, 0, 0);
      wr32(rsp + 16, open_service(data, 14) < 0 ? 0 : 1);
      return rc == 0 ? 0 : 2;
    }
    case 40: {  // secure channel: {op (0 wrap, 1 unwrap), peer, tag} at 4, data from 16; response {result, length, output}
      if (req_len < 16 || rsp_len < 8) return 2;
      wr32(rsp + 4, static_cast<uint32_t>(rsp_len - 8));
      const int32_t number = rd32(req + 4) == 0 ? -32 : -33;
      wr32(rsp, static_cast<uint32_t>(svc(number, rd32(req + 8), rd32(req + 12), req + 16, req_len - 16, rsp + 8, rsp + 4)));
      return 0;
    }
    case 41: {  // attestation object: {op, three input lengths} at 4, inputs from 20; response {invoke result, record[12], output from 16}
      if (req_len < 20 || rsp_len < 16) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t slot = open_service(data, 49);
      if (slot < 0) return 11;
      const uint32_t op = rd32(req + 4), la = rd32(req + 8), lb = rd32(req + 12), lc = rd32(req + 16);
      const uint64_t a = req + 20, b = a + la, c = b + lb;
      const uint64_t rec = rsp + 4, out = rsp + 16, out_len = rsp_len - 16;
      wr32(rec, static_cast<uint32_t>(out_len));
      wr32(rec + 4, 0xFFFFFFFF);
      wr32(rec + 8, rd32(req + 16));  // the key type of operation 3
      uint64_t r = 0;
      if (op == 0) r = call(data, slot, 0, 0x21, {{a, la}, {rec, 8}, {out, out_len}});
      if (op == 1) r = call(data, slot, 1, 0x23, {{a, la}, {b, lb}, {c, lc}, {rec, 8}, {out, out_len}});
      if (op == 2) r = call(data, slot, 2, 0x22, {{a, la}, {b, lb}, {rec, 8}, {out, out_len}});
      if (op == 3) r = call(data, slot, 3, 0x20, {{rec, 12}, {out, out_len}});
      svc(-243, static_cast<uint64_t>(slot), 0xFFFF, 0, 0);
      wr32(rsp, static_cast<uint32_t>(r));
      return 0;
    }
    case 42:  // a system call {number at 4, six u64 arguments from 8}; response {result}
      if (req_len < 56 || rsp_len < 4) return 2;
      wr32(rsp, static_cast<uint32_t>(svc(static_cast<int32_t>(rd32(req + 4)), rd64(req + 8), rd64(req + 16),
                                          rd64(req + 24), rd64(req + 32), rd64(req + 40), rd64(req + 48))));
      return 0;
    case 23: {  // key manager: {init result, handle, wrong-handle getkey, deinit, second deinit}
      if (rsp_len < 40) return 2;
      const uint32_t init = static_cast<uint32_t>(svc(-105, rsp + 8));
      wr32(rsp, init);
      const uint64_t h = rd64(rsp + 8);
      wr32(rsp + 16, static_cast<uint32_t>(svc(-108, h ^ 0x1000, rsp + 32, 8, 0)));
      wr32(rsp + 20, static_cast<uint32_t>(svc(-110, h)));
      wr32(rsp + 24, static_cast<uint32_t>(svc(-110, h)));
      return 0;
    }
    case 25: {  // open a kernel service class and call methods on it
      // Request: {class, number of calls}, then per call {method, counts,
      // per input buffer {length, data padded to 4 bytes}, per output
      // buffer {capacity}}. Response: {open result}, then per call {call
      // result, per output buffer {returned size, capacity bytes}}.
      if (req_len < 12 || rsp_len < 4) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int32_t cls = static_cast<int32_t>(rd32(req + 4));
      // Bit 31 of the call count: the object is kept (command 26 drops it).
      const bool keep = (rd32(req + 8) & 0x80000000u) != 0;
      const uint32_t calls = rd32(req + 8) & 0x7FFFFFFFu;
      std::memcpy(at(data + kClassId, 4), &cls, 4);
      const uint64_t a = data + kArgs;
      wr64(a, data + kClassId);
      wr64(a + 8, 4);
      wr64(a + 16, 0);
      wr64(a + 24, 0);
      const uint32_t open = static_cast<uint32_t>(svc(-243, rd64(data + kMdSlot), 0, a, 0x1001));
      wr32(rsp, open);
      if (open != 0) return 0;
      const uint64_t slot = rd64(a + 24);
      uint64_t at_req = req + 12, at_rsp = rsp + 4;
      for (uint32_t c = 0; c < calls; ++c) {
        const uint32_t method = rd32(at_req), counts = rd32(at_req + 4);
        at_req += 8;
        const uint32_t nin = counts & 0xF, nout = (counts >> 4) & 0xF;
        const uint64_t result_at = at_rsp;
        at_rsp += 4;
        for (uint32_t i = 0; i < nin; ++i) {
          const uint32_t len = rd32(at_req);
          wr64(a + 16 * i, at_req + 4);
          wr64(a + 16 * i + 8, len);
          at_req += 4 + ((len + 3) & ~3u);
        }
        uint64_t sizes[15] = {};
        for (uint32_t i = 0; i < nout; ++i) {
          const uint32_t cap = rd32(at_req);
          at_req += 4;
          sizes[i] = at_rsp;
          wr64(a + 16 * (nin + i), at_rsp + 4);
          wr64(a + 16 * (nin + i) + 8, cap);
          at_rsp += 4 + cap;
        }
        const uint32_t nobj = ((counts >> 8) & 0xF) + ((counts >> 12) & 0xF);
        for (uint32_t i = nin + nout; i < nin + nout + nobj; ++i) {
          wr64(a + 16 * i, 0);
          wr64(a + 16 * i + 8, 0);
        }
        wr32(result_at, static_cast<uint32_t>(svc(-243, slot, method, a, counts)));
        for (uint32_t i = 0; i < nout; ++i) wr32(sizes[i], static_cast<uint32_t>(rd64(a + 16 * (nin + i) + 8)));
      }
      if (keep) {
        wr64(data + kHeld, slot + 1);
      } else {
        svc(-243, slot, 0xFFFF, 0, 0);
      }
      return 0;
    }
    case 26: {  // drop the kept object
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const uint64_t held = rd64(data + kHeld);
      if (held != 0) svc(-243, held - 1, 0xFFFF, 0, 0);
      wr64(data + kHeld, 0);
      return 0;
    }
    case 27: {  // floating point: the square root of the double at 4
      if (req_len < 12 || rsp_len < 8) return 2;
      zazez_port_el0_frame f{};
      zazez_port_el0_fp_access(&f);
      double v = 0;
      std::memcpy(&v, at(req + 4, 8), 8);
      // Newton steps, so that the result comes out of the unit's registers.
      double x = v > 1 ? v : 1;
      for (int i = 0; i < 40; ++i) x = 0.5 * (x + v / x);
      std::memcpy(at(rsp, 8), &x, 8);
      return 0;
    }
    case 24:  // the certificate id (8 bytes), then the call's result
      if (rsp_len < 12) return 2;
      wr32(rsp + 8, static_cast<uint32_t>(svc(-97, rsp, 8)));
      return 0;
    case 4: {  // 16 random bytes, then the time in milliseconds
      if (rsp_len < 24) return 2;
      const uint64_t data = rd64(frame + 32) - kCommand + kData;
      const int64_t rnd = open_service(data, 17), tim = open_service(data, 18);
      if (rnd < 0 || tim < 0) return 11;
      if (call(data, rnd, 0, 0x10, {{rsp, 16}}) != 0) return 2;
      if (call(data, tim, 0, 0x10, {{rsp + 16, 8}}) != 0) return 2;
      svc(-243, static_cast<uint64_t>(rnd), 0xFFFF, 0, 0);
      svc(-243, static_cast<uint64_t>(tim), 0xFFFF, 0, 0);
      return 0;
    }
    case 2: {
      if (req_len < 20 || rsp_len < 4) return 2;
      const uint64_t addr = rd64(req + 8);
      const uint32_t size = rd32(req + 16);
      const uint64_t r = svc(-252, addr, size);
      wr32(rsp, static_cast<uint32_t>(r));
      if (r == 0) svc(-251, addr);
      return 0;
    }
    default:
      return 2;
  }
}

inline int32_t command_object(uint64_t frame, uint64_t, uint32_t op, uint32_t counts) {
  if (op == 0 && counts == 1) return serve_request(frame);
  if (op != 7 || counts != 0x11) return 2;
  const uint64_t in = rd64(frame + 48), in_len = rd64(frame + 56);
  const uint64_t out = rd64(frame + 64), out_len = rd64(frame + 72);
  const uint64_t n = in_len < out_len ? in_len : out_len;
  for (uint64_t i = 0; i < n; ++i) at(out + i, 1)[0] = at(in + n - 1 - i, 1)[0];
  wr64(frame + 72, n);
  return 0;
}

inline int32_t own_object(uint64_t, uint64_t, uint32_t, uint32_t) { return 2; }

// The app thread: its system-call self test, then the serve loop.
inline void thread_main(zazez_port_el0_frame *f) {
  const uint64_t frame = f->x[0];
  const uint64_t base = base_from(f->pc, kThread);
  const uint64_t data = base + kData;
  uint32_t n = 0;
  const uint64_t reg = svc(-252, kReportBase, kReportSlots * 8);
  if (reg == 0) {
    report(n++, reg);
    report(n++, svc(-247, 0x1234));
    report(n++, svc(-246));
    uint64_t hi = 0;
    const uint64_t lo = svc(-1, 0, 0, 0, 0, 0, 0, &hi);
    report(n++, (hi << 32) | lo);
    report(n++, sekra_get_time_ms() != 0 ? 1 : 0);  // through the library
    report(n++, svc(-30, data + kSeed, 16));         // own writable memory
    report(n++, svc(-30, base + kCode, 16));         // code is not writable
    report(n++, svc(-30, data + kData + kDataSize, 16));  // past the segment
    report(n++, svc(-248, 0x000A6084));
    report(n++, svc(-2));                            // no privilege to stop the watchdog
    report(n++, svc(-50));
    report(n++, svc(-8));
    report(n++, svc(-252, 0x90600000, 0x1000));      // a second buffer
    report(n++, svc(-251, 0x90600000));
    report(n++, svc(-251, 0x90600000));              // gone
    report(n++, 0xC0DE);
  }
  const uint64_t self = rd64(frame + 24);  // self entry value: the slot index
  for (;;) {
    const uint64_t rc = svc(-243, self, 0, 0, 0);
    if (rc != 0) break;
    const uint32_t op = static_cast<uint32_t>(rd64(frame) & 0xFFFFFFFF);
    const uint32_t counts = static_cast<uint32_t>(rd64(frame) >> 32);
    const uint64_t target = rd64(frame + 32), ctx = rd64(frame + 40);
    object_routine r = routine_at(target);
    const int32_t status = r != nullptr ? r(frame, ctx, op, counts) : 2;
    std::memcpy(at(frame + 8, 4), &status, 4);
  }
  svc(-242);
}

// ---- The image -----------------------------------------------------------

// The key chain that signs test apps by default (its root is the one the
// test machine's fuses hold), made once per process.
inline signed_image::image_spec app_spec() {
  signed_image::image_spec s;
  s.sw_id = 12;  // secure apps
  return s;
}
inline const signed_image::chain &default_signer() {
  static const signed_image::chain c = signed_image::make_chain(app_spec());
  return c;
}

enum class signing { signed_image, unsigned_image, tampered_segment };

struct image_options {
  std::string metadata = "n=testapp;u=00112233445566778899aabbccddeeff;o=8;p=80";
  uint8_t elf_class = 2;
  uint32_t extra_phdrs = 0;   // added empty program headers
  bool hash_segment = true;
  bool relocation = true;
  bool marker = true;
  bool corrupt_marker_in_copy = false;
  signing sign = signing::signed_image;
  const signed_image::chain *signer = nullptr;  // null: the default chain
  signed_image::image_spec spec = app_spec();
  object_routine command = nullptr;  // the command object's routine; null: command_object
};

inline void code_record(std::vector<uint8_t> &seg, uint64_t off, void (*fn)(zazez_port_el0_frame *)) {
  std::memcpy(seg.data() + off, "EL0CODE", 8);
  const uint64_t p = reinterpret_cast<uintptr_t>(fn);
  std::memcpy(seg.data() + off + 8, &p, 8);
}

inline void code_record(std::vector<uint8_t> &seg, uint64_t off, object_routine fn) {
  std::memcpy(seg.data() + off, "EL0CODE", 8);
  const uint64_t p = reinterpret_cast<uintptr_t>(fn);
  std::memcpy(seg.data() + off + 8, &p, 8);
}

inline void put16(std::vector<uint8_t> &b, size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); }
inline void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) { std::memcpy(b.data() + off, &v, 4); }
inline void put64(std::vector<uint8_t> &b, size_t off, uint64_t v) { std::memcpy(b.data() + off, &v, 8); }

// A 64-bit ELF file of the test app: the ELF header, the program headers,
// the hash segment (signed with `o.signer`), then the loadable segments on
// page boundaries.
inline std::vector<uint8_t> build(const image_options &o = {}) {
  struct seg {
    uint32_t type, flags;
    uint64_t vaddr, memsz;
    std::vector<uint8_t> data;
  };
  std::vector<seg> segs;
  std::vector<uint8_t> code(0x1000, 0);
  code_record(code, kStartup, startup);
  code_record(code, kEntryObj, entry_object);
  code_record(code, kThread, thread_main);
  code_record(code, kOwnObj, own_object);
  code_record(code, kService, service_object);
  code_record(code, kCommand, o.command != nullptr ? o.command : command_object);
  if (o.marker) std::memcpy(code.data() + code.size() - 16, SEKRA_MARKER_A, 16);
  segs.push_back({1, 5, kCode, 0x1000, code});
  std::vector<uint8_t> data(0x600, 0);
  put64(data, kMetaLen, o.metadata.size());
  std::memcpy(data.data() + kMeta, o.metadata.data(), o.metadata.size());
  put64(data, kRelocWord, 0);  // filled by relocation
  segs.push_back({1, 6, kData, kDataSize, data});
  segs.push_back({1, 4, kRodata, 0x10, std::vector<uint8_t>(0x10, 0x5A)});
  std::vector<uint8_t> dyn(48, 0);
  if (o.relocation) {
    put64(dyn, 0, 7);
    put64(dyn, 8, kRela);
    put64(dyn, 16, 9);
    put64(dyn, 24, 24);
  }
  segs.push_back({1, 6, kDynamic, 48, dyn});
  std::vector<uint8_t> rela(24, 0);
  put64(rela, 0, kData + kRelocWord);
  put64(rela, 8, 0x403);
  put64(rela, 16, kData + kMeta);
  segs.push_back({1, 4, kRela, 24, rela});

  const signed_image::chain &signer = o.signer != nullptr ? *o.signer : default_signer();
  const uint32_t nph = static_cast<uint32_t>(segs.size()) + (o.hash_segment ? 1 : 0) + o.extra_phdrs;
  const uint64_t phoff = 64;
  const uint64_t hash_off = phoff + 56 * uint64_t{nph};
  const uint64_t hash_len = signed_image::hash_segment_size(signer, nph);
  const uint64_t first = (hash_off + hash_len + 0xFFF) & ~uint64_t{0xFFF};
  std::vector<uint8_t> f(first + 0x1000 * segs.size(), 0);
  f[0] = 0x7F;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  f[4] = o.elf_class;
  f[5] = 1;
  f[6] = 1;
  put16(f, 16, 3);     // ET_DYN
  put16(f, 18, 183);   // AArch64
  put32(f, 20, 1);
  put64(f, 24, 0);     // entry at the start-up code record
  put64(f, 32, phoff);
  put16(f, 52, 64);
  put16(f, 54, 56);
  put16(f, 56, static_cast<uint16_t>(nph));
  size_t ph = phoff;
  uint64_t file_at = first;
  // Hash table: the headers first, then one entry per program header (the
  // hash segment has none).
  std::vector<std::vector<uint8_t>> entries;
  // The hash segment's header comes first, as in the platform's images.
  if (o.hash_segment) {
    put32(f, ph, 0);
    put32(f, ph + 4, 0x02000000);
    put64(f, ph + 8, hash_off);
    put64(f, ph + 32, hash_len);
    ph += 56;
  }
  for (const seg &s : segs) {
    put32(f, ph, s.type);
    put32(f, ph + 4, s.flags);
    put64(f, ph + 8, file_at);
    put64(f, ph + 16, s.vaddr);
    put64(f, ph + 24, s.vaddr);
    put64(f, ph + 32, s.data.size());
    put64(f, ph + 40, s.memsz);
    std::memcpy(f.data() + file_at, s.data.data(), s.data.size());
    entries.push_back(signed_image::sha256(s.data));
    file_at += 0x1000;
    ph += 56;
  }
  for (uint32_t i = 0; i < o.extra_phdrs; ++i) {  // PT_NULL entries
    entries.emplace_back(32, 0);
    ph += 56;
  }
  f.resize(file_at - 0x1000 + segs.back().data.size());
  if (o.hash_segment) {
    std::vector<uint8_t> table = signed_image::sha256(std::vector<uint8_t>(f.begin(), f.begin() + hash_off));
    for (const auto &e : entries) table.insert(table.end(), e.begin(), e.end());
    std::vector<uint8_t> hs = signed_image::hash_segment(o.spec, signer, table);
    if (o.sign == signing::unsigned_image) hs = signed_image::unsigned_hash_segment(table);
    std::memcpy(f.data() + hash_off, hs.data(), hs.size());
  }
  // A code byte changed after signing.
  if (o.sign == signing::tampered_segment) f[first + 0x800] ^= 0x01;
  return f;
}

}  // namespace test_app
