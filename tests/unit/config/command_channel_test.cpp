/*
 * Sends raw call texts through answer_command_call and checks both the JSON reply and whether a
 * command ran. A call has to pass the size and depth limits and be well formed before the grant is
 * asked, and it reaches the runner only after that, so the runner's record shows how far it got. A
 * runner that returns nothing turns into a reply that the command is not available. The last two
 * tests cover the text helpers: the limit written into scripts, and a reply that stays JSON when
 * its error text holds a bad byte.
 */
#include "command_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillane {
namespace {

using json = nlohmann::json;

// Implements two commands and records what ran.
class recording_runner final : public command_runner {
 public:
  // Calls that got past the grant, in order, with their arguments. The tests read its size to tell
  // a call that was stopped from one that was tried.
  std::vector<std::pair<std::string, json>> ran;

  // Records the call before looking at it, so refused arguments and unimplemented commands count
  // as runs too. An empty result means not implemented, which is not the same as a refusal: the
  // channel words the two errors differently.
  std::optional<command_answer> run(std::string_view command, const json& args) override {
    ran.emplace_back(std::string(command), args);
    if (command == "window:title") {
      return command_answer::give("Montavel Quillane");
    }
    if (command == "window:monitor-from-point") {
      // The lookup below is on a const json, which must not be asked for a missing key and throws
      // when the value is no object. Both are ruled out here: [] fails the first test, {} the
      // second.
      if (!args.is_object() || !args.contains("x")) {
        return command_answer::refuse(refusal_bad_arguments, command);
      }
      return command_answer::give(args["x"]);
    }
    return std::nullopt;
  }
};

// The sender the grant accepts. The two after it each differ from it in one field, so a refusal
// can be pinned on the origin or on the window label.
const command_sender local_main{"main", command_origin::local_content};
const command_sender remote_main{"main", command_origin::remote};
const command_sender local_other{"other", command_origin::local_content};

// Wraps inner in depth arrays: nested(2) gives [[0]]. The brackets balance, so depth is what a
// test varies.
std::string nested(std::size_t depth, std::string_view inner = "0") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The grant is built once and shared by all calls, while the runner is the caller's. json::parse
// throws on a reply that is not JSON, so a broken reply fails the test by itself.
json answer(std::string_view call, const command_sender& sender, recording_runner& runner) {
  static const command_grant grant = make_command_grant();
  return json::parse(answer_command_call(call, sender, grant, runner));
}

// sender points to one of the constants above. runs says whether the runner is reached, not
// whether the call succeeds: tray:new is granted, so it runs and still ends in an error.
struct channel_case {
  const char* what;
  std::string call;
  const command_sender* sender;
  json expected;
  bool runs;
};

TEST(CommandChannel, AnswersEveryCallWithItsIdAndOutcome) {
  // The id is salvaged from broken calls where it can be: {"id":11, is cut off, yet its reply
  // carries 11. Without a usable id, as in an empty text or when the id is an object, the reply
  // carries null.
  const std::vector<channel_case> cases{
      {"granted and implemented", R"({"id":1,"command":"window:title","args":{}})", &local_main,
       {{"id", 1}, {"ok", true}, {"value", "Montavel Quillane"}}, true},
      {"string id, no args", R"({"id":"a","command":"window:title"})", &local_main,
       {{"id", "a"}, {"ok", true}, {"value", "Montavel Quillane"}}, true},
      {"arguments reach the command", R"({"id":2,"command":"window:monitor-from-point","args":{"x":7}})", &local_main,
       {{"id", 2}, {"ok", true}, {"value", 7}}, true},
      {"the command refuses its arguments", R"({"id":3,"command":"window:monitor-from-point","args":[]})", &local_main,
       {{"id", 3}, {"ok", false}, {"error", "invalid arguments for window:monitor-from-point"}}, true},
      {"granted, not implemented", R"({"id":4,"command":"tray:new"})", &local_main,
       {{"id", 4}, {"ok", false}, {"error", "command not available in this program: tray:new"}}, true},
      {"remote page", R"({"id":5,"command":"window:title"})", &remote_main,
       {{"id", 5}, {"ok", false}, {"error", "command not allowed: window:title"}}, false},
      {"another window", R"({"id":6,"command":"window:title"})", &local_other,
       {{"id", 6}, {"ok", false}, {"error", "command not allowed: window:title"}}, false},
      {"not granted", R"({"id":7,"command":"window:set-title","args":{"title":"x"}})", &local_main,
       {{"id", 7}, {"ok", false}, {"error", "command not allowed: window:set-title"}}, false},
      {"notification command", R"({"id":8,"command":"notification:show"})", &local_main,
       {{"id", 8}, {"ok", false}, {"error", "command not allowed: notification:show"}}, false},
      {"last occurrence of a member counts", R"({"id":1,"id":9,"command":"tray:new","command":"window:title"})",
       &local_main, {{"id", 9}, {"ok", true}, {"value", "Montavel Quillane"}}, true},
      {"nested id and command are not the call's", R"({"args":{"id":1,"command":"window:title"}})", &local_main,
       {{"id", nullptr}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"no command: the id still hears why", R"({"id":"sin-comando"})", &local_main,
       {{"id", "sin-comando"}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"command is not a string", R"({"id":10,"command":5})", &local_main,
       {{"id", 10}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"id is an object", R"({"id":{},"command":"window:title"})", &local_main,
       {{"id", nullptr}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"not an object", R"(["window:title"])", &local_main,
       {{"id", nullptr}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"not JSON", "{\"id\":11,", &local_main, {{"id", 11}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"trailing text", R"({"id":12,"command":"window:title"} x)", &local_main,
       {{"id", 12}, {"ok", false}, {"error", "malformed command call"}}, false},
      {"empty", "", &local_main, {{"id", nullptr}, {"ok", false}, {"error", "malformed command call"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh runner for each case keeps the count below at 0 or 1.
    recording_runner runner;
    EXPECT_EQ(answer(c.call, *c.sender, runner), c.expected);
    EXPECT_EQ(runner.ran.size(), c.runs ? 1U : 0U);
  }
}

TEST(CommandChannel, DeepOrLargeCallsAreMalformedBeforeAnythingIsBuilt) {
  // Deep enough to exhaust a usual stack if reading or destroying the value recursed once per
  // level.
  const std::size_t deep = 1'000'000;
  // The last two rows pass one limit each: the call object adds a level to the
  // max_command_call_depth arrays inside it, and the string argument alone already fills
  // max_command_call_bytes.
  const std::vector<std::pair<const char*, std::string>> cases{
      {"arguments a million levels deep",
       R"({"id":1,"command":"window:title","args":)" + nested(deep) + "}"},
      {"deep and unterminated", R"({"id":1,"command":"window:title","args":)" + std::string(deep, '[')},
      {"objects a million levels deep",
       R"({"id":1,"command":"window:title","args":)" + [&] {
         std::string text;
         for (std::size_t i = 0; i < deep; ++i) text += R"({"a":)";
         text += "0";
         text.append(deep, '}');
         return text;
       }() + "}"},
      {"one level beyond the limit",
       R"({"id":1,"command":"window:title","args":)" + nested(max_command_call_depth) + "}"},
      {"longer than the limit",
       R"({"id":1,"command":"window:title","args":")" + std::string(max_command_call_bytes, 'x') + "\"}"},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    // The remote sender must hear "malformed" as well. If the grant were asked first, it would be
    // told that window:title is not allowed.
    for (const command_sender* sender : {&remote_main, &local_main}) {
      recording_runner runner;
      const json reply = answer(call, *sender, runner);
      EXPECT_EQ(reply["ok"], false);
      EXPECT_EQ(reply["error"], "malformed command call");
      EXPECT_TRUE(runner.ran.empty());
    }
  }
}

TEST(CommandChannel, CallsAtTheLimitsAreRead) {
  // The call object itself is one level, so its arguments may nest one level less.
  const std::string deepest = R"({"id":1,"command":"window:monitor-from-point","args":{"x":)" +
                              nested(max_command_call_depth - 2) + "}}";
  recording_runner runner;
  EXPECT_EQ(answer(deepest, local_main, runner)["ok"], true);

  std::string longest = R"({"id":2,"command":"window:title","args":")";
  // longest.size() is still the length of the opening part here, 41 bytes, and the 2 is for the
  // closing quote and brace.
  longest += std::string(max_command_call_bytes - longest.size() - 2, 'x') + "\"}";
  ASSERT_EQ(longest.size(), max_command_call_bytes);
  EXPECT_EQ(answer(longest, local_main, runner)["ok"], true);

  // One byte more, a space the JSON would take, is past the limit.
  const json over = answer(longest + " ", local_main, runner);
  EXPECT_EQ(over["ok"], false);
  EXPECT_EQ(over["error"], "malformed command call");
  // One runner served all three calls, so 2 means that the oversized one never reached it.
  EXPECT_EQ(runner.ran.size(), 2u);
}

TEST(CommandChannel, ScriptsGetTheLimitWrittenIn) {
  const std::string limit = std::to_string(max_command_call_units);
  EXPECT_EQ(limit, "16384");
  // The 0 after the marker belongs to what is replaced; left in place, it would turn the limit
  // into 163840.
  EXPECT_EQ(with_command_call_limit("if (n > /*@LIMITE@*/0) {}"), "if (n > " + limit + ") {}");
  EXPECT_EQ(with_command_call_limit("/*@LIMITE@*/0/*@LIMITE@*/0"), limit + limit);
  // Only the whole marker: the other numbers and comments of a script stay.
  EXPECT_EQ(with_command_call_limit("/*@LIMITE@*/ 0; /*@LIMITE@*/1; 0"), "/*@LIMITE@*/ 0; /*@LIMITE@*/1; 0");
  EXPECT_EQ(with_command_call_limit(""), "");
}

TEST(CommandChannel, RepliesWithInvalidUtf8AreStillJson) {
  // The byte 0xff cannot occur in UTF-8, and a plain json dump throws on it. The reply carries
  // U+FFFD instead, the three bytes ef bf bd.
  const std::string reply =
      command_reply(json("id"), command_answer::refuse(refusal_not_allowed, std::string("x\xff", 2)));
  EXPECT_EQ(json::parse(reply)["error"], "command not allowed: x\xef\xbf\xbd");
}

}  // namespace
}  // namespace quillane
