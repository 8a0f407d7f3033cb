// Hardware timers, software timers and the secure watchdog.
#pragma once

#include <cstdint>

struct zazez_smc_result;

using zazez_timer_cb = void (*)(uint32_t context, uint64_t user_data);

struct zazez_timer {
  zazez_timer *next;
  zazez_timer *prev;
  // zazez_timer_create fills this from milliseconds; a caller of zazez_timer_list_insert has to
  // set it itself.
  uint64_t period_us;
  // Microseconds after the previous member's expiry, not from now. For the first member it is the
  // time left when it was last armed or refreshed.
  uint64_t delta_us;
  zazez_timer_cb callback;
  uint64_t user_data;
  // 1 while the timer is linked; for a pool slot it also means taken.
  uint8_t active;
  uint8_t periodic;
};

// With all of them active, zazez_timer_create returns -1 and leaves *out unwritten.
constexpr uint32_t ZAZEZ_TIMER_SLOTS = 4;

// Hardware timers 0 (CPU secure physical timer) and 1 (memory-mapped frame).
uint64_t zazez_timer_get_us();
uint64_t zazez_timer_read_count();
// Timer numbers above 1 read as 0 here, whereas zazez_timer_register_isr refuses them with an
// error.
uint64_t zazez_timer_read_us(uint32_t timer);
uint64_t zazez_sec_timer_read_count();
void zazez_timer_arm(uint32_t timer, uint64_t us);
void zazez_timer_stop(uint32_t timer);
int32_t zazez_timer_register_isr(uint32_t timer, uint64_t (*handler)(uint64_t), uint64_t context);
void zazez_timer_enable_int(uint32_t timer);
void zazez_timer_disable_int(uint32_t timer);

// Software timers.
int32_t zazez_timer_create(uint32_t periodic, uint32_t period_ms, zazez_timer_cb cb,
                           uint64_t user_data, zazez_timer **out);
int32_t zazez_timer_create_oneshot(uint32_t period_ms, zazez_timer_cb cb, uint64_t user_data,
                                   zazez_timer **out);
int32_t zazez_timer_create_periodic(uint32_t period_ms, zazez_timer_cb cb, uint64_t user_data,
                                    zazez_timer **out);
int32_t zazez_timer_find(zazez_timer_cb cb, uint64_t user_data, zazez_timer **out);
int32_t zazez_timer_cancel(zazez_timer *handle);
// Links the caller's block itself, not a copy, so it must stay in place until it is unlinked.
void zazez_timer_list_insert(zazez_timer *t);
void zazez_timer_list_remove(zazez_timer *t);
uint64_t zazez_timer_expiry_handler(uint64_t context);

// Secure watchdog.
uint32_t zazez_wdog_ms_to_count(uint32_t ms);
void zazez_sec_wdog_init();
void zazez_sec_wdog_set_times(uint32_t bark_ms, uint32_t bite_ms);
void zazez_sec_wdog_pet();
void zazez_sec_wdog_stop();
uint32_t zazez_sec_wdog_get_count();
int32_t zazez_wdog_register_isr(uint32_t which, uint64_t (*handler)(uint64_t), uint64_t context);
void zazez_wdog_enable_int(uint32_t which);
void zazez_wdog_disable_int(uint32_t which);
void zazez_wdog_bark_cpu_route(uint32_t flag);
uint64_t zazez_sec_wdog_bark_isr(uint64_t context);
uint32_t zazez_sec_wdog_arm_boot();  // the cold-boot arming; returns 2000

// Returns the live table of eight entries, indexed by CPU number.
uint8_t *zazez_gic_cpu_map();
void zazez_gic_cpu_map_probe(uint32_t cpu);

constexpr uint32_t TZ_SMC_SEC_WDOG_CONFIG = 0x02000107;
constexpr uint32_t TZ_SMC_SEC_WDOG_TRIGGER = 0x02000108;
int32_t zazez_smc_sec_wdog_config(uint64_t stop, zazez_smc_result *res);
int32_t zazez_smc_sec_wdog_trigger(uint64_t flag, zazez_smc_result *res);

// Counts on hardware timer 1, so it must not be compared with zazez_timer_get_us, which reads the
// CPU's counter.
uint64_t zazez_get_time_ms();
int32_t zazez_wdog_stop_service();
int32_t zazez_wdog_pet_service();
