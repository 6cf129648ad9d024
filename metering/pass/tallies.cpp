// The choice of tallies from the static frequencies (tallies.hpp).
#include "tallies.hpp"

#include <algorithm>
#include <cstdint>

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/MathExtras.h>

#include "block_graph.hpp"
#include "counted_loops.hpp"
#include "diagnostics.hpp"
#include "potentials.hpp"

#define DEBUG_TYPE "zun-metering"

namespace zun::metering {

using namespace llvm;

namespace {

struct Weighing {
  const BlockGraph& graph;
  const CountedLoops& counted;
  const SpanningTree& tree;
  const Potentials& potentials;

  // A flush in a rarely run block of a counted loop (the reallocation of a list append) is
  // taken as never run: the static estimate has it run in a good share of the traversals.
  std::uint64_t flush_frequency_estimate(unsigned block) const {
    const int loop = counted.containing(block);
    return loop >= 0 && counted.loops[loop].calls ? 0 : graph.frequency(block);
  }

  // What the flushes that a tally reaches cost, against the tally's own traversals, for a tally
  // counted inside loop `within` (null: in no loop). A flush outside that loop is paid once per
  // run of the loop, not per traversal, and so is the slot's clearing at the function's entry:
  // neither counts.
  std::uint64_t flush_cost(const std::vector<unsigned>& flushes, const Loop* within) const {
    std::uint64_t total = within == nullptr ? graph.entry_frequency() : 0;
    for (unsigned b : flushes)
      if (within == nullptr || within->contains(graph.loop_of(b)))
        total =
            SaturatingAdd(total, SaturatingMultiply<std::uint64_t>(8, flush_frequency_estimate(b)));
    return total;
  }

  // Whether a tally pays on the chord u -> v: it changes the sums, it is no counted loop's own
  // edge, and one addition to memory per traversal (instead of about three instructions)
  // outweighs what the flushes it reaches (left in flushes) pay for its terms.
  bool tally_pays(unsigned u, unsigned v, std::vector<unsigned>& flushes) const {
    if (v == u || tree.contains(u, v) || counted.same_loop(u, v) || counted.outer_back_edge(u, v) ||
        !potentials.changes_sums(u, v))
      return false;
    flushes = graph.flushes_reached({v});
    const std::uint64_t cost =
        flush_cost(flushes, BlockGraph::common_loop(graph.loop_of(u), graph.loop_of(v)));
    return SaturatingMultiply<std::uint64_t>(16, graph.edge_frequency(u, v)) >
           SaturatingMultiply<std::uint64_t>(7, cost);
  }
};

void trace_edge(const BlockGraph& graph, unsigned u, unsigned v, const char* what) {
  dbgs() << DEBUG_TYPE ": " << graph.function().getName() << ": " << what << " ";
  graph.block(u)->printAsOperand(dbgs(), false);
  dbgs() << " -> ";
  graph.block(v)->printAsOperand(dbgs(), false);
  dbgs() << "\n";
}

int add_tally(TallyChoice& choice, unsigned from, unsigned to, const std::vector<unsigned>& flushes,
              std::uint64_t unit = 1) {
  const int tally = static_cast<int>(choice.tallies.size());
  choice.tallies.push_back({from, to, unit});
  for (unsigned b : flushes)
    choice.resolved_at[b].push_back(tally);
  return tally;
}

// A counted loop without calls is tallied when its exits run more often than the flushes they
// reach: an exit then costs a subtraction and an addition to the slot instead of both
// terms, and each flush it reaches pays for the terms once.
void choose_tallied_loops(const Weighing& weighing, TallyChoice& choice) {
  const BlockGraph& graph = weighing.graph;
  for (const CountedLoop& counted : weighing.counted.loops) {
    choice.loop_tally.push_back(-1);
    if (counted.calls)
      continue;
    std::vector<unsigned> exits;
    for (BasicBlock* block : counted.loop->blocks())
      for (BasicBlock* successor : llvm::successors(block))
        if (!counted.loop->contains(successor) &&
            std::find(exits.begin(), exits.end(), graph.index(successor)) == exits.end())
          exits.push_back(graph.index(successor));
    const std::vector<unsigned> flushes = graph.flushes_reached(exits);
    std::uint64_t exit_frequency = 0;
    for (unsigned b : exits)
      exit_frequency += graph.frequency(b);
    if (SaturatingMultiply<std::uint64_t>(7, exit_frequency) >
        weighing.flush_cost(flushes, counted.loop->getParentLoop())) {
      LLVM_DEBUG(trace_edge(graph, counted.latch, counted.header, "tallied loop"));
      choice.loop_tally.back() =
          add_tally(choice, counted.latch, counted.header, flushes, counted.step_size());
    }
  }
}

// Every outer counted loop is tallied: its exits run once per run of the loop, its back edge on
// every iteration.
void choose_tallied_outer_loops(const Weighing& weighing, TallyChoice& choice) {
  const BlockGraph& graph = weighing.graph;
  for (std::size_t o = 0; o < weighing.counted.outer.size(); ++o) {
    const CountedLoop& counted = weighing.counted.outer[o];
    std::vector<unsigned> exits;
    for (unsigned b = 0; b < graph.size(); ++b) {
      const auto& left = weighing.counted.outer_exits[b];
      if (std::find(left.begin(), left.end(), static_cast<int>(o)) != left.end())
        exits.push_back(b);
    }
    LLVM_DEBUG(trace_edge(graph, counted.latch, counted.header, "tallied outer loop"));
    choice.outer_tally.push_back(add_tally(choice, counted.latch, counted.header,
                                           graph.flushes_reached(exits), counted.step_size()));
  }
}

// A chord is tallied when it runs more often than the flushes it reaches and has a block of its
// own to hold the addition: the end of a block with one successor, or the start of a block with
// one predecessor.
void choose_tallied_chords(const Weighing& weighing, TallyChoice& choice) {
  const BlockGraph& graph = weighing.graph;
  for (unsigned u = 0; u < graph.size(); ++u) {
    if (!graph.reachable(u))
      continue;
    BasicBlock* from = graph.block(u);
    for (BasicBlock* successor : llvm::successors(from)) {
      const unsigned v = graph.index(successor);
      if (choice.tallied_chord(u, v) || (from->getTerminator()->getNumSuccessors() != 1 &&
                                         successor->getUniquePredecessor() != from))
        continue;
      std::vector<unsigned> flushes;
      if (weighing.tally_pays(u, v, flushes)) {
        LLVM_DEBUG(trace_edge(graph, u, v, "tallied chord"));
        choice.chord_tally[{u, v}] = add_tally(choice, u, v, flushes);
      }
    }
  }
}

} // namespace

TallyChoice choose_tallies(const BlockGraph& graph, const CountedLoops& counted,
                           const SpanningTree& tree, const Potentials& potentials) {
  const Weighing weighing{graph, counted, tree, potentials};
  TallyChoice choice;
  choice.resolved_at.assign(graph.size(), {});
  choose_tallied_loops(weighing, choice);
  choose_tallied_outer_loops(weighing, choice);
  choose_tallied_chords(weighing, choice);
  return choice;
}

bool split_chords_for_tallies(BlockGraph& graph, const CountedLoops& counted,
                              const SpanningTree& tree, const Potentials& potentials) {
  const Weighing weighing{graph, counted, tree, potentials};
  auto in_innermost = [&graph](BasicBlock* block) {
    const Loop* loop = graph.loops().getLoopFor(block);
    return loop != nullptr && loop->isInnermost();
  };
  std::vector<std::pair<Instruction*, unsigned>> chosen; // terminator, successor index
  std::vector<std::uint64_t> chosen_frequency;
  for (unsigned u = 0; u < graph.size(); ++u) {
    if (!graph.reachable(u) || in_innermost(graph.block(u)))
      continue;
    Instruction* terminator = graph.block(u)->getTerminator();
    if (terminator->getNumSuccessors() == 1 || !isa<BranchInst, SwitchInst>(terminator))
      continue;
    std::vector<unsigned> seen;
    for (unsigned i = 0; i < terminator->getNumSuccessors(); ++i) {
      BasicBlock* successor = terminator->getSuccessor(i);
      const unsigned v = graph.index(successor);
      if (v == u || std::find(seen.begin(), seen.end(), v) != seen.end())
        continue;
      seen.push_back(v);
      if (in_innermost(successor) || successor->getUniquePredecessor() == graph.block(u) ||
          successor->isEHPad())
        continue;
      std::vector<unsigned> flushes;
      if (weighing.tally_pays(u, v, flushes)) {
        LLVM_DEBUG(trace_edge(graph, u, v, "a block split off for a tally on"));
        chosen.push_back({terminator, i});
        chosen_frequency.push_back(graph.edge_frequency(u, v));
      }
    }
  }
  for (std::size_t c = 0; c < chosen.size(); ++c)
    graph.split_edge(chosen[c].first, chosen[c].second, chosen_frequency[c]);
  if (!chosen.empty())
    graph.reindex();
  return !chosen.empty();
}

} // namespace zun::metering
