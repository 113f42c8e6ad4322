// URL parsing speed over the conformance inputs (each with its base, as the cases give them),
// the application address alone, the addresses the end-to-end suite navigates to
// (bench/url-addresses.txt), and the bridge's query decoding.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "url.h"
#include "url_paths.h"

namespace {

// Times the URL parser over several sets of inputs. Benchmarks that read files do so before their
// timed loop, so file and JSON work stays out of the figures. An iteration parses its whole set
// once and passes the results to DoNotOptimize, so that the compiler cannot drop the work. The
// set's size then goes to set_url_counters, which makes sets of different sizes comparable.
struct bench_case {
  std::string input;
  std::optional<quillane::url> base;
};

// Flattens both files into one list; a case's expected result is not kept, since only speed is
// measured.
std::vector<bench_case> load_cases() {
  std::vector<bench_case> cases;
  for (const char* path : {QUILLANE_URL_CASES, QUILLANE_TOASCII_CASES}) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    for (const auto& test : nlohmann::json::parse(text.str())) {
      // Array entries that are not objects, such as plain strings, carry no input.
      if (!test.is_object()) continue;
      bench_case c;
      if (test.contains("output")) {
        // Host cases go through the parser as the runner checks them.
        c.input = "https://" + test["input"].get<std::string>() + "/";
      } else {
        c.input = test["input"].get<std::string>();
        if (test.contains("base") && test["base"].is_string()) {
          auto base = quillane::parse_url(test["base"].get<std::string>());
          // A base that does not parse leaves the field empty, and the case still runs, without a
          // base.
          if (base) c.base = std::move(base.value());
        }
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// Call it after the timed loop, when the iteration count is final. With 1000 iterations of 50 URLs
// in 0.01 s, urls is 50000, giving 5,000,000 URLs per second and 0.01 / 0.00005 = 200 ns per URL.
void set_url_counters(benchmark::State& state, std::size_t urls_per_iteration) {
  const auto urls = static_cast<double>(state.iterations()) * static_cast<double>(urls_per_iteration);
  state.counters["urls_per_second"] = benchmark::Counter(urls, benchmark::Counter::kIsRate);
  // Rate of urls × 10⁻⁹, inverted: seconds ÷ (urls × 10⁻⁹) = nanoseconds per URL.
  state.counters["ns_per_url"] =
      benchmark::Counter(urls * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void parse_conformance_inputs(benchmark::State& state) {
  const std::vector<bench_case> cases = load_cases();
  for (auto _ : state) {
    for (const bench_case& c : cases) {
      // The parser gets a pointer into the case, or null without a base, so no base is copied
      // inside the loop.
      auto parsed = quillane::parse_url(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_url_counters(state, cases.size());
}
BENCHMARK(parse_conformance_inputs);

// The same through the state machine alone: what the fast path costs the inputs it declines.
void parse_conformance_inputs_state_machine(benchmark::State& state) {
  const std::vector<bench_case> cases = load_cases();
  for (auto _ : state) {
    for (const bench_case& c : cases) {
      auto parsed = quillane::url_paths::parse_full(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_url_counters(state, cases.size());
}
BENCHMARK(parse_conformance_inputs_state_machine);

void parse_app_address(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = quillane::parse_url("https://quillane.montavel.com/?qx_client=desktop");
    benchmark::DoNotOptimize(parsed);
  }
  set_url_counters(state, 1);
}
BENCHMARK(parse_app_address);

std::vector<std::string> load_addresses() {
  std::vector<std::string> addresses;
  std::ifstream in(QUILLANE_URL_ADDRESSES, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Blank lines are dropped here, so the size reported later counts only addresses that are
    // parsed.
    if (!line.empty()) addresses.push_back(line);
  }
  return addresses;
}

void parse_e2e_addresses(benchmark::State& state) {
  const std::vector<std::string> addresses = load_addresses();
  for (auto _ : state) {
    for (const std::string& address : addresses) {
      auto parsed = quillane::parse_url(address);
      benchmark::DoNotOptimize(parsed);
    }
  }
  set_url_counters(state, addresses.size());
}
BENCHMARK(parse_e2e_addresses);

// Times parsing and query decoding together, so ns_per_url covers both steps.
void parse_and_serialise_bridge_address(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = quillane::parse_url("quillane-notify://show?title=Hola&body=Nuevo%20mensaje");
    // The result is dereferenced unchecked, so the literal above must remain an address that
    // parses.
    auto pairs = quillane::parse_form_urlencoded(parsed->query());
    benchmark::DoNotOptimize(pairs);
  }
  set_url_counters(state, 1);
}
BENCHMARK(parse_and_serialise_bridge_address);

}  // namespace

BENCHMARK_MAIN();
