// zun collect FOLDER: the shards of a sweep's results folder merged, one run per case, and their
// summary table.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace zun::cli {

struct CollectArguments {
  std::string folder; // the results folder of zun bench --slurm
  std::string out;    // -o: write the merged JSON lines here; empty: do not
};

// Adds the collect subcommand to app and returns it.
CLI::App* add_collect_command(CLI::App& app, CollectArguments& arguments);

int collect_command(const CollectArguments& arguments);

} // namespace zun::cli
