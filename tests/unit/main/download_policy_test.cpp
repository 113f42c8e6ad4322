#include "download_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {
namespace {

struct whole_case {
  const char* name;
  std::optional<std::string_view> content_length;
  std::optional<std::string_view> content_encoding;
  std::uint64_t saved;
  bool whole;
};

TEST(download_arrived_whole, compares_what_arrived_with_what_was_announced) {
  const whole_case cases[] = {
      {"all that was announced", "65536", std::nullopt, 65536, true},
      {"cut at half", "65536", std::nullopt, 32768, false},
      {"nothing of it", "65536", std::nullopt, 0, false},
      {"an empty file announced as one", "0", std::nullopt, 0, true},
      {"more than announced", "10", std::nullopt, 11, false},
      {"no length announced", std::nullopt, std::nullopt, 123, true},
      {"the header sent twice with one value", "65536, 65536", std::nullopt, 32768, false},
      {"spaces around it", " 65536\t", std::nullopt, 65536, true},
      // The encoded length says nothing of the decoded bytes saved: a complete gzip answer
      // saves more bytes than it announced, an incompressible one fewer.
      {"gzip, decoded larger", "1200", "gzip", 65536, true},
      {"gzip, decoded smaller", "1200", "GZIP", 1000, true},
      {"identity is no encoding", "65536", "identity", 32768, false},
      {"an empty encoding is none", "65536", "", 32768, false},
      // Lengths no transfer could have kept to leave the engine's verdict standing.
      {"two different lengths", "10, 20", std::nullopt, 15, true},
      {"not a number", "diez", std::nullopt, 3, true},
      {"a sign", "-1", std::nullopt, 3, true},
      {"too large", "99999999999999999999999", std::nullopt, 3, true},
      {"empty", "", std::nullopt, 3, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_arrived_whole(c.content_length, c.content_encoding, c.saved), c.whole) << c.name;
  }
}

constexpr const char* app = "https://app.example";
constexpr const char* ads = "https://ads.example";

// A run of events: 'g' a press on the page; 't' a download started by the top document without
// the engine's word on activation, 'T' one the engine says had none, 'a' one of a frame of
// another origin, 'A' one of such a frame that the engine says had none, 'u' one whose starter
// cannot be told; 'y' and 'n' the user's answer about the top site. Expected verdicts as
// letters: allow, refuse, ask, hold. 'w' the question went with its page, unanswered.
struct gate_case {
  const char* name;
  std::string events;
  std::string verdicts;
};

char letter(download_verdict verdict) {
  switch (verdict) {
    case download_verdict::allow: return 'a';
    case download_verdict::refuse: return 'r';
    case download_verdict::ask: return 'q';
    case download_verdict::hold: return 'h';
  }
  return '?';
}

TEST(download_gate, holds_back_downloads_without_a_click) {
  const gate_case cases[] = {
      {"a frame of another origin without a press", "aaaa", "rrrr"},
      {"20 frames of an attachment from an advertisement", std::string(20, 'a'), std::string(20, 'r')},
      {"a frame of another origin after a press, once per press", "gaaga", "ara"},
      {"a press the engine says did not reach that frame", "gA", "r"},
      {"an unknown starter is another origin", "uugu", "rra"},
      {"the site's first download needs no press", "t", "a"},
      {"the second asks, the rest wait for the answer", "tttt", "aqhh"},
      {"allowed: the rest of the session", "ttytttgt", "aqaaaa"},
      {"refused: no more without a press", "ttnttgtt", "aqrrar"},
      {"a question gone with its page is asked again", "tttwtt", "aqhqh"},
      {"each press lets one more through", "tgtgtgt", "aaaa"},
      {"a press lets the site one more even when a frame used it", "tgat", "aaa"},
      {"the engine's no still leaves the site its free one after a press", "tgTT", "aaq"},
      {"a frame of another origin never makes the site ask", "taaat", "arrrq"},
  };
  for (const auto& c : cases) {
    download_gate gate;
    std::string got;
    for (const char event : c.events) {
      switch (event) {
        case 'g': gate.user_gesture(); break;
        case 'y': gate.answer(app, true); break;
        case 'n': gate.answer(app, false); break;
        case 'w': gate.withdraw(app); break;
        case 't': got += letter(gate.decide({app, app, std::nullopt})); break;
        case 'T': got += letter(gate.decide({app, app, false})); break;
        case 'a': got += letter(gate.decide({ads, app, std::nullopt})); break;
        case 'A': got += letter(gate.decide({ads, app, false})); break;
        default: got += letter(gate.decide({"", app, std::nullopt})); break;
      }
    }
    EXPECT_EQ(got, c.verdicts) << c.name;
  }
}

TEST(download_gate, a_flood_while_asking_is_held_up_to_a_bound) {
  download_gate gate;
  const download_start top{app, app, std::nullopt};
  EXPECT_EQ(gate.decide(top), download_verdict::allow);
  EXPECT_EQ(gate.decide(top), download_verdict::ask);
  for (std::size_t i = 1; i < download_gate::max_held; ++i) {
    EXPECT_EQ(gate.decide(top), download_verdict::hold);
  }
  EXPECT_EQ(gate.decide(top), download_verdict::refuse);
  // Each site is asked about on its own; an answer about one says nothing of another.
  const download_start other{ads, ads, std::nullopt};
  EXPECT_EQ(gate.decide(other), download_verdict::allow);
  EXPECT_EQ(gate.decide(other), download_verdict::ask);
  gate.answer(app, true);
  EXPECT_EQ(gate.decide(top), download_verdict::allow);
  EXPECT_EQ(gate.decide(other), download_verdict::hold);
}

}  // namespace
}  // namespace quillane
