// Driver framework and system layer: the driver registry, device handles
// behind a common interface table, reference-counted device and client
// contexts, memory objects, the private heap, and the inert synchronisation
// and event objects of a kernel without its own scheduler.
#pragma once

#include <cstdint>

constexpr uint32_t DAL_HANDLE_MARK = 0xDA1FDA1F;
constexpr uint32_t DAL_MEMOBJ_MARK = 0xDEFADEFA;
constexpr int32_t DAL_E_DEVICE_NOT_FOUND = static_cast<int32_t>(0x80000006u);

struct DALClientCtxt;
struct DALDeviceHandle;
using DALHandle = uint64_t;  // the address of a DALDeviceHandle; bit 0 marks another kind

// Common interface slots 0-8; a driver's own slots follow.
struct DALInterface {
  int32_t (*attach)(const char *name, uint32_t id, DALHandle *out);
  int32_t (*detach)(DALHandle h);
  int32_t (*init)(DALHandle h);
  int32_t (*deinit)(DALHandle h);
  int32_t (*open)(DALHandle h, uint32_t mode);
  int32_t (*close)(DALHandle h);
  int32_t (*info)(DALHandle h, void *info, uint32_t size);
  int32_t (*power_event)(DALHandle h, uint32_t event, uint32_t data);
  int32_t (*sys_request)(DALHandle h, uint32_t request, void *buffers);
  void (*own[7])();  // driver slots 9-15, each cast to its own type
};

struct DALDeviceHandle {
  uint32_t mark;  // DAL_HANDLE_MARK
  const DALInterface *vtbl;
  DALClientCtxt *client;
};

struct DALDriverRecord {
  int32_t (*attach)(const char *name, uint32_t id, DALHandle *out);
  uint32_t id_count;
  const uint32_t *ids;
};

struct DALDriverCtxtTable;

struct DALDeviceCtxt {
  uint32_t refs;
  uint32_t id;       // 0 = free (by-id devices)
  uint32_t index;
  DALDriverCtxtTable *table;
  uint8_t state[56];
  const char *name;  // null = free (by-name devices)
};

struct DALDriverCtxtTable {
  int32_t (*driver_init)(DALDriverCtxtTable *);
  int32_t (*driver_deinit)(DALDriverCtxtTable *);
  uint32_t count;
  uint32_t ctxt_size;
  uint32_t initialised;
  uint32_t refs;
  DALDeviceCtxt *devices;  // `count` contexts
};

struct DALClientCtxt {
  uint32_t refs;
  DALDeviceCtxt *device;
  DALDeviceHandle handle;
};

struct DALMemObject {
  uint32_t flags;
  uint32_t mark;
  uint64_t self;
  uint32_t size;
  uint64_t virt;
  uint64_t phys;
  uint64_t phys2;
  uint64_t alloc;  // the allocation to free, or 0
};

struct DALMemInfo {
  uint64_t phys;
  uint64_t phys2;
  uint32_t size;
  uint32_t size2;
  uint32_t flags;
};

struct DALEvent {
  uint32_t attr;
  void (*callback)(void *ctx, uint32_t p1, uint64_t p2, uint32_t p3);
  void *context;
};

void DAL_EnvInit();
void DAL_EnvDeInit();
int32_t DAL_DeviceAttachById(uint32_t id, const char *arg, DALHandle *out);
int32_t DAL_DeviceAttachInit(uint32_t id, DALHandle *out);
int32_t DAL_DeviceAttachArgInit(const char *arg, uint32_t id, DALHandle *out);
int32_t DAL_DeviceAttachExById(const char *arg, uint32_t id, uint32_t version, DALHandle *out);
int32_t DAL_DeviceAttachByName(const void *ignored, const char *name, DALHandle *out);
int32_t DAL_NamedDeviceAttach(const char *name, DALHandle *out);
int32_t DAL_DeviceAttachExByName(const void *ignored, const char *name, uint32_t version, DALHandle *out);
int32_t DAL_DeviceDetach(DALHandle h);
int32_t DAL_NullDriverAttach(const char *name, uint32_t id, DALHandle *out);

int32_t DAL_MemObjectCreate(uint32_t attr, uint64_t virt, uint64_t phys, uint32_t size,
                            DALMemObject **out, DALMemObject *storage);
int32_t DAL_MemObjInfo(const DALMemObject *obj, DALMemInfo *out);
int32_t DAL_CacheCmdCheck(uint32_t cmd);

int32_t DAL_Malloc(uint32_t size, void **out);
int32_t DAL_Free(void *ptr);
int32_t DAL_Realloc(uint32_t size, void **inout);

int32_t DAL_SyncObjCreate(uint32_t attr, void **out, void *storage);
void DAL_SyncLock(void *h);
void DAL_SyncUnlock(void *h);
int32_t DAL_ObjDestroy(void *h);
int32_t DAL_EventObjCreate(uint32_t attr, DALEvent **out, DALEvent *storage);
int32_t DAL_EventSetCallback(DALEvent *ev, void (*cb)(void *, uint32_t, uint64_t, uint32_t), void *ctx);
int32_t DAL_EventFire(DALEvent *ev, uint32_t trigger, uint32_t p1, uint64_t p2, uint32_t p3);
int32_t DAL_EventWaitAny(DALEvent **list, uint32_t count, uint32_t timeout, uint32_t *index);
void DAL_DelayUs(uint32_t us);
void DAL_LogEvent(DALHandle h, uint32_t level, const char *format, ...);

// Driver-side helpers.
void DAL_FwInitDriverTable(DALDriverCtxtTable *t);
int32_t DAL_FwAttachByName(const char *name, DALDriverCtxtTable *t, DALClientCtxt *client);
int32_t DAL_FwAttachById(uint32_t id, DALDriverCtxtTable *t, DALClientCtxt *client);
void DAL_FwBindClient(DALClientCtxt *client, DALDeviceCtxt *device);
void DAL_FwClientAddRef(DALClientCtxt *client);
void DAL_FwDeviceAddRef(DALDeviceCtxt *device);
uint32_t DAL_FwClientRelease(DALClientCtxt *client);

// The SPMI device: its driver context table and its interface table; slots
// 9-15 run the bus layer under the device's lock for an open client. The
// interface version it reports.
constexpr uint32_t DAL_SPMI_INTERFACE_VERSION = 0x00020000;
DALDriverCtxtTable *DAL_SpmiDriverTable();
struct SpmiIsrRecord;
using SpmiDev_ReadFn = int32_t (*)(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, uint8_t *buf,
                                   uint32_t len, uint32_t *done);
using SpmiDev_WriteFn = int32_t (*)(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address,
                                    const uint8_t *buf, uint32_t len);
using SpmiDev_CommandFn = int32_t (*)(DALHandle h, uint8_t slave, uint32_t priority, uint32_t index);
using SpmiDev_RegisterIsrFn = int32_t (*)(DALHandle h, int32_t key, uint32_t mask,
                                          void (*fn)(void *, uint32_t), void *context);
using SpmiDev_UnregisterIsrFn = int32_t (*)(DALHandle h, int32_t key, uint32_t mask);
using SpmiDev_ReadModifyWriteFn = int32_t (*)(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address,
                                              uint8_t value, uint8_t mask, uint8_t *out);
using SpmiDev_Slot15Fn = int32_t (*)(DALHandle h);
// The interface table behind an SPMI handle's slots 9-15.
int32_t SpmiDev_Read(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, uint8_t *buf, uint32_t len,
                     uint32_t *done);
int32_t SpmiDev_Write(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, const uint8_t *buf,
                      uint32_t len);
int32_t SpmiDev_Command(DALHandle h, uint8_t slave, uint32_t priority, uint32_t index);
int32_t SpmiDev_RegisterIsr(DALHandle h, int32_t key, uint32_t mask, void (*fn)(void *, uint32_t), void *context);
int32_t SpmiDev_UnregisterIsr(DALHandle h, int32_t key, uint32_t mask);
int32_t SpmiDev_ReadModifyWrite(DALHandle h, uint8_t slave, uint32_t priority, uint16_t address, uint8_t value,
                                uint8_t mask, uint8_t *out);
// Counts of the SPMI device's init and de-init calls (the bus driver's
// bring-up runs there).
uint32_t DAL_SpmiInitCount();
uint32_t DAL_SpmiDeinitCount();
