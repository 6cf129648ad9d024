// The maximum spanning tree and the block potentials (potentials.hpp).
#include "potentials.hpp"

#include <algorithm>
#include <cassert>
#include <numeric>

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/ErrorHandling.h>

#include "block_graph.hpp"
#include "counted_loops.hpp"

namespace zun::metering {

using namespace llvm;

namespace {

// Rank outweighs frequency when the edges are sorted, so a counted loop's inner edges enter the
// tree before hotter edges elsewhere, and its back edge is left to close the cycle and become a
// chord.
EdgeRank rank_of(const BlockGraph& graph, const CountedLoops& counted, unsigned u, unsigned v) {
  if (counted.same_loop(u, v)) {
    const CountedLoop& loop = counted.loops[counted.containing(u)];
    return u == loop.latch && v == loop.header ? EdgeRank::counted_back : EdgeRank::counted_inner;
  }
  if (counted.outer_back_edge(u, v))
    return EdgeRank::counted_back;
  return graph.observing(u) ? EdgeRank::from_observing : EdgeRank::plain;
}

// The edges that skip a loop: from the branch that either enters the loop (at its header or
// its preheader) or goes elsewhere, the way elsewhere. Where the static estimate has both ways
// even (a guard on a length read from memory), the tree takes the way into the loop first, so
// that the chord it leaves lands on the skip, which real inputs rarely take.
EdgeSet loop_skipping_edges(const BlockGraph& graph) {
  EdgeSet skips;
  for (const Loop* loop : graph.loops().getLoopsInPreorder()) {
    const unsigned header = graph.index(loop->getHeader());
    if (!graph.reachable(header))
      continue;
    for (unsigned entry : graph.predecessors(header)) {
      if (graph.inside(*loop, entry))
        continue;
      // An entry with a single successor acts as a preheader, so the branch that decides may sit
      // one block higher. An entry that branches itself is found below as a predecessor of the
      // header.
      std::vector<unsigned> ways_in{header};
      if (graph.block(entry)->getSingleSuccessor() != nullptr)
        ways_in.push_back(entry);
      for (unsigned way : ways_in)
        for (unsigned branch : graph.predecessors(way)) {
          if (graph.inside(*loop, branch))
            continue;
          // Only two-way branches count, so a loop bypassed through a switch or an invoke yields
          // no skip.
          const auto* terminator = dyn_cast<BranchInst>(graph.block(branch)->getTerminator());
          if (terminator == nullptr || !terminator->isConditional())
            continue;
          for (const BasicBlock* successor : terminator->successors())
            if (graph.index(successor) != way)
              skips.insert({branch, graph.index(successor)});
        }
    }
  }
  return skips;
}

} // namespace

SpanningTree maximum_spanning_tree(const BlockGraph& graph, const CountedLoops& counted) {
  std::vector<Edge> edges;
  for (unsigned u = 0; u < graph.size(); ++u) {
    if (!graph.reachable(u))
      continue;
    std::vector<unsigned> seen;
    for (BasicBlock* successor : llvm::successors(graph.block(u))) {
      const unsigned v = graph.index(successor);
      if (v == u || std::find(seen.begin(), seen.end(), v) != seen.end())
        continue;
      seen.push_back(v);
      edges.push_back({u, v, rank_of(graph, counted, u, v), graph.edge_frequency(u, v)});
    }
  }
  const EdgeSet skips = loop_skipping_edges(graph);
  std::stable_sort(edges.begin(), edges.end(), [&skips](const Edge& x, const Edge& y) {
    if (x.rank != y.rank)
      return x.rank < y.rank;
    if (x.weight != y.weight)
      return x.weight > y.weight;
    return skips.count({x.from, x.to}) < skips.count({y.from, y.to});
  });
  std::vector<unsigned> parent(graph.size());
  std::iota(parent.begin(), parent.end(), 0u);
  auto root = [&parent](unsigned x) {
    while (parent[x] != x)
      x = parent[x] = parent[parent[x]];
    return x;
  };
  SpanningTree tree;
  for (const Edge& edge : edges) {
    const unsigned ru = root(edge.from);
    const unsigned rv = root(edge.to);
    if (ru == rv)
      continue;
    if (edge.rank == EdgeRank::counted_back)
      report_fatal_error("zun metering: a counted loop's back edge joined the tree");
    parent[ru] = rv;
    tree.edges.push_back(edge);
    tree.members.insert({edge.from, edge.to});
  }
#ifndef NDEBUG
  // Every reachable block is reached from the entry, so the tree spans them all.
  std::size_t reachable = 0;
  for (unsigned u = 0; u < graph.size(); ++u)
    reachable += graph.reachable(u);
  assert(tree.edges.size() + 1 == reachable);
#endif
  return tree;
}

Potentials::Potentials(const BlockGraph& graph, const SpanningTree& tree) : graph_(&graph) {
  for (unsigned a = 0; a < accumulators; ++a)
    potential_[a].assign(graph.size(), 0);
  std::vector<std::vector<const Edge*>> touching(graph.size());
  for (const Edge& edge : tree.edges) {
    touching[edge.from].push_back(&edge);
    touching[edge.to].push_back(&edge);
  }
  std::vector<bool> known(graph.size(), false);
  std::vector<unsigned> queue{0};
  known[0] = true;
  for (unsigned a = 0; a < accumulators; ++a)
    potential_[a][0] = graph.amount(a, 0);
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const unsigned x = queue[next];
    for (const Edge* edge : touching[x]) {
      const unsigned y = edge->from == x ? edge->to : edge->from;
      if (known[y])
        continue;
      for (unsigned a = 0; a < accumulators; ++a)
        potential_[a][y] = edge->from == x
                               ? combine(a, potential_[a][x], graph.amount(a, y))
                               : combine(a, potential_[a][x], inverse(a, graph.amount(a, x)));
      known[y] = true;
      queue.push_back(y);
    }
  }
  // What the potentials are for: the running sums change on no tree edge.
  assert(std::all_of(tree.edges.begin(), tree.edges.end(),
                     [this](const Edge& edge) { return !changes_sums(edge.from, edge.to); }));
}

// Say the entry costs 3 and branches to blocks costing 5 and 2, which meet in one costing 4. With
// the tree through the first, the potentials are 3, 8, 5 and 12, and the chord from the second
// changes fuel by 5 + 4 - 12 = -3, modulo 2^64. The join then recovers -3 + 12 = 9, which is 3 + 2
// + 4.
std::uint64_t Potentials::edge_change(unsigned a, unsigned u, unsigned v) const {
  return combine(a, combine(a, potential_[a][u], graph_->amount(a, v)),
                 inverse(a, potential_[a][v]));
}

} // namespace zun::metering
