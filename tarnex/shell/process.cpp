#include "tarnex/shell/process.hpp"

#include <utility>

namespace flutter {

Process& Process::Get() {
  // Never destroyed: worker threads may still reach the plugins while the process exits.
  static Process* const process = new Process;
  return *process;
}

Messenger& Process::Keep(std::unique_ptr<Messenger> messenger) {
  return *messengers_.emplace_back(std::move(messenger));
}

tasker::Tasker& Process::Keep(std::unique_ptr<tasker::Tasker> main_thread) {
  return *main_thread_queues_.emplace_back(std::move(main_thread));
}

}  // namespace flutter
