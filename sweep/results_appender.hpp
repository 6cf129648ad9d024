// The results file of a sweep: opened for appending under a lock (one sweep at a time), the
// records it already holds read once, one at a time, into the caller's running totals, a torn
// last line (what a killed sweep leaves) cut off, and each new record appended as one write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/result.hpp"
#include "sweep/results.hpp"

namespace zun::host {

// What stopped a sweep, if anything.
enum class SweepFault {
  none,
  results_in_the_way, // the results file holds runs and resume was not asked for
  results_malformed,  // the results file has a line that is not a record
  results_mismatch,   // resume asked for, but the file's runs had other settings
  results_locked,     // another sweep is appending to the results file
  results_not_a_file, // the results file is a device, FIFO, folder, ...
  results_io,         // the results file cannot be read, opened or written
};

// Why a sweep cannot append to its results file: the fault, and the message that says it.
struct OpenFault {
  SweepFault fault = SweepFault::results_io;
  std::string message;
};

// A results file as a sweep reads it before appending to it. A torn last line is dropped
// (valid_bytes ends before it), not an error. Any other line that is not a record is an error.
struct ResultsFile {
  bool exists = false;
  std::uint64_t records = 0;       // complete records, each given to the caller
  std::uint64_t valid_bytes = 0;   // length of the part to keep
  std::uint64_t dropped_bytes = 0; // length of a half-written last line
  bool needs_newline = false;      // the kept part ends in a record without newline
  bool malformed = false;          // a line other than the last is not a record
  std::string error;               // "NAME:LINE: what is wrong", or why unreadable
};
// Reads path's records one at a time into each; when it ends in an error, the caller drops
// what each gathered.
using EarlierRecord = std::function<void(results::RunRecord&& run)>;
ResultsFile read_results_file(const std::string& path, const EarlierRecord& each);

// What a stored index (resume_index.hpp) already knows of a results file: start reads the index
// of the file open at fd (locked by then) into the caller's totals and gives the length of the
// file's first part it covers (0: none), whose records are then not read; when the records past
// it cannot be read (a line there is no record), forget drops what start gathered and the whole
// file is read, so that an error names its line as a whole reading does.
struct KnownPart {
  std::function<std::uint64_t(int fd)> start;
  std::function<void()> forget;
};

class ResultsAppender {
public:
  ResultsAppender() = default;
  ~ResultsAppender();
  ResultsAppender(const ResultsAppender&) = delete;
  ResultsAppender& operator=(const ResultsAppender&) = delete;

  // Opens path (a regular file, or none yet), locks it, reads its records into each, and readies
  // it for appending, or gives the fault that stopped it. Without resume a file holding anything
  // is in the way. An error text from each (a record of another sweep) stops it as
  // results_mismatch. With known, a resume reads only the records past the part known covers.
  Result<void, OpenFault> open(const std::string& path, bool resume,
                               const std::function<std::string(results::RunRecord&& run)>& each,
                               const KnownPart* known = nullptr);
  // Appends one record line with its newline; a system failure when it cannot.
  Result<void> append(std::string_view line);
  // Closes the file; a system failure when the last writes failed.
  Result<void> close();
  // The open descriptor, -1 when none (runners close it).
  int fd() const { return fd_; }

private:
  std::string path_;
  int fd_ = -1;
};

} // namespace zun::host
