/*
 * Holds the properties the fuzz targets test. Each check takes the raw input and returns an empty
 * string while the properties hold, or a sentence on the first one broken, which run_check prints
 * before it aborts. The URL checks compare a parse with its own serialisation, or two parsers with
 * each other; the rest run the bridge, navigation and command code and judge the answers by rules
 * restated here. Recorders and a counting runner take the place of real effects, made anew for
 * each pass so that their counts start at zero.
 */
#include "fuzz_checks.h"

#include <cstdint>
#include <vector>

#include "bridge.h"
#include "command_channel.h"
#include "navigation.h"
#include "url.h"
#include "url_paths.h"
#include "recording_services.h"

namespace quillane::fuzz {

namespace {

using fakes::recording_notifications;
using fakes::recording_opener;

// Counts the bytes that are not continuation bytes (10xxxxxx): "é" is C3 A9 and counts one. The
// count is exact only for valid UTF-8.
std::size_t code_points(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
  }
  return count;
}

bool is_printable_ascii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20U || byte > 0x7EU) return false;
  }
  return true;
}

// A base with every component, so relative inputs exercise each branch of the parser.
const url* fixed_base() {
  // Parsed once, on the first call; being static, it outlives every pointer handed out. If it
  // failed to parse, callers get null and leave out their part with a base.
  static const auto base = parse_url("https://user:pw@quillane.montavel.com:8443/a/b/c?q=1#f");
  return base.ok() ? &base.value() : nullptr;
}

// The second parse gets no base even when the first had one, because a serialised URL must stand
// alone. With the fixed base, "../x" resolves to the path /a/x, and the whole https address must
// then parse to itself.
std::string check_round_trip(std::string_view input, const url* base) {
  const auto first = parse_url(input, base);
  if (!first.ok()) return {};
  const auto href = first->href();
  if (!is_printable_ascii(href)) return "serialisation is not printable ASCII: " + href;
  const auto again = parse_url(href);
  if (!again.ok()) return "serialisation does not parse again: " + href + " (" + again.error().message + ")";
  if (again->href() != href) return "serialisation changes when parsed again: " + href + " -> " + again->href();
  return {};
}

// Every component of the URL record, as one text: equal texts, equal records.
std::string describe(const url& u) {
  const auto port = u.port();
  return nlohmann::json::array({u.href(), u.scheme(), u.username(), u.password(), u.host(), u.has_host(),
                                port ? nlohmann::json(*port) : nlohmann::json(), u.pathname(), u.query(),
                                u.has_query(), u.fragment(), u.hash()})
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Validity comes first, since code_points means nothing on ill-formed text. An empty body passes;
// a blank title does not.
std::string check_request(const notification_request& request) {
  if (!is_valid_utf8(request.title)) return "title is not valid UTF-8";
  if (!is_valid_utf8(request.body)) return "body is not valid UTF-8";
  if (is_blank_text(request.title)) return "blank title";
  if (code_points(request.title) > max_title_code_points) return "title over the limit";
  if (code_points(request.body) > max_body_code_points) return "body over the limit";
  return {};
}

std::string check_policy(const url& target) {
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.quillane.montavel.com";

  const auto decision = decide_navigation(target, settings);
  // Asked twice with the same arguments, so that a decision resting on hidden state shows up.
  if (decide_navigation(target, settings) != decision) return "two answers for one address";
  recording_notifications notifications;
  recording_opener opener;
  const bool allowed = handle_navigation(target, settings, notifications, opener);
  if (allowed != (decision == navigation_decision::allow)) return "handler answer differs from the decision";

  const auto& scheme = target.scheme();
  const bool web = scheme == "http" || scheme == "https";
  switch (decision) {
    case navigation_decision::allow:
      if (!web && scheme != "about" && scheme != settings.local_scheme) return "allowed scheme " + scheme;
      break;
    case navigation_decision::open_outside:
      if (!web) return "sent outside with scheme " + scheme;
      break;
    case navigation_decision::bridge:
      if (scheme != bridge_scheme) return "bridge with scheme " + scheme;
      break;
    case navigation_decision::deny:
      // Any scheme may be denied; what counts is that neither recorder was called, which the tests
      // below establish.
      break;
  }
  if (decision == navigation_decision::open_outside) {
    if (opener.opened.size() != 1 || opener.opened[0] != target.href()) return "opener not given the full address";
  } else if (!opener.opened.empty()) {
    return "opener called for " + target.href();
  }
  // Exactly one notification for a bridge address and none for any other decision.
  if (notifications.shown.size() != (decision == navigation_decision::bridge ? 1U : 0U)) {
    return "bridge called wrongly for " + target.href();
  }
  if (!notifications.shown.empty()) return check_request(notifications.shown[0]);
  return {};
}

}  // namespace

// Decodes each sequence and tests the value, not only the byte pattern. C0 80 decodes to 0, below
// the two-byte minimum 0x80, so it is refused as overlong; ED A0 80 gives the surrogate 0xD800 and
// F4 90 80 80 gives 0x110000, both refused too.
bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80U) {
      ++at;
      continue;
    }
    if ((lead & 0xE0U) == 0xC0U) {
      length = 2;
      value = lead & 0x1FU;
      minimum = 0x80;
    } else if ((lead & 0xF0U) == 0xE0U) {
      length = 3;
      value = lead & 0x0FU;
      minimum = 0x800;
    } else if ((lead & 0xF8U) == 0xF0U) {
      length = 4;
      value = lead & 0x07U;
      minimum = 0x10000;
    } else {
      return false;
    }
    // Must precede the loop, which reads length bytes from here; a sequence cut off by the end of
    // the text is invalid.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if ((byte & 0xC0U) != 0x80U) return false;
      value = (value << 6U) | (byte & 0x3FU);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

std::string check_url_input(std::string_view input) {
  if (auto fault = check_round_trip(input, nullptr); !fault.empty()) return fault;
  if (fixed_base() == nullptr) return {};
  return check_round_trip(input, fixed_base());
}

// The state machine is the reference: parse_url must agree with it on every input, the fast path
// only on those it accepts.
std::string check_url_paths_input(std::string_view input) {
  const auto full = url_paths::parse_full(input);
  const auto chosen = parse_url(input);
  if (chosen.ok() != full.ok()) return "parse_url and the state machine disagree on whether it parses";
  if (chosen.ok() && describe(*chosen) != describe(*full)) {
    return "parse_url " + describe(*chosen) + " but the state machine " + describe(*full);
  }
  const auto fast = url_paths::parse_fast(input);
  // The fast path may decline any input; that alone is no fault.
  if (!fast) return {};
  if (!full.ok()) return "the fast path takes what the state machine refuses (" + full.error().message + ")";
  if (describe(*fast) != describe(*full)) return "fast path " + describe(*fast) + " but state machine " + describe(*full);
  // The fast path reads no base: an input it takes must not depend on one.
  if (fixed_base() == nullptr) return {};
  const auto based = url_paths::parse_full(input, fixed_base());
  if (!based.ok() || describe(*based) != describe(*fast)) return "with a base the state machine gives another URL";
  return {};
}

std::string check_bridge_input(std::string_view input) {
  for (const auto& [name, value] : parse_form_urlencoded(input)) {
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) return "form-urlencoded pair is not valid UTF-8";
  }
  // The raw text goes straight to the decoder first, as the parser may refuse it, escape bytes or
  // end the query at a "#".
  if (auto fault = check_request(decode_bridge_query(input)); !fault.empty()) return fault;
  // The same text as the query of a bridge address, through the parser.
  const auto address = parse_url(std::string(bridge_scheme) + "://show?" + std::string(input));
  if (!address.ok()) return {};
  return check_request(decode_bridge_request(*address));
}

std::string check_navigation_input(std::string_view input) {
  if (const auto target = parse_url(input); target.ok()) {
    if (auto fault = check_policy(*target); !fault.empty()) return fault;
  }
  // The second pass lets relative input reach the policy: "/x" parses only against the base.
  if (fixed_base() == nullptr) return {};
  if (const auto target = parse_url(input, fixed_base()); target.ok()) return check_policy(*target);
  return {};
}

namespace {

// Answers every command it is asked to run, recording that it ran.
class counting_runner final : public command_runner {
 public:
  int runs = 0;
  std::optional<command_answer> run(std::string_view, const nlohmann::json& args) override {
    ++runs;
    // Echoing the arguments carries arbitrary JSON from the input into the reply, so its
    // serialisation is tested too.
    return command_answer::give(args);
  }
};

}  // namespace

std::string check_command_input(std::string_view input) {
  static const command_grant grant = make_command_grant();
  for (const auto origin : {command_origin::remote, command_origin::local_content}) {
    counting_runner runner;
    const std::string text = answer_command_call(input, {"main", origin}, grant, runner);
    // With exceptions off, a reply that is not JSON becomes a discarded value, which fails the
    // is_object test and is reported.
    const auto reply = nlohmann::json::parse(text, nullptr, false);
    if (!reply.is_object() || !reply.contains("id") || !reply.contains("ok") || !reply["ok"].is_boolean()) {
      return "the answer is not a reply object: " + text;
    }
    const bool ok = reply["ok"].get<bool>();
    if (!(ok ? reply.contains("value") : reply.contains("error") && reply["error"].is_string())) {
      return "the answer has no outcome: " + text;
    }
    const auto header = read_command_header(input);
    // An upper bound only: a permitted call that never reaches the runner passes, while a second
    // run or a run without permission is a fault.
    const bool may_run = header.well_formed && command_allowed(grant, header.command, "main", origin);
    if (runner.runs > (may_run ? 1 : 0)) return "a call ran that the grant refuses: " + text;
    // Stricter than the line above: a remote origin may run nothing, even if the grant were to
    // allow it.
    if (origin == command_origin::remote && runner.runs != 0) return "a remote call ran";
  }
  return {};
}

}  // namespace quillane::fuzz
