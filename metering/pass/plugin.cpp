// Registration with the new pass manager of LLVM 14.
//
// clang++ -fpass-plugin=libzun_metering_pass.so runs the pass at the very end of the
// optimisation pipeline, where blocks are the optimised ones and small functions are already
// inlined. Options reach it through -mllvm (the plug-in must then also be loaded with
// -Xclang -load, so that clang knows the options before it parses them):
//   -zun-metering-placement=per-block|spanning-tree
//   -zun-metering-cost-scale=<128ths of a fuel unit per work instruction>
//   -zun-metering-source-root=<directory>
// opt-14 -load-pass-plugin=... -passes='zun-metering<per-block;cost-scale=128;source-root=DIR>'
// takes the same options as pass parameters.
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/PassPlugin.h>
#include <llvm/Support/CommandLine.h>

#include "metering_pass.hpp"

namespace zun::metering {

using namespace llvm;

namespace {

cl::opt<Placement> placement_option(
    "zun-metering-placement", cl::desc("Where the metering pass puts the accumulator updates"),
    cl::init(Placement::spanning_tree),
    cl::values(clEnumValN(Placement::per_block, "per-block", "at the start of every block"),
               clEnumValN(Placement::spanning_tree, "spanning-tree",
                          "running sums, flushed before calls and returns, updated on chords")));

cl::opt<unsigned> cost_scale_option("zun-metering-cost-scale",
                                    cl::desc("Fuel per work instruction of a block, in 128ths; the "
                                             "block's total is rounded up and at least 1"),
                                    cl::init(CostModel{}.scale));

cl::opt<std::string> source_root_option(
    "zun-metering-source-root",
    cl::desc("Directory stripped from source file names in the signature constants"), cl::init(""));

MeteringOptions options_from_command_line() {
  MeteringOptions options;
  options.placement = placement_option;
  options.cost.scale = cost_scale_option;
  options.source_root = source_root_option;
  return options;
}

Expected<MeteringOptions> parse_parameters(StringRef parameters) {
  MeteringOptions options = options_from_command_line();
  while (!parameters.empty()) {
    StringRef parameter;
    std::tie(parameter, parameters) = parameters.split(';');
    if (parameter == "per-block") {
      options.placement = Placement::per_block;
    } else if (parameter == "spanning-tree") {
      options.placement = Placement::spanning_tree;
    } else if (parameter.consume_front("cost-scale=")) {
      unsigned scale = 0;
      if (parameter.getAsInteger(10, scale) || scale == 0)
        return make_error<StringError>("zun-metering: cost-scale wants a positive integer, not '" +
                                           parameter + "'",
                                       inconvertibleErrorCode());
      options.cost.scale = scale;
    } else if (parameter.consume_front("source-root=")) {
      options.source_root = parameter.str();
    } else {
      return make_error<StringError>("zun-metering: unknown parameter '" + parameter + "'",
                                     inconvertibleErrorCode());
    }
  }
  return options;
}

bool parse_pipeline_element(StringRef name, ModulePassManager& passes,
                            ArrayRef<PassBuilder::PipelineElement>) {
  if (!name.consume_front("zun-metering"))
    return false;
  StringRef parameters;
  if (!name.empty()) {
    if (!name.consume_front("<") || !name.consume_back(">"))
      return false;
    parameters = name;
  }
  Expected<MeteringOptions> options = parse_parameters(parameters);
  if (!options) {
    errs() << toString(options.takeError()) << "\n";
    return false;
  }
  passes.addPass(MeteringPass(std::move(*options)));
  return true;
}

} // namespace

} // namespace zun::metering

extern "C" LLVM_ATTRIBUTE_WEAK ::llvm::PassPluginLibraryInfo llvmGetPassPluginInfo() {
  using namespace llvm;
  return {
      LLVM_PLUGIN_API_VERSION, "ZunMetering", "1", [](PassBuilder& builder) {
        builder.registerOptimizerLastEPCallback([](ModulePassManager& passes, OptimizationLevel) {
          passes.addPass(zun::metering::MeteringPass(zun::metering::options_from_command_line()));
        });
        builder.registerPipelineParsingCallback(zun::metering::parse_pipeline_element);
      }};
}
