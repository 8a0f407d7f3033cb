/*
 * Attaches callers to drivers by device number or by name, and supplies what drivers need
 * underneath: reference-counted contexts, memory objects, a heap, sync and event objects.
 * DAL_EnvInit has to run first, because it publishes the driver list and the named entry. An
 * attach finds the driver record, calls its attach function and runs the device's init if that
 * attach took the first reference; DAL_DeviceDetach mirrors this with deinit ahead of the last
 * detach. The SPMI driver is built on these helpers: its clients share one device state and must
 * be open before they reach the bus layer.
 */
#include "secure/kernel/drivers/dal/dal_framework.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/pmic/spmi_bus.h"
#include "secure/kernel/port/port.h"

namespace {

// Bit 0 of a handle is a tag, not part of the address, so it is cleared before the pointer is
// used. Handles 0 and 1 both come out as null.
DALDeviceHandle *handle_of(DALHandle h) { return reinterpret_cast<DALDeviceHandle *>(h & ~uint64_t{1}); }

// ---- Drivers -------------------------------------------------------------

int32_t i2c_attach(const char *, uint32_t, DALHandle *) { return 0; }

// Numbers routed to kI2cDriver. Its attach reports success but writes no handle, so callers see
// status 0 with *out still 0.
const uint32_t kI2cIds[] = {0x02000021, 0x02000022, 0x02000023, 0x02000024, 0x02000025, 0x02000064,
                            0x020000C6, 0x020000C7, 0x020000C8, 0x020000C9, 0x020000CA, 0x020000CB};

// The SPMI driver: one device context per device name. A client keeps its
// open flag and eight interrupt slots; the device keeps its clients'
// handles and whether the bus layer is initialised.
constexpr uint32_t kSpmiDevices = 1;
// A null name marks a context as free for DAL_FwAttachByName, so the zero initialiser matters.
DALDeviceCtxt g_spmi_devices[kSpmiDevices] = {};
uint32_t g_spmi_inits = 0, g_spmi_deinits = 0;
// Fills both the init and deinit hooks of the table; the real start-up is done per device in
// Spmi_DeviceInit.
int32_t spmi_table_noop(DALDriverCtxtTable *) { return 0; }
DALDriverCtxtTable g_spmi_table = {spmi_table_noop, spmi_table_noop, kSpmiDevices, sizeof(DALDeviceCtxt), 0, 0,
                                   g_spmi_devices};

struct spmi_irq_slot {
  int32_t key;  // -1 free, else slave byte x 256 + peripheral id
  // Interrupt bits this slot still holds; when the last one is released the key goes back to -1.
  uint8_t mask;
  // Raw bytes of the bus layer's SpmiIsrRecord, kept so that the unregister call can hand the same
  // record back.
  uint8_t record[8];
};
// base has to stay the first member: spmi_client_of casts the DALClientCtxt pointer straight to
// this type.
struct spmi_client {
  DALClientCtxt base;
  uint32_t open;
  spmi_irq_slot irq[8];
};
// One instance serves every client. The handle list is bookkeeping with room for 16; a further
// client still attaches but is neither listed nor counted.
struct spmi_device_extra {
  uint32_t sync[2];
  uint32_t bus_ready;
  DALHandle clients[16];
  uint32_t client_count;
};
spmi_device_extra g_spmi_extra = {};

DALClientCtxt *client_of(DALHandle h) {
  DALDeviceHandle *dh = handle_of(h);
  return dh != nullptr ? dh->client : nullptr;
}
spmi_client *spmi_client_of(DALHandle h) { return reinterpret_cast<spmi_client *>(client_of(h)); }
// The client behind a handle when it is open (slots 9-14 need one).
spmi_client *spmi_open_client(DALHandle h) {
  spmi_client *c = spmi_client_of(h);
  return c != nullptr && c->open != 0 ? c : nullptr;
}

// Gives back the client's interrupts, then its reference, then its memory. When the last client
// leaves through DAL_DeviceDetach, deinit has already cleared bus_ready, so the interrupt loop is
// skipped.
int32_t SpmiDev_Detach(DALHandle h) {
  spmi_client *c = spmi_client_of(h);
  if (c == nullptr) return -1;
  if (g_spmi_extra.bus_ready != 0) {
    for (spmi_irq_slot &s : c->irq) {
      if (s.key != -1) SpmiDev_UnregisterIsr(h, s.key, s.mask);
    }
  }
  // A nonzero result is the number of references the client still has. It is returned as the
  // status, and the client stays allocated and listed.
  const uint32_t left = DAL_FwClientRelease(&c->base);
  if (left != 0) return static_cast<int32_t>(left);
  for (DALHandle &slot : g_spmi_extra.clients) {
    if (slot == h) {
      slot = 0;
      --g_spmi_extra.client_count;
      break;
    }
  }
  DAL_Free(c);
  return 0;
}
// Runs from first_attach_init when the device gets its first reference. bus_ready is set last, so
// it stays 0 after any failure here.
int32_t Spmi_DeviceInit(DALHandle) {
  ++g_spmi_inits;
  void *sync = nullptr;
  // Each call gets its own storage word, so the address returned through sync is of no further
  // use.
  if (DAL_SyncObjCreate(0x10, &sync, &g_spmi_extra.sync[0]) != 0 ||
      DAL_SyncObjCreate(0x10, &sync, &g_spmi_extra.sync[1]) != 0) {
    DAL_LogEvent(0, 4, "DalSpmi: Spmi_DeviceInit: ***SPMI_FATAL_ERROR*** Unable to create resource synchronization object");
    return -1;
  }
  const uint32_t rc = SpmiBus_Init();
  if (rc != 0) {
    DAL_LogEvent(0, 4, "DalSpmi: Spmi_DeviceInit: ***SPMI_FATAL_ERROR*** SpmiBus_Init failed with status %d",
                 static_cast<int>(rc));
    return static_cast<int32_t>(rc);
  }
  g_spmi_extra.bus_ready = 1;
  return 0;
}
// Has to run while the handle's client still exists, which is why DAL_DeviceDetach calls it ahead
// of detach.
int32_t SpmiDev_DeInit(DALHandle h) {
  if (client_of(h) == nullptr) return -1;
  ++g_spmi_deinits;
  DAL_ObjDestroy(&g_spmi_extra.sync[0]);
  DAL_ObjDestroy(&g_spmi_extra.sync[1]);
  SpmiBus_DeInit();
  g_spmi_extra.bus_ready = 0;
  return 0;
}
int32_t SpmiDev_Open(DALHandle h, uint32_t) {
  spmi_client *c = spmi_client_of(h);
  if (c == nullptr) return -1;
  c->open = 1;
  return 0;
}
int32_t SpmiDev_Close(DALHandle h) {
  spmi_client *c = spmi_client_of(h);
  if (c == nullptr) return -1;
  c->open = 0;
  return 0;
}
// The version goes to offset 4, where version_check reads it. A null or too short buffer is left
// untouched and still yields 0.
int32_t SpmiDev_Info(DALHandle, void *info, uint32_t size) {
  if (info != nullptr && size >= 8) {
    std::memset(info, 0, size);
    const uint32_t v = DAL_SPMI_INTERFACE_VERSION;
    std::memcpy(static_cast<uint8_t *>(info) + 4, &v, 4);
  }
  return 0;
}
int32_t spmi_power_event(DALHandle, uint32_t, uint32_t) { return 0; }
int32_t spmi_sys_request(DALHandle, uint32_t, void *) { return 0; }
int32_t spmi_slot15(DALHandle) { return 2; }

// Declared early because the two need each other: the interface table names this function, and its
// body stores the table's address in the handle.
int32_t SpmiDev_Attach(const char *name, uint32_t, DALHandle *out);

// Erases the signature so that unlike functions fit one slot array. A caller must cast the pointer
// back to the function's real type before calling it.
template <typename F>
void (*spmi_slot(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

// The order is the contract. Attach to spmi_sys_request fill slots 0 to 8 and the inner array
// continues from 9, so SpmiDev_Read is slot 9, SpmiDev_ReadModifyWrite slot 14 and spmi_slot15
// slot 15.
const DALInterface kSpmiInterface = {
    SpmiDev_Attach, SpmiDev_Detach, Spmi_DeviceInit, SpmiDev_DeInit, SpmiDev_Open, SpmiDev_Close, SpmiDev_Info, spmi_power_event,
    spmi_sys_request,
    {spmi_slot(SpmiDev_Read), spmi_slot(SpmiDev_Write), spmi_slot(SpmiDev_Command), spmi_slot(SpmiDev_RegisterIsr),
     spmi_slot(SpmiDev_UnregisterIsr), spmi_slot(SpmiDev_ReadModifyWrite), spmi_slot(spmi_slot15)}};

// Builds a client, binds it to the device context for the name and takes the first client
// reference. It does not start the bus; the framework does that afterwards through init.
int32_t SpmiDev_Attach(const char *name, uint32_t, DALHandle *out) {
  if (out == nullptr) return -1;
  *out = 0;
  void *mem = nullptr;
  const int32_t m = DAL_Malloc(sizeof(spmi_client), &mem);
  if (m != 0) return m;
  auto *c = static_cast<spmi_client *>(mem);
  // Clearing is required, not cosmetic: DAL_FwBindClient ignores a client whose device pointer is
  // not null.
  std::memset(c, 0, sizeof(*c));
  // Zero would be a valid key (slave 0, peripheral 0), so free slots need -1 explicitly.
  for (spmi_irq_slot &s : c->irq) s.key = -1;
  if (DAL_FwAttachByName(name, &g_spmi_table, &c->base) != 0) {
    DAL_Free(c);
    return -1;
  }
  c->base.handle.mark = DAL_HANDLE_MARK;
  c->base.handle.vtbl = &kSpmiInterface;
  c->base.handle.client = &c->base;
  // Binding leaves the counts alone. This raises client, device and table by one, and a device
  // count of 1 is what makes first_attach_init run init.
  DAL_FwClientAddRef(&c->base);
  *out = reinterpret_cast<uintptr_t>(&c->base.handle);
  for (DALHandle &slot : g_spmi_extra.clients) {
    if (slot == 0) {
      slot = *out;
      ++g_spmi_extra.client_count;
      break;
    }
  }
  return 0;
}

const DALDriverRecord kI2cDriver = {i2c_attach, sizeof(kI2cIds) / sizeof(kI2cIds[0]), kI2cIds};
// With no ids, this driver is out of reach of the numbered lookups and is found through
// g_named_drivers.
const DALDriverRecord kSpmiDriver = {SpmiDev_Attach, 0, nullptr};
const DALDriverRecord kNullDriver = {DAL_NullDriverAttach, 0, nullptr};
const DALDriverRecord *const kDrivers[] = {&kI2cDriver, &kSpmiDriver, &kNullDriver};

// The named-driver table: one entry, the SPMI device.
const char kSpmiName[] = "DALDEVICEID_SPMI_DEVICE";
DALNamedEntry g_named_drivers[1] = {};

// While this is 0, before DAL_EnvInit, every lookup by number fails.
uint32_t g_driver_count = 0;
const DALDriverRecord *const *g_drivers = nullptr;
bool g_env_done = false;

// ---- Heap ------------------------------------------------------------------

zazez_heap g_heap{};
uint32_t g_magics[ZAZEZ_HEAP_SLOTS] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
uint16_t g_index[ZAZEZ_HEAP_SLOTS] = {0, 1, 2, 3, 4};
zazez_heap_magic_slots g_slots{g_magics, g_index, 0};
bool g_heap_ready = false;

// Fallback object for callers without storage of their own; they all share this one word.
uint32_t g_static_sync = 0;

// Runs the device's init only for the attach that took its first reference. A second client sees
// refs of 2 and gets 0 at once, with the bus already up.
int32_t first_attach_init(DALHandle *out) {
  const DALHandle h = *out;
  // Covers drivers that succeed without a handle, as i2c_attach does, and tagged handles.
  if ((h & 1) != 0 || h == 0) return 0;
  DALDeviceHandle *dh = handle_of(h);
  if (dh->client == nullptr || dh->client->device == nullptr || dh->client->device->refs != 1) return 0;
  const int32_t rc = dh->vtbl->init(h);
  if (rc != 0) {
    // The count is still 1 here, so this detach also runs deinit, even though init failed.
    DAL_DeviceDetach(h);
    *out = 0;
  }
  return rc;
}

// Compares only the upper 16 bits, where the major version sits. Wanted 0x00010002 against
// reported 0x00010005 gives XOR 7 and passes; 0x00020000 gives 0x30005 and is refused, with the
// handle detached and zeroed. *out must not be 0 on entry.
int32_t version_check(DALHandle *out, uint32_t version) {
  DALDeviceHandle *dh = handle_of(*out);
  uint8_t info[40] = {};
  if (dh->vtbl->info(*out, info, sizeof(info)) != 0) return -1;
  uint32_t reported = 0;
  std::memcpy(&reported, info + 4, 4);
  if ((version ^ reported) >= 0x10000) {
    DAL_DeviceDetach(*out);
    *out = 0;
    return -1;
  }
  return 0;
}

}  // namespace

void DAL_EnvInit() {
  if (g_env_done) return;
  g_env_done = true;
  g_drivers = kDrivers;
  g_driver_count = sizeof(kDrivers) / sizeof(kDrivers[0]);
  g_named_drivers[0].name = reinterpret_cast<uintptr_t>(kSpmiName);
  // The hash is computed at run time, so the entry is filled here and not in its initialiser.
  g_named_drivers[0].hash = DAL_Djb2(kSpmiName);
  g_named_drivers[0].driver = reinterpret_cast<uintptr_t>(&kSpmiDriver);
}

void DAL_EnvDeInit() {
  g_drivers = nullptr;
  // With the count at 0, the loops over g_drivers do not run and the null list is not read.
  g_driver_count = 0;
}

int32_t DAL_NullDriverAttach(const char *, uint32_t, DALHandle *out) {
  if (out != nullptr) *out = 0;
  return -1;
}

// The first driver listing the number decides the result, and its status is passed on unchanged.
// arg goes to the driver in the place of a device name.
int32_t DAL_DeviceAttachById(uint32_t id, const char *arg, DALHandle *out) {
  if (out == nullptr) return -1;
  *out = 0;
  for (uint32_t d = 0; d < g_driver_count; ++d) {
    const DALDriverRecord *r = g_drivers[d];
    for (uint32_t k = 0; k < r->id_count; ++k) {
      if (r->ids[k] == id) return r->attach(arg, id, out);
    }
  }
  return -1;
}

int32_t DAL_DeviceAttachInit(uint32_t id, DALHandle *out) {
  const int32_t rc = DAL_DeviceAttachById(id, nullptr, out);
  // A null out has already failed in DAL_DeviceAttachById, so first_attach_init can read *out.
  return rc != 0 ? rc : first_attach_init(out);
}

// Scans the ids before attaching so that an unknown number yields DAL_E_DEVICE_NOT_FOUND;
// DAL_DeviceAttachById alone would answer -1, which a driver can return too.
int32_t DAL_DeviceAttachArgInit(const char *arg, uint32_t id, DALHandle *out) {
  if (out == nullptr) return -1;
  bool held = false;
  for (uint32_t d = 0; d < g_driver_count && !held; ++d) {
    for (uint32_t k = 0; k < g_drivers[d]->id_count; ++k) held = held || g_drivers[d]->ids[k] == id;
  }
  if (!held) {
    *out = 0;
    return DAL_E_DEVICE_NOT_FOUND;
  }
  const int32_t rc = DAL_DeviceAttachById(id, arg, out);
  return rc != 0 ? rc : first_attach_init(out);
}

int32_t DAL_DeviceAttachExById(const char *arg, uint32_t id, uint32_t version, DALHandle *out) {
  const int32_t rc = DAL_DeviceAttachArgInit(arg, id, out);
  if (rc != 0) {
    if (out != nullptr) *out = 0;
    return rc;
  }
  // A driver that reports success without a handle has nothing to check.
  return *out == 0 ? 0 : version_check(out, version);
}

// The first parameter is ignored. A failed lookup or driver attach is reported as
// DAL_E_DEVICE_NOT_FOUND, while an error from the device's init comes back as it is.
int32_t DAL_DeviceAttachByName(const void *, const char *name, DALHandle *out) {
  if (out == nullptr) return DAL_E_DEVICE_NOT_FOUND;
  *out = 0;
  if (!g_env_done) return DAL_E_DEVICE_NOT_FOUND;
  const DALNamedEntry *e = DAL_FindNamedEntryInTable(name, g_named_drivers, 1);
  if (e == nullptr || e->driver == 0) return DAL_E_DEVICE_NOT_FOUND;
  const auto *r = reinterpret_cast<const DALDriverRecord *>(e->driver);
  if (r->attach(name, 0, out) != 0) {
    *out = 0;
    return DAL_E_DEVICE_NOT_FOUND;
  }
  return first_attach_init(out);
}

int32_t DAL_NamedDeviceAttach(const char *name, DALHandle *out) {
  return DAL_DeviceAttachByName(nullptr, name, out);
}

int32_t DAL_DeviceAttachExByName(const void *ignored, const char *name, uint32_t version, DALHandle *out) {
  const int32_t rc = DAL_DeviceAttachByName(ignored, name, out);
  return rc != 0 ? rc : version_check(out, version);
}

// The mark is checked before anything is called through the table, so a null handle or a record
// without the mark gets -1.
int32_t DAL_DeviceDetach(DALHandle h) {
  DALDeviceHandle *dh = handle_of(h);
  if (dh == nullptr || dh->mark != DAL_HANDLE_MARK) return -1;
  // Mirror of first_attach_init: the last reference shuts the device down. The order matters
  // because detach may free the client that deinit still looks up.
  if ((h & 1) == 0 && dh->client != nullptr && dh->client->device != nullptr &&
      dh->client->device->refs == 1) {
    dh->vtbl->deinit(h);
  }
  return dh->vtbl->detach(h);
}

// ---- Driver-side helpers ---------------------------------------------------

void DAL_FwInitDriverTable(DALDriverCtxtTable *t) {
  // Called on each attach, but works only on the first one, or on the first after
  // DAL_FwClientRelease dropped the table's last reference.
  if (t == nullptr || t->initialised != 0) return;
  t->initialised = 1;
  t->refs = 0;
  for (uint32_t i = 0; i < t->count; ++i) t->devices[i].id = 0;
  if (t->driver_init != nullptr) t->driver_init(t);
}

// Finds the context with this name or claims a free one, then binds the client. No reference is
// taken, so the caller follows with DAL_FwClientAddRef.
int32_t DAL_FwAttachByName(const char *name, DALDriverCtxtTable *t, DALClientCtxt *client) {
  if (name == nullptr || t == nullptr || client == nullptr) return -1;
  DAL_FwInitDriverTable(t);
  DALDeviceCtxt *found = nullptr;
  DALDeviceCtxt *free_ctx = nullptr;
  const size_t len = std::strlen(name);
  for (uint32_t i = 0; i < t->count; ++i) {
    DALDeviceCtxt &d = t->devices[i];
    if (d.name == nullptr) {
      // Overwritten on each free context, so the one with the highest index is used: with three
      // free, index 2.
      free_ctx = &d;
    } else if (std::strlen(d.name) == len && std::memcmp(d.name, name, len) == 0) {
      found = &d;
      break;
    }
  }
  if (found == nullptr) {
    if (free_ctx == nullptr) return -1;
    free_ctx->refs = 0;
    free_ctx->id = 0;
    free_ctx->table = t;
    free_ctx->index = static_cast<uint32_t>(free_ctx - t->devices);
    // Keeps the pointer, not a copy. The caller's string has to stay valid until the last
    // reference to the device is released, since later attaches compare against it.
    free_ctx->name = name;
    found = free_ctx;
  }
  DAL_FwBindClient(client, found);
  return 0;
}

int32_t DAL_FwAttachById(uint32_t id, DALDriverCtxtTable *t, DALClientCtxt *client) {
  if (t == nullptr || client == nullptr) return -1;
  DAL_FwInitDriverTable(t);
  DALDeviceCtxt *found = nullptr;
  DALDeviceCtxt *free_ctx = nullptr;
  // Walks downwards, so the free context left over is the one with the lowest index, the opposite
  // of the search by name.
  for (uint32_t i = t->count; i-- > 0;) {
    DALDeviceCtxt &d = t->devices[i];
    // Id 0 marks a free context, so it must not count as a match.
    if (d.id == id && id != 0) {
      found = &d;
      break;
    }
    if (d.id == 0) free_ctx = &d;
  }
  if (found == nullptr) {
    if (free_ctx == nullptr) return -1;
    free_ctx->refs = 0;
    free_ctx->id = id;
    free_ctx->table = t;
    free_ctx->index = static_cast<uint32_t>(free_ctx - t->devices);
    found = free_ctx;
  }
  DAL_FwBindClient(client, found);
  return 0;
}

void DAL_FwBindClient(DALClientCtxt *client, DALDeviceCtxt *device) {
  // A client that is already bound keeps its device and its count; a second bind has no effect.
  if (client == nullptr || client->device != nullptr) return;
  client->refs = 0;
  client->device = device;
}

// Raises three counts together. DAL_FwClientRelease lowers the same three, so each call here needs
// one release.
void DAL_FwClientAddRef(DALClientCtxt *client) {
  if (client == nullptr || client->device == nullptr) return;
  ++client->refs;
  ++client->device->refs;
  if (client->device->table != nullptr) ++client->device->table->refs;
}

// Takes a reference with no client behind it; only the device and table counts rise.
void DAL_FwDeviceAddRef(DALDeviceCtxt *device) {
  if (device == nullptr) return;
  ++device->refs;
  if (device->table != nullptr) ++device->table->refs;
}

// Drops one reference at table, device and client level and returns what the client has left. With
// two clients of one reference each, the first release returns 0 while device and table stay at 1
// and in use.
uint32_t DAL_FwClientRelease(DALClientCtxt *client) {
  if (client == nullptr || client->refs == 0) return 0;
  DALDeviceCtxt *d = client->device;
  if (d != nullptr) {
    DALDriverCtxtTable *t = d->table;
    // The table goes first: its deinit hook runs while the device context is still filled in.
    if (t != nullptr && t->refs != 0 && --t->refs == 0 && t->initialised != 0) {
      t->initialised = 0;
      t->refs = 0;
      if (t->driver_deinit != nullptr) t->driver_deinit(t);
    }
    if (d->refs != 0 && --d->refs == 0) {
      // Clearing id and name is what makes the context free again for both searches.
      d->id = 0;
      d->table = nullptr;
      d->index = 0;
      d->name = nullptr;
    }
  }
  if (--client->refs == 0) client->device = nullptr;
  return client->refs;
}

DALDriverCtxtTable *DAL_SpmiDriverTable() { return &g_spmi_table; }
uint32_t DAL_SpmiInitCount() { return g_spmi_inits; }
uint32_t DAL_SpmiDeinitCount() { return g_spmi_deinits; }

// ---- Memory objects ----------------------------------------------------------

int32_t DAL_MemObjectCreate(uint32_t attr, uint64_t virt, uint64_t phys, uint32_t size,
                            DALMemObject **out, DALMemObject *storage) {
  if (out == nullptr) return -1;
  *out = nullptr;
  uint64_t addr = virt;
  void *block = nullptr;
  // Bit 0x400000 means that the caller supplies the address in virt. Without it both addresses
  // must be 0xFFFFFFFF, and the memory comes from the heap.
  if ((attr & 0x400000u) == 0) {
    if (virt != 0xFFFFFFFFu || phys != 0xFFFFFFFFu) return -1;
    if (DAL_Malloc(size + 28, &block) != 0) return -1;
    // Rounds up to a 32-byte boundary. A block at 0x1004 becomes 0x1020, which is 28 bytes further
    // and uses up exactly the extra room requested.
    addr = (reinterpret_cast<uintptr_t>(block) + 31) & ~uint64_t{31};
  }
  DALMemObject *rec = storage;
  uint32_t flags = 3;
  if (rec != nullptr) {
    rec->flags = 0;
  } else {
    void *mem = nullptr;
    if (DAL_Malloc(64, &mem) != 0) {
      if (block != nullptr) DAL_Free(block);
      return -1;
    }
    rec = static_cast<DALMemObject *>(mem);
    rec->flags = 0x80000000u;
    // Bit 31 records that the descriptor itself came from the heap and not from the caller.
    flags = 0x80000003u;
  }
  rec->size = size;
  rec->self = reinterpret_cast<uintptr_t>(rec);
  rec->virt = addr;
  rec->flags = flags | (attr & ~0x40000000u);
  rec->mark = DAL_MEMOBJ_MARK;
  // Both physical fields take the address in use, so virtual and physical are treated as equal;
  // the phys argument served only for the check above.
  rec->phys = addr;
  rec->phys2 = addr;
  // Only a caller-supplied virt of 0 gets here, since a heap block is not null. There is thus no
  // block to free, just the descriptor if it was allocated.
  if (addr == 0) {
    DAL_LogEvent(0, 1, "MMU SW Config Error");
    if ((flags & 0x80000000u) != 0) DAL_Free(rec);
    return -1;
  }
  // Keeps the unrounded block address, which is the one the heap knows; it is 0 for
  // caller-supplied memory.
  rec->alloc = reinterpret_cast<uintptr_t>(block);
  *out = rec;
  return 0;
}

int32_t DAL_MemObjInfo(const DALMemObject *obj, DALMemInfo *out) {
  if (obj == nullptr || out == nullptr) return -1;
  out->phys = obj->phys;
  out->phys2 = obj->phys2;
  out->size = obj->size;
  out->size2 = obj->size;
  // Passes on bits 4 to 19 only, so the ownership bit, the low bits 3 and the 0x400000 selector
  // stay internal.
  out->flags = obj->flags & 0xFFFF0u;
  return 0;
}

int32_t DAL_CacheCmdCheck(uint32_t cmd) { return cmd >= 1 && cmd <= 3 ? 0 : -1; }

// ---- Heap ----------------------------------------------------------------------

int32_t DAL_Malloc(uint32_t size, void **out) {
  if (out == nullptr) return -1;
  *out = nullptr;
  // The first allocation sets up the heap. If that fails the flag stays false, and the next call
  // tries again.
  if (!g_heap_ready) {
    g_slots.depth = 0;
    void *pool = zazez_port_phys_ptr(ZAZEZ_HEAP_POOL_BASE, ZAZEZ_HEAP_POOL_SIZE);
    if (zazez_heap_init(&g_heap, &g_slots, pool, static_cast<uint32_t>(ZAZEZ_HEAP_POOL_SIZE)) != 1) return -1;
    g_heap_ready = true;
  }
  *out = zazez_heap_alloc(&g_heap, &g_slots, size);
  if (*out == nullptr) {
    DAL_LogEvent(0, 1, "OUT OF MEMORY");
    return -1;
  }
  return 0;
}

int32_t DAL_Free(void *ptr) {
  zazez_heap_free(&g_heap, &g_slots, ptr);
  return 0;
}

int32_t DAL_Realloc(uint32_t size, void **inout) {
  if (inout == nullptr) {
    DAL_LogEvent(0, 2, "NULL Pointer for memory reference");
    return -1;
  }
  // Only DAL_Malloc sets up the heap, so resizing before any allocation is refused.
  if (!g_heap_ready) {
    DAL_LogEvent(0, 1, "Heap is not initialized ");
    return -1;
  }
  void *p = zazez_heap_realloc(&g_heap, &g_slots, *inout, size);
  // On failure *inout is not written, so the caller still holds its old pointer.
  if (p == nullptr) {
    DAL_LogEvent(0, 1, "CANNOT BE RESIZED");
    return -1;
  }
  *inout = p;
  return 0;
}

// ---- Synchronisation and events ---------------------------------------------

int32_t DAL_SyncObjCreate(uint32_t, void **out, void *storage) {
  if (out != nullptr) *out = storage != nullptr ? storage : &g_static_sync;
  return 0;
}
// Lock and unlock are empty: the pairs in the SPMI slots mark the guarded regions but provide no
// exclusion.
void DAL_SyncLock(void *) {}
void DAL_SyncUnlock(void *) {}
int32_t DAL_ObjDestroy(void *) { return 0; }

// Accepts only events with bit 0x20 set and storage from the caller. The stored attribute is a
// fixed 0x21, whose 0x20 bit the other event calls test.
int32_t DAL_EventObjCreate(uint32_t attr, DALEvent **out, DALEvent *storage) {
  if ((attr & 0x20) == 0 || storage == nullptr) return -1;
  storage->attr = 0x21;
  storage->callback = nullptr;
  storage->context = nullptr;
  if (out != nullptr) *out = storage;
  return 0;
}

int32_t DAL_EventSetCallback(DALEvent *ev, void (*cb)(void *, uint32_t, uint64_t, uint32_t), void *ctx) {
  if (ev == nullptr || (ev->attr & 0x20) == 0) return -1;
  ev->callback = cb;
  ev->context = ctx;
  return 0;
}

int32_t DAL_EventFire(DALEvent *ev, uint32_t trigger, uint32_t p1, uint64_t p2, uint32_t p3) {
  if (ev == nullptr || (ev->attr & 0x20) == 0 || ev->callback == nullptr) return -1;
  // Only trigger 0x100 reaches the callback; other values return 0 without a call. An event with
  // no callback set has already returned -1.
  if (trigger == 0x100) ev->callback(ev->context, p1, p2, p3);
  return 0;
}

int32_t DAL_EventWaitAny(DALEvent **, uint32_t, uint32_t, uint32_t *) { return -1; }

void DAL_DelayUs(uint32_t us) { zazez_busywait_us(us); }

// Discards its arguments, so the messages logged in this driver layer produce no output.
void DAL_LogEvent(DALHandle, uint32_t, const char *, ...) {}

// ---- SPMI device slots 9-14 -----------------------------------------------------
// Each runs the bus layer under the device's first sync object (the second
// for interrupt registrations); a null handle or a client that is not open
// gets -1.

int32_t SpmiDev_Read(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, uint8_t *buf, uint32_t len,
                     uint32_t *done) {
  if (spmi_open_client(h) == nullptr) return -1;
  DAL_SyncLock(&g_spmi_extra.sync[0]);
  const uint32_t rc = SpmiBus_Read(slave, priority, address, buf, len, done);
  DAL_SyncUnlock(&g_spmi_extra.sync[0]);
  return static_cast<int32_t>(rc);
}

int32_t SpmiDev_Write(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, const uint8_t *buf,
                      uint32_t len) {
  if (spmi_open_client(h) == nullptr) return -1;
  DAL_SyncLock(&g_spmi_extra.sync[0]);
  const uint32_t rc = SpmiBus_Write(slave, priority, address, buf, len);
  DAL_SyncUnlock(&g_spmi_extra.sync[0]);
  return static_cast<int32_t>(rc);
}

int32_t SpmiDev_Command(DALHandle h, uint8_t slave, uint32_t priority, uint32_t index) {
  if (spmi_open_client(h) == nullptr) return -1;
  DAL_SyncLock(&g_spmi_extra.sync[0]);
  const uint32_t rc = SpmiBus_Command(slave, priority, index);
  DAL_SyncUnlock(&g_spmi_extra.sync[0]);
  return static_cast<int32_t>(rc);
}

int32_t SpmiDev_RegisterIsr(DALHandle h, int32_t key, uint32_t mask, void (*fn)(void *, uint32_t), void *context) {
  spmi_client *c = spmi_open_client(h);
  if (c == nullptr || mask > 255) return -1;
  DAL_SyncLock(&g_spmi_extra.sync[1]);
  int32_t rc = -1;
  spmi_irq_slot *free_slot = nullptr;
  bool clash = false;
  // Looks only at this client's slots. With key 0x105 held for mask 0x03, a request for 0x02
  // clashes, while 0x04 is allowed and takes a second slot.
  for (spmi_irq_slot &s : c->irq) {
    if (s.key == key && (s.mask & mask) != 0) clash = true;
    if (s.key == -1 && free_slot == nullptr) free_slot = &s;
  }
  if (!clash && free_slot != nullptr) {
    SpmiIsrRecord rec{};
    // The key splits into slave and peripheral: 0x105 is slave 1, peripheral 5.
    rc = static_cast<int32_t>(SpmiBus_RegisterIsr(static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key & 0xFF),
                                                  static_cast<uint8_t>(mask), fn, context, &rec));
    // The slot is claimed only after the bus layer accepts, so a refused registration leaves it
    // free.
    if (rc == 0) {
      free_slot->key = key;
      free_slot->mask = static_cast<uint8_t>(mask);
      // Copies the smaller of the two sizes, so neither the slot nor the record is overrun.
      std::memcpy(free_slot->record, &rec, sizeof(free_slot->record) < sizeof(rec) ? sizeof(free_slot->record) : sizeof(rec));
    }
  }
  DAL_SyncUnlock(&g_spmi_extra.sync[1]);
  return rc;
}

int32_t SpmiDev_UnregisterIsr(DALHandle h, int32_t key, uint32_t mask) {
  spmi_client *c = spmi_open_client(h);
  if (c == nullptr) return -1;
  DAL_SyncLock(&g_spmi_extra.sync[1]);
  bool matched = false;
  int32_t rc = 0;
  // One call may span several slots. With masks 0x03 and 0x04 held for a key, releasing 0x06
  // leaves 0x01 in the first and frees the second.
  for (spmi_irq_slot &s : c->irq) {
    if (s.key != key || (s.mask & mask) == 0) continue;
    matched = true;
    SpmiIsrRecord rec{};
    std::memcpy(&rec, s.record, sizeof(s.record) < sizeof(rec) ? sizeof(s.record) : sizeof(rec));
    const uint8_t shared = static_cast<uint8_t>(s.mask & mask);
    rc = static_cast<int32_t>(SpmiBus_UnregisterIsr(&rec, shared));
    // Stops at the first bus error: slots handled earlier stay released, and this one keeps its
    // bits.
    if (rc != 0) break;
    s.mask = static_cast<uint8_t>(s.mask & ~shared);
    if (s.mask == 0) s.key = -1;
  }
  DAL_SyncUnlock(&g_spmi_extra.sync[1]);
  // No slot with this key and a shared bit gives -1, which includes a mask of 0.
  return matched ? rc : -1;
}

int32_t SpmiDev_ReadModifyWrite(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, uint8_t value,
                                uint8_t mask, uint8_t *out) {
  if (spmi_open_client(h) == nullptr) return -1;
  DAL_SyncLock(&g_spmi_extra.sync[0]);
  const uint32_t rc = SpmiBus_ReadModifyWrite(slave, priority, address, value, mask, out);
  DAL_SyncUnlock(&g_spmi_extra.sync[0]);
  return static_cast<int32_t>(rc);
}
