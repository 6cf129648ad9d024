// The plug-in's exported functions: entry_point with its fault guard, help and the ABI version.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "counted_heap.h"
#include "hyperparameter_text.hpp"
#include "satisfiability/vorant/mod.hpp"
#include "zun/plugin.h"

namespace zun::binary {

namespace {

using vorant::MaybeError;

constexpr const char* panic_message = ZUN_PANIC_MESSAGE;

// An error the plug-in hands out; header first, so the host's zun_error* is this record.
struct PluginError {
  zun_error header;
  char* text;
  std::size_t text_size; // bytes of text, its NUL included
};

void release_plugin_error(zun_error* error) {
  auto* owned = reinterpret_cast<PluginError*>(error);
  // Through std::allocator, whose release is sized: delete[] of a char array would not tell the
  // memory counters the block's size.
  std::allocator<char>().deallocate(owned->text, owned->text_size);
  delete owned;
}

zun_error* make_error(std::string_view message) {
  auto* owned = new PluginError{{nullptr, &release_plugin_error},
                                std::allocator<char>().allocate(message.size() + 1),
                                message.size() + 1};
  std::memcpy(owned->text, message.data(), message.size());
  owned->text[message.size()] = '\0';
  owned->header.message = owned->text;
  return &owned->header;
}

// Holds the host's hyperparameter block until it is released, on every way out.
class HostBlock {
public:
  HostBlock(char* block, std::size_t size) : block_(block), size_(size) {}
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;
  ~HostBlock() { release(); }

  std::string_view text() const { return {block_, size_}; }
  void release() {
    if (block_ != nullptr)
      zun_release_host_block(block_, size_);
    block_ = nullptr;
  }

private:
  char* block_;
  std::size_t size_;
};

// Forwards the solver's saves to the host's C callback; an error the host returns is ours to
// release once its message is copied.
struct CallbackAdapter {
  const zun_save_callback* callback;

  MaybeError operator()(const satisfiability::Solution& solution) const {
    const zun_solution lent{solution.variables.data(), solution.variables.size()};
    zun_error* error = callback->save(callback->context, &lent);
    if (error == nullptr)
      return std::nullopt;
    vorant::Error copy{error->message != nullptr ? error->message : "save failed"};
    if (error->release != nullptr)
      error->release(error);
    return copy;
  }
};

static_assert(sizeof(satisfiability::ClauseView) == sizeof(zun_clause) &&
              offsetof(satisfiability::ClauseView, literals) == offsetof(zun_clause, literals) &&
              offsetof(satisfiability::ClauseView, size) == offsetof(zun_clause, num_literals));

MaybeError check_arguments(const zun_challenge* challenge, const zun_save_callback* callback) {
  if (challenge == nullptr)
    return vorant::Error{"invalid challenge: the challenge pointer is NULL"};
  if (callback == nullptr || callback->save == nullptr)
    return vorant::Error{"invalid call: no save callback"};
  if (challenge->num_clauses > 0 && challenge->clauses == nullptr)
    return vorant::Error{"invalid challenge: clauses is NULL but num_clauses is " +
                         std::to_string(challenge->num_clauses)};
  for (std::uint64_t c = 0; c < challenge->num_clauses; ++c)
    if (challenge->clauses[c].num_literals > 0 && challenge->clauses[c].literals == nullptr)
      return vorant::Error{"invalid challenge: clause " + std::to_string(c + 1) +
                           " has literals NULL"};
  return std::nullopt;
}

MaybeError run_guarded(const zun_challenge* challenge, const zun_save_callback* callback,
                       HostBlock& text) {
  if (MaybeError invalid = check_arguments(challenge, callback))
    return invalid;
  vorant::OptionalHyperparameters hyperparameters;
  if (text.text().data() != nullptr)
    hyperparameters = parse_hyperparameters(text.text());
  text.release(); // the text and the parser's scratch go before the solver runs

  // The host's clause records are the solver's clause views: the same two fields, so they are
  // read where the host keeps them (16 bytes a clause not copied; they are only ever read).
  satisfiability::ChallengeView view;
  std::memcpy(view.seed.data(), challenge->seed, view.seed.size());
  view.num_variables = challenge->num_variables;
  view.clauses = {reinterpret_cast<const satisfiability::ClauseView*>(challenge->clauses),
                  static_cast<std::size_t>(challenge->num_clauses)};

  CallbackAdapter adapter{callback};
  return vorant::solve_challenge(view, vorant::SaveSolutionFn(adapter), hyperparameters);
}

// The algorithm's help routine: the whole text in one write. Out of line, so that the exported
// help only calls it and charges nothing of its own.
[[gnu::noinline]] void print_help_text() {
  std::fputs("No help information available.\n", stdout);
}

void report_fault() noexcept {
  try {
    throw;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "vorant: fault: %s\n", fault.what());
  } catch (...) {
    std::fprintf(stderr, "vorant: fault of unknown kind\n");
  }
}

} // namespace

} // namespace zun::binary

extern "C" {

__attribute__((visibility("default"))) zun_error*
entry_point(const zun_challenge* challenge, const zun_save_callback* save_solution,
            char* hyperparameters, size_t hyperparameters_size) {
  using namespace zun::binary;
  try {
    HostBlock text(hyperparameters, hyperparameters == nullptr ? 0 : hyperparameters_size);
    MaybeError result = run_guarded(challenge, save_solution, text);
    return result ? make_error(result->message) : nullptr;
  } catch (...) {
    report_fault();
  }
  try {
    return make_error(panic_message);
  } catch (...) {
    // Not even the panic error could be built: a fault may still not cross into the host.
    static zun_error fallback{panic_message, [](zun_error*) {}};
    return &fallback;
  }
}

__attribute__((visibility("default"))) void help(void) {
  zun::binary::print_help_text();
}

__attribute__((visibility("default"))) uint32_t zun_abi_version(void) {
  return ZUN_ABI_VERSION;
}

} // extern "C"
