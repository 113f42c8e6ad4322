#pragma once
// Every navigation the window's web view reports, on either system, is decided here: the shell
// fills in what its engine says about it and carries out the answer; it decides nothing itself.
//
// The rules, first match first (a dash: any):
//
//   place      redirect new window gesture address                         answer          side effect
//   frame      -        no         -       http, https, about, blob, data  proceed         none
//   frame      -        no         -       what the policy allows          proceed         none
//   frame      -        no         -       anything else                   cancel          none
//   unplaced   -        no         -       as a frame, or a bridge address proceed         none
//   unplaced   -        no         -       anything else                   cancel          none
//   -          -        yes        no      anything                        cancel          none
//   -          -        yes        yes     web, the policy allows it       load_in_window  none
//   -          -        yes        yes     web, outside                    cancel          browser, gated
//   -          -        yes        yes     anything else                   cancel          none
//   top        -        no         -       bridge, from a sign-in page     cancel          none
//   top        yes      no         ignored anything                        the hook's      gated as no gesture
//   top        no       no         -       anything                        the hook's      gated with gesture
//
// - A frame loads in place from the schemes a frame can fetch a document from, and from the
//   addresses the window itself may show (local content). It never opens anything outside and
//   never reaches the bridge, whoever asked: a mail link, another program's scheme, a bridge
//   address or a file: address (on Windows a file: address can name another machine's share,
//   which the system would then sign in to) loads nothing in any frame.
// - "Unplaced" is a navigation whose engine does not say which document it is for. It goes on
//   where a frame could load it; the top document's then comes back to the shell, placed, before
//   anything of it is shown (the shell's duty). Bridge addresses go on for the same reason: no
//   frame can load one, since no shell serves the scheme.
// - A request for a new window never opens one, from the top document or a frame: without the
//   user's gesture nothing happens (as a browser's pop-up rules have it); an address the policy
//   allows loads in the window's top document; an outside one goes to the browser, held to the
//   same one-address-per-press gate as the top document's hand-offs; anything else, local
//   content and bridge addresses included, is dropped.
// - A sign-in page (navigation.h) is the top document's like the service's pages, but it is not
//   the service: a bridge address it goes to, itself or by its server's redirect, is dropped.
// - A navigation of the top document is the hook's to decide; only a hand-off to the browser
//   waits on the gate first (hand_off.h), and is cancelled without a word when the gate says
//   no. A redirect is asked without a gesture: the server chose it, not the user.
//
// Each decision leaves one line in the settings' diagnostic log when it is on: what the engine
// said, the address, what the policy makes of it, the answer, and whether the gate refused a
// hand-off. A bridge address is written without its query, which holds the notification's text.

#include <functional>

#include "hand_off.h"
#include "navigation.h"
#include "url.h"

namespace quillane {

enum class navigation_place {
  top_document,
  frame,
  unplaced,  // the engine does not say
};

// What the engine says about one navigation.
struct navigation_request {
  url target;
  navigation_place place = navigation_place::top_document;
  bool redirect = false;
  bool new_window = false;    // a request for a new window (a target link, window.open)
  bool user_gesture = false;  // as the engine says
};

enum class navigation_answer {
  proceed,         // the engine goes on as asked
  cancel,          // the engine stops; the window keeps its page
  load_in_window,  // no new window: the window's top document loads the address instead
};

class navigation_rules {
 public:
  // Where the presses of the one-address-per-press rule come from.
  enum class presses {
    // The shell sees the real input events on the page and tells them with user_pressed().
    seen_by_shell,
    // The shell sees none: the engine's word that the user started a navigation or a request
    // for a window stands for a press of its own. The engine uses its gesture up with each
    // window it opens, so a script opening many after one click has the gesture for one.
    engine_word,
  };

  navigation_rules(navigation_settings settings, std::function<bool(const url&)> hook, presses source);

  // A real press of a button or key on the page.
  void user_pressed() { m_gate.user_gesture(); }

  navigation_answer decide(const navigation_request& request);

  [[nodiscard]] const navigation_settings& settings() const noexcept { return m_settings; }

  // The top document the window now shows, as the engine says when it changes. A sign-in page
  // is not the service: nothing it asks reaches the notification bridge.
  void document_shown(const url& document) { m_on_sign_in_page = is_sign_in_page(document, m_settings); }
  [[nodiscard]] bool reaches_bridge() const noexcept { return !m_on_sign_in_page; }

 private:
  navigation_answer decide_unrecorded(const navigation_request& request, bool& gate_refused);
  navigation_answer for_top_document(const url& target, bool in_gesture, bool& gate_refused);

  navigation_settings m_settings;
  std::function<bool(const url&)> m_hook;
  presses m_presses;
  hand_off_gate m_gate;
  bool m_on_sign_in_page = false;
};

// Whether a frame may load this address in place.
bool frame_may_load(const url& target, const navigation_settings& settings);

}  // namespace quillane
