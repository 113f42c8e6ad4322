// libFuzzer target: see check_url_paths_input in fuzz_checks.h for what is checked.
#include "fuzz_checks.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quillane::fuzz::run_check(data, size, quillane::fuzz::check_url_paths_input);
}
