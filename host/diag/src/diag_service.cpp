/*
 * Stands in for the diagnostic service by running registered handlers on one background thread.
 * DiagInject queues a job and waits, while the thread looks up the handler in the registered
 * tables, calls it without holding the lock and stores the reply in the job. Tables, reply sizes,
 * jobs and failure switches share one mutex, and one condition variable signals both new jobs and
 * finished ones. Tables must be registered before a matching request is taken from the queue, or
 * it gets no reply.
 */
#include "diag/diag_service.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "hostsub/diag_control.h"

namespace {

struct Service {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<hostsub::DiagTableRecord> tables;
  std::map<void*, uint32_t> allocations;  // reply buffers handed out, with their sizes
  bool init_ok = true;
  bool fail_allocs = false;
  std::thread worker;
  // Shared by the injecting thread and the worker; reply and done are read and written under the
  // service mutex.
  struct Job {
    std::vector<uint8_t> request;
    std::optional<std::vector<uint8_t>> reply;
    bool done = false;
  };
  std::deque<std::shared_ptr<Job>> jobs;

  Service() {
    worker = std::thread([this] { Run(); });
    worker.detach();  // lives as long as the process, like the platform's thread
  }

  // The caller must hold the mutex. Ranges include both ends, and the first match in registration
  // order wins; a table without a matching row does not stop the search.
  DiagPacketHandler Find(uint8_t subsys, uint16_t code) {
    for (const auto& t : tables) {
      if (t.subsys_id != subsys) continue;
      for (const auto& e : t.entries)
        if (code >= e.cmd_code_lo && code <= e.cmd_code_hi) return e.handler;
    }
    return nullptr;
  }

  void Run() {
    for (;;) {
      std::shared_ptr<Job> job;
      DiagPacketHandler handler = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return !jobs.empty(); });
        job = jobs.front();
        jobs.pop_front();
        // Byte 1 is the subsystem and bytes 2 and 3 the code, low byte first: 0x34 0x12 gives
        // 0x1234. A shorter request leaves the handler null and finishes with no reply.
        if (job->request.size() >= 4) {
          const uint16_t code = static_cast<uint16_t>(job->request[2] | job->request[3] << 8);
          handler = Find(job->request[1], code);
        }
      }
      std::optional<std::vector<uint8_t>> reply;
      if (handler != nullptr) {
        // An exactly sized copy: reading past the request is caught by the sanitizers.
        const size_t n = job->request.size();
        void* packet = std::malloc(n);
        std::memcpy(packet, job->request.data(), n);
        // The mutex must be free here, because a handler gets its reply buffer from
        // diagpkt_subsys_alloc, which locks it.
        void* out = handler(packet, static_cast<uint16_t>(n));
        std::free(packet);
        if (out != nullptr) {
          std::lock_guard<std::mutex> lock(mutex);
          // The handler returns a bare pointer, so the reply's length comes from the size noted at
          // allocation.
          auto it = allocations.find(out);
          if (it != allocations.end()) {
            const auto* b = static_cast<const uint8_t*>(out);
            reply = std::vector<uint8_t>(b, b + it->second);
            allocations.erase(it);
          }
          std::free(out);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        job->reply = std::move(reply);
        job->done = true;
      }
      cv.notify_all();
    }
  }
};

Service& TheService() {
  static Service* s = new Service();  // never destroyed: its thread runs to the end
  return *s;
}

}  // namespace

extern "C" {

int Diag_LSM_Init(uint8_t*) {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.init_ok ? 1 : 0;
}

void diagpkt_tbl_reg(const DiagDispatchTable* table) {
  if (table == nullptr) return;
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The rows are copied, so lookups do not touch the caller's table again.
  hostsub::DiagTableRecord r{table->delay_flag, table->cmd_code, table->subsys_id, table->count, table->proc_id, {}};
  for (uint16_t i = 0; i < table->count; ++i) r.entries.push_back(table->entries[i]);
  s.tables.push_back(r);
}

void* diagpkt_subsys_alloc(uint16_t, uint16_t, uint32_t length) {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.fail_allocs || length == 0) return nullptr;
  void* p = std::malloc(length);
  if (p != nullptr) {
    std::memset(p, 0xCC, length);  // junk, as a reused buffer would hold
    // The worker needs this size to copy the reply, and it frees the buffer after the handler
    // returns it.
    s.allocations[p] = length;
  }
  return p;
}

}  // extern "C"

namespace hostsub {

std::vector<DiagTableRecord> DiagRegisteredTables() {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.tables;
}

void DiagSetInitResult(bool ok) {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.init_ok = ok;
}

void DiagFailAllocs(bool fail) {
  Service& s = TheService();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_allocs = fail;
}

std::optional<std::vector<uint8_t>> DiagInject(const std::vector<uint8_t>& request) {
  Service& s = TheService();
  auto job = std::make_shared<Service::Job>();
  job->request = request;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.jobs.push_back(job);
  // notify_all is needed because other injecting threads may wait on the same variable; waking
  // just one could miss the worker.
  s.cv.notify_all();
  // The job is shared: one not answered in time stays valid for the thread.
  if (!s.cv.wait_for(lock, std::chrono::seconds(20), [&] { return job->done; })) return std::nullopt;
  return job->reply;
}

}  // namespace hostsub
