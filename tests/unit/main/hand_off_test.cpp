#include "hand_off.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

// A run of events: 'g' a press on the page, 'h' a hand-off made in a gesture, 's' one without;
// the answers are those of the hand-offs, in order.
struct row {
  std::string events;
  std::vector<bool> answers;
};

TEST(hand_off_gate, one_address_per_press_and_one_before_any) {
  const row rows[] = {
      // A page sending itself elsewhere on a timer, or a chain of redirects: the first goes,
      // the rest wait for a press.
      {"sss", {true, false, false}},
      {"ssgss", {true, false, true, false}},
      // A hand-off that claims a gesture nobody made.
      {"h", {false}},
      {"hs", {false, true}},
      // window.open in a loop after one click: the first goes, the rest do not.
      {"ghhhh", {true, false, false, false}},
      // Each new click lets one more through.
      {"ghghgh", {true, true, true}},
      // Clicks are not saved up for later.
      {"ggghh", {true, false}},
      {"gggss", {true, false}},
      // One address per press, however the page asks for it.
      {"gshs", {true, false, false}},
      {"ghsh", {true, false, false}},
      {"shgh", {true, false, true}},
      {"sgsh", {true, true, false}},
  };
  for (const auto& [events, answers] : rows) {
    hand_off_gate gate;
    std::vector<bool> got;
    for (const char event : events) {
      if (event == 'g') {
        gate.user_gesture();
      } else {
        got.push_back(gate.allow(event == 'h'));
      }
    }
    EXPECT_EQ(got, answers) << events;
  }
}

}  // namespace
}  // namespace quillane
