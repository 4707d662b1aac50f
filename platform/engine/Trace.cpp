// The trace: one JSON line an event, and how an object handle is written in it.
#include "platform/engine/Trace.h"

#include <cmath>

#include "platform/engine/GameFlags.h"
#include "platform/engine/Object.h"

namespace kip {

void Trace::event(const std::string& ev, const nlohmann::ordered_json& fields) {
  if (!out_) return;
  nlohmann::ordered_json line;
  line["f"] = frame_;
  // Microseconds are plenty, and keep the lines short and the same on every machine.
  line["t"] = std::round(time_ * 1e6) / 1e6;
  line["ev"] = ev;
  for (auto it = fields.begin(); it != fields.end(); ++it) line[it.key()] = it.value();
  *out_ << line.dump() << '\n';
}

nlohmann::ordered_json objectRefJson(const ObjectRef& ref) {
  if (Object* o = ref.get()) return o->id();
  return nullptr;
}

}  // namespace kip
