// SIM slot selection (libslotselect) through "/dev/usim_sel".
#ifndef PERIPHERALS_SERIAL_SLOTSELECT_SELECT_SIM_H
#define PERIPHERALS_SERIAL_SLOTSELECT_SELECT_SIM_H

namespace serialhal {
constexpr const char* kUsimSelPath = "/dev/usim_sel";
constexpr unsigned long USIM_SEL_SLOT1 = 0xFB00;
constexpr unsigned long USIM_SEL_SLOT2 = 0xFB01;
}  // namespace serialhal

// Slot 1 or 2 issues that slot's request; other values issue nothing.
// 0, or -1 when the selector cannot be opened.
int select_sim(int slot);

#endif  // PERIPHERALS_SERIAL_SLOTSELECT_SELECT_SIM_H
