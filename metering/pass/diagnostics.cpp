// -stats and -debug-only for the pass under an LLVM built without assertions (diagnostics.hpp).
#include "diagnostics.hpp"

#include <string>
#include <vector>

#include <llvm/ADT/Statistic.h>
#include <llvm/Config/llvm-config.h>
#include <llvm/Support/CommandLine.h>

namespace zun::metering {

using namespace llvm;

namespace {

// What an LLVM built with assertions offers itself.
struct DebugOptions {
  std::vector<std::string> types;
  cl::opt<bool, true> debug{"debug", cl::desc("Enable debug output"), cl::Hidden,
                            cl::location(DebugFlag)};
  cl::list<std::string> debug_only{
      "debug-only",
      cl::desc("Enable a specific type of debug output (comma separated list)"),
      cl::Hidden,
      cl::CommaSeparated,
      cl::value_desc("debug string"),
      cl::callback([this](const std::string& type) {
        DebugFlag = true;
        types.push_back(type);
        // The library's call replaces the earlier set instead of adding to it, so the whole list
        // is handed over again: for "a,b" the callback runs twice, and the second run passes both
        // names. The pointers need to last only for that call, as the library copies the strings.
        std::vector<const char*> names;
        for (const std::string& name : types)
          names.push_back(name.c_str());
        setCurrentDebugTypes(names.data(), names.size());
      })};
};

// Runs while the plug-in's static objects are initialised. LLVM ends the process when an option
// name is registered twice, so nothing is added if either name is already there.
[[maybe_unused]] const bool debug_options_registered = [] {
  const auto& options = cl::getRegisteredOptions();
  if (options.count("debug") != 0 || options.count("debug-only") != 0)
    return false;
  // A function-local static, so that the options are constructed only on this path and then
  // outlive the lambda: the registry keeps pointers to them.
  static DebugOptions ours;
  return true;
}();

} // namespace

void report_statistics() {
#if !ZUN_LLVM_ASSERTIONS && !LLVM_FORCE_ENABLE_STATS
  if (AreStatisticsEnabled())
    PrintStatistics(*CreateInfoOutputFile());
#endif
}

} // namespace zun::metering
