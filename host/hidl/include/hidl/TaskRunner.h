// Host substitute of the passthrough oneway queue: one worker thread runs
// pushed tasks in order; push refuses a task while `limit` tasks are
// waiting. Destroying the runner stops the worker and drops waiting tasks.
#ifndef HOST_HIDL_TASKRUNNER_H
#define HOST_HIDL_TASKRUNNER_H
#include <stddef.h>

#include <functional>
#include <memory>

namespace android {
namespace hardware {
namespace details {

class TaskRunner {
 public:
  TaskRunner();
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Starts the worker; tasks pushed before start are refused.
  void start(size_t limit);
  // False when the queue already holds `limit` waiting tasks (the task is
  // dropped) or the runner was not started.
  bool push(std::function<void()> task);

  struct State;

 private:
  std::shared_ptr<State> mState;
};

}  // namespace details
}  // namespace hardware
}  // namespace android

#endif  // HOST_HIDL_TASKRUNNER_H
