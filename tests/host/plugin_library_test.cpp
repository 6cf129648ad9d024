// Loading plug-ins: the whole ABI must be there, built for our version, from the file named.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "runtime/plugin_library.hpp"

namespace zun::host {
namespace {

struct LoadCase {
  const char* label;
  std::string path;
  const char* error; // expected part of the error; nullptr: loads
};

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, LoadsOrSaysWhy) {
  const LoadCase& c = GetParam();
  const Result<std::unique_ptr<PluginLibrary>> loaded = PluginLibrary::open(c.path);
  if (c.error == nullptr) {
    ASSERT_TRUE(loaded) << loaded.failure().message;
    EXPECT_EQ((*loaded)->path(), c.path);
    return;
  }
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.failure().message.find(c.error), std::string::npos) << loaded.failure().message;
  EXPECT_EQ(loaded.failure().exit_status, exit_plugin_unloadable);
}

std::string text_file() {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_not_a_library.so";
  std::ofstream(path) << "plain text\n";
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, LoadTest,
    ::testing::Values(
        LoadCase{"scripted", SCRIPTED_PLUGIN, nullptr}, LoadCase{"vorant", VORANT_PLUGIN, nullptr},
        LoadCase{"other_abi", SCRIPTED_PLUGIN_ABI2,
                 "built for ABI version 2; this host speaks "
                 "version 1"},
        LoadCase{"missing_help", SCRIPTED_PLUGIN_NO_HELP, "does not export help"},
        LoadCase{"not_a_plugin", "/lib/x86_64-linux-gnu/libz.so.1", "is not a Zun plug-in"},
        LoadCase{"missing_file", "/nonexistent/libnothing.so", "cannot load the plug-in"},
        LoadCase{"not_a_library", text_file(), "cannot load the plug-in"},
        LoadCase{"empty_path", "", "empty"},
        // A bare name is a file in the working directory, never a library found on the
        // search path: the C library is there, but is not ours to load.
        LoadCase{"bare_name_not_searched", "libc.so.6", "cannot load the plug-in libc.so.6"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace zun::host
