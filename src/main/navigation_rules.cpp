#include "navigation_rules.h"

#include <string>
#include <string_view>
#include <utility>

namespace quillane {

namespace {

// The schemes a frame can fetch a document from; file: is left out (see the header).
bool is_frame_scheme(std::string_view scheme) {
  return is_web_scheme(scheme) || scheme == "about" || scheme == "blob" || scheme == "data";
}

std::string_view name_of(navigation_place place) {
  switch (place) {
    case navigation_place::top_document:
      return "top";
    case navigation_place::frame:
      return "frame";
    case navigation_place::unplaced:
      return "unplaced";
  }
  return "?";
}

std::string_view name_of(navigation_answer answer) {
  switch (answer) {
    case navigation_answer::proceed:
      return "proceed";
    case navigation_answer::cancel:
      return "cancel";
    case navigation_answer::load_in_window:
      return "load_in_window";
  }
  return "?";
}

std::string_view name_of(navigation_decision decision) {
  switch (decision) {
    case navigation_decision::allow:
      return "allow";
    case navigation_decision::open_outside:
      return "open_outside";
    case navigation_decision::bridge:
      return "bridge";
    case navigation_decision::deny:
      return "deny";
  }
  return "?";
}

// The address as the log keeps it: scheme, host and path. A query or a fragment may hold what
// a provider or the page put there for the user alone (an OAuth code, an access token), and the
// user name and password of an address are the user's: the log says only whether there was a
// query or a fragment and how long it was, and leaves the rest out.
std::string logged_address(const url& target) {
  std::string address = target.protocol();
  if (target.has_host()) {
    address += "//" + target.host_with_port();
  }
  return address + target.pathname();
}

std::string logged_length(bool present, const std::string& part) {
  return present ? std::to_string(part.size()) : "-";
}

void record(const diagnostic_log& log, const navigation_request& request, navigation_decision policy,
            navigation_answer answer, bool gate_refused, std::string_view bridge_scheme) {
  const url& target = request.target;
  // A notification request's text is the page's message: only its size is written.
  const bool bridge = target.scheme() == bridge_scheme;
  const std::string address = bridge ? target.scheme() + ":" : logged_address(target);
  const std::string length = std::to_string(target.href().size());
  const std::string query = logged_length(target.has_query(), target.query());
  const std::string fragment = logged_length(target.has_fragment(), target.fragment());
  log.record("navigation", {{"place", name_of(request.place)},
                            {"redirect", yes_no(request.redirect)},
                            {"new_window", yes_no(request.new_window)},
                            {"gesture", yes_no(request.user_gesture)},
                            {"policy", name_of(policy)},
                            {"answer", name_of(answer)},
                            {"hand_off", gate_refused ? "refused_by_gesture_rule" : "-"},
                            {"address", address},
                            {"length", length},
                            {"query_bytes", query},
                            {"fragment_bytes", fragment}});
}

}  // namespace

// Web addresses pass on their scheme, so a frame may show a host the policy would send outside.
// The second test adds what the policy allows beyond those schemes, such as the local content
// scheme.
bool frame_may_load(const url& target, const navigation_settings& settings) {
  return is_frame_scheme(target.scheme()) || decide_navigation(target, settings) == navigation_decision::allow;
}

navigation_rules::navigation_rules(navigation_settings settings, std::function<bool(const url&)> hook, presses source)
    : m_settings(std::move(settings)), m_hook(std::move(hook)), m_presses(source) {}

navigation_answer navigation_rules::decide(const navigation_request& request) {
  bool gate_refused = false;
  // Runs exactly once, because it can use up a press and call the hook. The policy logged
  // afterwards comes from decide_navigation, which changes nothing. gate_refused stays false on
  // paths that never reach the gate.
  const navigation_answer answer = decide_unrecorded(request, gate_refused);
  if (m_settings.log.on()) {
    record(m_settings.log, request, decide_navigation(request.target, m_settings), answer, gate_refused,
           m_settings.bridge_scheme);
  }
  return answer;
}

navigation_answer navigation_rules::decide_unrecorded(const navigation_request& request, bool& gate_refused) {
  const url& target = request.target;
  if (request.new_window) {
    if (!request.user_gesture || !is_web_scheme(target.scheme())) {
      return navigation_answer::cancel;
    }
    return for_top_document(target, true, gate_refused) == navigation_answer::proceed
               ? navigation_answer::load_in_window
               : navigation_answer::cancel;
  }
  switch (request.place) {
    case navigation_place::frame:
      return frame_may_load(target, m_settings) ? navigation_answer::proceed : navigation_answer::cancel;
    case navigation_place::unplaced:
      return frame_may_load(target, m_settings) || target.scheme() == m_settings.bridge_scheme
                 ? navigation_answer::proceed
                 : navigation_answer::cancel;
    case navigation_place::top_document:
      break;
  }
  if (!reaches_bridge() && target.scheme() == m_settings.bridge_scheme) {
    return navigation_answer::cancel;
  }
  return for_top_document(target, request.user_gesture && !request.redirect, gate_refused);
}

navigation_answer navigation_rules::for_top_document(const url& target, bool in_gesture, bool& gate_refused) {
  // The press must be added before the gate is asked, or a hand-off in a gesture would find none
  // unused. With seen_by_shell it is not added: user_pressed has already counted the real one, and
  // a second count would allow two hand-offs for one press.
  if (in_gesture && m_presses == presses::engine_word) {
    m_gate.user_gesture();
  }
  // An empty hook answers false, so without one every top-document navigation is cancelled.
  return ask_for_top_document(target, m_settings, m_gate, in_gesture, m_hook, &gate_refused)
             ? navigation_answer::proceed
             : navigation_answer::cancel;
}

}  // namespace quillane
