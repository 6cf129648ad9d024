// The rewriting of the spanning-tree placement (tree_rewrite.hpp).
#include "tree_rewrite.hpp"

#include <array>
#include <map>
#include <tuple>

#include <llvm/ADT/PostOrderIterator.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/ScalarEvolutionExpressions.h>
#include <llvm/IR/CFG.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Transforms/Utils/ScalarEvolutionExpander.h>

#include "accumulators.hpp"
#include "block_graph.hpp"
#include "counted_loops.hpp"
#include "instrumentation.hpp"
#include "potentials.hpp"
#include "tallies.hpp"

namespace zun::metering {

using namespace llvm;

namespace {

// base <op> offset <op> (the back-edge change of counted loop `counted`, k times); no base means
// 0, counted -1 means no loop term.
struct Sum {
  Value* base = nullptr;
  std::uint64_t offset = 0;
  int counted = -1;
};

// Marks what the builder made, which may also be a folded constant.
Value* made(Value* value) {
  if (auto* instruction = dyn_cast<Instruction>(value))
    mark_inserted(instruction);
  return value;
}

class TreeRewrite {
public:
  TreeRewrite(const BlockGraph& graph, const CountedLoops& counted, const Potentials& potentials,
              const TallyChoice& tallies, const Runtime& runtime)
      : graph_(graph), counted_(counted), potentials_(potentials), tallies_(tallies),
        runtime_(runtime) {
    for (unsigned a = 0; a < accumulators; ++a) {
      out_[a].assign(graph.size(), {});
      phi_[a].assign(graph.size(), nullptr);
      phi_offset_[a].assign(graph.size(), 0);
    }
  }

  void run() {
    make_slots();
    walk_blocks();
    count_tallied_chords();
    fill_phis();
    simplify();
  }

private:
  // One stack slot per tally at the top of the entry block.
  void make_slots() {
    BasicBlock& entry = graph_.function().getEntryBlock();
    for (std::size_t t = 0; t < tallies_.tallies.size(); ++t) {
      IRBuilder<> builder(&entry, entry.begin());
      AllocaInst* slot = builder.CreateAlloca(runtime_.word);
      mark_inserted(slot);
      slots_.push_back(slot);
    }
  }

  int tally_of_loop(int loop) const { return tallies_.loop_tally[loop]; }

  // How far the loop's induction variable went, |now - start|, in its own width (it does not
  // wrap). Frozen, so that loop strength reduction does not turn a term computed from it back
  // into a second induction variable that is updated on every iteration. The value itself is not
  // poison (the loop ran).
  Value* narrow_distance(IRBuilder<>& builder, const CountedLoop& counted) {
    Value* now = made(builder.CreateFreeze(counted.induction));
    Value* start = counted.start;
    if (now->getType()->isPointerTy()) {
      now = made(builder.CreatePtrToInt(now, runtime_.word));
      start = made(builder.CreatePtrToInt(start, runtime_.word));
    }
    return made(counted.step > 0 ? builder.CreateSub(now, start) : builder.CreateSub(start, now));
  }

  Value* widened(IRBuilder<>& builder, Value* value) {
    return value->getType() == runtime_.word ? value
                                             : made(builder.CreateZExt(value, runtime_.word));
  }

  // value / unit, exact: value is a multiple of unit.
  Value* divided(IRBuilder<>& builder, Value* value, std::uint64_t unit) {
    if (unit == 1)
      return value;
    return made(isPowerOf2_64(unit)
                    ? builder.CreateLShr(value, Log2_64(unit), "", true)
                    : builder.CreateExactUDiv(value, ConstantInt::get(value->getType(), unit)));
  }

  // What a tallied loop's exit adds to its tally: the distance, widened to 64 bits; the division
  // by the step waits until the tally is resolved.
  Value* distance(IRBuilder<>& builder, const CountedLoop& counted) {
    return widened(builder, narrow_distance(builder, counted));
  }

  // What a tallied loop's exit from `exiting` adds to its tally. Where the scalar evolution knows,
  // from values fixed before the loop, how many back edges the loop takes when it leaves there,
  // and that count is a plain sum, the exit adds the count times the step: then no use of the
  // induction variable is left outside the loop, by which loop strength reduction would rewrite
  // the loop around a second induction variable.
  Value* exit_distance(IRBuilder<>& builder, const CountedLoop& counted, BasicBlock* exiting) {
    ScalarEvolution& evolution = graph_.evolution();
    const SCEV* count = evolution.getExitCount(counted.loop, exiting);
    if (!plain_sum(count))
      return distance(builder, counted);
    // No LCSSA phis: the loop info does not know the blocks split off edges, so the expander
    // would take such an exit for a block outside every loop and give the values it uses from the
    // loop before phis of their own there, whose evolution it then misread (clean_clauses' count
    // of marks to clear came out as a constant, and the real solves' fuel differed).
    SCEVExpander expander(evolution, graph_.function().getParent()->getDataLayout(), "zun.metering",
                          /*PreserveLCSSA=*/false);
    Value* k = expander.expandCodeFor(count, count->getType(), &*builder.GetInsertPoint());
    for (Instruction* inserted : expander.getAllInsertedInstructions())
      mark_inserted(inserted);
    k = widened(builder, made(k));
    const std::uint64_t unit = counted.step_size();
    if (unit == 1)
      return k;
    return made(isPowerOf2_64(unit) ? builder.CreateShl(k, Log2_64(unit))
                                    : builder.CreateMul(k, builder.getInt64(unit)));
  }

  // A count computed in a few instructions: sums of constants, values, casts, constant multiples,
  // and shifts (division by a power of two).
  static bool plain_sum(const SCEV* count) {
    if (isa<SCEVCouldNotCompute>(count) || count->getType()->getIntegerBitWidth() > 64)
      return false;
    return !SCEVExprContains(count, [](const SCEV* part) {
      switch (part->getSCEVType()) {
      case scConstant:
      case scUnknown:
      case scAddExpr:
      case scZeroExtend:
      case scSignExtend:
      case scTruncate:
      case scPtrToInt:
        return false;
      case scMulExpr:
        return !isa<SCEVConstant>(cast<SCEVMulExpr>(part)->getOperand(0));
      default:
        return true;
      }
    });
  }

  // k, the back edges the loop has taken so far: the distance / |step|, widened to 64 bits.
  Value* traversals(IRBuilder<>& builder, const CountedLoop& counted) {
    return widened(builder,
                   divided(builder, narrow_distance(builder, counted), counted.step_size()));
  }

  // The back edges' share of a counted loop's sum, k * e for the fuel, (k odd ? e ^ folded :
  // folded) for the signature. One per loop, accumulator, block and constant: later needs in
  // the block come after the first.
  Value* loop_term(IRBuilder<>& builder, unsigned a, int loop, std::uint64_t folded) {
    const CountedLoop& counted = counted_.loops[loop];
    Value*& term = loop_terms_[{loop, builder.GetInsertBlock(), a, folded}];
    if (term == nullptr) {
      Value*& k = loop_traversals_[{loop, builder.GetInsertBlock()}];
      if (k == nullptr)
        k = traversals(builder, counted);
      const std::uint64_t change = potentials_.edge_change(a, counted.latch, counted.header);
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

  // Writes T = R + P(block) (and the tallies' terms) to the accumulator; T is 0 afterwards.
  void flush(IRBuilder<>& builder, unsigned a, unsigned block, Sum& running, Value* tallied) {
    const Sum total{running.base, combine(a, running.offset, potentials_.of(a, block)),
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
    running = {nullptr, inverse(a, potentials_.of(a, block))};
    // Inside a counted loop the back edges taken so far were just written: they come off the
    // running sum, which the loop's term keeps adding to.
    if (total.counted >= 0 && counted_.loops[total.counted].loop->contains(graph_.block(block))) {
      Value* term = loop_term(builder, a, total.counted, 0);
      running.base = a == fuel ? made(builder.CreateNeg(term)) : term;
      running.counted = total.counted;
    }
  }

  // The terms of the tallies resolved at this flush, one value per accumulator (null when there
  // are none); their slots are cleared.
  std::array<Value*, accumulators> resolve_tallies(IRBuilder<>& builder, unsigned block) {
    std::array<Value*, accumulators> terms{};
    for (int t : tallies_.resolved_at[block]) {
      const Tally& tally = tallies_.tallies[t];
      AllocaInst* slot = slots_[t];
      LoadInst* sum = builder.CreateAlignedLoad(runtime_.word, slot, slot->getAlign());
      mark_inserted(sum);
      Value* count = divided(builder, sum, tally.unit);
      for (unsigned a = 0; a < accumulators; ++a) {
        const std::uint64_t change = potentials_.edge_change(a, tally.from, tally.to);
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
      mark_inserted(builder.CreateAlignedStore(builder.getInt64(0), slot, slot->getAlign()));
    }
    return terms;
  }

  // The running sums at the start of block v (their PHIs made where they meet).
  void enter_block(unsigned v, BasicBlock* block, Sum (&running)[accumulators]) {
    const int loop = counted_.containing(v);
    for (unsigned a = 0; a < accumulators; ++a) {
      if (v == 0) {
        running[a] = {};
      } else if (loop >= 0 && counted_.loops[loop].header == v) {
        // The loop's own term is added to what enters it and to what the latch brings back
        // without the back edge; the constant of what enters stays a constant.
        const CountedLoop& counted = counted_.loops[loop];
        const Sum entering = along_edge(a, counted.preheader, v);
        running[a] = {add_phi(a, v), entering.offset, loop};
        phi_offset_[a][v] = entering.offset;
      } else if (graph_.predecessors(v).size() == 1) {
        running[a] = along_edge(a, graph_.predecessors(v)[0], v);
        const int from = running[a].counted;
        if (from >= 0 && tally_of_loop(from) >= 0 && loop != from) {
          // An exit of a tallied loop: its back edges go to the tally, not into the sums.
          if (a == fuel) {
            IRBuilder<> builder(&*prologue_point(*block));
            add_to_tally(builder, tally_of_loop(from),
                         exit_distance(builder, counted_.loops[from],
                                       graph_.block(graph_.predecessors(v)[0])));
          }
          running[a].counted = -1;
        }
      } else {
        running[a] = {add_phi(a, v), 0, loop};
      }
    }
  }

  // An exit of outer counted loops (a block of its own) adds how far each one's induction
  // variable went to its tally.
  void leave_outer_loops(unsigned v, BasicBlock* block) {
    for (int outer : counted_.outer_exits[v]) {
      IRBuilder<> builder(&*prologue_point(*block));
      add_to_tally(builder, tallies_.outer_tally[outer], distance(builder, counted_.outer[outer]));
    }
  }

  // In reverse post-order, so a block with one predecessor finds that predecessor's sums.
  void walk_blocks() {
    ReversePostOrderTraversal<Function*> order(&graph_.function());
    for (BasicBlock* block : order) {
      const unsigned v = graph_.index(block);
      if (v == 0) {
        IRBuilder<> builder(&*prologue_point(*block));
        for (AllocaInst* slot : slots_)
          mark_inserted(builder.CreateAlignedStore(builder.getInt64(0), slot, slot->getAlign()));
      }
      Sum running[accumulators];
      enter_block(v, block, running);
      leave_outer_loops(v, block);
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
    PHINode* phi = PHINode::Create(runtime_.word, 2, "", &graph_.block(v)->front());
    mark_inserted(phi);
    phi_[a][v] = phi;
    return phi;
  }

  // A tallied chord's change goes to its tally, not into the sums, and so does an outer counted
  // loop's back edge's.
  Sum along_edge(unsigned a, unsigned u, unsigned v) const {
    const Sum& out = out_[a][u];
    const std::uint64_t change = tallies_.tallied_chord(u, v) || counted_.outer_back_edge(u, v)
                                     ? 0
                                     : potentials_.edge_change(a, u, v);
    return {out.base, combine(a, out.offset, change), out.counted};
  }

  // What a PHI of v takes from u. In a counted loop the PHI holds the sum without the loop's
  // term (and, in the header, without the constant of what enters); the back edge's change is
  // the term's.
  Sum into_phi(unsigned a, unsigned u, unsigned v) const {
    const int loop = counted_.containing(v);
    if (loop < 0)
      return along_edge(a, u, v);
    const CountedLoop& counted = counted_.loops[loop];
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
    for (unsigned v = 0; v < graph_.size(); ++v)
      for (unsigned a = 0; a < accumulators; ++a) {
        PHINode* phi = phi_[a][v];
        if (phi == nullptr)
          continue;
        for (BasicBlock* predecessor : llvm::predecessors(graph_.block(v))) {
          const unsigned u = graph_.index(predecessor);
          if (!graph_.reachable(u)) {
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

  // One more traversal on each tallied chord.
  void count_tallied_chords() {
    for (const auto& [edge, tally] : tallies_.chord_tally) {
      BasicBlock* from = graph_.block(edge.first);
      BasicBlock* to = graph_.block(edge.second);
      IRBuilder<> builder(from->getTerminator()->getNumSuccessors() == 1 ? from->getTerminator()
                                                                         : &*prologue_point(*to));
      add_to_tally(builder, tally, builder.getInt64(1));
    }
  }

  void add_to_tally(IRBuilder<>& builder, int tally, Value* amount) {
    AllocaInst* slot = slots_[tally];
    LoadInst* old = builder.CreateAlignedLoad(runtime_.word, slot, slot->getAlign());
    mark_inserted(old);
    mark_inserted(
        builder.CreateAlignedStore(made(builder.CreateAdd(old, amount)), slot, slot->getAlign()));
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

  const BlockGraph& graph_;
  const CountedLoops& counted_;
  const Potentials& potentials_;
  const TallyChoice& tallies_;
  const Runtime& runtime_;

  std::vector<AllocaInst*> slots_;     // per tally
  std::vector<Sum> out_[accumulators]; // running sums at each block's end
  std::vector<PHINode*> phi_[accumulators];
  std::vector<std::uint64_t> phi_offset_[accumulators]; // a counted loop header's entering constant
  std::vector<PHINode*> phis_;
  std::vector<Instruction*> sums_; // inserted additions of a running sum and a constant
  std::vector<AccumulatorUpdate> flushes_;
  std::map<std::pair<int, BasicBlock*>, Value*> loop_traversals_;
  std::map<std::tuple<int, BasicBlock*, unsigned, std::uint64_t>, Value*> loop_terms_;
};

} // namespace

void rewrite_tree_placement(const BlockGraph& graph, const CountedLoops& counted,
                            const Potentials& potentials, const TallyChoice& tallies,
                            const Runtime& runtime) {
  TreeRewrite(graph, counted, potentials, tallies, runtime).run();
}

} // namespace zun::metering
