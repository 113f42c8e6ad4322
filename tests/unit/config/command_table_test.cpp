#include "command_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillane {
namespace {

using json = nlohmann::json;

// Covers x from 0 to 1919 and y from 0 to 1079. The work area is 40 pixels shorter than the
// monitor, so mixing up the two rectangles would show.
const monitor_facts left_monitor{"DP-1", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}, 1};
// Starts where the left monitor ends and covers x from 1920 to 4479. It has no name, which must
// come out as null in the JSON, and its scale is a fraction.
const monitor_facts right_monitor{std::nullopt, {{1920, 0}, {2560, 1440}}, {{1920, 32}, {2560, 1408}}, 1.5};

// A window whose facts are fixed, and that answers every state by its own set of flags. Like
// GDK, it gives the nearest monitor for a point on none.
class fake_window final : public native_window {
 public:
  // Only these two states are on at first, so the table of answers expects true for decorated and
  // visible and false for the other states.
  std::set<window_flag> flags{window_flag::decorated, window_flag::visible};
  double scale = 2;
  int toggles = 0;
  // The last point that monitor_at was asked about. It stays empty until then, which lets a test
  // prove that refused arguments did not get as far as the window.
  std::optional<pixel_point> asked_at;

  double scale_factor() override { return scale; }
  // The inner and outer positions and sizes all differ, so an answer taken from the wrong one
  // fails.
  pixel_point inner_position() override { return {110, 220}; }
  pixel_point outer_position() override { return {100, 180}; }
  pixel_size inner_size() override { return {1280, 832}; }
  pixel_size outer_size() override { return {1300, 880}; }
  bool has(window_flag flag) override { return flags.contains(flag); }
  std::optional<std::string> title() override { return "Montavel Quillane"; }
  std::string theme() override { return "dark"; }
  std::optional<monitor_facts> current_monitor() override { return right_monitor; }
  std::optional<monitor_facts> primary_monitor() override { return left_monitor; }
  // Gives a monitor for any point whatever, even (10, 1080), just below the left one. A null
  // answer in a test can therefore only come from the command's own check of the bounds.
  std::optional<monitor_facts> monitor_at(pixel_point point) override {
    asked_at = point;
    return point.x < 1920 ? left_monitor : right_monitor;
  }
  std::vector<monitor_facts> monitors() override { return {left_monitor, right_monitor}; }
  // A negative coordinate shows that the sign survives on the way to the JSON.
  pixel_point cursor_position() override { return {-5, 7}; }
  void toggle_maximize() override { ++toggles; }
  pixel_rect web_view_bounds() override { return {{0, 48}, {1280, 784}}; }
  std::string shell_version() override { return "Prueba 1.2"; }
  std::string package_type() override { return "deb"; }
};

// The JSON shape expected for left_monitor, written out by hand rather than built with the code
// under test.
const json left_json = json::parse(R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},
  "workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1040}},"scaleFactor":1})");
const json right_json = json::parse(R"({"name":null,"position":{"x":1920,"y":0},"size":{"width":2560,"height":1440},
  "workArea":{"position":{"x":1920,"y":32},"size":{"width":2560,"height":1408}},"scaleFactor":1.5})");

// commands must stay the last member: it is initialized from the three before it, and members are
// initialized in the order of their declaration. Each fixture has its own listeners, so ids start
// at 1 again.
struct fixture {
  ApplicationConfig config = make_application_config("com.montavel.quillane");
  command_listeners listeners;
  fake_window window;
  window_commands commands{config, "main", listeners, &window};
};

struct answer_case {
  const char* command;
  json args;
  json value;
};

TEST(CommandTable, AnswersEveryImplementedCommand) {
  const std::vector<answer_case> cases{
      {"app:name", json::object(), "Quillane"},
      {"app:version", json::object(), QUILLANE_TEST_VERSION},
      {"app:identifier", json::object(), "com.montavel.quillane"},
      {"app:shell-version", json::object(), "Prueba 1.2"},
      {"app:package-type", json::object(), "deb"},
      {"app:register-listener", json::object(), 1},
      {"app:remove-listener", {{"id", 1}}, true},
      {"app:supports-multiple-windows", json::object(), false},
      {"window:list", json::object(), json::array({"main"})},
      {"window:current", json::object(), "main"},
      {"window:scale-factor", json::object(), 2},
      {"window:inner-position", json::object(), {{"x", 110}, {"y", 220}}},
      {"window:outer-position", json::object(), {{"x", 100}, {"y", 180}}},
      {"window:inner-size", json::object(), {{"width", 1280}, {"height", 832}}},
      {"window:outer-size", json::object(), {{"width", 1300}, {"height", 880}}},
      {"window:is-fullscreen", json::object(), false},
      {"window:is-minimized", json::object(), false},
      {"window:is-maximized", json::object(), false},
      {"window:is-focused", json::object(), false},
      {"window:is-decorated", json::object(), true},
      {"window:is-resizable", json::object(), false},
      {"window:is-maximizable", json::object(), false},
      {"window:is-minimizable", json::object(), false},
      {"window:is-closable", json::object(), false},
      {"window:is-visible", json::object(), true},
      {"window:is-enabled", json::object(), false},
      {"window:is-always-on-top", json::object(), false},
      {"window:is-on-all-workspaces", json::object(), false},
      {"window:title", json::object(), "Montavel Quillane"},
      {"window:theme", json::object(), "dark"},
      {"window:current-monitor", json::object(), right_json},
      {"window:primary-monitor", json::object(), left_json},
      {"window:monitor-from-point", {{"x", 2000}, {"y", 10}}, right_json},
      {"window:available-monitors", json::object(), json::array({left_json, right_json})},
      {"window:cursor-position", json::object(), {{"x", -5}, {"y", 7}}},
      {"window:toggle-maximize", json::object(), nullptr},
      {"webview:list", json::object(), json::array({{{"label", "main"}, {"windowLabel", "main"}}})},
      {"webview:position", json::object(), {{"x", 0}, {"y", 48}}},
      {"webview:size", json::object(), {{"width", 1280}, {"height", 784}}},
  };
  fixture f;
  std::set<std::string> names;
  for (const auto& [command, args, value] : cases) {
    SCOPED_TRACE(command);
    names.insert(command);
    const auto answer = f.commands.run(command, args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, value);
  }
  EXPECT_EQ(f.window.toggles, 1);
  EXPECT_EQ(names.size(), 39u);

  // Every other granted command is one this program does not have.
  for (const granted_command& granted : default_granted_commands()) {
    if (!names.contains(std::string(granted.name))) {
      EXPECT_FALSE(f.commands.run(granted.name, json::object()).has_value()) << granted.name;
    }
  }
}

// Turns on one state at a time and asks for all 13, which makes 169 answers. Two commands that
// read each other's flag would pass the table above whenever both flags have the same value; here
// they fail.
TEST(CommandTable, EachStateIsItsOwnFlag) {
  const std::vector<std::pair<const char*, window_flag>> states{
      {"window:is-fullscreen", window_flag::fullscreen},   {"window:is-minimized", window_flag::minimized},
      {"window:is-maximized", window_flag::maximized},     {"window:is-focused", window_flag::focused},
      {"window:is-decorated", window_flag::decorated},     {"window:is-resizable", window_flag::resizable},
      {"window:is-maximizable", window_flag::maximizable}, {"window:is-minimizable", window_flag::minimizable},
      {"window:is-closable", window_flag::closable},       {"window:is-visible", window_flag::visible},
      {"window:is-enabled", window_flag::enabled},         {"window:is-always-on-top", window_flag::always_on_top},
      {"window:is-on-all-workspaces", window_flag::on_all_workspaces},
  };
  for (const auto& [command, flag] : states) {
    SCOPED_TRACE(command);
    fixture f;
    // Replaces the two default flags instead of adding to them, so exactly one command may answer
    // true.
    f.window.flags = {flag};
    for (const auto& [other, other_flag] : states) {
      EXPECT_EQ(f.commands.run(other, json::object())->value, other_flag == flag) << other;
    }
  }
}

// Scales are compared as reply text, because json finds 2 and 2.0 equal and so could not tell the
// two forms apart.
TEST(CommandTable, ScalesAndMonitorsKeepTheirShape) {
  fixture f;
  // A whole scale is an integer in the answer's text, a fractional one a fraction.
  EXPECT_EQ(command_reply(1, *f.commands.run("window:scale-factor", json::object())),
            R"({"id":1,"ok":true,"value":2})");
  f.window.scale = 1.25;
  EXPECT_EQ(command_reply(1, *f.commands.run("window:scale-factor", json::object())),
            R"({"id":1,"ok":true,"value":1.25})");

  // The point reaches the window as it came, in physical pixels; a point on no monitor has
  // none, though the system would give the nearest.
  EXPECT_EQ(f.commands.run("window:monitor-from-point", {{"x", 10}, {"y", 1079}})->value, left_json);
  EXPECT_EQ(f.window.asked_at->x, 10);
  EXPECT_EQ(f.window.asked_at->y, 1079);
  // These points lie just outside: one row below the left monitor, one column before it, and at
  // 1920 + 2560 = 4480, the first column past the right one. The last uses the extreme 32-bit
  // values, where careless arithmetic on coordinates would overflow.
  for (const json& outside : {json{{"x", 10}, {"y", 1080}}, json{{"x", -1}, {"y", 0}}, json{{"x", 4480}, {"y", 0}},
                              json{{"x", 2147483647}, {"y", -2147483648}}}) {
    const auto answer = f.commands.run("window:monitor-from-point", outside);
    // Being on no monitor is a valid answer with a null value, not a refusal.
    EXPECT_TRUE(answer->ok) << outside;
    EXPECT_EQ(answer->value, nullptr) << outside;
  }
}

TEST(CommandTable, RefusesArgumentsItCannotRead) {
  // A number must be written as an integer and fit: 2147483648 and -2147483649 are each one beyond
  // the 32-bit range. For a listener id, 1.0 is refused although it equals 1, and so is the text
  // "1".
  const std::vector<std::pair<const char*, json>> cases{
      {"window:monitor-from-point", json::object()},
      {"window:monitor-from-point", json::array({1, 2})},
      {"window:monitor-from-point", {{"x", 1}}},
      {"window:monitor-from-point", {{"x", "1"}, {"y", 1}}},
      {"window:monitor-from-point", {{"x", 1.5}, {"y", 1}}},
      {"window:monitor-from-point", {{"x", true}, {"y", 1}}},
      {"window:monitor-from-point", {{"x", 2147483648LL}, {"y", 1}}},
      {"window:monitor-from-point", {{"x", -2147483649LL}, {"y", 1}}},
      // Beyond the signed range: read whole, never wrapped round to -1.
      {"window:monitor-from-point", {{"x", 18446744073709551615ULL}, {"y", 1}}},
      {"app:remove-listener", json::object()},
      {"app:remove-listener", nullptr},
      {"app:remove-listener", {{"id", "1"}}},
      {"app:remove-listener", {{"id", 1.0}}},
      {"app:remove-listener", {{"id", 18446744073709551615ULL}}},
  };
  for (const auto& [command, args] : cases) {
    fixture f;
    // With a listener registered, id 1 exists, so "1" and 1.0 are refused for their type and not
    // because nothing matches.
    f.listeners.add();
    const auto answer = f.commands.run(command, args);
    ASSERT_TRUE(answer.has_value()) << command << " " << args;
    EXPECT_FALSE(answer->ok) << command << " " << args;
    EXPECT_EQ(answer->value, std::string("invalid arguments for ") + command) << args;
    // Refusal has to come before the window is asked about any point.
    EXPECT_FALSE(f.window.asked_at.has_value());
  }
}

// Removing answers true once and false afterwards. An id that never existed, such as 7 or -1, is
// readable and so answers false instead of being refused.
TEST(CommandTable, ListenerIdsAreOnesOwnAndNeverReused) {
  fixture f;
  const auto call = [&](const char* command, json args = json::object()) { return f.commands.run(command, args)->value; };
  EXPECT_EQ(call("app:register-listener"), 1);
  EXPECT_EQ(call("app:register-listener"), 2);
  EXPECT_EQ(call("app:remove-listener", {{"id", 1}}), true);
  EXPECT_EQ(call("app:remove-listener", {{"id", 1}}), false);
  EXPECT_EQ(call("app:remove-listener", {{"id", 7}}), false);
  EXPECT_EQ(call("app:remove-listener", {{"id", -1}}), false);
  // Id 1 is free by now, yet the next one is 3: a script that still holds an old id cannot remove
  // somebody else's listener with it.
  EXPECT_EQ(call("app:register-listener"), 3);
  // Members that the command does not know are ignored.
  EXPECT_EQ(call("app:remove-listener", {{"id", 2}, {"other", "x"}}), true);

  // Another web view's listeners are its own.
  fixture other;
  // The new fixture counts from 1 although the first has reached 3, and the next line shows that
  // the first still has its own listener 3.
  EXPECT_EQ(other.commands.run("app:register-listener", json::object())->value, 1);
  EXPECT_EQ(call("app:remove-listener", {{"id", 3}}), true);
}

TEST(CommandTable, ThroughTheChannel) {
  fixture f;
  const command_grant grant = make_command_grant();
  const command_sender local{"main", command_origin::local_content};
  // The runner is a parameter so that the same helper can serve the commands without a window at
  // the end.
  const auto reply = [&](std::string_view call, const command_sender& sender, command_runner& runner) {
    return json::parse(answer_command_call(call, sender, grant, runner));
  };
  EXPECT_EQ(reply(R"({"id":1,"command":"window:title"})", local, f.commands),
            json::parse(R"({"id":1,"ok":true,"value":"Montavel Quillane"})"));
  // Not granted: nothing reaches the window.
  EXPECT_EQ(reply(R"({"id":2,"command":"window:toggle-maximize"})", {"main", command_origin::remote}, f.commands),
            json::parse(R"({"id":2,"ok":false,"error":"command not allowed: window:toggle-maximize"})"));
  EXPECT_EQ(reply(R"({"id":3,"command":"window:set-title","args":{"title":"x"}})", local, f.commands),
            json::parse(R"({"id":3,"ok":false,"error":"command not allowed: window:set-title"})"));
  // Both refused calls came before this, and the toggle among them left no trace.
  EXPECT_EQ(f.window.toggles, 0);
  // Granted but not this program's, and unknown.
  EXPECT_EQ(reply(R"({"id":4,"command":"tray:new"})", local, f.commands),
            json::parse(R"({"id":4,"ok":false,"error":"command not available in this program: tray:new"})"));
  EXPECT_EQ(reply(R"({"id":5,"command":"no:such-command"})", local, f.commands),
            json::parse(R"({"id":5,"ok":false,"error":"command not allowed: no:such-command"})"));

  // A web view in no window has no command at all, not even the application's.
  window_commands windowless(f.config, "main", f.listeners, nullptr);
  EXPECT_EQ(reply(R"({"id":6,"command":"app:name"})", local, windowless),
            json::parse(R"({"id":6,"ok":false,"error":"command not available in this program: app:name"})"));
}

}  // namespace
}  // namespace quillane
