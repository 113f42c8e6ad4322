#include "print_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

// A run of events: 'g' a press on the page, 'u' the user's print command, 'p' the page's
// window.print(), 'c' the open dialog closed; the answers are those of 'u' and 'p', in order.
struct row {
  std::string events;
  std::vector<bool> answers;
};

TEST(print_gate, one_dialog_at_a_time_and_one_per_press) {
  const row rows[] = {
      // The user's command needs no press; the page's does.
      {"u", {true}},
      {"p", {false}},
      {"gp", {true}},
      // A page that asks in a loop while a dialog is open: nothing more opens.
      {"gpppp", {true, false, false, false}},
      {"gpcpp", {true, false, false}},
      // Ctrl+P is a press the page sees first: with the page's dialog open, the window's own
      // print opens no second one...
      {"gpu", {true, false}},
      // ...and when the window's print came first, the page cannot use the same key press,
      // not even after the dialog closed.
      {"gupcp", {true, false, false}},
      // The window's command waits for nothing but the open dialog.
      {"ucu", {true, true}},
      {"uu", {true, false}},
      // A new press lets the page print once more, once the dialog is closed.
      {"gpcgp", {true, true}},
      {"gpgp", {true, false}},
  };
  for (const auto& [events, answers] : rows) {
    print_gate gate;
    std::vector<bool> got;
    for (const char event : events) {
      switch (event) {
        case 'g': gate.user_gesture(); break;
        case 'u': got.push_back(gate.open_for_user()); break;
        case 'p': got.push_back(gate.open_for_page()); break;
        default: gate.closed(); break;
      }
    }
    EXPECT_EQ(got, answers) << events;
  }
}

}  // namespace
}  // namespace quillane
