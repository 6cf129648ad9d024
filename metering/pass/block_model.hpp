// What each block carries: its cost, its signature constant, and whether it is trivial. All of
// it is computed from the function as it stands before the pass inserts anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <llvm/ADT/StringRef.h>

#include "metering_pass.hpp"

namespace llvm {
class BasicBlock;
class Function;
class Instruction;
} // namespace llvm

namespace zun::metering {

struct BlockMeter {
  std::uint64_t cost = 0;     // fuel the block charges; 0 for a trivial block
  std::uint64_t constant = 0; // folded into the signature by XOR; 0 for a trivial block
};

// PHIs, debug and pseudo-probe instructions, assume-like intrinsics (lifetime markers,
// assumptions, annotations) and the entry block's fixed-size allocas are not work: they emit
// no code of their own.
bool is_free_instruction(const llvm::Instruction& instruction);

// A block with no work of its own: it only returns nothing or a constant, or it only passes
// constants and the function's arguments on to one call and then returns its result (or
// nothing, or a constant), branches on unconditionally or ends in unreachable.
bool is_trivial_block(const llvm::BasicBlock& block);

std::uint64_t block_cost(const llvm::BasicBlock& block, const CostModel& model);

// The key the constants of a function's blocks derive from: its mangled name, and for a
// function with internal linkage also the name of its translation unit.
std::string function_key(const llvm::Function& function, llvm::StringRef unit_name);

// A 64-bit constant from the key and the block's index in the function, never 0.
std::uint64_t signature_constant(llvm::StringRef key, std::uint64_t block_index);

// One entry per block, in the function's block order.
std::vector<BlockMeter> meter_blocks(const llvm::Function& function, llvm::StringRef unit_name,
                                     const CostModel& model);

} // namespace zun::metering
