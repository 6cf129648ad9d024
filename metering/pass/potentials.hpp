// The maximum spanning tree of the CFG by edge frequency and the block potentials it fixes.
//
// Each block v gets a compile-time potential P(v), and the true sum T (what the per-block
// placement has charged since the last flush, v's own cost included) is T = R + P(v) for the
// running sum R live in v. Along an edge u -> v, R changes by P(u) + cost(v) - P(v). The
// potentials are chosen along the tree so that this change is 0 on every tree edge: only the
// chords, about one per loop, carry an update.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "accumulators.hpp"

namespace zun::metering {

class BlockGraph;
struct CountedLoops;

// The order in which Kruskal takes edges: a counted loop's inner edges first, its back edge
// last, and in between the edges whose sums are not constants anyway before those that are.
enum class EdgeRank { counted_inner, plain, from_observing, counted_back };

struct Edge {
  unsigned from;
  unsigned to;
  EdgeRank rank;
  std::uint64_t weight;
};

using EdgeSet = std::set<std::pair<unsigned, unsigned>>;

struct SpanningTree {
  std::vector<Edge> edges;
  EdgeSet members;

  bool contains(unsigned u, unsigned v) const { return members.count({u, v}) != 0; }
};

// Kruskal over the edges between reachable blocks, heaviest first within a rank; ties keep
// block order, but for an edge that skips a loop, which goes after the others of its weight. A
// counted loop's back edge never joins it: it is the loop's one chord (an outer
// counted loop's is one of its chords).
SpanningTree maximum_spanning_tree(const BlockGraph& graph, const CountedLoops& counted);

class Potentials {
public:
  // P(entry) = cost(entry), and P(v) = P(u) + cost(v) along every tree edge u -> v.
  Potentials(const BlockGraph& graph, const SpanningTree& tree);

  std::uint64_t of(unsigned a, unsigned block) const { return potential_[a][block]; }
  // What the running sum of accumulator a changes by on the edge u -> v: 0 on tree edges.
  std::uint64_t edge_change(unsigned a, unsigned u, unsigned v) const;
  bool changes_sums(unsigned u, unsigned v) const {
    return edge_change(fuel, u, v) != 0 || edge_change(signature, u, v) != 0;
  }

private:
  const BlockGraph* graph_;
  std::vector<std::uint64_t> potential_[accumulators];
};

} // namespace zun::metering
