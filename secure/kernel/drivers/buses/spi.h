// SPI driver: a VIK serial core as an SPI master whose data moves through
// two BAM pipes of its BLSP, one per direction, waited for by polling.
#pragma once

#include <cstdint>

struct spi_buffer {
  uint64_t virt;
  uint64_t phys;
};

// The transfer configuration, seventeen words as the kernel's SPI service
// builds it; words 10, 12 and 14-16 carry nothing the driver reads.
struct spi_transfer_config {
  uint32_t clock_mode;     // 1: bit 9 of the I/O control
  uint32_t clock_polarity; // non-zero: clock idle high
  uint32_t clock_phase;    // 0: input first
  uint32_t deassert_ns;    // chip-select deassertion time
  uint32_t min_freq_hz;    // 0: no minimum
  uint32_t freq_hz;        // replaced by the frequency actually set
  uint32_t cs_polarity;    // 1: the chip select's polarity bit set
  uint32_t cs_mode;        // 1: bit 8 of the I/O control
  uint32_t high_speed;     // 1: bit 10 of the configuration
  uint32_t chip_select;    // 0-3
  uint32_t reserved10;
  uint32_t bits_per_word;  // 1-32
  uint32_t reserved12;
  uint32_t loopback;       // 1: bit 8 of the configuration
  uint32_t reserved14[3];
};
static_assert(sizeof(spi_transfer_config) == 68, "seventeen words");

constexpr uint32_t SPI_E_STATE_INVALID = 0x30000103;
constexpr uint32_t SPI_E_STATE_CHANGE = 0x30000104;
constexpr uint32_t SPI_E_NULL_HANDLE = 0x30000107;
constexpr uint32_t SPI_E_NO_BUFFER = 0x30000108;
constexpr uint32_t SPI_E_ZERO_LENGTHS = 0x30000109;
constexpr uint32_t SPI_E_NO_CONFIG = 0x3000010a;
constexpr uint32_t SPI_E_CLOCK = 0x30000111;
constexpr uint32_t SPI_E_CHIP_SELECT = 0x30000112;
// The core is not held by the secure world (see blsp_owner.h); a length
// that one BAM descriptor cannot carry (more than 65,535 bytes); bits per
// word outside 1-32.
constexpr uint32_t SPI_E_NOT_OWNED = 0x3000011a;
constexpr uint32_t SPI_E_LENGTH = 0x3000011b;
constexpr uint32_t SPI_E_WORD_SIZE = 0x3000011c;
constexpr uint32_t SPI_E_BAM_TIMEOUT = 0x02000000;

struct spi_device;

uint32_t spi_open(uint32_t device_index, spi_device **out);
uint32_t spi_set_power(spi_device *dev, uint32_t state);
uint32_t spi_close(spi_device *dev);
uint32_t spi_full_duplex(spi_device *dev, spi_transfer_config *cfg, const spi_buffer *read, uint32_t read_len,
                         const spi_buffer *write, uint32_t write_len);
uint32_t spi_read(spi_device *dev, spi_transfer_config *cfg, const spi_buffer *buf, uint32_t len);
uint32_t spi_write(spi_device *dev, spi_transfer_config *cfg, const spi_buffer *buf, uint32_t len);
// The serial core a device drives (VIK core number - 1).
uint32_t spi_core_of(const spi_device *dev);
// Forgets the core table (a fresh boot); contexts are not freed.
void spi_reset();
