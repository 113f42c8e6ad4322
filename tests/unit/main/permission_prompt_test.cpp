#include "permission_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

using std::chrono::milliseconds;

// A run of events on the prompt, each at a time in milliseconds: 's' a question shown, 'h' the
// prompt folded, 'f' the window focused, 'u' unfocused, 'a' a click or key on the prompt; the
// answers are those of the 'a' events, in order.
struct step {
  char event;
  int at;
};

struct row {
  const char* name;
  std::vector<step> steps;
  std::vector<bool> answers;
};

TEST(prompt_input_gate, takes_input_after_half_a_second_shown_in_a_focused_window) {
  const row rows[] = {
      {"the second click of a double click", {{'f', 0}, {'s', 0}, {'a', 250}, {'a', 400}}, {false, false}},
      {"a click a moment later", {{'f', 0}, {'s', 0}, {'a', 499}, {'a', 500}, {'a', 5000}}, {false, true, true}},
      {"the window focused long before", {{'f', 0}, {'s', 10000}, {'a', 10100}, {'a', 10500}}, {false, true}},
      {"nothing on screen", {{'f', 0}, {'a', 1000}}, {false}},
      {"folded away", {{'f', 0}, {'s', 0}, {'h', 600}, {'a', 700}}, {false}},
      {"shown in a window in the background", {{'s', 0}, {'a', 5000}}, {false}},
      // The delay runs only while the user can see the prompt.
      {"the window focused late", {{'s', 0}, {'f', 5000}, {'a', 5100}, {'a', 5500}}, {false, true}},
      {"focus lost and back", {{'f', 0}, {'s', 0}, {'u', 600}, {'a', 700}, {'f', 800}, {'a', 1000}, {'a', 1300}},
       {false, false, true}},
      // A repeated report of the same focus changes nothing.
      {"focus reported twice", {{'f', 0}, {'s', 0}, {'f', 400}, {'a', 500}}, {true}},
      // The next question in turn needs its own look.
      {"the next question", {{'f', 0}, {'s', 0}, {'a', 600}, {'s', 600}, {'a', 700}, {'a', 1100}}, {true, false, true}},
      {"shown again after folding", {{'f', 0}, {'s', 0}, {'h', 600}, {'s', 700}, {'a', 800}, {'a', 1200}},
       {false, true}},
  };
  const auto start = prompt_input_gate::clock::time_point() + milliseconds(100000);
  for (const auto& [name, steps, answers] : rows) {
    prompt_input_gate gate;
    std::vector<bool> got;
    for (const auto [event, at] : steps) {
      const auto now = start + milliseconds(at);
      switch (event) {
        case 's': gate.shown(now); break;
        case 'h': gate.hidden(); break;
        case 'f': gate.focused(true, now); break;
        case 'u': gate.focused(false, now); break;
        default: got.push_back(gate.accepts(now)); break;
      }
    }
    EXPECT_EQ(got, answers) << name;
  }
}

constexpr unsigned camera = 1;
constexpr unsigned microphone = 2;
constexpr unsigned location = 4;

TEST(pending_permissions, one_request_of_each_kind_waits) {
  pending_permissions pending;
  EXPECT_TRUE(pending.admit(camera));
  // getUserMedia in a loop: every further camera request is refused at once.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(pending.admit(camera));
  }
  // Camera and microphone together share the camera's turn.
  EXPECT_FALSE(pending.admit(camera | microphone));
  // Other kinds wait their own turn.
  EXPECT_TRUE(pending.admit(microphone));
  EXPECT_TRUE(pending.admit(location));
  EXPECT_FALSE(pending.admit(location));
  // Once answered, the page may ask again.
  pending.settled(camera);
  EXPECT_FALSE(pending.admit(camera | microphone));
  EXPECT_TRUE(pending.admit(camera));
  // A new document starts with nothing waiting.
  pending.clear();
  EXPECT_TRUE(pending.admit(camera | microphone | location));
}

}  // namespace
}  // namespace quillane
