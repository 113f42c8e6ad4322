/*
 * Plays scripted presses and navigations against navigation_rules and checks both the answer to
 * each navigation and what reached the outside. Each scenario builds its own rules, whose hook
 * counts its calls and passes the address to handle_navigation, with recorders in place of the
 * browser and the notification bridge. The rules keep state between steps, so the order of steps
 * is part of each case: one outside address may leave before any press, later ones need one. A
 * press is either a user_pressed() call or the gesture flag of a navigation, depending on the
 * scenario.
 */
#include "navigation_rules.h"
#include "recording_services.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// The answers by name in a failure's message.
void PrintTo(navigation_answer answer, std::ostream* out) {
  // Indexed by the enumerator's value, so the names have to follow the order in navigation_answer,
  // and a new answer needs an entry here or the index runs past the end.
  constexpr const char* names[] = {"proceed", "cancel", "load_in_window"};
  *out << names[static_cast<int>(answer)];
}

namespace {

using fakes::recording_notifications;
using fakes::recording_opener;
using enum navigation_answer;
constexpr auto top_document = navigation_place::top_document;
constexpr auto unplaced = navigation_place::unplaced;
using presses = navigation_rules::presses;

// These two hosts count as the application's own; the other web hosts in the scenarios are outside
// ones.
navigation_settings deployed() {
  navigation_settings settings;
  settings.app_host = "quillane.montavel.com";
  settings.api_host = "api.quillane.montavel.com";
  return settings;
}

// One step of a scenario: a press on the page, or one navigation the engine reports and the
// answer expected. The side effects are checked over the whole scenario.
struct step {
  std::string_view address;  // empty: a press on the page
  // The defaults describe a refused navigation of the top document; a press uses none of them.
  navigation_place place = top_document;
  bool redirect = false;
  bool new_window = false;
  bool gesture = false;
  navigation_answer answer = cancel;
};

// With an empty address the test loop calls user_pressed() instead of decide().
constexpr step press{};

// These helpers fill step by position. Its three flags are all bool, so reordering them would
// still compile and quietly change what the scenarios mean.
step top(std::string_view address, bool gesture, navigation_answer answer) {
  return {address, top_document, false, false, gesture, answer};
}
// The gesture is still a parameter here, because some scenarios have the engine claim one for a
// redirect and expect it not to count.
step redirect(std::string_view address, bool gesture, navigation_answer answer) {
  return {address, top_document, true, false, gesture, answer};
}
// The gesture is on unless a case says otherwise, since a refusal in a frame must hold even with
// one.
step in_frame(std::string_view address, navigation_answer answer, bool gesture = true) {
  return {address, navigation_place::frame, false, false, gesture, answer};
}
step unplaced_at(std::string_view address, navigation_answer answer) {
  return {address, unplaced, false, false, false, answer};
}
// The place comes last with a default, since only the cases about frames set it.
step window(std::string_view address, bool gesture, navigation_answer answer, navigation_place place = top_document) {
  return {address, place, false, true, gesture, answer};
}

struct scenario {
  std::string_view name;
  // Decides what counts as a press. With seen_by_shell a gesture flag lets nothing leave without a
  // user_pressed() call before it; with engine_word a flagged navigation, unless it is a redirect,
  // is a press by itself.
  presses source;
  std::vector<step> steps;
  std::vector<std::string> opened;          // what reached the browser, in order
  std::vector<std::string> notified = {};  // titles that reached the bridge
  int hook_calls = -1;                     // how often the hook was asked; -1: not checked
};

// Frames of every scheme, from either shell: what a frame can fetch a document from loads, and
// nothing a frame does opens anything or reaches the bridge, with a gesture or not.
std::vector<step> frames_of_every_scheme() {
  // Scenarios for both sources of presses run this same list and expect no address opened, no
  // notification and no call of the hook. The host plays no part, so an outside page loads in a
  // frame where the top document would hand it to the browser. The redirect steps are written out
  // in full because in_frame sets that flag to false.
  return {
      in_frame("https://fuera.example/marco", proceed),
      in_frame("http://fuera.example/marco", proceed, false),
      in_frame("https://quillane.montavel.com/marco", proceed),
      in_frame("about:blank", proceed),
      in_frame("about:srcdoc", proceed),
      in_frame("blob:https://quillane.montavel.com/0b1c", proceed),
      in_frame("data:text/html,<p>x</p>", proceed),
      in_frame("quillane://localhost/index.html", proceed),  // the window's own local content
      {"https://fuera.example/redirigido", navigation_place::frame, true, false, false, proceed},
      in_frame("quillane-notify://show?title=marco", cancel),
      in_frame("quillane-notify://show?title=sin-gesto", cancel, false),
      in_frame("mailto:alguien@example.com", cancel),
      in_frame("tel:+34900000000", cancel),
      in_frame("file:///etc/passwd", cancel),
      in_frame("file://servidor/compartida/x", cancel),
      in_frame("javascript:alert(1)", cancel),
      in_frame("ftp://fuera.example/x", cancel),
      in_frame("otro-esquema://x", cancel),
      {"mailto:a@b.example", navigation_place::frame, true, false, false, cancel},  // a frame's redirect
  };
}

// Top document and new windows spend the same allowance. With seen_by_shell, the sequence 1, 2,
// press, 3, 4 opens 1 on the spare and 3 on the press; 2 and 4 are refused. With engine_word and
// gestures on 3 and 4 only, 1 to 5 opens 1, 3 and 4. A redirect brings no press of its own, even
// when flagged, but can spend the one from the click before it. The hook counts show which steps
// were settled earlier: all seven top document steps reach the hook, but only three of the nine
// new windows.
const scenario scenarios[] = {
    {"frames load in place and open nothing, seen by the shell", presses::seen_by_shell, frames_of_every_scheme(), {},
     {}, 0},
    {"frames load in place and open nothing, the engine's word", presses::engine_word, frames_of_every_scheme(), {},
     {}, 0},
    {"frames use up no hand-off",
     presses::seen_by_shell,
     {in_frame("https://fuera.example/1", proceed, false), in_frame("https://fuera.example/2", proceed, false),
      top("https://fuera.example/3", false, cancel)},
     {"https://fuera.example/3"}},
    {"unplaced: what a frame may load and the bridge go on, for the top document to be placed later",
     presses::seen_by_shell,
     {unplaced_at("https://fuera.example/x", proceed), unplaced_at("data:text/html,x", proceed),
      unplaced_at("quillane-notify://show?title=x", proceed), unplaced_at("quillane://localhost/", proceed),
      unplaced_at("mailto:a@b.example", cancel), unplaced_at("file:///etc/hostname", cancel),
      unplaced_at("otro-esquema://x", cancel)},
     {},
     {},
     0},
    {"the top document: the hook decides, the bridge notifies",
     presses::seen_by_shell,
     {top("https://quillane.montavel.com/bandeja", false, proceed), top("about:blank", false, proceed),
      top("quillane://localhost/", false, proceed), top("quillane-notify://show?title=Hola", false, cancel),
      top("mailto:a@b.example", true, cancel), top("file:///etc/hostname", false, cancel),
      top("https://fuera.example/a?b=c#d", false, cancel)},
     {"https://fuera.example/a?b=c#d"},
     {"Hola"},
     7},
    {"before any press one address leaves without a gesture; notifications and own pages go on",
     presses::seen_by_shell,
     {top("https://fuera.example/1", false, cancel), top("https://fuera.example/2", false, cancel),
      redirect("https://fuera.example/3", false, cancel), top("quillane-notify://show?title=sigue", false, cancel),
      top("https://quillane.montavel.com/otra", false, proceed)},
     {"https://fuera.example/1"},
     {"sigue"}},
    {"a refused hand-off never reaches the hook",
     presses::seen_by_shell,
     {top("https://fuera.example/1", false, cancel), top("https://fuera.example/2", false, cancel),
      top("https://fuera.example/3", true, cancel)},
     {"https://fuera.example/1"},
     {},
     1},
    {"one address per press, with the engine's gesture",
     presses::seen_by_shell,
     {top("https://fuera.example/1", false, cancel), press, top("https://fuera.example/2", true, cancel),
      top("https://fuera.example/3", true, cancel), press, top("https://fuera.example/4", true, cancel)},
     {"https://fuera.example/1", "https://fuera.example/2", "https://fuera.example/4"}},
    {"a press also gives the page one address without a gesture",
     presses::seen_by_shell,
     {top("https://fuera.example/1", false, cancel), top("https://fuera.example/2", false, cancel), press,
      top("https://fuera.example/3", false, cancel), top("https://fuera.example/4", true, cancel)},
     {"https://fuera.example/1", "https://fuera.example/3"}},
    {"redirects are asked without a gesture, whatever the engine says",
     presses::engine_word,
     {top("https://fuera.example/1", false, cancel), redirect("https://fuera.example/2", true, cancel),
      redirect("https://fuera.example/3", true, cancel)},
     {"https://fuera.example/1"}},
    {"a click on the application whose redirect leaves hands that address over once",
     presses::engine_word,
     {top("https://fuera.example/1", false, cancel), top("https://quillane.montavel.com/salir", true, proceed),
      redirect("https://fuera.example/2", true, cancel), redirect("https://fuera.example/3", true, cancel)},
     {"https://fuera.example/1", "https://fuera.example/2"}},
    {"the engine's word: each navigation the user started is a press of its own",
     presses::engine_word,
     {top("https://fuera.example/1", false, cancel), top("https://fuera.example/2", false, cancel),
      top("https://fuera.example/3", true, cancel), top("https://fuera.example/4", true, cancel),
      top("https://fuera.example/5", false, cancel)},
     {"https://fuera.example/1", "https://fuera.example/3", "https://fuera.example/4"}},
    {"new windows: none without a gesture, whatever the address",
     presses::seen_by_shell,
     {press, window("https://fuera.example/x", false, cancel), window("https://quillane.montavel.com/x", false, cancel),
      window("mailto:a@b.example", false, cancel)},
     {},
     {},
     0},
    {"new windows: the window loads what it may show, the browser gets an outside one, the rest nothing",
     presses::seen_by_shell,
     {press, window("https://quillane.montavel.com/otra", true, load_in_window),
      window("http://api.quillane.montavel.com/x", true, load_in_window),
      window("https://fuera.example/x", true, cancel),
      window("about:blank", true, cancel), window("quillane://localhost/", true, cancel),
      window("quillane-notify://show?title=x", true, cancel), window("mailto:a@b.example", true, cancel),
      window("data:text/html,x", true, cancel), window("file:///etc/hostname", true, cancel)},
     {"https://fuera.example/x"},
     {},
     3},
    {"new windows from a frame follow the same rule",
     presses::seen_by_shell,
     {press, window("https://fuera.example/desde-marco", true, cancel, navigation_place::frame),
      window("https://quillane.montavel.com/desde-marco", true, load_in_window, navigation_place::frame),
      window("quillane-notify://show?title=x", true, cancel, navigation_place::frame)},
     {"https://fuera.example/desde-marco"}},
    {"a flood of new windows after one press hands over one address",
     presses::seen_by_shell,
     {press, window("https://fuera.example/0", true, cancel), window("https://fuera.example/1", true, cancel),
      window("https://fuera.example/2", true, cancel), window("https://fuera.example/3", true, cancel),
      window("https://quillane.montavel.com/sigue", true, load_in_window),
      window("https://fuera.example/4", true, cancel),
      press, window("https://fuera.example/5", true, cancel), window("https://fuera.example/6", true, cancel)},
     {"https://fuera.example/0", "https://fuera.example/5"}},
    {"a flood of new windows after one click, as the engine reports it: its gesture is used up by the first",
     presses::engine_word,
     {window("https://fuera.example/0", true, cancel), window("https://fuera.example/1", false, cancel),
      window("https://fuera.example/2", false, cancel), window("https://fuera.example/3", false, cancel)},
     {"https://fuera.example/0"}},
    {"new windows and the top document share one gate",
     presses::seen_by_shell,
     {press, window("https://fuera.example/ventana", true, cancel), top("https://fuera.example/arriba", true, cancel),
      top("https://fuera.example/sin-gesto", false, cancel), press, top("https://fuera.example/arriba-2", true, cancel),
      window("https://fuera.example/ventana-2", true, cancel)},
     {"https://fuera.example/ventana", "https://fuera.example/arriba-2"}},
    {"a new window's hand-off uses up the page's spare too",
     presses::engine_word,
     {top("https://fuera.example/1", false, cancel), window("https://fuera.example/ventana", true, cancel),
      top("https://fuera.example/2", false, cancel)},
     {"https://fuera.example/1", "https://fuera.example/ventana"}},
};

TEST(navigation_rules, records_in_answers_and_side_effects_out) {
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Declared before the rules because the hook holds references to them; each scenario starts
    // with empty recorders and an unspent allowance.
    recording_notifications notifications;
    recording_opener opener;
    const auto settings = deployed();
    int hook_calls = 0;
    navigation_rules rules(
        settings,
        [&](const url& target) {
          // Counted on entry, so a navigation the rules refuse by themselves leaves the count
          // unchanged.
          ++hook_calls;
          // The real handler runs here, with the same settings as the rules, so the scenarios
          // cover both working together.
          return handle_navigation(target, settings, notifications, opener);
        },
        s.source);
    for (const auto& st : s.steps) {
      if (st.address.empty()) {
        // Gives no answer to compare; its effect shows in the steps after it.
        rules.user_pressed();
        continue;
      }
      const auto target = parse_url(st.address);
      // An address in the table that does not parse ends the test here, before target is
      // dereferenced.
      ASSERT_TRUE(target.ok()) << st.address;
      const navigation_request request{*target, st.place, st.redirect, st.new_window, st.gesture};
      // EXPECT lets the scenario go on after a mismatch, so one wrong answer can be followed by
      // others that it caused.
      EXPECT_EQ(rules.decide(request), st.answer) << st.address;
    }
    // An exact comparison: an address opened twice, in another order or not at all fails.
    EXPECT_EQ(opener.opened, s.opened);
    std::vector<std::string> titles;
    for (const auto& shown : notifications.shown) titles.push_back(shown.title);
    EXPECT_EQ(titles, s.notified);
    if (s.hook_calls >= 0) {
      EXPECT_EQ(hook_calls, s.hook_calls);
    }
  }
}

TEST(navigation_rules, without_a_hook_nothing_of_the_top_document_proceeds) {
  navigation_rules rules(deployed(), {}, navigation_rules::presses::seen_by_shell);
  const auto target = parse_url("https://quillane.montavel.com/");
  ASSERT_TRUE(target.ok());
  // With no hook to ask, even an address of the application is cancelled. The request names no
  // place and so relies on the default one.
  EXPECT_EQ(rules.decide({*target}), cancel);
  // Frames do not consult the hook, so its absence changes nothing for them.
  EXPECT_EQ(rules.decide({*target, navigation_place::frame}), proceed);
}

}  // namespace
}  // namespace quillane
