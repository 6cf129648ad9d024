// Plain DIMACS copies of a sweep's formula files for contenders (zun bench --contender-input
// plain): what zun read, decompressed and without anything after the clauses (such as the '%'
// and '0' lines SATLIB's files end in), so that a solver that reads neither compressed files nor
// such trailers is given the same formula. A copy is made once per file, when the first case of
// the file is handed out, in a private folder of the temporary directory, and removed once no
// running case uses it and the sweep has gone on to later files; the folder goes when the
// copies are dropped. The folder is named by its owner (zun-plain-HOST-PID-XXXXXX,
// owned_temporaries.hpp): what a sweep killed by SIGKILL leaves, a later one removes.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "io/dimacs.hpp"

namespace zun::host {

class PlainCopies {
public:
  explicit PlainCopies(InputLimits limits) : limits_(limits) {}
  PlainCopies(const PlainCopies&) = delete;
  PlainCopies& operator=(const PlainCopies&) = delete;
  ~PlainCopies();

  // The copy of file number `file` at `path` for one more case, made now when it has none: its
  // path, or "" when the file cannot be read as a formula (its runner records why). Copies of
  // earlier files that no case holds are removed. Throws std::system_error when the copy cannot
  // be written.
  std::string acquire(std::size_t file, const std::string& path);

  // One case of the file is done with its copy.
  void release(std::size_t file);

  // Copies made and on disk now, for tests.
  std::size_t made() const { return made_; }
  std::size_t on_disk() const { return copies_.size(); }

private:
  struct Copy {
    std::string path;
    std::size_t users = 0;
  };
  void remove(std::map<std::size_t, Copy>::iterator copy);
  const std::string& folder();

  InputLimits limits_;
  std::string folder_;
  std::map<std::size_t, Copy> copies_;
  std::size_t latest_ = 0; // the latest file a copy was asked for
  std::size_t made_ = 0;
};

} // namespace zun::host
