// A BAM descriptor-DMA engine on the simulated machine. It consumes the
// descriptors that the kernel hands it through each pipe's event register:
// consumer pipes (memory to peripheral) move their buffers into the
// peripheral's loopback queue, producer pipes (peripheral to memory) fill
// their buffers from it, and command descriptors run their register
// command elements against the peripheral's own registers. A descriptor
// the engine cannot carry out (a buffer or ring that no memory backs)
// stops the pipe with an error and raises the BAM's error interrupt.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace securehw {

struct bam_model_config {
  uint64_t base = 0x00704000;
  uint32_t revision = 0x17;  // revision register bits 0-7
  uint32_t pipes = 8;        // pipe-count register bits 0-7
  bool addr36 = false;       // 36-bit addressing
  uint32_t irq = 0;          // interrupt raised for pipe and error events, 0 = none
  uint32_t peripheral_regs = 0x1000;  // size of the peripheral register file
};

class bam_model {
 public:
  virtual ~bam_model() = default;
  // Register commands run from command descriptors: {address, value}, in order.
  virtual std::vector<std::pair<uint32_t, uint32_t>> command_writes() const = 0;
  virtual uint32_t peripheral_reg(uint32_t addr) const = 0;
  virtual void set_peripheral_reg(uint32_t addr, uint32_t value) = 0;
  // Bytes waiting in the loopback queue of the pipe pair (2k, 2k + 1).
  virtual uint32_t queued(uint32_t pair) const = 0;
  // While held, producer pipes take no data.
  virtual void hold_producers(bool hold) = 0;
  // Descriptors processed on a pipe since attach, and its error state.
  virtual uint32_t processed(uint32_t pipe) const = 0;
  virtual bool pipe_error(uint32_t pipe) const = 0;
  // Number of pipe resets the kernel issued on a pipe.
  virtual uint32_t resets(uint32_t pipe) const = 0;
};

// Attaches a BAM model over [base, base + 0x40000).
std::shared_ptr<bam_model> attach_bam_model(const bam_model_config &cfg);

}  // namespace securehw
