// Counted loops: innermost loops whose running sums are computed from the number of back edges
// taken, k, read off an induction variable of constant step, instead of being updated inside.
//
// A loop is counted when it is innermost, its header has exactly one predecessor outside (the
// preheader) and one inside (the latch), it has an induction variable of constant step that
// does not wrap, and either it calls out nowhere and its edges but the back edge form a tree
// (the back edge is its only chord), or it calls out only from blocks that run at most once in
// cold_fraction traversals of its header (the list append whose reallocation path calls out).
// Loops with more than one cycle but no call stay plain: with clause-length trip counts the
// term at every exit costs more than the updates it saves.
//
// A loop that holds other loops and calls out nowhere is counted too, by a tally (tallies.hpp):
// its back edge carries nothing and updates no running sum, and each of its exits adds how far
// its induction variable went to the tally's slot. A set-up loop over clauses then pays nothing
// per clause for its own cycle; its inner loops and the chords inside it are placed as before.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace llvm {
class Loop;
class PHINode;
class Value;
} // namespace llvm

namespace zun::metering {

class BlockGraph;

// A block of a counted loop that flushes runs at most once in this many traversals of the header.
constexpr std::uint64_t cold_fraction = 8;

struct CountedLoop {
  const llvm::Loop* loop;
  unsigned header;
  unsigned preheader;       // the header's one predecessor outside the loop
  unsigned latch;           // and its one predecessor inside
  llvm::PHINode* induction; // start from the preheader, start + k * step after k back edges
  llvm::Value* start;
  std::int64_t step;  // nonzero, not INT64_MIN; in bytes for a pointer
  bool calls = false; // a rarely run block of the loop flushes

  std::uint64_t step_size() const { return step > 0 ? step : -step; }
};

struct CountedLoops {
  std::vector<CountedLoop> loops;
  std::vector<int> loop_of_block; // per block: the counted loop it belongs to, or -1
  // Loops that hold other loops and call out nowhere, counted by their tallies, and per block
  // the exits (blocks of their own) that leave them: the index into `outer` of each loop left.
  std::vector<CountedLoop> outer;
  std::vector<std::vector<int>> outer_exits;

  int containing(unsigned block) const { return loop_of_block[block]; }
  // Whether both blocks lie in the same counted loop.
  bool same_loop(unsigned u, unsigned v) const {
    return loop_of_block[u] >= 0 && loop_of_block[u] == loop_of_block[v];
  }
  // Whether u -> v is the back edge of a loop in `outer`.
  bool outer_back_edge(unsigned u, unsigned v) const {
    for (const CountedLoop& loop : outer)
      if (loop.latch == u && loop.header == v)
        return true;
    return false;
  }
};

// Gives every exit of a countable loop (innermost or outer) that other blocks enter too a block of
// its own on the exit edge (it costs nothing, and the blocks the model knows keep their meters), so
// that the loop's sums can be computed there. Reindexes the graph when it split any; true then.
bool split_shared_exits(BlockGraph& graph);

// The counted loops of the graph as it stands, in the preorder of the loop nest (blocks split
// off edges belong to a loop when both ends of their edge do).
CountedLoops find_counted_loops(const BlockGraph& graph);

} // namespace zun::metering
