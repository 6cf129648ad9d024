// The module pass: declares the runtime once, meters every function that is compiled into the
// library, strips the attributes that would let calls that charge be moved or deleted, and
// verifies the result (release builds of clang skip the verifier).
#include "metering_pass.hpp"

#include <llvm/ADT/Statistic.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Analysis/BlockFrequencyInfo.h>
#include <llvm/Analysis/BranchProbabilityInfo.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/raw_ostream.h>

#include "diagnostics.hpp"
#include "instrumentation.hpp"
#include "runtime_names.hpp"

#define DEBUG_TYPE "zun-metering"

// Always kept, also where LLVM is built without statistics (diagnostics.hpp).
ALWAYS_ENABLED_STATISTIC(MeteredFunctionCount, "Functions metered");
ALWAYS_ENABLED_STATISTIC(ChargedBlockCount, "Blocks that charge fuel");

namespace zun::metering {

using namespace llvm;

namespace {

// Finds or creates the global, then sets its thread-local model and visibility even if it was
// already there, so that every access in this module is compiled the same way. A name that does
// not come back as a global variable ends the compilation.
GlobalVariable* declare_accumulator(Module& module, const char* name) {
  auto* word = Type::getInt64Ty(module.getContext());
  auto* accumulator = dyn_cast<GlobalVariable>(module.getOrInsertGlobal(name, word));
  if (accumulator == nullptr)
    report_fatal_error(Twine("zun metering: ") + name + " is not a global variable");
  accumulator->setThreadLocalMode(GlobalValue::InitialExecTLSModel);
  accumulator->setVisibility(GlobalValue::HiddenVisibility);
  accumulator->setDSOLocal(true);
  return accumulator;
}

// Matches whole names first, then prefixes. Both should_meter and may_charge ask it, so an exempt
// function gets no updates and calls to it keep their attributes.
bool is_exempt(const Function& function) {
  const StringRef name = function.getName();
  for (const char* exempt : names::exempt_functions)
    if (name == exempt)
      return true;
  for (const char* prefix : names::exempt_prefixes)
    if (name.startswith(prefix))
      return true;
  return false;
}

// Functions whose code this module emits and the pass meters.
bool should_meter(const Function& function) {
  // An available_externally body is only a copy for the optimizer and emits no code here; a naked
  // function has no prologue or frame that inserted code could rely on.
  return !function.isDeclaration() && !function.hasAvailableExternallyLinkage() &&
         !function.hasFnAttribute(Attribute::Naked) && !is_exempt(function);
}

// Attributes that promise less than a charging call does. With readnone left on, a call with an
// unchanging argument in a loop of 10 rounds could be hoisted and charge once instead of 10 times.
constexpr Attribute::AttrKind memory_effects[] = {Attribute::ReadNone,
                                                  Attribute::ReadOnly,
                                                  Attribute::WriteOnly,
                                                  Attribute::ArgMemOnly,
                                                  Attribute::InaccessibleMemOnly,
                                                  Attribute::InaccessibleMemOrArgMemOnly,
                                                  Attribute::Speculatable};

// A metered function writes the thread's accumulators and may end the process, whatever its
// own code does; so may a function declared here and defined in another metered unit (anything
// that is neither an intrinsic nor a library function the target knows).
bool may_charge(const Function& function, FunctionAnalysisManager& functions) {
  if (function.isIntrinsic() || is_exempt(function))
    return false;
  if (!function.isDeclaration())
    return should_meter(function);
  LibFunc known;
  // The cast is needed only because the analysis manager takes a non-const function; nothing is
  // changed through it. The lookup compares the prototype as well as the name, so a declaration
  // that merely shares a library function's name still counts as one that may charge.
  auto& library = functions.getResult<TargetLibraryAnalysis>(const_cast<Function&>(function));
  return !library.getLibFunc(function, known);
}

// Cleans both places an attribute can stand, the function and the call site, because the optimizer
// trusts either. Functions that are not metered are walked too, since they may call metered ones.
bool strip_memory_effects(Module& module, FunctionAnalysisManager& functions) {
  bool changed = false;
  for (Function& function : module) {
    if (may_charge(function, functions))
      for (Attribute::AttrKind kind : memory_effects)
        if (function.hasFnAttribute(kind)) {
          function.removeFnAttr(kind);
          changed = true;
        }
    for (BasicBlock& block : function)
      for (Instruction& instruction : block) {
        auto* call = dyn_cast<CallBase>(&instruction);
        if (call == nullptr || call->isInlineAsm())
          continue;
        // Null for an indirect call, whose target is unknown: it is treated as one that may charge
        // and loses the attributes.
        const Function* callee = call->getCalledFunction();
        if (callee != nullptr && !may_charge(*callee, functions))
          continue;
        for (Attribute::AttrKind kind : memory_effects)
          if (call->hasFnAttr(kind)) {
            call->removeFnAttr(kind);
            changed = true;
          }
      }
  }
  return changed;
}

// Makes the name relative to the source root, so that keys built from it do not depend on where
// the tree is checked out. With root "/w/src", "/w/src/a/b.cpp" becomes "a/b.cpp"; a root given
// with its trailing slash yields the same. An empty root leaves the name as it is.
std::string unit_name(const Module& module, StringRef source_root) {
  StringRef name = module.getSourceFileName();
  if (!source_root.empty() && name.startswith(source_root)) {
    name = name.drop_front(source_root.size());
    name.consume_front("/");
  }
  return name.str();
}

} // namespace

Runtime declare_runtime(Module& module) {
  Runtime runtime;
  runtime.word = Type::getInt64Ty(module.getContext());
  runtime.fuel_used = declare_accumulator(module, names::fuel_used);
  runtime.signature = declare_accumulator(module, names::signature);
  runtime.commit = module.getOrInsertFunction(
      names::commit, FunctionType::get(Type::getVoidTy(module.getContext()), false));
  // The callee is not a Function when the module already holds the name with another type; the
  // settings are then skipped.
  if (auto* commit = dyn_cast<Function>(runtime.commit.getCallee())) {
    commit->setVisibility(GlobalValue::HiddenVisibility);
    commit->setDSOLocal(true);
    commit->addFnAttr(Attribute::NoUnwind);
  }
  return runtime;
}

// Classifies by instruction kind, returns first. A return after a musttail call gives none because
// that call has already answered flush_and_commit; otherwise the same path would commit twice.
// Inline assembly is a call but no intrinsic, so it flushes.
Observation observation_at(const Instruction& instruction) {
  if (const auto* ret = dyn_cast<ReturnInst>(&instruction))
    return ret->getParent()->getTerminatingMustTailCall() != nullptr
               ? Observation::none
               : Observation::flush_and_commit;
  if (isa<ResumeInst>(instruction))
    return Observation::flush;
  const auto* call = dyn_cast<CallBase>(&instruction);
  if (call == nullptr || isa<IntrinsicInst>(call))
    return Observation::none;
  // Nothing but an optional bitcast may stand between a musttail call and its return, so the
  // commit has to come before the call.
  if (const auto* plain = dyn_cast<CallInst>(call); plain != nullptr && plain->isMustTailCall())
    return Observation::flush_and_commit;
  return Observation::flush;
}

// The end check comes before the dereference, because a block without an insertion point yields
// its end. Only the leading run of allocas is skipped; one that follows other code stays behind
// the updates.
BasicBlock::iterator prologue_point(BasicBlock& block) {
  BasicBlock::iterator point = block.getFirstInsertionPt();
  if (block.isEntryBlock())
    while (point != block.end() && isa<AllocaInst>(*point))
      ++point;
  return point;
}

void mark_inserted(Instruction* instruction) {
  LLVMContext& context = instruction->getContext();
  // The node is empty: its presence alone is the mark.
  instruction->setMetadata(context.getMDKindID(names::inserted_marker), MDNode::get(context, {}));
}

AccumulatorUpdate update_accumulator(IRBuilder<>& builder, GlobalVariable* accumulator,
                                     Instruction::BinaryOps op, Value* amount) {
  LoadInst* load = builder.CreateLoad(builder.getInt64Ty(), accumulator);
  // Created directly instead of through the builder's arithmetic helpers, which may simplify and
  // return something other than a new instruction; the cast and the marks below need a real one.
  // It carries no wrap flags, so an addition past 2^64 - 1 wraps around and stays defined.
  auto* update = cast<Instruction>(builder.Insert(BinaryOperator::Create(op, load, amount)));
  StoreInst* store = builder.CreateStore(update, accumulator);
  mark_inserted(load);
  mark_inserted(update);
  mark_inserted(store);
  return {load, update, store};
}

void insert_commit(IRBuilder<>& builder, const Runtime& runtime) {
  CallInst* call = builder.CreateCall(runtime.commit);
  call->setDoesNotThrow();
  mark_inserted(call);
}

// Collects the functions, declares the runtime, places the updates function by function, and only
// then strips attributes and verifies the whole module. Any problem the verifier finds is fatal,
// so broken code is never passed on.
PreservedAnalyses MeteringPass::run(Module& module, ModuleAnalysisManager& analyses) {
  auto& functions = analyses.getResult<FunctionAnalysisManagerModuleProxy>(module).getManager();
  const std::string unit = unit_name(module, options_.source_root);

  // Gathered before the runtime is declared, since that can add a function to the list being
  // walked. With nothing to meter the module is left untouched, which is what allows all analyses
  // to be reported as preserved.
  std::vector<Function*> metered;
  for (Function& function : module)
    if (should_meter(function))
      metered.push_back(&function);
  if (metered.empty())
    return PreservedAnalyses::all();

  const Runtime runtime = declare_runtime(module);
  for (Function* function : metered) {
    // Everything the placement needs is taken from the function before it changes.
    const std::vector<BlockMeter> meters = meter_blocks(*function, unit, options_.cost);
    LLVM_DEBUG(dbgs() << DEBUG_TYPE ": " << function->getName() << ": " << meters.size()
                      << " blocks\n");
    ++MeteredFunctionCount;
    // Adds 1 for each block with a nonzero cost: costs of 3, 0 and 5 raise the counter by 2.
    for (const BlockMeter& meter : meters)
      ChargedBlockCount += meter.cost != 0;
    if (options_.placement == Placement::per_block) {
      place_per_block(*function, meters, runtime);
    } else {
      // Requested while the function is still unchanged, so they describe the same blocks as the
      // meters. The per-block placement does without them and does not pay for computing them.
      auto& frequencies = functions.getResult<BlockFrequencyAnalysis>(*function);
      auto& probabilities = functions.getResult<BranchProbabilityAnalysis>(*function);
      auto& loops = functions.getResult<LoopAnalysis>(*function);
      auto& dominators = functions.getResult<DominatorTreeAnalysis>(*function);
      auto& evolution = functions.getResult<ScalarEvolutionAnalysis>(*function);
      place_spanning_tree(*function, meters, runtime, frequencies, probabilities, loops, dominators,
                          evolution);
    }
    // The placement has changed the body, so results cached for this function must not be served
    // to a later request.
    functions.invalidate(*function, PreservedAnalyses::none());
  }
  strip_memory_effects(module, functions);

  std::string problems;
  raw_string_ostream report(problems);
  // verifyModule returns true when the module is broken.
  if (verifyModule(module, &report))
    report_fatal_error(Twine("zun metering broke ") + module.getModuleIdentifier() + ":\n" +
                       report.str());
  report_statistics();
  return PreservedAnalyses::none();
}

} // namespace zun::metering
