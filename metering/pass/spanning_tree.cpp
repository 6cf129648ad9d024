// The spanning-tree placement.
//
// Both accumulators are kept as function-local running sums (SSA values) and written to the
// thread-local accumulators only where something outside the function can see them: before
// every call, invoke and resume, and before every return (followed there by the commit). At
// those points the accumulators hold exactly what the per-block placement would give them.
//
// The running sum is not updated in every block. Each block v gets a compile-time potential
// P(v), and the true sum T (what the per-block placement has charged since the last flush,
// v's own cost included) is T = R + P(v) for the SSA value R live in v. Along an edge u -> v,
// R changes by P(u) + cost(v) - P(v). The potentials are chosen along a maximum spanning tree
// of the CFG by edge frequency so that this change is 0 on every tree edge: only the chords,
// about one per loop, carry an update. A flush in v writes R + P(v) and leaves R = -P(v).
// Fuel adds modulo 2^64; the signature does the same over XOR, where every value is its own
// inverse. Values that are constants at compile time are folded as the sums are built.
//
// Counted loops carry no update at all. In an innermost loop without calls whose edges, but for
// the one back edge, form a tree, the tree takes all of them and the back edge is the only
// chord; its change e is added once per traversal. When the header has an induction variable
// with a constant step (start + k * step after k traversals, without wrapping), the loop's sums
// are R_entry + k * e for fuel and R_entry ^ (k odd ? e : 0) for the signature, with k computed
// from the induction variable only where a sum is needed: outside the loop, past its exits.
// An exit that other blocks also enter gets a block of its own on the exit edge for this; the
// new block costs nothing, and the blocks the metering model knows keep their indices.
//
// A counted loop may also call out from blocks it rarely runs (at most 1 in cold_fraction
// traversals of the header by the static frequencies), the list append whose reallocation path
// calls out. Its hot path then updates nothing: the back edge's change is the loop's term, other
// chords of the loop update running sums (PHIs that leave the term out), and a flush in the loop
// writes the term of the back edges taken so far and takes it off the running sum again. Loops
// with more than one cycle but no call stay plain: with clause-length trip counts the term at
// every exit costs more than the updates it saves.
//
// A counted loop without calls is tallied when its exits run more often than the flushes they
// reach: each exit then adds k to a stack slot of its own (a subtraction, a shift and one
// addition to memory, and no sum held in a register across the loop), and the first flush that
// an exit reaches, before any other flush, adds k * e and (k odd ? e : 0) and clears the slot.
// The inner loops of a step run that way: the step's calls are rare, so are its flushes.
//
// A chord that runs more often than the flushes it reaches is tallied the same way when it has a
// block of its own for the addition (the end of a block with one successor, or the start of a
// block with one predecessor): it adds 1 to its slot, and the flushes it reaches add
// count * change and (count odd ? change : 0). A chord that would be tallied but has no such
// block gets one split off its edge (outside innermost loops, whose shape decides whether they
// are counted), and the placement starts again on the new blocks. Where every chord of a region
// is tallied, the running sums there are compile-time constants and hold no registers.
#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

#include <llvm/ADT/DepthFirstIterator.h>
#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/Analysis/BlockFrequencyInfo.h>
#include <llvm/Analysis/BranchProbabilityInfo.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

#include "instrumentation.hpp"

namespace zun::metering {

using namespace llvm;

namespace {

constexpr unsigned fuel = 0;      // accumulator index of the fuel
constexpr unsigned signature = 1; // and of the signature
constexpr unsigned accumulators = 2;

// A block of a counted loop that flushes runs at most once in this many traversals of the header.
constexpr std::uint64_t cold_fraction = 8;

constexpr Instruction::BinaryOps operation[accumulators] = {Instruction::Add, Instruction::Xor};

std::uint64_t combine(unsigned a, std::uint64_t x, std::uint64_t y) {
  return a == fuel ? x + y : x ^ y;
}
std::uint64_t inverse(unsigned a, std::uint64_t x) {
  return a == fuel ? 0 - x : x;
}

// base <op> offset <op> (the back-edge change of counted loop `counted`, k times); no base means
// 0, counted -1 means no loop term.
struct Sum {
  Value* base = nullptr;
  std::uint64_t offset = 0;
  int counted = -1;
};

// The order in which Kruskal takes edges: a counted loop's inner edges first, its back edge
// last, and in between the edges whose sums are not constants anyway before those that are.
enum class EdgeRank { counted_inner, plain, from_observing, counted_back };

struct Edge {
  unsigned from;
  unsigned to;
  EdgeRank rank;
  std::uint64_t weight;
};

// An innermost loop whose sums are computed from its induction variable (see above).
struct CountedLoop {
  const Loop* loop;
  unsigned header;
  unsigned preheader; // the header's one predecessor outside the loop
  unsigned latch;     // and its one predecessor inside
  PHINode* induction; // start from the preheader, start + k * step after k back edges
  Value* start;
  std::int64_t step;  // nonzero; in bytes for a pointer
  bool calls = false; // a rarely run block of the loop flushes
  int tally = -1;     // a tallied loop adds its k to this tally at every exit
};

// A stack slot that counts traversals of an edge (a counted loop's back edge, or a chord), and
// the edge: the first flush that a traversal reaches adds count * change and (count odd ?
// change : 0) to the sums and clears the slot.
struct Tally {
  AllocaInst* slot;
  unsigned from;
  unsigned to;
};

class TreePlacement {
public:
  TreePlacement(Function& function, const std::vector<BlockMeter>& meters, const Runtime& runtime,
                BlockFrequencyInfo& frequencies, BranchProbabilityInfo& probabilities,
                LoopInfo& loops)
      : function_(function), meters_(meters), runtime_(runtime), frequencies_(frequencies),
        probabilities_(probabilities), loops_(loops) {}

  void run() {
    index_blocks();
    if (split_shared_exits())
      index_blocks();
    find_counted_loops();
    choose_tallied_loops();
    std::vector<Edge> tree = tree_edges();
    choose_potentials(tree);
    if (split_tallied_chords(tree)) {
      // Everything again on the new blocks; the tallies chosen so far go.
      for (const Tally& tally : tallies_)
        tally.slot->eraseFromParent();
      tallies_.clear();
      counted_.clear();
      index_blocks();
      find_counted_loops();
      choose_tallied_loops();
      tree = tree_edges();
      choose_potentials(tree);
    }
    choose_tallied_chords(tree);
    walk_blocks();
    count_tallied_chords();
    fill_phis();
    simplify();
  }

private:
  std::uint64_t amount(unsigned a, unsigned block) const {
    return a == fuel ? block_meters_[block].cost : block_meters_[block].constant;
  }

  // Again after exit edges were split: the blocks' metering comes from the original order.
  void index_blocks() {
    if (meter_of_.empty()) {
      std::size_t original = 0;
      for (BasicBlock& block : function_)
        meter_of_[&block] = meters_[original++];
    }
    blocks_.clear();
    index_.clear();
    block_meters_.clear();
    for (BasicBlock& block : function_) {
      index_[&block] = blocks_.size();
      blocks_.push_back(&block);
      block_meters_.push_back(meter_of_.lookup(&block));
    }
    const std::size_t n = blocks_.size();
    reachable_.assign(n, false);
    observing_.assign(n, false);
    predecessors_.assign(n, {});
    for (unsigned a = 0; a < accumulators; ++a) {
      potential_[a].assign(n, 0);
      out_[a].assign(n, {});
      phi_[a].assign(n, nullptr);
      phi_offset_[a].assign(n, 0);
    }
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
        if (reachable_[p] && std::find(list.begin(), list.end(), p) == list.end())
          list.push_back(p);
      }
    }
  }

  // Kruskal over the edges between reachable blocks, heaviest first; ties keep block order.
  std::vector<Edge> tree_edges() {
    std::vector<Edge> edges;
    for (unsigned u = 0; u < blocks_.size(); ++u) {
      if (!reachable_[u])
        continue;
      std::vector<unsigned> seen;
      for (BasicBlock* successor : llvm::successors(blocks_[u])) {
        const unsigned v = index_[successor];
        if (v == u || std::find(seen.begin(), seen.end(), v) != seen.end())
          continue;
        seen.push_back(v);
        edges.push_back({u, v, rank_of(u, v), edge_frequency(u, v)});
      }
    }
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
      if (x.rank != y.rank)
        return x.rank < y.rank;
      return x.weight > y.weight;
    });
    std::vector<unsigned> parent(blocks_.size());
    std::iota(parent.begin(), parent.end(), 0u);
    auto root = [&parent](unsigned x) {
      while (parent[x] != x)
        x = parent[x] = parent[parent[x]];
      return x;
    };
    std::vector<Edge> tree;
    for (const Edge& edge : edges) {
      const unsigned ru = root(edge.from);
      const unsigned rv = root(edge.to);
      if (ru == rv)
        continue;
      if (edge.rank == EdgeRank::counted_back)
        report_fatal_error("zun metering: a counted loop's back edge joined the tree");
      parent[ru] = rv;
      tree.push_back(edge);
    }
    return tree;
  }

  EdgeRank rank_of(unsigned u, unsigned v) const {
    const int loop = counted_in_[u];
    if (loop >= 0 && counted_in_[v] == loop) {
      const CountedLoop& counted = counted_[loop];
      return u == counted.latch && v == counted.header ? EdgeRank::counted_back
                                                       : EdgeRank::counted_inner;
    }
    return observing_[u] ? EdgeRank::from_observing : EdgeRank::plain;
  }

  // The induction variable of a loop header: a PHI that starts at its value from the preheader
  // and grows by a constant step, without wrapping, on every traversal of the back edge.
  std::optional<CountedLoop> find_induction(const Loop& loop, unsigned preheader,
                                            unsigned latch) const {
    BasicBlock* header = loop.getHeader();
    const DataLayout& layout = function_.getParent()->getDataLayout();
    for (PHINode& phi : header->phis()) {
      Value* start = phi.getIncomingValueForBlock(blocks_[preheader]);
      Value* next = phi.getIncomingValueForBlock(blocks_[latch]);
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
      return CountedLoop{&loop, index_.lookup(header), preheader, latch, &phi, start, step};
    }
    return std::nullopt;
  }

  // The loop can be counted, but for exits that other blocks enter too when shared_exits.
  std::optional<CountedLoop> countable(const Loop& loop, bool& shared_exits) const {
    shared_exits = false;
    if (!loop.isInnermost())
      return std::nullopt;
    const unsigned header = index_.lookup(loop.getHeader());
    if (!reachable_[header] || predecessors_[header].size() != 2)
      return std::nullopt;
    const unsigned first = predecessors_[header][0];
    const unsigned second = predecessors_[header][1];
    const bool first_inside = loop.contains(blocks_[first]);
    if (first_inside == loop.contains(blocks_[second]))
      return std::nullopt;
    const unsigned preheader = first_inside ? second : first;
    const unsigned latch = first_inside ? first : second;
    // A call in the loop takes the loop's term at every flush: only where it is rarely run.
    const std::uint64_t header_frequency =
        frequencies_.getBlockFreq(loop.getHeader()).getFrequency();
    std::size_t inner_edges = 0;
    bool calls = false;
    for (BasicBlock* block : loop.blocks()) {
      const unsigned b = index_.lookup(block);
      if (!reachable_[b])
        return std::nullopt;
      calls = calls || observing_[b];
      if (observing_[b] &&
          frequencies_.getBlockFreq(block).getFrequency() > header_frequency / cold_fraction)
        return std::nullopt;
      std::vector<unsigned> seen;
      for (BasicBlock* successor : llvm::successors(block)) {
        const unsigned s = index_.lookup(successor);
        if (s == b || std::find(seen.begin(), seen.end(), s) != seen.end())
          continue;
        seen.push_back(s);
        if (!loop.contains(successor))
          shared_exits = shared_exits || predecessors_[s].size() != 1;
        else if (!(b == latch && s == header))
          ++inner_edges;
      }
    }
    if (!calls && inner_edges + 1 != loop.getNumBlocks())
      return std::nullopt;
    std::optional<CountedLoop> counted = find_induction(loop, preheader, latch);
    if (counted)
      counted->calls = calls;
    return counted;
  }

  // Gives every shared exit of a loop that can be counted a block of its own. True when the
  // function changed.
  bool split_shared_exits() {
    // Chosen first: a split changes the predecessors the checks of other loops look at.
    std::vector<Loop*> chosen;
    for (Loop* loop : loops_.getLoopsInPreorder()) {
      bool shared_exits = false;
      if (countable(*loop, shared_exits) && shared_exits)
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
          const BlockFrequency frequency =
              frequencies_.getBlockFreq(block) * probabilities_.getEdgeProbability(block, exit);
          BasicBlock* own = SplitCriticalEdge(
              terminator, i, CriticalEdgeSplittingOptions().setMergeIdenticalEdges());
          if (own != nullptr)
            split_frequency_[own] = frequency.getFrequency();
          split = split || own != nullptr;
        }
      }
    }
    return split;
  }

  void find_counted_loops() {
    counted_in_.assign(blocks_.size(), -1);
    for (Loop* loop : loops_.getLoopsInPreorder()) {
      bool shared_exits = false;
      std::optional<CountedLoop> counted = countable(*loop, shared_exits);
      if (!counted || shared_exits)
        continue;
      for (BasicBlock* block : loop->blocks())
        counted_in_[index_[block]] = static_cast<int>(counted_.size());
      counted_.push_back(*counted);
    }
  }

  // The flushes that the given blocks reach before any other flush (a block of them that
  // flushes itself included).
  std::vector<unsigned> flushes_reached(const std::vector<unsigned>& starts) const {
    std::vector<bool> seen(blocks_.size(), false);
    std::vector<unsigned> queue = starts;
    std::vector<unsigned> flushes;
    for (unsigned b : starts)
      seen[b] = true;
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const unsigned b = queue[next];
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

  // What the flushes that a tally reaches cost, against the tally's own traversals, for a tally
  // counted inside loop `within` (null: in no loop). A flush outside that loop is paid once per
  // run of the loop, not per traversal, and so is the slot's clearing at the function's entry:
  // neither counts. (The static frequencies do not know better: the search loops leave through
  // several branches that look even to them, so a search seems to end after a step or two.)
  std::uint64_t flush_cost(const std::vector<unsigned>& flushes, const Loop* within) const {
    std::uint64_t total = within == nullptr ? frequencies_.getEntryFreq() : 0;
    for (unsigned b : flushes)
      if (within == nullptr || within->contains(loop_of(b)))
        total =
            SaturatingAdd(total, SaturatingMultiply<std::uint64_t>(8, flush_frequency_estimate(b)));
    return total;
  }

  using EdgeSet = std::set<std::pair<unsigned, unsigned>>;

  static EdgeSet edge_set(const std::vector<Edge>& edges) {
    EdgeSet set;
    for (const Edge& edge : edges)
      set.insert({edge.from, edge.to});
    return set;
  }

  // Whether a tally pays on the chord u -> v: it changes the sums, it is no counted loop's own
  // edge, and one addition to memory per traversal (instead of about three instructions) outweighs
  // what the flushes it reaches (left in flushes) pay for its terms.
  bool tally_pays(unsigned u, unsigned v, const EdgeSet& tree,
                  std::vector<unsigned>& flushes) const {
    if (v == u || tree.count({u, v}) != 0)
      return false;
    if (counted_in_[u] >= 0 && counted_in_[u] == counted_in_[v])
      return false;
    if (edge_change(fuel, u, v) == 0 && edge_change(signature, u, v) == 0)
      return false;
    flushes = flushes_reached({v});
    const std::uint64_t cost = flush_cost(flushes, common_loop(loop_of(u), loop_of(v)));
    return SaturatingMultiply<std::uint64_t>(16, edge_frequency(u, v)) >
           SaturatingMultiply<std::uint64_t>(7, cost);
  }

  // The innermost loop of a block; for a block split off an edge, of the edge's ends.
  const Loop* loop_of(unsigned block) const {
    BasicBlock* b = blocks_[block];
    if (split_frequency_.count(b) == 0)
      return loops_.getLoopFor(b);
    return common_loop(loops_.getLoopFor(b->getUniquePredecessor()),
                       loops_.getLoopFor(b->getUniqueSuccessor()));
  }

  static const Loop* common_loop(const Loop* x, const Loop* y) {
    while (x != nullptr && (y == nullptr || !x->contains(y)))
      x = x->getParentLoop();
    return x;
  }

  int add_tally(unsigned from, unsigned to, const std::vector<unsigned>& flushes) {
    IRBuilder<> builder(&function_.getEntryBlock(), function_.getEntryBlock().begin());
    AllocaInst* slot = builder.CreateAlloca(runtime_.word);
    mark_inserted(slot);
    const int tally = static_cast<int>(tallies_.size());
    tallies_.push_back({slot, from, to});
    for (unsigned b : flushes)
      resolved_at_[b].push_back(tally);
    return tally;
  }

  // A counted loop without calls is tallied when its exits run more often than the flushes they
  // reach (by the static frequencies): an exit then costs a subtraction, a shift and an addition
  // to the slot instead of both terms, and each flush it reaches pays for the terms once.
  void choose_tallied_loops() {
    resolved_at_.assign(blocks_.size(), {});
    for (CountedLoop& counted : counted_) {
      if (counted.calls)
        continue;
      std::vector<unsigned> exits;
      for (BasicBlock* block : counted.loop->blocks())
        for (BasicBlock* successor : llvm::successors(block))
          if (!counted.loop->contains(successor) &&
              std::find(exits.begin(), exits.end(), index_[successor]) == exits.end())
            exits.push_back(index_[successor]);
      const std::vector<unsigned> flushes = flushes_reached(exits);
      std::uint64_t exit_frequency = 0;
      for (unsigned b : exits)
        exit_frequency += frequency(b);
      if (SaturatingMultiply<std::uint64_t>(7, exit_frequency) >
          flush_cost(flushes, counted.loop->getParentLoop()))
        counted.tally = add_tally(counted.latch, counted.header, flushes);
    }
  }

  // A chord is tallied the same way when it runs more often than the flushes it reaches: one
  // addition to memory per traversal instead of both running sums (and no registers held for
  // them), for about seven instructions at each flush reached. Only chords with a block of their
  // own to hold the addition: the end of a block with one successor, or the start of a block
  // with one predecessor.
  void choose_tallied_chords(const std::vector<Edge>& tree) {
    const EdgeSet in_tree = edge_set(tree);
    for (unsigned u = 0; u < blocks_.size(); ++u) {
      if (!reachable_[u])
        continue;
      BasicBlock* from = blocks_[u];
      for (BasicBlock* successor : llvm::successors(from)) {
        const unsigned v = index_[successor];
        if (chord_tally_.count({u, v}) != 0 || (from->getTerminator()->getNumSuccessors() != 1 &&
                                                successor->getUniquePredecessor() != from))
          continue;
        std::vector<unsigned> flushes;
        if (tally_pays(u, v, in_tree, flushes))
          chord_tally_[{u, v}] = add_tally(u, v, flushes);
      }
    }
  }

  // A chord that would be tallied but has no block of its own gets one, split off its edge, when
  // neither end lies in an innermost loop (whose shape decides whether it is counted). True when
  // the function changed.
  bool split_tallied_chords(const std::vector<Edge>& tree) {
    const EdgeSet in_tree = edge_set(tree);
    auto in_innermost = [this](BasicBlock* block) {
      const Loop* loop = loops_.getLoopFor(block);
      return loop != nullptr && loop->isInnermost();
    };
    std::vector<std::pair<Instruction*, unsigned>> chosen; // terminator, successor index
    std::vector<std::uint64_t> chosen_frequency;
    for (unsigned u = 0; u < blocks_.size(); ++u) {
      if (!reachable_[u] || in_innermost(blocks_[u]))
        continue;
      Instruction* terminator = blocks_[u]->getTerminator();
      if (terminator->getNumSuccessors() == 1 || !isa<BranchInst, SwitchInst>(terminator))
        continue;
      std::vector<unsigned> seen;
      for (unsigned i = 0; i < terminator->getNumSuccessors(); ++i) {
        BasicBlock* successor = terminator->getSuccessor(i);
        const unsigned v = index_[successor];
        if (v == u || std::find(seen.begin(), seen.end(), v) != seen.end())
          continue;
        seen.push_back(v);
        if (in_innermost(successor) || successor->getUniquePredecessor() == blocks_[u] ||
            successor->isEHPad())
          continue;
        std::vector<unsigned> flushes;
        if (tally_pays(u, v, in_tree, flushes)) {
          chosen.push_back({terminator, i});
          chosen_frequency.push_back(edge_frequency(u, v));
        }
      }
    }
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      BasicBlock* own = SplitCriticalEdge(chosen[c].first, chosen[c].second,
                                          CriticalEdgeSplittingOptions().setMergeIdenticalEdges());
      if (own != nullptr)
        split_frequency_[own] = chosen_frequency[c];
    }
    return !chosen.empty();
  }

  // One more traversal on each tallied chord.
  void count_tallied_chords() {
    for (const auto& [edge, tally] : chord_tally_) {
      BasicBlock* from = blocks_[edge.first];
      BasicBlock* to = blocks_[edge.second];
      IRBuilder<> builder(from->getTerminator()->getNumSuccessors() == 1 ? from->getTerminator()
                                                                         : &*prologue_point(*to));
      add_to_tally(builder, tally, builder.getInt64(1));
    }
  }

  void add_to_tally(IRBuilder<>& builder, int tally, Value* amount) {
    AllocaInst* slot = tallies_[tally].slot;
    LoadInst* old = builder.CreateAlignedLoad(runtime_.word, slot, slot->getAlign());
    mark_inserted(old);
    mark_inserted(
        builder.CreateAlignedStore(made(builder.CreateAdd(old, amount)), slot, slot->getAlign()));
  }

  std::uint64_t edge_frequency(unsigned u, unsigned v) const {
    if (split_frequency_.count(blocks_[v]) != 0)
      return frequency(v);
    if (split_frequency_.count(blocks_[u]) != 0)
      return frequency(u);
    return (frequencies_.getBlockFreq(blocks_[u]) *
            probabilities_.getEdgeProbability(blocks_[u], blocks_[v]))
        .getFrequency();
  }

  // The static frequency of a block; for a block split off an exit edge, the edge's.
  std::uint64_t frequency(unsigned block) const {
    auto split = split_frequency_.find(blocks_[block]);
    return split != split_frequency_.end()
               ? split->second
               : frequencies_.getBlockFreq(blocks_[block]).getFrequency();
  }

  // A flush in a rarely run block of a counted loop (the reallocation of a list append) is
  // taken as never run: the static estimate has it run in a good share of the traversals.
  std::uint64_t flush_frequency_estimate(unsigned block) const {
    const int loop = counted_in_[block];
    return loop >= 0 && counted_[loop].calls ? 0 : frequency(block);
  }

  // P(entry) = cost(entry), and P(v) = P(u) + cost(v) along every tree edge u -> v.
  void choose_potentials(const std::vector<Edge>& tree) {
    std::vector<std::vector<const Edge*>> touching(blocks_.size());
    for (const Edge& edge : tree) {
      touching[edge.from].push_back(&edge);
      touching[edge.to].push_back(&edge);
    }
    std::vector<bool> known(blocks_.size(), false);
    std::vector<unsigned> queue{0};
    known[0] = true;
    for (unsigned a = 0; a < accumulators; ++a)
      potential_[a][0] = amount(a, 0);
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const unsigned x = queue[next];
      for (const Edge* edge : touching[x]) {
        const unsigned y = edge->from == x ? edge->to : edge->from;
        if (known[y])
          continue;
        for (unsigned a = 0; a < accumulators; ++a)
          potential_[a][y] = edge->from == x
                                 ? combine(a, potential_[a][x], amount(a, y))
                                 : combine(a, potential_[a][x], inverse(a, amount(a, x)));
        known[y] = true;
        queue.push_back(y);
      }
    }
  }

  std::uint64_t edge_change(unsigned a, unsigned u, unsigned v) const {
    return combine(a, combine(a, potential_[a][u], amount(a, v)), inverse(a, potential_[a][v]));
  }

  // A tallied chord's change goes to its tally, not into the sums.
  Sum along_edge(unsigned a, unsigned u, unsigned v) const {
    const Sum& out = out_[a][u];
    const std::uint64_t change = chord_tally_.count({u, v}) != 0 ? 0 : edge_change(a, u, v);
    return {out.base, combine(a, out.offset, change), out.counted};
  }

  // Marks what the builder made, which may also be a folded constant.
  static Value* made(Value* value) {
    if (auto* instruction = dyn_cast<Instruction>(value))
      mark_inserted(instruction);
    return value;
  }

  // k, the back edges the loop has taken so far, from its induction variable: |now - start| /
  // |step|, exact, in the variable's own width (it does not wrap), widened to 64 bits.
  Value* traversals(IRBuilder<>& builder, const CountedLoop& counted) {
    // Frozen, so that loop strength reduction does not turn k * e back into a second induction
    // variable that is updated on every iteration. The value itself is not poison (the loop ran).
    Value* now = made(builder.CreateFreeze(counted.induction));
    Value* start = counted.start;
    if (now->getType()->isPointerTy()) {
      now = made(builder.CreatePtrToInt(now, runtime_.word));
      start = made(builder.CreatePtrToInt(start, runtime_.word));
    }
    Value* distance =
        made(counted.step > 0 ? builder.CreateSub(now, start) : builder.CreateSub(start, now));
    const std::uint64_t step = counted.step > 0 ? counted.step : -counted.step;
    Value* k = distance;
    if (step != 1)
      k = made(isPowerOf2_64(step) ? builder.CreateLShr(distance, Log2_64(step), "", true)
                                   : builder.CreateExactUDiv(
                                         distance, ConstantInt::get(distance->getType(), step)));
    if (k->getType() != runtime_.word)
      k = made(builder.CreateZExt(k, runtime_.word));
    return k;
  }

  // The back edges' share of a counted loop's sum, k * e for the fuel, (k odd ? e ^ folded :
  // folded) for the signature. One per loop, accumulator, block and constant: later needs in
  // the block come after the first.
  Value* loop_term(IRBuilder<>& builder, unsigned a, int loop, std::uint64_t folded) {
    const CountedLoop& counted = counted_[loop];
    Value*& term = loop_terms_[{loop, builder.GetInsertBlock(), a, folded}];
    if (term == nullptr) {
      Value*& k = loop_traversals_[{loop, builder.GetInsertBlock()}];
      if (k == nullptr)
        k = traversals(builder, counted);
      const std::uint64_t change = edge_change(a, counted.latch, counted.header);
      term = a == fuel
                 ? made(builder.CreateMul(k, builder.getInt64(change)))
                 : made(builder.CreateSelect(made(builder.CreateTrunc(k, builder.getInt1Ty())),
                                             builder.getInt64(change ^ folded),
                                             builder.getInt64(folded)));
    }
    return term;
  }

  Value* materialize(IRBuilder<>& builder, unsigned a, const Sum& sum) {
    Value* base = sum.base;
    if (sum.counted >= 0) {
      // The signature's term takes the sum's constant in: odd ? change ^ offset : offset, one
      // select of two constants instead of a select and a second XOR.
      const std::uint64_t folded = a == signature ? sum.offset : 0;
      Value* term = loop_term(builder, a, sum.counted, folded);
      if (base == nullptr) {
        base = term;
      } else {
        auto* value =
            cast<Instruction>(builder.Insert(BinaryOperator::Create(operation[a], base, term)));
        mark_inserted(value);
        sums_.push_back(value);
        base = value;
      }
      if (a == signature)
        return base;
    }
    if (base == nullptr)
      return builder.getInt64(sum.offset);
    if (sum.offset == 0)
      return base;
    auto* value = cast<Instruction>(
        builder.Insert(BinaryOperator::Create(operation[a], base, builder.getInt64(sum.offset))));
    mark_inserted(value);
    sums_.push_back(value);
    return value;
  }

  // Writes T = R + P(block) (and the tallied loops' terms) to the accumulator; T is 0 afterwards.
  void flush(IRBuilder<>& builder, unsigned a, unsigned block, Sum& running, Value* tallied) {
    const Sum total{running.base, combine(a, running.offset, potential_[a][block]),
                    running.counted};
    if (total.base != nullptr || total.offset != 0 || total.counted >= 0 || tallied != nullptr) {
      Value* value = materialize(builder, a, total);
      if (tallied != nullptr) {
        auto* sum = dyn_cast<ConstantInt>(value);
        value = sum != nullptr && sum->isZero()
                    ? tallied
                    : made(builder.Insert(BinaryOperator::Create(operation[a], value, tallied)));
      }
      GlobalVariable* accumulator = a == fuel ? runtime_.fuel_used : runtime_.signature;
      flushes_.push_back(update_accumulator(builder, accumulator, operation[a], value));
    }
    running = {nullptr, inverse(a, potential_[a][block])};
    // Inside a counted loop the back edges taken so far were just written: they come off the
    // running sum, which the loop's term keeps adding to.
    if (total.counted >= 0 && counted_[total.counted].loop->contains(blocks_[block])) {
      Value* term = loop_term(builder, a, total.counted, 0);
      running.base = a == fuel ? made(builder.CreateNeg(term)) : term;
      running.counted = total.counted;
    }
  }

  // The terms of the tallies resolved at this flush, one value per accumulator (null when there
  // are none); their slots are cleared.
  std::array<Value*, accumulators> resolve_tallies(IRBuilder<>& builder, unsigned block) {
    std::array<Value*, accumulators> terms{};
    for (int t : resolved_at_[block]) {
      const Tally& tally = tallies_[t];
      LoadInst* count =
          builder.CreateAlignedLoad(runtime_.word, tally.slot, tally.slot->getAlign());
      mark_inserted(count);
      for (unsigned a = 0; a < accumulators; ++a) {
        const std::uint64_t change = edge_change(a, tally.from, tally.to);
        if (change == 0)
          continue;
        Value* term =
            a == fuel
                ? made(builder.CreateMul(count, builder.getInt64(change)))
                : made(builder.CreateSelect(made(builder.CreateTrunc(count, builder.getInt1Ty())),
                                            builder.getInt64(change), builder.getInt64(0)));
        terms[a] = terms[a] == nullptr
                       ? term
                       : made(builder.Insert(BinaryOperator::Create(operation[a], terms[a], term)));
      }
      mark_inserted(
          builder.CreateAlignedStore(builder.getInt64(0), tally.slot, tally.slot->getAlign()));
    }
    return terms;
  }

  // In reverse post-order, so a block with one predecessor finds that predecessor's sums.
  void walk_blocks() {
    ReversePostOrderTraversal<Function*> order(&function_);
    for (BasicBlock* block : order) {
      const unsigned v = index_[block];
      if (v == 0) {
        IRBuilder<> builder(&*prologue_point(*block));
        for (const Tally& tally : tallies_)
          mark_inserted(
              builder.CreateAlignedStore(builder.getInt64(0), tally.slot, tally.slot->getAlign()));
      }
      Sum running[accumulators];
      for (unsigned a = 0; a < accumulators; ++a) {
        if (v == 0) {
          running[a] = {};
        } else if (counted_in_[v] >= 0 && counted_[counted_in_[v]].header == v) {
          // The loop's own term is added to what enters it and to what the latch brings back
          // without the back edge; the constant of what enters stays a constant.
          const CountedLoop& counted = counted_[counted_in_[v]];
          const Sum entering = along_edge(a, counted.preheader, v);
          running[a] = {add_phi(a, v), entering.offset, counted_in_[v]};
          phi_offset_[a][v] = entering.offset;
        } else if (predecessors_[v].size() == 1) {
          running[a] = along_edge(a, predecessors_[v][0], v);
          if (running[a].counted >= 0 && counted_[running[a].counted].tally >= 0 &&
              counted_in_[v] != running[a].counted) {
            // An exit of a tallied loop: its back edges go to the tally, not into the sums.
            const CountedLoop& counted = counted_[running[a].counted];
            if (a == fuel) {
              IRBuilder<> builder(&*prologue_point(*block));
              add_to_tally(builder, counted.tally, traversals(builder, counted));
            }
            running[a].counted = -1;
          }
        } else {
          running[a] = {add_phi(a, v), 0, counted_in_[v]};
        }
      }
      std::vector<Instruction*> snapshot;
      for (Instruction& instruction : *block)
        snapshot.push_back(&instruction);
      bool first_flush = true;
      for (Instruction* instruction : snapshot) {
        const Observation seen = observation_at(*instruction);
        if (seen == Observation::none)
          continue;
        IRBuilder<> builder(instruction);
        std::array<Value*, accumulators> tallied{};
        if (first_flush)
          tallied = resolve_tallies(builder, v);
        first_flush = false;
        for (unsigned a = 0; a < accumulators; ++a)
          flush(builder, a, v, running[a], tallied[a]);
        if (seen == Observation::flush_and_commit)
          insert_commit(builder, runtime_);
      }
      for (unsigned a = 0; a < accumulators; ++a)
        out_[a][v] = running[a];
    }
  }

  PHINode* add_phi(unsigned a, unsigned v) {
    PHINode* phi = PHINode::Create(runtime_.word, 2, "", &blocks_[v]->front());
    mark_inserted(phi);
    phi_[a][v] = phi;
    return phi;
  }

  // What a PHI of v takes from u. In a counted loop the PHI holds the sum without the loop's
  // term (and, in the header, without the constant of what enters); the back edge's change is
  // the term's.
  Sum into_phi(unsigned a, unsigned u, unsigned v) const {
    const int loop = counted_in_[v];
    if (loop < 0)
      return along_edge(a, u, v);
    const CountedLoop& counted = counted_[loop];
    if (v != counted.header) {
      const Sum sum = along_edge(a, u, v);
      return {sum.base, sum.offset, -1};
    }
    const std::uint64_t constant = phi_offset_[a][v];
    if (u == counted.preheader) {
      const Sum sum = along_edge(a, u, v);
      return {sum.base, combine(a, sum.offset, inverse(a, constant)), sum.counted};
    }
    const Sum& out = out_[a][u];
    return {out.base, combine(a, out.offset, inverse(a, constant)), -1};
  }

  void fill_phis() {
    std::map<std::tuple<unsigned, unsigned, std::uint64_t, int>, Value*> on_edge;
    for (unsigned v = 0; v < blocks_.size(); ++v)
      for (unsigned a = 0; a < accumulators; ++a) {
        PHINode* phi = phi_[a][v];
        if (phi == nullptr)
          continue;
        for (BasicBlock* predecessor : llvm::predecessors(blocks_[v])) {
          const unsigned u = index_[predecessor];
          if (!reachable_[u]) {
            phi->addIncoming(ConstantInt::get(runtime_.word, 0), predecessor);
            continue;
          }
          const Sum sum = into_phi(a, u, v);
          Value*& value = on_edge[{a, u, sum.offset, sum.counted}];
          if (value == nullptr) {
            IRBuilder<> builder(predecessor->getTerminator());
            value = materialize(builder, a, sum);
          }
          phi->addIncoming(value, predecessor);
        }
        phis_.push_back(phi);
      }
  }

  // Removes the PHIs whose incoming values all agree and folds sums whose operands became
  // constants, until nothing changes; a flush of a constant 0 goes away with its load.
  void simplify() {
    for (bool changed = true; changed;) {
      changed = false;
      for (PHINode*& phi : phis_) {
        if (phi == nullptr)
          continue;
        Value* same = nullptr;
        bool agree = true;
        for (Value* incoming : phi->incoming_values()) {
          if (incoming == phi || incoming == same)
            continue;
          agree = same == nullptr;
          same = incoming;
          if (!agree)
            break;
        }
        if (!agree)
          continue;
        phi->replaceAllUsesWith(same != nullptr ? same : ConstantInt::get(runtime_.word, 0));
        phi->eraseFromParent();
        phi = nullptr;
        changed = true;
      }
      for (Instruction*& sum : sums_) {
        if (sum == nullptr)
          continue;
        auto* left = dyn_cast<ConstantInt>(sum->getOperand(0));
        auto* right = dyn_cast<ConstantInt>(sum->getOperand(1));
        const unsigned a = sum->getOpcode() == Instruction::Add ? fuel : signature;
        Value* replacement = nullptr;
        if (left != nullptr && right != nullptr)
          replacement = ConstantInt::get(runtime_.word,
                                         combine(a, left->getZExtValue(), right->getZExtValue()));
        else if (right != nullptr && right->isZero())
          replacement = sum->getOperand(0);
        else if (left != nullptr && left->isZero())
          replacement = sum->getOperand(1);
        if (replacement == nullptr)
          continue;
        sum->replaceAllUsesWith(replacement);
        sum->eraseFromParent();
        sum = nullptr;
        changed = true;
      }
    }
    for (const AccumulatorUpdate& update : flushes_) {
      auto* amount = dyn_cast<ConstantInt>(update.update->getOperand(1));
      if (amount == nullptr || !amount->isZero())
        continue;
      update.store->eraseFromParent();
      update.update->eraseFromParent();
      update.load->eraseFromParent();
    }
  }

  Function& function_;
  const std::vector<BlockMeter>& meters_;
  const Runtime& runtime_;
  BlockFrequencyInfo& frequencies_;
  BranchProbabilityInfo& probabilities_;
  LoopInfo& loops_;

  DenseMap<BasicBlock*, BlockMeter> meter_of_; // the blocks the model knows; split-off ones cost 0
  std::vector<BasicBlock*> blocks_;
  DenseMap<BasicBlock*, unsigned> index_;
  std::vector<BlockMeter> block_meters_;
  std::vector<bool> reachable_;
  std::vector<bool> observing_; // the block holds a call, invoke, resume or return
  std::vector<std::vector<unsigned>> predecessors_; // distinct reachable predecessors
  std::vector<std::uint64_t> potential_[accumulators];
  std::vector<Sum> out_[accumulators]; // running sums at each block's end
  std::vector<PHINode*> phi_[accumulators];
  std::vector<std::uint64_t> phi_offset_[accumulators]; // a counted loop header's entering constant
  std::vector<PHINode*> phis_;
  std::vector<Instruction*> sums_; // inserted additions of a running sum and a constant
  std::vector<AccumulatorUpdate> flushes_;
  std::vector<CountedLoop> counted_;
  std::vector<int> counted_in_; // per block: the counted loop it belongs to, or -1
  std::vector<Tally> tallies_;
  std::vector<std::vector<int>> resolved_at_; // per block: the tallies its first flush resolves
  std::map<std::pair<unsigned, unsigned>, int> chord_tally_;
  DenseMap<BasicBlock*, std::uint64_t> split_frequency_; // blocks split off exit edges
  std::map<std::pair<int, BasicBlock*>, Value*> loop_traversals_;
  std::map<std::tuple<int, BasicBlock*, unsigned, std::uint64_t>, Value*> loop_terms_;
};

} // namespace

void place_spanning_tree(Function& function, const std::vector<BlockMeter>& meters,
                         const Runtime& runtime, BlockFrequencyInfo& frequencies,
                         BranchProbabilityInfo& probabilities, LoopInfo& loops) {
  TreePlacement(function, meters, runtime, frequencies, probabilities, loops).run();
}

} // namespace zun::metering
