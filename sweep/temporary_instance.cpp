/*
 * Writes a challenge as DIMACS to a uniquely named file and unlinks it on destruction, so the
 * object must outlive whatever still has to open path().
 */
#include "sweep/temporary_instance.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <fmt/format.h>

#include "io/challenge_writer.hpp"
#include "sweep/owned_temporaries.hpp"

namespace zun::host {

TemporaryInstance::~TemporaryInstance() {
  if (!path_.empty())
    unlink(path_.c_str());
}

Result<void> TemporaryInstance::write(const satisfiability::Challenge& challenge,
                                      const satisfiability::Difficulty& difficulty) {
  const std::string folder = temporary_folder();
  std::string path = owned_temporary_template("instance", ".cnf");
  // 4 is the length of ".cnf", the suffix mkstemps leaves untouched.
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0)
    return failure(exit_system,
                   "cannot make a temporary instance in {} (TMPDIR): {}; set TMPDIR to a folder "
                   "this user can write",
                   folder, std::strerror(errno));
  // Kept before anything is written, so the destructor also removes a half-written file.
  path_ = path;
  std::FILE* out = fdopen(fd, "w");
  const bool written = out != nullptr && write_dimacs(out, challenge, difficulty);
  // Saved before close or fclose can change errno; used unless only fclose failed.
  const int fault = errno;
  if (out == nullptr)
    close(fd);
  if (out == nullptr || std::fclose(out) != 0 || !written)
    return failure(exit_system, "cannot write the temporary instance {}: {}", path,
                   std::strerror(written ? errno : fault));
  return {};
}

} // namespace zun::host
