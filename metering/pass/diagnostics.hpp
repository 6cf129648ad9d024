// What the pass tells about its work: statistics counters for -stats and LLVM_DEBUG traces for
// -debug-only=zun-metering, also under an LLVM built without assertions such as Debian's
// llvm-14. There STATISTIC counts nothing (the pass's counters are ALWAYS_ENABLED_STATISTIC),
// the library's own printer only says that statistics are disabled (report_statistics prints
// the pass's), and the tools have no -debug or -debug-only (the plug-in registers them when it
// is loaded before the command line is parsed: opt -load=<plug-in>, clang -Xclang -load).
//
// Include this header before using LLVM_DEBUG: the traces are kept in the pass's release build,
// where a flag test is all they cost when they are off.
#pragma once

#include <llvm/Support/Debug.h>
#include <llvm/Support/raw_ostream.h>

#ifdef NDEBUG
// The library defines these whatever its build; its header hides them from an NDEBUG build.
#undef isCurrentDebugType
#undef setCurrentDebugTypes
namespace llvm {
bool isCurrentDebugType(const char* type);
void setCurrentDebugTypes(const char** types, unsigned count);
} // namespace llvm
#undef DEBUG_WITH_TYPE
#define DEBUG_WITH_TYPE(TYPE, X)                                                                   \
  do {                                                                                             \
    if (::llvm::DebugFlag && ::llvm::isCurrentDebugType(TYPE)) {                                   \
      X;                                                                                           \
    }                                                                                              \
  } while (false)
#endif

namespace zun::metering {

// Prints the statistics collected so far (the pass's counters) to the -info-output-file
// (standard error by default) when -stats asks for them and the LLVM library would not.
void report_statistics();

} // namespace zun::metering
