// Runs URL conformance cases from a JSON file in either of two formats:
//  - URL parsing cases: {input, base, href, origin?, protocol, username, ..., hash} or
//    {input, base, failure: true};
//  - host cases: {input, output} where output is the ASCII host or null for failure; they are
//    checked by parsing "https://" + input + "/".
// Plain strings in the array are comments. Prints each failing case and ends with the line
// "N passed, M failed"; exits non-zero when any case fails.
//
// Usage: quillane-url-conformance CASES.json [--exceptions LIST.txt]...
// A list of exceptions names, one per line, a case input as a JSON string followed by the
// reason; such cases are reported apart and not counted as failed.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "url.h"
#include "url_paths.h"

namespace {

using nlohmann::json;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', true, json::error_handler_t::replace); }

// input → reason
bool read_exceptions(const std::string& path, std::map<std::string, std::string>& exceptions) {
  const auto text = read_file(path);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The input is a JSON string at the start of the line; the rest is the reason.
    if (line[0] != '"') return false;
    std::size_t end = 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? std::size_t{2} : std::size_t{1};
    if (end >= line.size()) return false;
    try {
      const std::string input = json::parse(line.substr(0, end + 1)).get<std::string>();
      std::string reason = line.substr(end + 1);
      reason.erase(0, reason.find_first_not_of(" \t-"));
      exceptions[input] = reason;
    } catch (const json::exception&) {
      return false;
    }
  }
  return true;
}

// Compares one field; appends a description of a mismatch to problems.
void expect(std::vector<std::string>& problems, const char* field, const json& expected, const std::string& actual) {
  if (!expected.is_string()) return;
  const auto want = expected.get<std::string>();
  if (want != actual) problems.push_back(std::string(field) + ": expected " + quoted(want) + ", got " + quoted(actual));
}

// Every component of the URL record, as one text: equal texts, equal records.
std::string describe(const quillane::url& u) {
  const auto port = u.port();
  return json::array({u.href(), u.scheme(), u.username(), u.password(), u.host(), u.has_host(),
                      port ? json(*port) : json(), u.pathname(), u.query(), u.has_query(), u.fragment(), u.hash()})
      .dump(-1, ' ', true, json::error_handler_t::replace);
}

// parse_url takes a fast path for plain absolute addresses: wherever that path gives a URL, the
// full state machine must give the same one.
void expect_same_paths(std::vector<std::string>& problems, const std::string& input, const quillane::url* base) {
  const auto fast = quillane::url_paths::parse_fast(input);
  if (!fast) return;
  const auto full = quillane::url_paths::parse_full(input, base);
  if (!full) {
    problems.push_back("the fast path gives " + describe(*fast) + ", the state machine fails");
  } else if (describe(*fast) != describe(*full)) {
    problems.push_back("the fast path gives " + describe(*fast) + ", the state machine " + describe(*full));
  }
}

std::vector<std::string> check_url_case(const json& test) {
  std::vector<std::string> problems;
  const std::string input = test.at("input").get<std::string>();
  std::optional<quillane::url> base;
  if (test.contains("base") && test["base"].is_string()) {
    auto parsed_base = quillane::parse_url(test["base"].get<std::string>());
    if (!parsed_base) {
      problems.push_back("base does not parse: " + parsed_base.error().message);
      return problems;
    }
    base = std::move(parsed_base.value());
  }
  const auto parsed = quillane::parse_url(input, base ? &*base : nullptr);
  expect_same_paths(problems, input, base ? &*base : nullptr);
  if (test.value("failure", false)) {
    if (parsed) problems.push_back("expected failure, got " + quoted(parsed->href()));
    return problems;
  }
  if (!parsed) {
    problems.push_back("unexpected failure: " + parsed.error().message);
    return problems;
  }
  const quillane::url& u = parsed.value();
  expect(problems, "href", test.value("href", json()), u.href());
  expect(problems, "origin", test.value("origin", json()), u.origin());
  expect(problems, "protocol", test.value("protocol", json()), u.protocol());
  expect(problems, "username", test.value("username", json()), u.username());
  expect(problems, "password", test.value("password", json()), u.password());
  expect(problems, "host", test.value("host", json()), u.host_with_port());
  expect(problems, "hostname", test.value("hostname", json()), u.hostname());
  expect(problems, "port", test.value("port", json()), u.port_text());
  expect(problems, "pathname", test.value("pathname", json()), u.pathname());
  expect(problems, "search", test.value("search", json()), u.search());
  expect(problems, "hash", test.value("hash", json()), u.hash());
  if (test.contains("searchParams")) {
    expect(problems, "searchParams", test["searchParams"],
           quillane::serialize_form_urlencoded(quillane::parse_form_urlencoded(u.query())));
  }
  // A URL that parses must re-serialise to itself.
  const auto again = quillane::parse_url(u.href());
  if (!again || again->href() != u.href()) problems.push_back("href does not re-parse to itself");
  return problems;
}

std::vector<std::string> check_host_case(const json& test) {
  std::vector<std::string> problems;
  const std::string input = test.at("input").get<std::string>();
  const auto parsed = quillane::parse_url("https://" + input + "/");
  expect_same_paths(problems, "https://" + input + "/", nullptr);
  if (test["output"].is_null()) {
    if (parsed) problems.push_back("expected failure, got host " + quoted(parsed->host()));
    return problems;
  }
  if (!parsed) {
    problems.push_back("unexpected failure: " + parsed.error().message);
    return problems;
  }
  const std::string output = test["output"].get<std::string>();
  expect(problems, "host", output, parsed->host_with_port());
  expect(problems, "hostname", output, parsed->hostname());
  expect(problems, "pathname", "/", parsed->pathname());
  expect(problems, "href", "https://" + output + "/", parsed->href());
  return problems;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cases_path;
  std::map<std::string, std::string> exceptions;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--exceptions" && i + 1 < argc) {
      if (!read_exceptions(argv[++i], exceptions)) {
        std::cerr << "cannot read the exception list " << argv[i] << "\n";
        return 2;
      }
    } else if (cases_path.empty()) {
      cases_path = arg;
    } else {
      std::cerr << "usage: quillane-url-conformance CASES.json [--exceptions LIST.txt]...\n";
      return 2;
    }
  }
  if (cases_path.empty()) {
    std::cerr << "usage: quillane-url-conformance CASES.json [--exceptions LIST.txt]...\n";
    return 2;
  }
  const auto text = read_file(cases_path);
  if (!text) {
    std::cerr << "cannot read " << cases_path << "\n";
    return 2;
  }
  json cases;
  try {
    cases = json::parse(*text);
  } catch (const json::exception& e) {
    std::cerr << "invalid JSON in " << cases_path << ": " << e.what() << "\n";
    return 2;
  }
  if (!cases.is_array()) {
    std::cerr << cases_path << " does not hold an array of cases\n";
    return 2;
  }

  int passed = 0;
  int failed = 0;
  int known = 0;
  std::set<std::string> exceptions_seen;
  for (const json& test : cases) {
    if (test.is_string()) continue;
    if (!test.is_object() || !test.contains("input") || !test["input"].is_string()) {
      std::cout << "FAIL malformed case: " << test.dump() << "\n";
      ++failed;
      continue;
    }
    const std::string input = test["input"].get<std::string>();
    const bool host_case = test.contains("output");
    const auto problems = host_case ? check_host_case(test) : check_url_case(test);
    const auto exception = exceptions.find(input);
    std::string label = "input " + quoted(input);
    if (test.contains("base") && test["base"].is_string()) label += " base " + quoted(test["base"].get<std::string>());
    if (problems.empty()) {
      ++passed;
      if (exception != exceptions.end()) std::cout << "note: listed exception passes now: " << label << "\n";
      continue;
    }
    if (exception != exceptions.end()) {
      ++known;
      exceptions_seen.insert(input);
      std::cout << "KNOWN " << label << " (" << exception->second << ")\n";
      continue;
    }
    ++failed;
    std::cout << "FAIL " << label << "\n";
    for (const auto& problem : problems) std::cout << "    " << problem << "\n";
  }
  std::cout << known << " known exceptions\n";
  std::cout << passed << " passed, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}
