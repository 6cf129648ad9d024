// The spanning-tree placement: both accumulators are kept as function-local running sums and
// written to the thread-local accumulators only where something outside the function can see
// them (before every call, invoke, resume and return), where they hold exactly what the
// per-block placement would give them. The sums are updated only on the chords of a maximum
// spanning tree of the CFG (potentials.hpp), not at all in counted loops (counted_loops.hpp),
// and where flushes are rare, through tallies in stack slots (tallies.hpp); tree_rewrite.hpp
// builds the result.
//
// In order: exits of countable loops that other blocks share get blocks of their own; the
// counted loops, the tree, its potentials and the tallies are chosen; chords that a tally would
// pay on but that lack a block of their own get one, and then everything is chosen again on the
// new blocks; last the function is rewritten.
#include <llvm/ADT/Statistic.h>

#include "block_graph.hpp"
#include "counted_loops.hpp"
#include "diagnostics.hpp"
#include "instrumentation.hpp"
#include "potentials.hpp"
#include "tallies.hpp"
#include "tree_rewrite.hpp"

#define DEBUG_TYPE "zun-metering"

// Always kept, also where LLVM is built without statistics (diagnostics.hpp).
ALWAYS_ENABLED_STATISTIC(CountedLoopCount, "Counted loops (updated by their induction variable)");
ALWAYS_ENABLED_STATISTIC(TalliedLoopCount, "Counted loops tallied in a stack slot");
ALWAYS_ENABLED_STATISTIC(TalliedChordCount, "Chords tallied in a stack slot");
ALWAYS_ENABLED_STATISTIC(OuterLoopCount, "Loops holding loops, counted by a tally at their exits");

namespace zun::metering {

using namespace llvm;

void place_spanning_tree(Function& function, const std::vector<BlockMeter>& meters,
                         const Runtime& runtime, BlockFrequencyInfo& frequencies,
                         BranchProbabilityInfo& probabilities, LoopInfo& loops,
                         DominatorTree& dominators, ScalarEvolution& evolution) {
  BlockGraph graph(function, meters, frequencies, probabilities, loops, dominators, evolution);
  split_shared_exits(graph);
  CountedLoops counted = find_counted_loops(graph);
  SpanningTree tree = maximum_spanning_tree(graph, counted);
  Potentials potentials(graph, tree);
  if (split_chords_for_tallies(graph, counted, tree, potentials)) {
    LLVM_DEBUG(dbgs() << DEBUG_TYPE ": " << function.getName()
                      << ": chords split for tallies, choosing again\n");
    counted = find_counted_loops(graph);
    tree = maximum_spanning_tree(graph, counted);
    potentials = Potentials(graph, tree);
  }
  const TallyChoice tallies = choose_tallies(graph, counted, tree, potentials);
  rewrite_tree_placement(graph, counted, potentials, tallies, runtime);

  CountedLoopCount += counted.loops.size();
  OuterLoopCount += counted.outer.size();
  TalliedLoopCount += tallies.tallies.size() - tallies.chord_tally.size() - counted.outer.size();
  TalliedChordCount += tallies.chord_tally.size();
}

} // namespace zun::metering
