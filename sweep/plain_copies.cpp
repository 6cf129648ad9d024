/*
 * Keeps one decompressed copy per formula file and counts the cases using it. acquire makes or
 * finds the copy and adds a user; release takes one away, so each acquire needs one release after
 * the case has finished reading. latest_ decides when an unused copy goes: it stays while its file
 * is the latest asked for, since another case may want it.
 */
#include "sweep/plain_copies.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "io/challenge_writer.hpp"
#include "sweep/owned_temporaries.hpp"

namespace zun::host {

PlainCopies::~PlainCopies() {
  // The files go first, whatever their user counts, because rmdir removes only an empty folder.
  while (!copies_.empty())
    remove(copies_.begin());
  if (!folder_.empty())
    ::rmdir(folder_.c_str());
}

const std::string& PlainCopies::folder() {
  if (folder_.empty()) {
    std::string name = owned_temporary_template("plain");
    if (::mkdtemp(name.data()) == nullptr)
      throw std::system_error(
          errno, std::generic_category(),
          fmt::format("cannot make a folder for plain copies in {}", temporary_folder()));
    // Set only after mkdtemp succeeds, so a failed call leaves folder_ empty and the next one
    // tries again.
    folder_ = std::move(name);
  }
  return folder_;
}

void PlainCopies::remove(std::map<std::size_t, Copy>::iterator copy) {
  // An empty path stands for a file that could not be read, which left nothing on disk.
  if (!copy->second.path.empty())
    ::unlink(copy->second.path.c_str());
  copies_.erase(copy);
}

std::string PlainCopies::acquire(std::size_t file, const std::string& path) {
  latest_ = std::max(latest_, file);
  // The iterator steps on before remove erases its entry. Unused copies of file 3 go here once
  // file 4 is asked for.
  for (auto copy = copies_.begin(); copy != copies_.end();)
    if (copy->first < latest_ && copy->second.users == 0)
      remove(copy++);
    else
      ++copy;
  auto found = copies_.find(file);
  if (found == copies_.end()) {
    Copy copy;
    DimacsResult read = read_dimacs_file(path, limits_);
    if (read) {
      // Named by its number, with the file's name without compression for the solver's messages.
      std::string stem = std::filesystem::path(path).filename().string();
      // File 12 at x/a.cnf.gz becomes 12-a.cnf; the number keeps equal names from different
      // folders apart.
      for (const char* suffix : {".gz", ".xz", ".bz2", ".zst"})
        if (stem.size() > std::string(suffix).size() && stem.ends_with(suffix))
          stem.resize(stem.size() - std::string(suffix).size());
      copy.path = fmt::format("{}/{}-{}", folder(), file, stem);
      std::FILE* out = std::fopen(copy.path.c_str(), "wbx");
      if (out == nullptr)
        throw std::system_error(errno, std::generic_category(),
                                fmt::format("cannot write the plain copy {}", copy.path));
      const bool written = write_plain_dimacs(out, *read);
      // fclose comes first so that the stream is closed even after a failed write, and because
      // buffered data may fail only then.
      if (std::fclose(out) != 0 || !written) {
        ::unlink(copy.path.c_str());
        throw std::system_error(errno ? errno : EIO, std::generic_category(),
                                fmt::format("cannot write the plain copy {}", copy.path));
      }
      ++made_;
    }
    // An unreadable file is entered too, with its empty path, so its later cases do not read it
    // again.
    found = copies_.emplace(file, std::move(copy)).first;
  }
  ++found->second.users;
  return found->second.path;
}

void PlainCopies::release(std::size_t file) {
  const auto found = copies_.find(file);
  if (found == copies_.end() || found->second.users == 0)
    return;
  // A copy still in use when the sweep moved on is removed here by its last user.
  if (--found->second.users == 0 && file < latest_)
    remove(found);
}

} // namespace zun::host
