// What the built plug-ins' symbol tables and code say about their heap operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The lines a command prints on standard output.
std::vector<std::string> output_lines(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    throw std::runtime_error("cannot run " + command);
  std::vector<std::string> lines;
  std::string line;
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (pclose(pipe) != 0)
    throw std::runtime_error("failed: " + command);
  return lines;
}

std::vector<std::string> matching(const std::vector<std::string>& lines, const std::regex& re) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (std::regex_search(line, re))
      found.push_back(line);
  return found;
}

// The disassembly without the data an UndefinedBehaviorSanitizer build puts at the start of each
// function (a jump over its signature bytes, "jmp <f+0x8>"): objdump decodes those bytes as
// instructions, and they can look like jumps to a neighbouring function.
std::vector<std::string> without_function_prologue_data(const std::vector<std::string>& lines) {
  const std::regex label(R"(^([0-9a-f]+) <([^>]+)>:$)");
  const std::regex address(R"(^\s*([0-9a-f]+):)");
  std::vector<std::string> kept;
  std::string function;
  unsigned long start = 0, data_end = 0;
  bool first_instruction = false;
  for (const auto& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, label)) {
      start = std::stoul(m[1], nullptr, 16);
      function = m[2];
      data_end = 0;
      first_instruction = true;
      kept.push_back(line);
      continue;
    }
    if (std::regex_search(line, m, address)) {
      const unsigned long at = std::stoul(m[1], nullptr, 16);
      if (first_instruction && line.find("jmp") != std::string::npos &&
          line.find("<" + function + "+0x8>") != std::string::npos)
        data_end = start + 8;
      first_instruction = false;
      if (at > start && at < data_end)
        continue;
    }
    kept.push_back(line);
  }
  return kept;
}

std::string quoted(const char* path) {
  return std::string("'") + path + "'";
}

// Mangled operator new / delete, every form: _Znwm _Znam _ZdlPv... _ZdaPv...
const std::regex heap_operator(R"(\b_Z(nw|na|dl|da)[A-Za-z0-9_]*)");

class PluginSymbols : public ::testing::TestWithParam<const char*> {
protected:
  std::string library() const {
    return quoted(std::string(GetParam()) == "metered" ? ZUN_PLUGIN_METERED : ZUN_PLUGIN_UNMETERED);
  }
  std::vector<std::string> dynamic_symbols(const char* which) const {
    return output_lines(quoted(ZUN_NM) + " -D " + which + " " + library());
  }
};

TEST_P(PluginSymbols, OperatorNewAndDeleteAreNeitherExportedNorImported) {
  const auto defined = dynamic_symbols("--defined-only");
  ASSERT_FALSE(defined.empty());
  EXPECT_EQ(matching(defined, heap_operator), std::vector<std::string>{});
  EXPECT_EQ(matching(dynamic_symbols("--undefined-only"), heap_operator),
            std::vector<std::string>{});
}

// std::string members imported from libstdc++ would allocate and release through the host's
// operators, uncounted. Exception constructors that take a string are not members: the
// exception object and its copy of the text live inside libstdc++.
TEST_P(PluginSymbols, NoStringMemberIsImported) {
  const auto undefined = dynamic_symbols("--undefined-only");
  ASSERT_FALSE(undefined.empty());
  const std::regex string_member(R"(\b_ZNK?(St7__cxx1112basic_string|Ss))");
  EXPECT_EQ(matching(undefined, string_member), std::vector<std::string>{});
}

// Streams and locale facets do not work in the plug-in: with libstdc++'s extern templates off
// (the prelude), the plug-in's own copies of the facets' ids are local and never registered, so
// formatting a number sets badbit and writes nothing; with them on, the stream's buffers would be
// allocated inside libstdc++, uncounted, and released here. Either way the plug-in's code must not
// use them, which shows as imports of the locale and ios_base machinery.
TEST_P(PluginSymbols, NoStreamOrLocaleIsUsed) {
  const std::regex stream_machinery(R"(\b_ZNK?St(6locale|8ios_base))");
  EXPECT_EQ(matching(dynamic_symbols("--undefined-only"), stream_machinery),
            std::vector<std::string>{});
}

// The unsized operator delete forms cannot count what they release: no instruction of the
// plug-in calls, jumps to or takes the address of one (only their own labels name them). The
// sized form shows up, so symbol names are resolved.
TEST_P(PluginSymbols, EveryReleaseIsSized) {
  const auto code = without_function_prologue_data(
      output_lines(quoted(ZUN_OBJDUMP) + " -d --no-show-raw-insn " + library()));
  const std::regex unsized_call(
      R"(<(_ZdlPv|_ZdaPv)(St11align_val_t)?(RKSt9nothrow_t)?(@plt)?>($|[^:]))");
  const std::regex sized_call(R"(\b(call|jmp)q?\s.*<_ZdlPvm>)");
  EXPECT_EQ(matching(code, unsized_call), std::vector<std::string>{});
  EXPECT_FALSE(matching(code, sized_call).empty());
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, PluginSymbols, ::testing::Values("metered", "unmetered"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
