// write_output on every kind of node a path can name, each made by the test in its own folder:
// files are replaced whole, links followed and kept, devices and FIFOs written in place and left
// as they are, sockets and folders refused.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "io/output_file.hpp"

namespace {

namespace fs = std::filesystem;
using zun::host::write_output;

// A file that cannot be opened reads as "", so a missing output fails the comparison with the
// expected text. On a FIFO this blocks until a writer opens it, then reads until the writer
// closes.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True means only that stdio took the text: nine bytes fit its usual buffer, so a full device may
// report its error only at the flush or close.
bool write_text(std::FILE* out) {
  return std::fputs("new text\n", out) >= 0;
}

// One row of the table below: a node to make at "out" and what must hold after write_output. An
// empty error means the write must succeed.
struct NodeCase {
  const char* label;
  bool needs_root;                             // mknod of a device node
  std::function<void(const fs::path&)> make;   // makes the node at the path given
  std::string error;                           // expected, after "cannot write PATH" ("" : none)
  fs::file_type type_after;                    // of the path itself, afterwards
  std::function<void(const fs::path&)> verify; // more checks on the folder afterwards
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const NodeCase& c, std::ostream* out) {
  *out << c.label;
}

// Gives each case a folder of its own, named by process and label, so test processes running side
// by side do not share nodes. Labels must therefore be unique, and they also serve as test names:
// letters, digits and underscores.
class OutputNodeTest : public ::testing::TestWithParam<NodeCase> {
protected:
  void SetUp() override {
    folder_ = fs::path(::testing::TempDir()) /
              ("output_" + std::to_string(getpid()) + "_" + GetParam().label);
    // An earlier process with the same PID may have left this folder behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// Makes the node, writes through it, then checks the result, the type of the path, the text a
// FIFO's reader got, the row's own checks and the folder's remaining names, in that order.
TEST_P(OutputNodeTest, WrittenWithoutReplacingWhatIsNoFile) {
  const NodeCase& c = GetParam();
  if (c.needs_root && geteuid() != 0)
    GTEST_SKIP() << "mknod needs root";
  const fs::path path = folder_ / "out";
  c.make(path);
  std::future<std::string> fifo_reader;
  std::error_code ignored;
  // is_fifo follows links, so symlink_to_a_fifo gets a reader too. The error_code overload returns
  // false for the symlink loop, where the other would throw.
  if (fs::is_fifo(path, ignored)) // a FIFO blocks its writer until someone reads
    fifo_reader = std::async(std::launch::async, [&] { return slurp(path); });
  const zun::Result<void> written = write_output(path.string(), write_text);
  if (c.error.empty()) {
    EXPECT_TRUE(written) << written.failure().message;
  } else {
    // Must stop the test here, as failure() below has a meaning only when the write failed.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().message, "cannot write " + path.string() + c.error);
    EXPECT_EQ(written.failure().exit_status, zun::exit_system);
  }
  // symlink_status does not follow links, so a link replaced by a regular file shows up here even
  // if the text is right.
  EXPECT_EQ(fs::symlink_status(path).type(), c.type_after);
  // get() waits for the reader, which ends once the writing side of the FIFO is closed.
  if (fifo_reader.valid())
    EXPECT_EQ(fifo_reader.get(), "new text\n");
  if (c.verify)
    c.verify(folder_);
  // Looks for names containing "out." directly in the folder; the node itself, "out", has no dot
  // and passes.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find("out."), std::string::npos)
        << "left behind: " << entry.path();
}

// The unnamed stream is closed at the end of the statement, so the text is in the file before the
// caller goes on.
void make_file(const fs::path& path, const char* text) {
  std::ofstream(path) << text;
}

void make_device(const fs::path& path, unsigned minor) { // 1,3 is null; 1,7 is full
  ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)), 0) << std::strerror(errno);
}

// Links are made both relative and absolute, with targets that exist, do not exist yet, or lead
// back to the link itself ("out" to "out", which gives ELOOP). The expected errors for the loop
// and the full device are the system's own texts for errno.
INSTANTIATE_TEST_SUITE_P(
    Nodes, OutputNodeTest,
    ::testing::Values(
        NodeCase{"missing", false, [](const fs::path&) {}, "", fs::file_type::regular,
                 [](const fs::path& folder) { EXPECT_EQ(slurp(folder / "out"), "new text\n"); }},
        NodeCase{"regular_file_keeps_its_mode", false,
                 [](const fs::path& path) {
                   make_file(path, "old\n");
                   // Mode 0600 differs from the 0644 a new file gets under the common umask 022,
                   // so a replacement that did not carry the mode over would be noticed.
                   fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
                 },
                 "", fs::file_type::regular,
                 [](const fs::path& folder) {
                   EXPECT_EQ(slurp(folder / "out"), "new text\n");
                   EXPECT_EQ(fs::status(folder / "out").permissions() & fs::perms::all,
                             fs::perms::owner_read | fs::perms::owner_write);
                 }},
        NodeCase{"symlink_to_a_file", false,
                 [](const fs::path& path) {
                   make_file(path.parent_path() / "target", "old\n");
                   // A relative target is resolved from the link's folder, not from the working
                   // directory of the test.
                   fs::create_symlink("target", path);
                 },
                 "", fs::file_type::symlink,
                 [](const fs::path& folder) {
                   EXPECT_EQ(slurp(folder / "target"), "new text\n");
                   // The link must still hold the same relative text, not a resolved path.
                   EXPECT_EQ(fs::read_symlink(folder / "out"), "target");
                 }},
        NodeCase{
            "dangling_symlink", false,
            [](const fs::path& path) {
              // Only the folder of the target exists; the write has to create sub/target through
              // the link.
              fs::create_directories(path.parent_path() / "sub");
              fs::create_symlink("sub/target", path);
            },
            "", fs::file_type::symlink,
            [](const fs::path& folder) { EXPECT_EQ(slurp(folder / "sub/target"), "new text\n"); }},
        NodeCase{"symlink_loop",
                 false,
                 [](const fs::path& path) { fs::create_symlink("out", path); },
                 ": Too many levels of symbolic links",
                 fs::file_type::symlink,
                 {}},
        NodeCase{"fifo",
                 false,
                 [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                 "",
                 fs::file_type::fifo,
                 {}},
        NodeCase{"symlink_to_a_fifo", false,
                 [](const fs::path& path) {
                   ASSERT_EQ(mkfifo((path.parent_path() / "fifo").c_str(), 0600), 0);
                   fs::create_symlink(path.parent_path() / "fifo", path);
                 },
                 "", fs::file_type::symlink,
                 [](const fs::path& folder) { EXPECT_TRUE(fs::is_fifo(folder / "fifo")); }},
        NodeCase{"null_device",
                 true,
                 [](const fs::path& path) { make_device(path, 3); },
                 "",
                 fs::file_type::character,
                 {}},
        NodeCase{"full_device",
                 true,
                 [](const fs::path& path) { make_device(path, 7); },
                 ": No space left on device",
                 fs::file_type::character,
                 {}},
        NodeCase{"socket",
                 false,
                 [](const fs::path& path) {
                   const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                   sockaddr_un address{};
                   address.sun_family = AF_UNIX;
                   // Strictly less, so that strcpy has room for the terminating NUL in the
                   // fixed-size sun_path.
                   ASSERT_LT(path.string().size(), sizeof address.sun_path);
                   std::strcpy(address.sun_path, path.c_str());
                   // bind creates the socket's node in the file system, and that node stays after
                   // close, so no listener is needed.
                   ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                   close(fd);
                 },
                 ": it is a socket, not a file",
                 fs::file_type::socket,
                 {}},
        NodeCase{"directory",
                 false,
                 [](const fs::path& path) { fs::create_directory(path); },
                 ": it is a directory, not a file",
                 fs::file_type::directory,
                 {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The writer fails after some output: the old text must survive whole, which rules out truncating
// the file in place.
TEST(WriteOutput, AFailedWriteLeavesTheFileAndNoTemporary) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("failed_" + std::to_string(getpid()));
  fs::create_directories(folder);
  make_file(folder / "out", "old\n");
  const zun::Result<void> written = write_output((folder / "out").string(), [](std::FILE* out) {
    std::fputs("partial", out);
    // The error text expected below comes from this value: EIO reads "Input/output error".
    errno = EIO;
    return false;
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.failure().message,
            "cannot write " + (folder / "out").string() + ": Input/output error");
  EXPECT_EQ(slurp(folder / "out"), "old\n");
  // Exactly one entry, "out" itself, so a leftover under whatever name fails the test.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  fs::remove_all(folder);
}

} // namespace
