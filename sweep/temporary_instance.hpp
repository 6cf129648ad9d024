// A generated instance written out for a contender, which reads files only. Its name marks it as
// Zun's and names the process that owns it (zun-instance-HOST-PID-XXXXXX.cnf in TMPDIR, else
// /tmp; owned_temporaries.hpp), so what a killed sweep leaves behind can be told from what a
// running one uses.
#pragma once

#include <string>

#include "challenges/satisfiability/challenge.hpp"
#include "io/result.hpp"

namespace zun::host {

// The file, removed when dropped.
class TemporaryInstance {
public:
  TemporaryInstance() = default;
  TemporaryInstance(const TemporaryInstance&) = delete;
  TemporaryInstance& operator=(const TemporaryInstance&) = delete;
  ~TemporaryInstance();

  // Writes the challenge as DIMACS; a system failure naming the folder when it cannot.
  Result<void> write(const satisfiability::Challenge& challenge,
                     const satisfiability::Difficulty& difficulty);
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

} // namespace zun::host
