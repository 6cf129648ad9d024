// Which edges count their traversals in a stack slot (a tally) instead of updating the running
// sums, chosen from the static frequencies. The first flush that a traversal reaches, before
// any other flush, adds count * change and (count odd ? change : 0) to the sums and clears the
// slot; slots are cleared at the function's entry.
//
// - A counted loop without calls is tallied when its exits run more often than the flushes they
//   reach: each exit adds how far its induction variable went (k times the step) to the slot
//   (a subtraction and one addition to memory, and no sum held in a register across the loop);
//   the flush that resolves the tally divides by the step once. The inner loops of a step run that
//   way: the step's calls are rare, so are its flushes.
// - A chord that runs more often than the flushes it reaches is tallied the same way when it has
//   a block of its own for the addition (the end of a block with one successor, or the start of
//   a block with one predecessor). A chord that would be tallied but has no such block gets one
//   split off its edge (outside innermost loops, whose shape decides whether they are counted),
//   and the placement starts again on the new blocks. Where every chord of a region is tallied,
//   the running sums there are compile-time constants and hold no registers.
//
// - A loop that holds other loops and calls out nowhere (CountedLoops::outer) is always tallied:
//   its back edge never updates the sums, each exit adds how far its induction variable went.
//
// The weighing has one correction to the static estimate: a flush outside the loop that holds
// the tally (and the slot's clearing at entry) is paid once per run of that loop, not per
// traversal, and does not count; the search loops leave through several branches that look even
// to the estimate, so that a search seems to end after a step or two.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace zun::metering {

class BlockGraph;
class Potentials;
struct CountedLoops;
struct SpanningTree;

// A tally counts the traversals of the edge from -> to (a counted loop's back edge or a chord).
struct Tally {
  unsigned from;
  unsigned to;
  // What one traversal adds to the slot: 1 for a chord; |step| for a loop, whose exits add how
  // far its induction variable went.
  std::uint64_t unit = 1;
};

struct TallyChoice {
  std::vector<Tally> tallies;   // the tallied loops' first, the outer loops', then the chords'
  std::vector<int> loop_tally;  // per counted loop: its tally, or -1
  std::vector<int> outer_tally; // per outer counted loop: its tally
  std::map<std::pair<unsigned, unsigned>, int> chord_tally; // per tallied chord: its tally
  std::vector<std::vector<int>> resolved_at; // per block: the tallies its first flush resolves

  bool tallied_chord(unsigned u, unsigned v) const { return chord_tally.count({u, v}) != 0; }
};

TallyChoice choose_tallies(const BlockGraph& graph, const CountedLoops& counted,
                           const SpanningTree& tree, const Potentials& potentials);

// Splits a block off every chord that a tally would pay on but that has none of its own, where
// neither end lies in an innermost loop and the chord enters no landing pad. Reindexes the graph
// when it split any; true then.
bool split_chords_for_tallies(BlockGraph& graph, const CountedLoops& counted,
                              const SpanningTree& tree, const Potentials& potentials);

} // namespace zun::metering
