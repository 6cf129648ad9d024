// Which loops are counted, and why the others are not (-debug-only=zun-metering).
#include "counted_loops.hpp"

#include <algorithm>
#include <string>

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
// and grows by a constant step, without wrapping, on every traversal of the back edge. With
// unit_words, a 64-bit one that steps by 1 either way needs no such guarantee: how far it went,
// modulo 2^64, is the number of back edges modulo 2^64, all that the fuel (which adds modulo
// 2^64) and the signature (the parity) take from it, so that `for (i = n; i-- > 0;)` counts.
// Taken for innermost loops without calls only: the outer loops of the sparse search that it
// would count cost more (their exits' terms) than they saved.
std::optional<CountedLoop> find_induction(const BlockGraph& graph, const Loop& loop,
                                          unsigned preheader, unsigned latch, bool unit_words) {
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
      if (add == nullptr || add->getOperand(0) != &phi)
        continue;
      auto* constant = dyn_cast<ConstantInt>(add->getOperand(1));
      if (constant == nullptr || constant->getBitWidth() > 64)
        continue;
      if (add->getOpcode() == Instruction::Add)
        step = constant->getSExtValue();
      else if (add->getOpcode() == Instruction::Sub)
        step = -constant->getSExtValue();
      const bool unit_word =
          unit_words && constant->getBitWidth() == 64 && (step == 1 || step == -1);
      if (!unit_word) {
        if (!add->hasNoSignedWrap() && !add->hasNoUnsignedWrap())
          continue;
        // A signed step against an unsigned-only guarantee would wrap in the other direction.
        if (step < 0 && add->getOpcode() == Instruction::Add && !add->hasNoSignedWrap())
          continue;
        if (step > 0 && add->getOpcode() == Instruction::Sub && !add->hasNoSignedWrap())
          continue;
      }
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
  std::string why_not; // when not countable
};

// The header's one predecessor outside the loop (the preheader) and one inside (the latch), or
// why there are not such.
struct HeaderEdges {
  unsigned preheader = 0;
  unsigned latch = 0;
  const char* why_not = nullptr;
};

HeaderEdges header_edges(const BlockGraph& graph, const Loop& loop) {
  const unsigned header = graph.index(loop.getHeader());
  if (!graph.reachable(header) || graph.predecessors(header).size() != 2)
    return {0, 0, "its header has not exactly two predecessors"};
  const unsigned first = graph.predecessors(header)[0];
  const unsigned second = graph.predecessors(header)[1];
  const bool first_inside = graph.inside(loop, first);
  if (first_inside == graph.inside(loop, second))
    return {0, 0, "its header has not one predecessor inside and one outside"};
  return first_inside ? HeaderEdges{second, first} : HeaderEdges{first, second};
}

constexpr const char* no_induction =
    "its header has no induction variable of constant step that does not wrap";

Countability countable(const BlockGraph& graph, const Loop& loop) {
  Countability result;
  auto refuse = [&result](const char* why) {
    result.why_not = why;
    return result;
  };
  const HeaderEdges edges = header_edges(graph, loop);
  if (edges.why_not != nullptr)
    return refuse(edges.why_not);
  const unsigned header = graph.index(loop.getHeader());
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
      else if (!(b == edges.latch && s == header))
        ++inner_edges;
    }
  }
  if (!calls && inner_edges + 1 != loop.getNumBlocks())
    return refuse("it has more than one path and no call");
  result.counted = find_induction(graph, loop, edges.preheader, edges.latch, !calls);
  if (!result.counted)
    return refuse(no_induction);
  result.counted->calls = calls;
  return result;
}

// A loop that holds other loops is counted by a tally when it calls out nowhere: no flush inside
// it can see the back edges it has taken before an exit adds them to the slot.
Countability countable_outer(const BlockGraph& graph, const Loop& loop) {
  Countability result;
  auto refuse = [&result](const std::string& why) {
    result.why_not = "it holds another loop" + why;
    return result;
  };
  const HeaderEdges edges = header_edges(graph, loop);
  if (edges.why_not != nullptr)
    return refuse(std::string("; ") + edges.why_not);
  for (unsigned b = 0; b < graph.size(); ++b) {
    if (!graph.inside(loop, b))
      continue;
    if (!graph.reachable(b))
      return refuse("; a block of it is unreachable");
    if (graph.observing(b))
      return refuse(" and calls out");
    for (BasicBlock* successor : llvm::successors(graph.block(b))) {
      const unsigned s = graph.index(successor);
      if (!graph.inside(loop, s))
        result.shared_exits = result.shared_exits || graph.predecessors(s).size() != 1;
    }
  }
  result.counted = find_induction(graph, loop, edges.preheader, edges.latch, false);
  if (!result.counted)
    return refuse(std::string("; ") + no_induction);
  return result;
}

Countability check_loop(const BlockGraph& graph, const Loop& loop) {
  return loop.isInnermost() ? countable(graph, loop) : countable_outer(graph, loop);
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
    const Countability check = check_loop(graph, *loop);
    if (check.counted && check.shared_exits)
      chosen.push_back(loop);
  }
  bool split = false;
  for (Loop* loop : chosen) {
    std::vector<BasicBlock*> blocks;
    for (unsigned b = 0; b < graph.size(); ++b)
      if (graph.inside(*loop, b))
        blocks.push_back(graph.block(b));
    for (BasicBlock* block : blocks) {
      Instruction* terminator = block->getTerminator();
      for (unsigned i = 0; i < terminator->getNumSuccessors(); ++i) {
        BasicBlock* exit = terminator->getSuccessor(i);
        if (graph.inside(*loop, graph.index(exit)) || exit->getSinglePredecessor() != nullptr)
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
  counted.outer_exits.assign(graph.size(), {});
  for (Loop* loop : graph.loops().getLoopsInPreorder()) {
    const Countability check = check_loop(graph, *loop);
    if (!check.counted || check.shared_exits) {
      LLVM_DEBUG(trace_loop(graph, *loop,
                            check.why_not.empty() ? "an exit is shared" : check.why_not.c_str()));
      continue;
    }
    if (!loop->isInnermost()) {
      LLVM_DEBUG(trace_loop(graph, *loop, "holds other loops, counted by a tally at its exits"));
      const int outer = static_cast<int>(counted.outer.size());
      for (unsigned b = 0; b < graph.size(); ++b) {
        if (!graph.inside(*loop, b))
          continue;
        for (BasicBlock* successor : llvm::successors(graph.block(b))) {
          auto& left = counted.outer_exits[graph.index(successor)];
          if (!graph.inside(*loop, graph.index(successor)) &&
              std::find(left.begin(), left.end(), outer) == left.end())
            left.push_back(outer);
        }
      }
      counted.outer.push_back(*check.counted);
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
