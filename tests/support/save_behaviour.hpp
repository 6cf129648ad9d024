// How a test host answers a plug-in's save: take it, refuse it with an error, or throw (which
// the plug-in's guard must turn into ZUN_PANIC_MESSAGE).
#pragma once

#include <stdexcept>

#include "runtime/plugin_call.hpp"

namespace zun::testing {

enum class SaveBehaviour { Accept, ReturnError, Throw };

inline zun_error* answer_save(SaveBehaviour behaviour) {
  if (behaviour == SaveBehaviour::Throw)
    throw std::runtime_error("host callback failed");
  if (behaviour == SaveBehaviour::ReturnError)
    return host::make_host_error("host refused the solution");
  return nullptr;
}

} // namespace zun::testing
