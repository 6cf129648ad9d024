/*
 * Wraps a call of entry_point, whether from a loaded library or linked in. The public functions
 * all end in call(), which hands over the hyperparameters, times the call and takes the error
 * apart; record() adds a handler that copies each save.
 */
#include "runtime/plugin_call.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zun::host {

namespace {

// The header must stay the first member: the plug-in sees only its address, and release casts that
// back to the whole object.
struct HostError {
  zun_error header;
  std::string text;
};

zun_error* forward_save(void* context, const zun_solution* solution) {
  return (*static_cast<const SaveHandler*>(context))(solution);
}

CallEnd call(EntryPoint entry, const PluginLibrary* plugin, const zun_challenge& challenge,
             const SaveHandler& save, const std::optional<std::string>& hyperparameters) {
  // Not freed here, because entry_point takes the block over. It is made before the clock starts,
  // so the copying is not timed.
  const HyperparameterBlock block = make_hyperparameter_block(hyperparameters);
  const zun_save_callback callback{&forward_save, const_cast<SaveHandler*>(&save)};
  CallEnd end;
  const auto start = std::chrono::steady_clock::now();
  zun_error* error = entry(&challenge, &callback, block.data, block.size);
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (plugin != nullptr)
    end.meters = plugin->read_meters();
  if (error != nullptr) {
    // The message is copied before release, which may free the text it points to.
    end.error = error->message == nullptr ? "" : error->message;
    if (error->release != nullptr)
      error->release(error);
  }
  return end;
}

RecordedCall record(EntryPoint entry, const PluginLibrary* plugin, const zun_challenge& challenge,
                    const std::optional<std::string>& hyperparameters) {
  RecordedCall recorded;
  const SaveHandler keep = [&recorded](const zun_solution* solution) -> zun_error* {
    recorded.saves.emplace_back(solution->variables, solution->variables + solution->num_variables);
    return nullptr;
  };
  // Only the error is kept: times and meters would make equal calls compare unequal.
  recorded.error = call(entry, plugin, challenge, keep, hyperparameters).error;
  return recorded;
}

} // namespace

HyperparameterBlock make_hyperparameter_block(const std::optional<std::string>& text) {
  if (!text)
    return {};
  const std::size_t size = text->size();
  // malloc(0) may return null, which would read as a failed allocation, so an empty text still
  // asks for one byte.
  char* data = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  if (data == nullptr)
    throw std::bad_alloc();
  std::memcpy(data, text->data(), size);
  return {data, size};
}

zun_error* make_host_error(std::string text) {
  auto* error =
      new HostError{{nullptr, [](zun_error* self) { delete reinterpret_cast<HostError*>(self); }},
                    std::move(text)};
  // Set only once the text is in its final place: a short string keeps its characters inside the
  // object, so a pointer taken before the move would dangle.
  error->header.message = error->text.c_str();
  return &error->header;
}

CallEnd call_plugin(const PluginLibrary& plugin, const zun_challenge& challenge,
                    const SaveHandler& save, const std::optional<std::string>& hyperparameters) {
  return call(plugin.entry_point, &plugin, challenge, save, hyperparameters);
}

CallEnd call_entry_point(EntryPoint entry, const zun_challenge& challenge, const SaveHandler& save,
                         const std::optional<std::string>& hyperparameters) {
  return call(entry, nullptr, challenge, save, hyperparameters);
}

RecordedCall record_call(const PluginLibrary& plugin, const zun_challenge& challenge,
                         const std::optional<std::string>& hyperparameters) {
  return record(plugin.entry_point, &plugin, challenge, hyperparameters);
}

RecordedCall record_call(EntryPoint entry, const zun_challenge& challenge,
                         const std::optional<std::string>& hyperparameters) {
  return record(entry, nullptr, challenge, hyperparameters);
}

} // namespace zun::host
