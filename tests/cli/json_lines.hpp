// The run records of a results file, each parsed; the sweeps' header lines ({"sweep": ...}) are
// left out (headers_of has them).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_zun.hpp"

namespace zun::testing {

inline bool is_header(const nlohmann::json& line) {
  return line.is_object() && line.contains("sweep") && !line.contains("outcome");
}

inline std::vector<nlohmann::json> lines_of(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::istringstream text(slurp(path));
  for (std::string line; std::getline(text, line);)
    if (nlohmann::json parsed = nlohmann::json::parse(line); !is_header(parsed))
      lines.push_back(std::move(parsed));
  return lines;
}

inline std::vector<nlohmann::json> headers_of(const std::string& path) {
  std::vector<nlohmann::json> headers;
  std::istringstream text(slurp(path));
  for (std::string line; std::getline(text, line);)
    if (nlohmann::json parsed = nlohmann::json::parse(line); is_header(parsed))
      headers.push_back(std::move(parsed));
  return headers;
}

} // namespace zun::testing
