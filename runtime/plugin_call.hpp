// One call of a plug-in's entry_point as every host makes it: the hyperparameter text handed over
// in a heap block, each save passed to a handler, the returned error's message taken and the
// error released.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/plugin_library.hpp"
#include "zun/plugin.h"

namespace zun::host {

using EntryPoint = decltype(&::entry_point);

// The block entry_point takes over and releases with free(): exactly the text's bytes, in a heap
// block even for an empty text (a null block means no hyperparameters at all). Throws
// std::bad_alloc when the block cannot be had.
struct HyperparameterBlock {
  char* data = nullptr;
  std::size_t size = 0;
};
HyperparameterBlock make_hyperparameter_block(const std::optional<std::string>& text);

// An error made by the host (a save handler's answer), released by whoever ends up holding it.
zun_error* make_host_error(std::string text);

// Called for every save, on the calling thread; returns NULL to take the solution or an error
// for the plug-in. solution may be NULL if the plug-in passes none. It may also throw: the
// plug-in's guard turns that into ZUN_PANIC_MESSAGE.
using SaveHandler = std::function<zun_error*(const zun_solution* solution)>;

struct CallEnd {
  std::optional<std::string> error;   // the returned error's message ("" for a NULL message)
  double seconds = 0;                 // the entry_point call alone
  std::optional<MeterReading> meters; // the counters as the call returned, before the error was
                                      // released (calls through a PluginLibrary)
};

// One call on the calling thread.
CallEnd call_plugin(const PluginLibrary& plugin, const zun_challenge& challenge,
                    const SaveHandler& save, const std::optional<std::string>& hyperparameters);
// The same for an entry_point linked into the program.
CallEnd call_entry_point(EntryPoint entry, const zun_challenge& challenge, const SaveHandler& save,
                         const std::optional<std::string>& hyperparameters);

// A call whose saves are all kept, in order.
struct RecordedCall {
  std::optional<std::string> error;
  std::vector<std::vector<std::uint8_t>> saves;
  bool operator==(const RecordedCall&) const = default;
};
RecordedCall record_call(const PluginLibrary& plugin, const zun_challenge& challenge,
                         const std::optional<std::string>& hyperparameters = std::nullopt);
RecordedCall record_call(EntryPoint entry, const zun_challenge& challenge,
                         const std::optional<std::string>& hyperparameters = std::nullopt);

} // namespace zun::host
