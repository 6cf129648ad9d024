// Which loops are counted, and why the others are not (-debug-only=zun-metering).
#include "counted_loops.hpp"

#include <algorithm>

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include "block_graph.hpp"
#include "diagnostics.hpp"

#define DEBUG_TYPE "zun-metering"

namespace zun::metering {

using namespace llvm;

namespace {

// The induction variable of a loop header: a PHI that starts at its value from the preheader
// and grows by a constant step, without wrapping, on every traversal of the back edge.
std::optional<CountedLoop> find_induction(const BlockGraph& graph, const Loop& loop,
                                          unsigned preheader, unsigned latch) {
  BasicBlock* header = loop.getHeader();
  const DataLayout& layout = graph.function().getParent()->getDataLayout();
  for (PHINode& phi : header->phis()) {
    Value* start = phi.getIncomingValueForBlock(graph.block(preheader));
    Value* next = phi.getIncomingValueForBlock(graph.block(latch));
    if (start == nullptr || next == nullptr)
      continue;
    std::int64_t step = 0;
    if (phi.getType()->isIntegerTy() && phi.getType()->getIntegerBitWidth() <= 64) {
      auto* add = dyn_cast<BinaryOperator>(next);
      if (add == nullptr || (!add->hasNoSignedWrap() && !add->hasNoUnsignedWrap()) ||
          add->getOperand(0) != &phi)
        continue;
      auto* constant = dyn_cast<ConstantInt>(add->getOperand(1));
      if (constant == nullptr || constant->getBitWidth() > 64)
        continue;
      if (add->getOpcode() == Instruction::Add)
        step = constant->getSExtValue();
      else if (add->getOpcode() == Instruction::Sub)
        step = -constant->getSExtValue();
      // A signed step against an unsigned-only guarantee would wrap in the other direction.
      if (step < 0 && add->getOpcode() == Instruction::Add && !add->hasNoSignedWrap())
        continue;
      if (step > 0 && add->getOpcode() == Instruction::Sub && !add->hasNoSignedWrap())
        continue;
    } else if (phi.getType()->isPointerTy()) {
      auto* gep = dyn_cast<GEPOperator>(next);
      if (gep == nullptr || !gep->isInBounds() || gep->getPointerOperand() != &phi)
        continue;
      APInt offset(layout.getIndexTypeSizeInBits(phi.getType()), 0);
      if (!gep->accumulateConstantOffset(layout, offset) || offset.getMinSignedBits() > 63)
        continue;
      step = offset.getSExtValue();
    }
    if (step == 0 || step == INT64_MIN)
      continue;
    return CountedLoop{&loop, graph.index(header), preheader, latch, &phi, start, step};
  }
  return std::nullopt;
}

struct Countability {
  std::optional<CountedLoop> counted; // but for exits that other blocks enter too
  bool shared_exits = false;
  const char* why_not = nullptr; // when not countable
};

Countability countable(const BlockGraph& graph, const Loop& loop) {
  Countability result;
  auto refuse = [&result](const char* why) {
    result.why_not = why;
    return result;
  };
  if (!loop.isInnermost())
    return refuse("it holds another loop");
  const unsigned header = graph.index(loop.getHeader());
  if (!graph.reachable(header) || graph.predecessors(header).size() != 2)
    return refuse("its header has not exactly two predecessors");
  const unsigned first = graph.predecessors(header)[0];
  const unsigned second = graph.predecessors(header)[1];
  const bool first_inside = loop.contains(graph.block(first));
  if (first_inside == loop.contains(graph.block(second)))
    return refuse("its header has not one predecessor inside and one outside");
  const unsigned preheader = first_inside ? second : first;
  const unsigned latch = first_inside ? first : second;
  // A call in the loop takes the loop's term at every flush: only where it is rarely run.
  const std::uint64_t header_frequency = graph.frequency(header);
  std::size_t inner_edges = 0;
  bool calls = false;
  for (BasicBlock* block : loop.blocks()) {
    const unsigned b = graph.index(block);
    if (!graph.reachable(b))
      return refuse("a block of it is unreachable");
    calls = calls || graph.observing(b);
    if (graph.observing(b) && graph.frequency(b) > header_frequency / cold_fraction)
      return refuse("it calls out on a block that runs more than once in 8 traversals");
    std::vector<unsigned> seen;
    for (BasicBlock* successor : llvm::successors(block)) {
      const unsigned s = graph.index(successor);
      if (s == b || std::find(seen.begin(), seen.end(), s) != seen.end())
        continue;
      seen.push_back(s);
      if (!loop.contains(successor))
        result.shared_exits = result.shared_exits || graph.predecessors(s).size() != 1;
      else if (!(b == latch && s == header))
        ++inner_edges;
    }
  }
  if (!calls && inner_edges + 1 != loop.getNumBlocks())
    return refuse("it has more than one path and no call");
  result.counted = find_induction(graph, loop, preheader, latch);
  if (!result.counted)
    return refuse("its header has no induction variable of constant step that does not wrap");
  result.counted->calls = calls;
  return result;
}

void trace_loop(const BlockGraph& graph, const Loop& loop, const char* verdict) {
  dbgs() << DEBUG_TYPE ": " << graph.function().getName() << ": loop at ";
  loop.getHeader()->printAsOperand(dbgs(), false);
  dbgs() << ": " << verdict << "\n";
}

} // namespace

bool split_shared_exits(BlockGraph& graph) {
  // Chosen first: a split changes the predecessors the checks of other loops look at.
  std::vector<Loop*> chosen;
  for (Loop* loop : graph.loops().getLoopsInPreorder()) {
    const Countability check = countable(graph, *loop);
    if (check.counted && check.shared_exits)
      chosen.push_back(loop);
  }
  bool split = false;
  for (Loop* loop : chosen) {
    for (BasicBlock* block : loop->blocks()) {
      Instruction* terminator = block->getTerminator();
      for (unsigned i = 0; i < terminator->getNumSuccessors(); ++i) {
        BasicBlock* exit = terminator->getSuccessor(i);
        if (loop->contains(exit) || exit->getSinglePredecessor() != nullptr)
          continue;
        LLVM_DEBUG(trace_loop(graph, *loop, "an exit shared with other blocks gets its own"));
        const std::uint64_t frequency = graph.static_edge_frequency(block, exit);
        split = graph.split_edge(terminator, i, frequency) != nullptr || split;
      }
    }
  }
  if (split)
    graph.reindex();
  return split;
}

CountedLoops find_counted_loops(const BlockGraph& graph) {
  CountedLoops counted;
  counted.loop_of_block.assign(graph.size(), -1);
  for (Loop* loop : graph.loops().getLoopsInPreorder()) {
    const Countability check = countable(graph, *loop);
    if (!check.counted || check.shared_exits) {
      LLVM_DEBUG(
          trace_loop(graph, *loop, check.why_not != nullptr ? check.why_not : "an exit is shared"));
      continue;
    }
    LLVM_DEBUG(trace_loop(graph, *loop,
                          check.counted->calls ? "counted, with rarely run calls" : "counted"));
    for (BasicBlock* block : loop->blocks())
      counted.loop_of_block[graph.index(block)] = static_cast<int>(counted.loops.size());
    counted.loops.push_back(*check.counted);
  }
  return counted;
}

} // namespace zun::metering
