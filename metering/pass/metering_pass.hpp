// The metering pass: every basic block that does work charges its cost and folds its signature
// constant into the thread-local accumulators, and every function commits them before it
// returns. Two placements of the updates give identical accumulator values wherever they can
// be observed (at every call, invoke, resume and return):
// - per_block: a load-update-store of both accumulators at the start of each block;
// - spanning_tree: function-local running sums, written to the accumulators only before calls,
//   resumes and returns, updated only on the edges outside a maximum spanning tree of the CFG.
#pragma once

#include <cstdint>
#include <string>

#include <llvm/IR/PassManager.h>

namespace zun::metering {

enum class Placement { per_block, spanning_tree };

// A block's cost is its count of work instructions (see is_free_instruction) times scale / 128,
// rounded up, at least 1. The pass's default charges one unit per instruction; the plug-in's
// build chooses its own scale (cmake/ZunPlugin.cmake).
struct CostModel {
  std::uint32_t scale = 128;
};

struct MeteringOptions {
  Placement placement = Placement::spanning_tree;
  CostModel cost;
  // Stripped from the front of a module's source file name before it enters the signature
  // constants of internal functions, so builds in different directories agree.
  std::string source_root;
};

class MeteringPass : public llvm::PassInfoMixin<MeteringPass> {
public:
  explicit MeteringPass(MeteringOptions options) : options_(std::move(options)) {}
  llvm::PreservedAnalyses run(llvm::Module& module, llvm::ModuleAnalysisManager& analyses);
  static bool isRequired() { return true; } // also at -O0 and in optnone functions

private:
  MeteringOptions options_;
};

} // namespace zun::metering
