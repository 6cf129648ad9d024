// The pieces both placements build from: the runtime's declarations in the module, the points
// where a function's accumulation can be observed, and the inserted updates themselves.
#pragma once

#include <cstdint>
#include <vector>

#include <llvm/IR/IRBuilder.h>

#include "block_model.hpp"

namespace llvm {
class BlockFrequencyInfo;
class BranchProbabilityInfo;
class DominatorTree;
class LoopInfo;
class ScalarEvolution;
} // namespace llvm

namespace zun::metering {

struct Runtime {
  llvm::GlobalVariable* fuel_used = nullptr; // i64, thread-local initial-exec, hidden
  llvm::GlobalVariable* signature = nullptr; // i64, thread-local initial-exec, hidden
  llvm::FunctionCallee commit;               // void __commit_tls(void)
  llvm::IntegerType* word = nullptr;
};

Runtime declare_runtime(llvm::Module& module);

// What an instruction lets the outside see of the thread's accumulators.
enum class Observation {
  none,             // nothing: ordinary instructions, intrinsics, a return after a musttail call
  flush,            // the accumulators must be current: a call, invoke, callbr or resume
  flush_and_commit, // a return, or a musttail call (which must stay next to its return)
};
Observation observation_at(const llvm::Instruction& instruction);

// Where a block's own updates go: after its PHIs and landing pad, and after the leading
// allocas of the entry block. End of the block when it has no such point.
llvm::BasicBlock::iterator prologue_point(llvm::BasicBlock& block);

// Marks an instruction as the pass's own.
void mark_inserted(llvm::Instruction* instruction);

// accumulator = accumulator <op> amount, as one load, one update and one store.
struct AccumulatorUpdate {
  llvm::LoadInst* load;
  llvm::Instruction* update;
  llvm::StoreInst* store;
};
AccumulatorUpdate update_accumulator(llvm::IRBuilder<>& builder, llvm::GlobalVariable* accumulator,
                                     llvm::Instruction::BinaryOps op, llvm::Value* amount);

void insert_commit(llvm::IRBuilder<>& builder, const Runtime& runtime);

void place_per_block(llvm::Function& function, const std::vector<BlockMeter>& meters,
                     const Runtime& runtime);

void place_spanning_tree(llvm::Function& function, const std::vector<BlockMeter>& meters,
                         const Runtime& runtime, llvm::BlockFrequencyInfo& frequencies,
                         llvm::BranchProbabilityInfo& probabilities, llvm::LoopInfo& loops,
                         llvm::DominatorTree& dominators, llvm::ScalarEvolution& evolution);

} // namespace zun::metering
