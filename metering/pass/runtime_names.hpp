// The names of the metering runtime (metering/runtime/fuel.h), in one place for the pass.
#pragma once

namespace zun::metering::names {

inline constexpr const char* fuel_used = "__thread_local_fuel_used";
inline constexpr const char* signature = "__thread_local_runtime_signature";
inline constexpr const char* commit = "__commit_tls";
inline constexpr const char* check_fuel = "__check_fuel";

// Functions the pass never instruments: the runtime itself and the atomic-operation routines.
inline constexpr const char* exempt_functions[] = {commit, check_fuel};
inline constexpr const char* exempt_prefixes[] = {"__atomic_", "__sync_"};

// Metadata kind on every instruction the pass inserts, so other instrumentation skips them.
inline constexpr const char* inserted_marker = "nosanitize";

} // namespace zun::metering::names
