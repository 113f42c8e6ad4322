// quillane-diag: shows exactly what a page of the program receives about this machine, so a
// support person or a test can read it without opening the window.

#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <string_view>

#include "bootstrap.h"
#include "bridge.h"
#include "host_reads.h"
#include "huella.h"

namespace {

constexpr std::string_view usage =
    "Usage: quillane-diag [--script]\n"
    "\n"
    "Prints the host descriptor JSON that pages receive, followed by a line feed.\n"
    "  --script  print the rendered page bootstrap script instead (also followed by a line feed)\n"
    "  --help    print this message\n";

int write_out(std::string_view text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\n', stdout) != EOF &&
                  std::fflush(stdout) == 0;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The text as the page gets it: no line feed turned into CR LF on the way out.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  bool script = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--script") {
      script = true;
    } else if (argument == "--help" || argument == "-h") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return 0;
    } else {
      std::fprintf(stderr, "quillane-diag: unknown argument '%s'\n\n", argv[i]);
      std::fwrite(usage.data(), 1, usage.size(), stderr);
      return 2;
    }
  }

  const auto reads = quillane::make_system_host_reads();
  const std::string json = quillane::to_json(quillane::collect_host_descriptor(*reads));
  if (!script) return write_out(json);
  return write_out(quillane::render_bootstrap_script(json, quillane::bridge_scheme));
}
