// Components: their describe table, built once, and their delayed calls through the engine's
// timer queue.
#include "platform/engine/Component.h"

#include "platform/engine/Engine.h"

namespace kip {

const Describe& Component::table() {
  if (!table_) {
    table_ = std::make_unique<Describe>(this);
    describe(*table_);
  }
  return *table_;
}

void Component::invoke(const std::string& operation, double delay) {
  engine_->schedule(*this, operation, delay, std::nullopt);
}

void Component::invokeRepeating(const std::string& operation, double delay, double interval) {
  engine_->schedule(*this, operation, delay, interval);
}

void Component::cancelInvoke(const std::string& operation) { engine_->cancel(*this, operation); }

bool Component::callOperation(const std::string& operation) {
  const OperationEntry* op = table().findOperation(operation);
  if (!op) return false;
  op->run();
  return true;
}

}  // namespace kip
