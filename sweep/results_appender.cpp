#include "sweep/results_appender.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "runtime/whole_transfer.hpp"
#include "runtime/worker.hpp"

namespace zun::host {

ResultsFile read_results_file(const std::string& path, const EarlierRecord& each) {
  ResultsFile file;
  const results::ReadEnd end = results::read_records_file(
      path,
      [&each](results::RunRecord&& run, std::string_view, std::uint64_t) { each(std::move(run)); },
      &file.exists);
  file.error = end.error;
  file.malformed = end.malformed;
  file.records = end.records;
  file.valid_bytes = end.valid_bytes;
  file.dropped_bytes = end.dropped_bytes;
  file.needs_newline = end.needs_newline;
  return file;
}

namespace {

// The records of the file open at fd from byte from to its end when called, as read_results_file
// reads a whole file (offsets and lengths counted from the file's start).
ResultsFile read_results_from(int fd, const std::string& path, std::uint64_t from,
                              const EarlierRecord& each) {
  ResultsFile file;
  file.exists = true;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    file.error = fmt::format("{}: cannot read: {}", path, std::strerror(errno));
    return file;
  }
  std::uint64_t at = from;
  const std::uint64_t end = static_cast<std::uint64_t>(info.st_size);
  const results::ReadEnd read = results::read_records(
      [fd, &at, end](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
          const std::uint64_t wanted = std::min<std::uint64_t>(size, end > at ? end - at : 0);
          const ssize_t got = pread(fd, buffer, wanted, static_cast<off_t>(at));
          if (got >= 0) {
            at += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
          }
          if (errno != EINTR)
            throw results::ReadFault{std::strerror(errno)};
        }
      },
      path,
      [&each](results::RunRecord&& run, std::string_view, std::uint64_t) { each(std::move(run)); });
  file.error = read.error;
  file.malformed = read.malformed;
  file.records = read.records;
  file.valid_bytes = from + read.valid_bytes;
  file.dropped_bytes = read.dropped_bytes;
  file.needs_newline = read.needs_newline;
  return file;
}

} // namespace

ResultsAppender::~ResultsAppender() {
  if (fd_ >= 0)
    ::close(fd_);
}

Result<void, OpenFault>
ResultsAppender::open(const std::string& path, bool resume,
                      const std::function<std::string(results::RunRecord&& run)>& each,
                      const KnownPart* known) {
  path_ = path;
  // Only a regular file (or none yet) is a results file: a device or FIFO would be read
  // without end, or block.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    return OpenFault{
        SweepFault::results_not_a_file,
        fmt::format("--out {} is not a regular file; name a results file (JSON lines) to "
                    "append to",
                    path)};
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0)
    return OpenFault{SweepFault::results_io,
                     fmt::format("{}: cannot open for writing: {}", path, std::strerror(errno))};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
    return OpenFault{SweepFault::results_not_a_file,
                     fmt::format("--out {} is not a regular file", path)};
  // One sweep at a time appends to a file: a second would run every case again.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return OpenFault{SweepFault::results_locked,
                       fmt::format("{} is in use by another zun bench (it holds the file's lock); "
                                   "wait for it to end, or name another file",
                                   path)};
    return OpenFault{SweepFault::results_io,
                     fmt::format("{}: cannot lock: {}", path, std::strerror(errno))};
  }
  // Without resume the first record already is in the way; with it, the first of another
  // sweep's settings stops the sweep (the rest are read for nothing).
  std::string mismatch;
  const auto take = [&](results::RunRecord&& run) {
    if (resume && mismatch.empty())
      mismatch = each(std::move(run));
  };
  const std::uint64_t from = resume && known != nullptr ? known->start(fd_) : 0;
  ResultsFile earlier = read_results_from(fd_, path, from, take);
  if (from > 0 && !earlier.error.empty()) {
    known->forget();
    mismatch.clear();
    earlier = read_results_from(fd_, path, 0, take);
  }
  if (!earlier.error.empty())
    return OpenFault{earlier.malformed ? SweepFault::results_malformed : SweepFault::results_io,
                     earlier.error};
  if (!resume && (earlier.valid_bytes + earlier.dropped_bytes) > 0)
    return OpenFault{
        SweepFault::results_in_the_way,
        fmt::format("{} already holds results; add --resume to continue that sweep, or name "
                    "another file",
                    path)};
  if (!mismatch.empty())
    return OpenFault{SweepFault::results_mismatch, std::move(mismatch)};
  bool ready = true;
  if (earlier.dropped_bytes > 0)
    ready = ftruncate(fd_, static_cast<off_t>(earlier.valid_bytes)) == 0;
  if (ready && earlier.needs_newline)
    ready = write_all(fd_, "\n", 1);
  if (!ready)
    return OpenFault{SweepFault::results_io,
                     fmt::format("{}: cannot write: {}", path, std::strerror(errno))};
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return {};
}

Result<void> ResultsAppender::append(std::string_view line) {
  if (fd_ < 0)
    return {};
  // A line written in part (the disk or the file-size limit full) is taken back, so the file
  // holds whole lines only.
  const off_t line_start = lseek(fd_, 0, SEEK_END);
  if (write_all(fd_, line.data(), line.size()))
    return {};
  const int fault = errno;
  if (line_start >= 0)
    (void)!ftruncate(fd_, line_start);
  return failure(exit_system, "{}: cannot write: {}", path_, std::strerror(fault));
}

Result<void> ResultsAppender::close() {
  if (fd_ < 0)
    return {};
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) == 0)
    return {};
  return failure(exit_system, "{}: cannot write: {}", path_, std::strerror(errno));
}

} // namespace zun::host
