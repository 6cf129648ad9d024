// Block costs, triviality and signature constants.
#include "block_model.hpp"

#include <llvm/IR/Argument.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>

namespace zun::metering {

using namespace llvm;

// Both the cost and the triviality of a block rest on this test, so a change here alters what is
// charged and which blocks are charged at all.
bool is_free_instruction(const Instruction& instruction) {
  if (isa<PHINode>(instruction) || instruction.isDebugOrPseudoInst())
    return true;
  // Fixed-size allocas of the entry block are part of the frame: they emit no code.
  if (const auto* alloca = dyn_cast<AllocaInst>(&instruction))
    return alloca->isStaticAlloca();
  // Assume-like intrinsics, such as lifetime markers, inform the optimiser and generate no code.
  const auto* intrinsic = dyn_cast<IntrinsicInst>(&instruction);
  return intrinsic != nullptr && intrinsic->isAssumeLikeIntrinsic();
}

namespace {

std::vector<const Instruction*> work_instructions(const BasicBlock& block) {
  std::vector<const Instruction*> work;
  for (const Instruction& instruction : block)
    if (!is_free_instruction(instruction))
      work.push_back(&instruction);
  return work;
}

bool is_passed_on(const Value* value) {
  // Functions are constants in LLVM, so a direct callee passes this test, as does a function
  // pointer received as an argument.
  return isa<Argument>(value) || isa<Constant>(value);
}

bool returns_constant(const ReturnInst& ret) {
  // A null return value is a plain "ret void".
  return ret.getReturnValue() == nullptr || isa<Constant>(ret.getReturnValue());
}

// A call that only hands constants and the function's arguments to a known callee.
bool only_passes_arguments(const CallBase& call) {
  if (call.isInlineAsm() || !is_passed_on(call.getCalledOperand()))
    return false;
  for (const Use& argument : call.args())
    if (!is_passed_on(argument.get()))
      return false;
  return true;
}

// What may follow such a call: a plain branch, unreachable, or a return of nothing, of a
// constant or of the call's own result.
bool ends_forwarding(const Instruction& terminator, const CallBase& call) {
  if (const auto* ret = dyn_cast<ReturnInst>(&terminator))
    return returns_constant(*ret) || ret->getReturnValue() == &call;
  if (const auto* branch = dyn_cast<BranchInst>(&terminator))
    return branch->isUnconditional();
  return isa<UnreachableInst>(terminator);
}

std::uint64_t fnv1a(StringRef bytes, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (unsigned char byte : bytes) {
    // The XOR comes before the multiplication, as FNV-1a has it; swapping them would change every
    // signature constant.
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The finaliser of splitmix64: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t z) {
  // Each step can be undone, being an XOR with a right shift of itself or a product with an odd
  // number modulo 2^64, so different inputs give different outputs.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

} // namespace

bool is_trivial_block(const BasicBlock& block) {
  const std::vector<const Instruction*> work = work_instructions(block);
  // An invoke is itself a terminator and so can stand alone, while a call needs a terminator after
  // it and is handled as a pair below. A block holding just a branch is not trivial and is
  // charged.
  if (work.size() == 1) {
    if (const auto* ret = dyn_cast<ReturnInst>(work[0]))
      return returns_constant(*ret);
    const auto* invoke = dyn_cast<InvokeInst>(work[0]);
    return invoke != nullptr && only_passes_arguments(*invoke);
  }
  if (work.size() == 2) {
    const auto* call = dyn_cast<CallInst>(work[0]);
    return call != nullptr && only_passes_arguments(*call) && ends_forwarding(*work[1], *call);
  }
  return false;
}

std::uint64_t block_cost(const BasicBlock& block, const CostModel& model) {
  std::uint64_t count = 0;
  for (const Instruction& instruction : block)
    count += is_free_instruction(instruction) ? 0 : 1;
  // The scale is in 128ths and the result is rounded up: 3 instructions at scale 64 give (192 +
  // 127) / 128 = 2, and scale 128 leaves the count as it is. The floor of 1 matters for a zero
  // scale, so that a metered block still costs something.
  const std::uint64_t scaled = (count * model.scale + 127) / 128;
  return scaled < 1 ? 1 : scaled;
}

std::string function_key(const Function& function, StringRef unit_name) {
  std::string key = function.getName().str();
  // Functions with local linkage may share a name across units, so the unit name is added. The
  // zero byte marks where one name ends: "ab" with "c" and "a" with "bc" stay different keys.
  if (function.hasLocalLinkage()) {
    key.push_back('\0');
    key.append(unit_name.data(), unit_name.size());
  }
  return key;
}

std::uint64_t signature_constant(StringRef key, std::uint64_t block_index) {
  // The multiplier is odd, so block indices of one function give different inputs to mix, and thus
  // different results.
  const std::uint64_t constant = mix(fnv1a(key) + 0x9e3779b97f4a7c15ull * (block_index + 1));
  // XOR with 0 would leave the signature unchanged and the block unseen, so 0 is replaced by 1.
  return constant == 0 ? 1 : constant;
}

std::vector<BlockMeter> meter_blocks(const Function& function, StringRef unit_name,
                                     const CostModel& model) {
  const std::string key = function_key(function, unit_name);
  std::vector<BlockMeter> meters;
  std::uint64_t index = 0;
  for (const BasicBlock& block : function) {
    if (is_trivial_block(block))
      meters.push_back({});
    else
      meters.push_back({block_cost(block, model), signature_constant(key, index)});
    // Trivial blocks advance the index too and get a default entry, so the result lines up one to
    // one with the function's blocks, as the BlockGraph constructor needs. Inserting a block
    // changes the constants of the blocks after it.
    ++index;
  }
  return meters;
}

} // namespace zun::metering
