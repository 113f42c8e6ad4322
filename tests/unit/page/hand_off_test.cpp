#include "hand_off.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

// A run of events: 'g' a user gesture, 'h' a hand-off made in a gesture, 's' one without; the
// answers are those of the hand-offs, in order.
struct row {
  std::string events;
  std::vector<bool> answers;
};

TEST(hand_off_gate, one_address_per_user_gesture) {
  const row rows[] = {
      // Without a gesture the policy alone decides.
      {"sss", {true, true, true}},
      // A hand-off that claims a gesture nobody made.
      {"h", {false}},
      // window.open in a loop after one click: the first goes, the rest do not.
      {"ghhhh", {true, false, false, false}},
      // Each new click lets one more through.
      {"ghghgh", {true, true, true}},
      // Clicks are not saved up for later.
      {"ggghh", {true, false}},
      // Hand-offs without a gesture neither use one up nor need one.
      {"gshs", {true, true, true}},
      {"ghsh", {true, true, false}},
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
