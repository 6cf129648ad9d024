// The plain placement: each block updates both accumulators itself, first thing. It is the
// reference the spanning-tree placement must agree with.
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

#include "instrumentation.hpp"

namespace zun::metering {

using namespace llvm;

void place_per_block(Function& function, const std::vector<BlockMeter>& meters,
                     const Runtime& runtime) {
  // Snapshot the returns first: the updates come before the commits in each block.
  std::vector<Instruction*> commit_points;
  for (BasicBlock& block : function)
    for (Instruction& instruction : block)
      if (observation_at(instruction) == Observation::flush_and_commit)
        commit_points.push_back(&instruction);

  std::size_t index = 0;
  for (BasicBlock& block : function) {
    const BlockMeter meter = meters[index++];
    const BasicBlock::iterator point = prologue_point(block);
    if (meter.cost == 0 || point == block.end())
      continue;
    IRBuilder<> builder(&block, point);
    update_accumulator(builder, runtime.fuel_used, Instruction::Add, builder.getInt64(meter.cost));
    update_accumulator(builder, runtime.signature, Instruction::Xor,
                       builder.getInt64(meter.constant));
  }
  for (Instruction* point : commit_points) {
    IRBuilder<> builder(point);
    insert_commit(builder, runtime);
  }
}

} // namespace zun::metering
