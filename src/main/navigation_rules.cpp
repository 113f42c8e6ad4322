#include "navigation_rules.h"

#include <string_view>
#include <utility>

namespace quillane {

namespace {

// The schemes a frame can fetch a document from; file: is left out (see the header).
bool is_frame_scheme(std::string_view scheme) {
  return is_web_scheme(scheme) || scheme == "about" || scheme == "blob" || scheme == "data";
}

}  // namespace

bool frame_may_load(const url& target, const navigation_settings& settings) {
  return is_frame_scheme(target.scheme()) || decide_navigation(target, settings) == navigation_decision::allow;
}

navigation_rules::navigation_rules(navigation_settings settings, std::function<bool(const url&)> hook, presses source)
    : m_settings(std::move(settings)), m_hook(std::move(hook)), m_presses(source) {}

navigation_answer navigation_rules::decide(const navigation_request& request) {
  const url& target = request.target;
  if (request.new_window) {
    if (!request.user_gesture || !is_web_scheme(target.scheme())) {
      return navigation_answer::cancel;
    }
    return for_top_document(target, true) == navigation_answer::proceed ? navigation_answer::load_in_window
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
  return for_top_document(target, request.user_gesture && !request.redirect);
}

navigation_answer navigation_rules::for_top_document(const url& target, bool in_gesture) {
  if (in_gesture && m_presses == presses::engine_word) {
    m_gate.user_gesture();
  }
  return ask_for_top_document(target, m_settings, m_gate, in_gesture, m_hook) ? navigation_answer::proceed
                                                                              : navigation_answer::cancel;
}

}  // namespace quillane
