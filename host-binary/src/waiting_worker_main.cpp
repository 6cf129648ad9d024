// zun-waiting-worker PLUGIN HOST [bind-now-added]: the host library's waiting worker as a program
// of its own, started by the library with its request channel as descriptor 3. Loads the plug-in
// and serves the host's runs until the channel ends or the host dies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/decimal.hpp"
#include "runtime/plugin_library.hpp"
#include "runtime/waiting_worker.hpp"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[3], zun::host::waiting_bind_now_added) == 0) {
    unsetenv("LD_BIND_NOW"); // bound already: the runs see the host's environment
    --argc;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: zun-waiting-worker PLUGIN HOST (started by libzun_host.so)\n");
    return 2;
  }
  const auto host = zun::host::parse_decimal(argv[2], 1u << 30);
  if (!host) {
    std::fprintf(stderr, "zun-waiting-worker: HOST must be a process id, not %s\n", argv[2]);
    return 2;
  }
  const zun::Result<std::unique_ptr<zun::host::PluginLibrary>> loaded =
      zun::host::PluginLibrary::open(argv[1]);
  if (!loaded) {
    std::fprintf(stderr, "zun-waiting-worker: %s\n", loaded.failure().message.c_str());
    return 3;
  }
  zun::host::serve_waiting(**loaded, 3, static_cast<pid_t>(*host));
}
