// The two accumulators as the spanning-tree placement computes with them: the fuel adds modulo
// 2^64, the signature XORs, where every value is its own inverse.
#pragma once

#include <cstdint>

#include <llvm/IR/Instruction.h>

namespace zun::metering {

constexpr unsigned fuel = 0;      // accumulator index of the fuel
constexpr unsigned signature = 1; // and of the signature
constexpr unsigned accumulators = 2;

constexpr llvm::Instruction::BinaryOps operation[accumulators] = {llvm::Instruction::Add,
                                                                  llvm::Instruction::Xor};

inline std::uint64_t combine(unsigned a, std::uint64_t x, std::uint64_t y) {
  return a == fuel ? x + y : x ^ y;
}
inline std::uint64_t inverse(unsigned a, std::uint64_t x) {
  return a == fuel ? 0 - x : x;
}

} // namespace zun::metering
