// The control-flow graph the spanning-tree placement reads (block_graph.hpp).
#include "block_graph.hpp"

#include <algorithm>

#include <llvm/ADT/DepthFirstIterator.h>
#include <llvm/ADT/Statistic.h>
#include <llvm/Analysis/BlockFrequencyInfo.h>
#include <llvm/Analysis/BranchProbabilityInfo.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include "accumulators.hpp"
#include "instrumentation.hpp"

// The statistic macro below takes its group name from DEBUG_TYPE, so this has to come first.
#define DEBUG_TYPE "zun-metering"

// Always kept, also where LLVM is built without statistics (diagnostics.hpp).
ALWAYS_ENABLED_STATISTIC(SplitEdgeCount, "Edges split for a block of their own");

namespace zun::metering {

using namespace llvm;

BlockGraph::BlockGraph(Function& function, const std::vector<BlockMeter>& meters,
                       BlockFrequencyInfo& frequencies, BranchProbabilityInfo& probabilities,
                       LoopInfo& loops, DominatorTree& dominators, ScalarEvolution& evolution)
    : function_(function), frequencies_(frequencies), probabilities_(probabilities), loops_(loops),
      dominators_(dominators), evolution_(evolution) {
  // Meters are matched to blocks by position just this once and kept by block pointer from then
  // on, so blocks inserted later do not shift them. There must be a meter for each block.
  std::size_t original = 0;
  for (BasicBlock& block : function_)
    meter_of_[&block] = meters[original++];
  reindex();
}

// Rebuilds everything held by index. A split inserts a block in the function's order, so indices
// taken before this call may name other blocks after it. Split blocks are absent from meter_of_,
// and lookup gives them a default meter.
void BlockGraph::reindex() {
  blocks_.clear();
  index_.clear();
  meters_.clear();
  for (BasicBlock& block : function_) {
    index_[&block] = blocks_.size();
    blocks_.push_back(&block);
    meters_.push_back(meter_of_.lookup(&block));
  }
  const std::size_t n = blocks_.size();
  reachable_.assign(n, false);
  observing_.assign(n, false);
  predecessors_.assign(n, {});
  // Reachability is settled for the whole function first, because the loop below filters
  // predecessors by it.
  for (BasicBlock* block : depth_first(&function_.getEntryBlock()))
    reachable_[index_[block]] = true;
  for (unsigned b = 0; b < n; ++b) {
    if (!reachable_[b])
      continue;
    for (const Instruction& instruction : *blocks_[b])
      if (observation_at(instruction) != Observation::none)
        observing_[b] = true;
    for (BasicBlock* predecessor : llvm::predecessors(blocks_[b])) {
      const unsigned p = index_[predecessor];
      auto& list = predecessors_[b];
      // A switch with several cases going to one block lists the same predecessor once per case;
      // it is kept once.
      if (reachable_[p] && std::find(list.begin(), list.end(), p) == list.end())
        list.push_back(p);
    }
  }
}

BasicBlock* BlockGraph::split_edge(Instruction* terminator, unsigned successor,
                                   std::uint64_t frequency) {
  BasicBlock* own = SplitCriticalEdge(
      terminator, successor, CriticalEdgeSplittingOptions(&dominators_).setMergeIdenticalEdges());
  // The frequency analysis has no entry for the new block, so its frequency is recorded here; that
  // entry also marks it as a split block for the queries below. Until reindex, index() gives 0 for
  // it, the same as for the entry block.
  if (own != nullptr) {
    split_frequency_[own] = frequency;
    ++SplitEdgeCount;
  }
  return own;
}

std::uint64_t BlockGraph::amount(unsigned a, unsigned b) const {
  return a == fuel ? meters_[b].cost : meters_[b].constant;
}

std::uint64_t BlockGraph::entry_frequency() const {
  return frequencies_.getEntryFreq();
}

std::uint64_t BlockGraph::frequency(unsigned b) const {
  auto split = split_frequency_.find(blocks_[b]);
  return split != split_frequency_.end() ? split->second
                                         : frequencies_.getBlockFreq(blocks_[b]).getFrequency();
}

// A split block has one way in and one way out, so its own frequency is that of the edge on either
// side of it.
std::uint64_t BlockGraph::edge_frequency(unsigned u, unsigned v) const {
  if (split_frequency_.count(blocks_[v]) != 0)
    return frequency(v);
  if (split_frequency_.count(blocks_[u]) != 0)
    return frequency(u);
  return static_edge_frequency(blocks_[u], blocks_[v]);
}

std::uint64_t BlockGraph::static_edge_frequency(BasicBlock* from, BasicBlock* to) const {
  // A block frequency of 80 and an edge probability of 1/4 give 20. Parallel edges between the two
  // blocks are counted together.
  return (frequencies_.getBlockFreq(from) * probabilities_.getEdgeProbability(from, to))
      .getFrequency();
}

const Loop* BlockGraph::loop_of(unsigned b) const {
  BasicBlock* block = blocks_[b];
  if (split_frequency_.count(block) == 0)
    return loops_.getLoopFor(block);
  // The loop info does not know split blocks, so the answer comes from the two ends: on an edge
  // leaving an inner loop for the loop around it, the outer loop.
  return common_loop(loops_.getLoopFor(block->getUniquePredecessor()),
                     loops_.getLoopFor(block->getUniqueSuccessor()));
}

bool BlockGraph::inside(const Loop& loop, unsigned b) const {
  BasicBlock* block = blocks_[b];
  if (split_frequency_.count(block) == 0)
    return loop.contains(block);
  // The recursion stops at blocks the loop info knows. A block split off a back edge is inside, as
  // latch and header both are; one on an exit edge is not.
  return inside(loop, index(block->getUniquePredecessor())) &&
         inside(loop, index(block->getUniqueSuccessor()));
}

const Loop* BlockGraph::common_loop(const Loop* x, const Loop* y) {
  // Climbs from x until a loop holds y; a loop contains itself, so equal arguments return x. If
  // either is null the result is null.
  while (x != nullptr && (y == nullptr || !x->contains(y)))
    x = x->getParentLoop();
  return x;
}

std::vector<unsigned> BlockGraph::flushes_reached(const std::vector<unsigned>& starts) const {
  std::vector<bool> seen(blocks_.size(), false);
  std::vector<unsigned> queue = starts;
  std::vector<unsigned> flushes;
  // Marking the starts keeps a cycle from queueing them again. The queue takes starts as given, so
  // a flushing block listed twice would be reported twice.
  for (unsigned b : starts)
    seen[b] = true;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const unsigned b = queue[next];
    // The walk does not go past a flush, so blocks behind it are found only if another path leads
    // there.
    if (observing_[b]) {
      flushes.push_back(b);
      continue;
    }
    for (BasicBlock* successor : llvm::successors(blocks_[b])) {
      const unsigned s = index_.lookup(successor);
      if (reachable_[s] && !seen[s]) {
        seen[s] = true;
        queue.push_back(s);
      }
    }
  }
  return flushes;
}

} // namespace zun::metering
