// A function's control-flow graph as the spanning-tree placement reads it: its blocks by index
// (in the function's order), what each charges, which are reachable, which flush (hold a call,
// invoke, resume or return), their distinct reachable predecessors and static frequencies.
// Blocks split off edges by the placement cost nothing and take the frequency of their edge.
#pragma once

#include <cstdint>
#include <vector>

#include <llvm/ADT/DenseMap.h>

#include "block_model.hpp"

namespace llvm {
class BasicBlock;
class BlockFrequencyInfo;
class BranchProbabilityInfo;
class DominatorTree;
class Function;
class Instruction;
class Loop;
class LoopInfo;
class ScalarEvolution;
} // namespace llvm

namespace zun::metering {

class BlockGraph {
public:
  // meters: one per block of the function as it stands now, in its order.
  // The dominator tree is kept up to date as edges are split, for the scalar evolution's sake;
  // the loop info is not (see loop_of and inside).
  BlockGraph(llvm::Function& function, const std::vector<BlockMeter>& meters,
             llvm::BlockFrequencyInfo& frequencies, llvm::BranchProbabilityInfo& probabilities,
             llvm::LoopInfo& loops, llvm::DominatorTree& dominators,
             llvm::ScalarEvolution& evolution);

  // Again after blocks were split off edges: the blocks the model knows keep their meters.
  void reindex();

  // Splits edge `successor` of the terminator (merging identical edges) and gives the new block
  // the frequency it had; null when the edge cannot be split. The graph must be reindexed.
  llvm::BasicBlock* split_edge(llvm::Instruction* terminator, unsigned successor,
                               std::uint64_t frequency);

  llvm::Function& function() const { return function_; }
  llvm::LoopInfo& loops() const { return loops_; }
  llvm::ScalarEvolution& evolution() const { return evolution_; }
  unsigned size() const { return static_cast<unsigned>(blocks_.size()); }
  llvm::BasicBlock* block(unsigned b) const { return blocks_[b]; }
  unsigned index(const llvm::BasicBlock* block) const { return index_.lookup(block); }
  bool reachable(unsigned b) const { return reachable_[b]; }
  bool observing(unsigned b) const { return observing_[b]; }
  const std::vector<unsigned>& predecessors(unsigned b) const { return predecessors_[b]; }
  // What the block adds to accumulator a (see accumulators.hpp).
  std::uint64_t amount(unsigned a, unsigned b) const;

  std::uint64_t entry_frequency() const;
  // The static frequency of a block; for a block split off an edge, the edge's.
  std::uint64_t frequency(unsigned b) const;
  std::uint64_t edge_frequency(unsigned u, unsigned v) const;
  // By the analyses alone, for an edge of the function as it was analysed.
  std::uint64_t static_edge_frequency(llvm::BasicBlock* from, llvm::BasicBlock* to) const;

  // The innermost loop of a block; for a block split off an edge, of the edge's ends.
  const llvm::Loop* loop_of(unsigned b) const;
  // Whether the block lies in the loop; a block split off an edge does when both ends do.
  bool inside(const llvm::Loop& loop, unsigned b) const;
  static const llvm::Loop* common_loop(const llvm::Loop* x, const llvm::Loop* y);

  // The flushing blocks that the given blocks reach before any other flush (a block of them
  // that flushes itself included), in breadth-first order.
  std::vector<unsigned> flushes_reached(const std::vector<unsigned>& starts) const;

private:
  llvm::Function& function_;
  llvm::BlockFrequencyInfo& frequencies_;
  llvm::BranchProbabilityInfo& probabilities_;
  llvm::LoopInfo& loops_;
  llvm::DominatorTree& dominators_;
  llvm::ScalarEvolution& evolution_;

  llvm::DenseMap<llvm::BasicBlock*, BlockMeter> meter_of_;           // the blocks the model knows
  llvm::DenseMap<llvm::BasicBlock*, std::uint64_t> split_frequency_; // blocks split off edges
  std::vector<llvm::BasicBlock*> blocks_;
  llvm::DenseMap<const llvm::BasicBlock*, unsigned> index_;
  std::vector<BlockMeter> meters_;
  std::vector<bool> reachable_;
  std::vector<bool> observing_;
  std::vector<std::vector<unsigned>> predecessors_; // distinct reachable predecessors
};

} // namespace zun::metering
