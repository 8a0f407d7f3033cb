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
  // Register window; smaller than the full 0x40000 where a peripheral's own
  // registers sit above the BAM's last pipe.
  uint32_t window = 0x40000;
};

// A peripheral behind a BAM's pipes. Without one the BAM loops consumer
// data back to the partner producer pipe and runs command elements against a
// plain register file.
class bam_peripheral {
 public:
  virtual ~bam_peripheral() = default;
  // A command descriptor on a pipe (flag byte: bits 24-31 of the
  // descriptor's second word) around its elements, in order.
  virtual void begin_commands(uint32_t pipe, uint32_t desc_flags) = 0;
  virtual void write_reg(uint32_t addr, uint32_t value, uint32_t mask) = 0;
  virtual uint32_t read_reg(uint32_t addr) = 0;
  virtual void end_commands(uint32_t pipe, uint32_t desc_flags) = 0;
  // A data descriptor of a consumer pipe: len bytes at data (the bytes a
  // bus master reads, which may reach around the caller's buffer).
  virtual void consume(uint32_t pipe, const volatile uint8_t *data, uint32_t len, uint32_t desc_flags) = 0;
  // A data descriptor of a producer pipe: fills all len bytes, or returns
  // false and the descriptor waits for output.
  virtual bool produce(uint32_t pipe, uint8_t *dst, uint32_t len) = 0;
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
  // Puts a peripheral behind the pipes (null: the loopback).
  virtual void set_peripheral(std::shared_ptr<bam_peripheral> p) = 0;
  // Faults: the next n reads of a pipe-control register show the pipe
  // disabled; while stalled every pipe's status shows it stopped.
  virtual void drop_pipe_enable(uint32_t n) = 0;
  virtual void stall_pipes(bool on) = 0;
};

// Attaches a BAM model over [base, base + window).
std::shared_ptr<bam_model> attach_bam_model(const bam_model_config &cfg);

}  // namespace securehw
