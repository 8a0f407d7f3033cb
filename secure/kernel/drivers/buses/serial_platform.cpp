/*
 * Binds the serial buses to the pin, BAM and access-control drivers through one replaceable table
 * of function pointers. Thin adapters turn the opaque pointers of the table into the drivers' own
 * types and fill their configuration records. Callers fetch the current table through
 * zazez_serial_platform_get. In a build without those drivers the default entries are null, so an
 * entry has to be tested before it is called.
 */
#include "secure/kernel/drivers/buses/serial_platform.h"

// The kernel's own drivers behind the table, where they are part of the
// build: the pin-multiplexing driver, the BAM driver and access control.
#if __has_include("secure/kernel/drivers/tlmm/tlmm.h") && __has_include("secure/kernel/drivers/bam/bam.h") && \
    __has_include("secure/kernel/boot/ac/access.h")
#define ZAZEZ_SERIAL_PLATFORM_DRIVERS 1
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/drivers/bam/bam.h"
#include "secure/kernel/drivers/tlmm/tlmm.h"
#endif

namespace {

#ifdef ZAZEZ_SERIAL_PLATFORM_DRIVERS
int32_t sp_gpio_get_id(const char *name, uint32_t *handle) { return TLMM_GetGpioId(name, handle); }
// The settings pointer must refer to a TLMM_GpioConfig; the cast cannot check this.
int32_t sp_gpio_config(uint32_t handle, const void *settings) {
  return TLMM_ConfigGpio(handle, static_cast<const TLMM_GpioConfig *>(settings));
}
int32_t sp_gpio_restore(uint32_t handle) { return TLMM_RestoreGpioDefault(handle); }
int32_t sp_gpio_release(uint32_t handle) { return TLMM_ReleaseGpioId(handle); }

void *sp_bam_init(uint64_t phys_base, uint32_t summing_threshold, uint32_t ee) {
  bam_device_config cfg{};
  cfg.phys_base = phys_base;
  cfg.sum_thresh = summing_threshold;
  cfg.ee = ee;
  return bam_device_init(&cfg, nullptr);
}
// As in the pipe adapters below, any nonzero driver code becomes -1, so callers learn that a call
// failed but not why.
int32_t sp_bam_deinit(void *client, uint8_t reset) {
  return bam_device_deinit(static_cast<bam_client *>(client), reset) == 0 ? 0 : -1;
}
void *sp_pipe_open(void *client, uint32_t pipe, uint32_t options, uint32_t direction, uint64_t ring,
                   uint32_t ring_size) {
  bam_pipe_config cfg{};
  cfg.options = options;
  cfg.direction = direction;
  cfg.mode = BAM_MODE_SYSTEM;
  // The one ring address serves as both virtual and physical address, so the ring must lie in
  // memory where the two are equal.
  cfg.ring_virt = ring;
  cfg.ring_phys = ring;
  cfg.ring_size = ring_size;
  return bam_pipe_open(static_cast<bam_client *>(client), pipe, &cfg, nullptr);
}
int32_t sp_pipe_close(void *p) { return bam_pipe_close(static_cast<bam_pipe *>(p)) == 0 ? 0 : -1; }
int32_t sp_pipe_enable(void *p) { return bam_pipe_enable(static_cast<bam_pipe *>(p)) == 0 ? 0 : -1; }
int32_t sp_pipe_disable(void *p) { return bam_pipe_disable(static_cast<bam_pipe *>(p)) == 0 ? 0 : -1; }
int32_t sp_pipe_transfer(void *p, uint64_t phys, uint32_t size, uint32_t flags, uint64_t user) {
  return bam_pipe_transfer(static_cast<bam_pipe *>(p), phys, size, flags, user) == 0 ? 0 : -1;
}
int32_t sp_pipe_poll(void *p, uint32_t *event) {
  bam_result r{};
  const uint32_t rc = bam_pipe_poll(static_cast<bam_pipe *>(p), &r);
  // A failed poll reports event 0 along with -1, so a caller that looks only at the event sees
  // nothing pending.
  if (event != nullptr) *event = rc == 0 ? r.event : 0;
  return rc == 0 ? 0 : -1;
}
int32_t sp_pipe_owner(uint64_t base, uint32_t pipe, uint32_t vmid, uint32_t ee, uint32_t stream) {
  return bam_pipe_assign_owner(base, pipe, vmid, ee, stream) == 0 ? 0 : -1;
}
int32_t sp_xpu_rg(uint32_t xpu, uint32_t index, uint32_t flags, uint32_t mask_a, uint32_t mask_b, uint32_t secure) {
  zazez_xpu_rg_entry e{};
  // The driver's index field has 16 bits; higher bits of the argument are dropped.
  e.index = static_cast<uint16_t>(index);
  e.flags = flags;
  e.mask_a = mask_a;
  e.mask_b = mask_b;
  return zazez_xpu_config_rg(xpu, &e, secure);
}
int32_t sp_mpu(uint32_t xpu, uint32_t group, uint64_t start, uint64_t end, uint32_t read_mask, uint32_t write_mask) {
  return ddr_mpu_config(xpu, group, start, end, read_mask, write_mask);
}

// Filled by position, so the order must follow the members of zazez_serial_platform. Several
// entries share a signature, such as pipe close, enable and disable, and swapping those would
// still compile.
const zazez_serial_platform kDrivers = {sp_gpio_get_id, sp_gpio_config, sp_gpio_restore, sp_gpio_release,
                                        sp_bam_init,    sp_bam_deinit,  sp_pipe_open,    sp_pipe_close,
                                        sp_pipe_enable, sp_pipe_disable, sp_pipe_transfer, sp_pipe_poll,
                                        sp_pipe_owner,  sp_xpu_rg,      sp_mpu};
#else
const zazez_serial_platform kDrivers{};
#endif

// A copy of the defaults rather than a pointer, so installing another table leaves kDrivers intact
// for going back.
zazez_serial_platform g_serial_platform = kDrivers;

}  // namespace

void zazez_serial_platform_set(const zazez_serial_platform *p) { g_serial_platform = p != nullptr ? *p : kDrivers; }

// The reference is to the live table, so a later zazez_serial_platform_set shows through it.
const zazez_serial_platform &zazez_serial_platform_get() { return g_serial_platform; }
