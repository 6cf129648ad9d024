// The maximum spanning tree and the block potentials (potentials.hpp).
#include "potentials.hpp"

#include <algorithm>
#include <numeric>

#include <llvm/IR/CFG.h>
#include <llvm/Support/ErrorHandling.h>

#include "block_graph.hpp"
#include "counted_loops.hpp"

namespace zun::metering {

using namespace llvm;

namespace {

EdgeRank rank_of(const BlockGraph& graph, const CountedLoops& counted, unsigned u, unsigned v) {
  if (counted.same_loop(u, v)) {
    const CountedLoop& loop = counted.loops[counted.containing(u)];
    return u == loop.latch && v == loop.header ? EdgeRank::counted_back : EdgeRank::counted_inner;
  }
  return graph.observing(u) ? EdgeRank::from_observing : EdgeRank::plain;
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
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
    if (x.rank != y.rank)
      return x.rank < y.rank;
    return x.weight > y.weight;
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
}

std::uint64_t Potentials::edge_change(unsigned a, unsigned u, unsigned v) const {
  return combine(a, combine(a, potential_[a][u], graph_->amount(a, v)),
                 inverse(a, potential_[a][v]));
}

} // namespace zun::metering
