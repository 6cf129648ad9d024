// A run's result as bytes: how a process that ran a sequence of runs of its own (a portfolio
// worker with restarts) hands the run it reports to the host that forked it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/run_challenge.hpp"

namespace zun::host {

// Every field of result, in a fixed order; only decode_result reads it, in a process of the same
// build.
std::string encode_result(const RunResult& result);

// The result encode_result wrote; nothing when bytes are not exactly one (cut short, say).
std::optional<RunResult> decode_result(std::string_view bytes);

} // namespace zun::host
