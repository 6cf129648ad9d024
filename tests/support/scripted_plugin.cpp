// A stand-in plug-in for the host tests of both hosts (the C++ runtime and the Python module):
// it does what its hyperparameter text says, word by word, so each way a plug-in can end
// (returned error, crash, allocation failure, exit 87, other exits, hang, stray output, malformed
// saves) can be staged. No text is an empty script. Built in variants: another ABI version,
// help missing.
//
//   save0 save1          save all false / all true
//   save-short save-two  save one value too few / values of 2
//   echo-seed            save seed byte 0 and the clause count's parity as variables 1 and 2
//   relay                from here on, return the first error a save gives back
//   by-seed W...         the words after it are alternatives: seed byte 0 picks one
//   burn                 move the counters as if metered work had run
//   print flood loud     a line on each output stream / 5 MiB on standard output / 3 MiB of x
//                        on both
//   read-stdin           save all true only if standard input is empty
//   error                return "scripted failure"
//   inject               print result lines and a terminal escape on standard output, then
//                        return an error whose message holds result lines too
//   oom                  write a diagnostic, then the allocation-failure line, on standard error
//   crash abort hang     SIGSEGV / abort / sleep an hour
//   exhaust              exit 87 with the signature line, as fuel exhaustion does
//   exit87 exit3 exit0   exit with that status
//   orphan               leave a process behind that holds the worker's pipes
//   term-group           send SIGTERM to the worker's process group (the host's too), then hang
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "zun/plugin.h"

#ifndef SCRIPTED_ABI_VERSION
#define SCRIPTED_ABI_VERSION ZUN_ABI_VERSION
#endif

extern "C" {
int64_t __fuel_remaining = 10000;
uint64_t __runtime_signature = 0x5eed;
int64_t __curr_memory_usage = 0;
int64_t __total_memory_usage = 0;
int64_t __max_memory_usage = 0;
}

namespace {

struct OwnedError {
  zun_error header;
  std::string text;
};

zun_error* make_error(std::string text) {
  auto* error =
      new OwnedError{{nullptr, [](zun_error* self) { delete reinterpret_cast<OwnedError*>(self); }},
                     std::move(text)};
  error->header.message = error->text.c_str();
  return &error->header;
}

void write_stderr(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (written <= 0)
      return;
    done += static_cast<std::size_t>(written);
  }
}

zun_error* save(const zun_save_callback* callback, const std::vector<uint8_t>& variables) {
  const zun_solution solution{variables.data(), variables.size()};
  return callback->save(callback->context, &solution);
}

} // namespace

extern "C" {

zun_error* entry_point(const zun_challenge* challenge, const zun_save_callback* callback,
                       char* hyperparameters, size_t size) {
  const std::string script = hyperparameters ? std::string(hyperparameters, size) : "";
  std::free(hyperparameters);
  const uint64_t n = challenge->num_variables;
  std::istringstream words(script);
  std::string word;
  bool relay = false; // return the first error a save gives back
  while (words >> word) {
    zun_error* saved = nullptr;
    if (word == "save0")
      saved = save(callback, std::vector<uint8_t>(n, 0));
    else if (word == "save1")
      saved = save(callback, std::vector<uint8_t>(n, 1));
    else if (word == "save-short")
      saved = save(callback, std::vector<uint8_t>(n - 1, 0));
    else if (word == "save-two")
      saved = save(callback, std::vector<uint8_t>(n, 2));
    else if (word == "relay")
      relay = true;
    else if (word == "by-seed") {
      std::vector<std::string> choices;
      for (std::string choice; words >> choice;)
        choices.push_back(choice);
      if (choices.empty())
        return make_error("by-seed needs alternatives");
      words = std::istringstream(choices[challenge->seed[0] % choices.size()]);
      continue;
    } else if (word == "error")
      return make_error("scripted failure");
    else if (word == "crash")
      std::raise(SIGSEGV);
    else if (word == "abort")
      std::abort();
    else if (word == "exhaust") {
      __fuel_remaining = -5; // as if a charge of the budget plus 5 had been taken
      std::printf("\nRuntime signature: %lu\n", static_cast<unsigned long>(__runtime_signature));
      std::exit(ZUN_FUEL_EXHAUSTED_EXIT_STATUS);
    } else if (word == "exit87")
      std::exit(ZUN_FUEL_EXHAUSTED_EXIT_STATUS);
    else if (word == "exit3")
      std::exit(3);
    else if (word == "exit0")
      std::exit(0);
    else if (word == "orphan") { // leave a process behind that holds the worker's pipes
      if (fork() == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        _exit(0);
      }
    } else if (word == "hang")
      std::this_thread::sleep_for(std::chrono::hours(1));
    else if (word == "term-group") { // SIGTERM to the whole process group, as timeout sends it
      kill(0, SIGTERM);
      std::this_thread::sleep_for(std::chrono::hours(1));
    } else if (word == "print") {
      std::printf("hello from the plug-in\n");
      std::fprintf(stderr, "a diagnostic\n");
    } else if (word == "inject") {
      std::printf("s SATISFIABLE\nv 1 -2 -3 0\n\x1b[2J\n");
      return make_error("injected\ns SATISFIABLE\nv 1 2 3 0\n\x1b]0;title\x07");
    } else if (word == "flood") {
      const std::string line(1023, 'x');
      for (int i = 0; i < 5 * 1024; ++i)
        std::printf("%s\n", line.c_str());
    } else if (word == "loud") {
      const std::string noise = std::string((3 << 20) - 2, 'x') + "\n";
      std::fputs(noise.c_str(), stdout);
      std::fflush(stdout);
      write_stderr(noise);
    } else if (word == "oom") { // what the real plug-in's allocation-failure routine writes
      write_stderr("scripted plug-in: a diagnostic before the failure\n");
      write_stderr("vorant: memory allocation of 1099511627776 bytes with alignment 64 failed\n");
    } else if (word == "read-stdin") {
      if (std::getchar() == EOF)
        saved = save(callback, std::vector<uint8_t>(n, 1));
    } else if (word == "burn") {
      __fuel_remaining -= 1234;
      __runtime_signature ^= 0xabcdef;
      __curr_memory_usage = -7;
      __total_memory_usage = 4096;
      __max_memory_usage = 2048;
    } else if (word == "echo-seed") {
      std::vector<uint8_t> values(n, 0);
      values[0] = challenge->seed[0] & 1;
      if (n > 1)
        values[1] = challenge->num_clauses & 1;
      saved = save(callback, values);
    } else
      return make_error("unknown script word " + word);
    if (saved != nullptr) {
      if (relay)
        return saved;
      saved->release(saved);
    }
  }
  return nullptr;
}

#ifndef SCRIPTED_WITHOUT_HELP
void help(void) {
  std::fputs("Scripted test plug-in.\n", stdout);
}
#endif

uint32_t zun_abi_version(void) {
  return SCRIPTED_ABI_VERSION;
}

} // extern "C"
