/*
 * Checks the list of granted commands and the decision made from it. The list is first counted by
 * group and searched for duplicates, then make_command_grant must turn it into one entry per
 * command, bound to the window "main" and to local content. command_allowed is asked about chosen
 * near misses and finally about the whole list, so a change to the list has to be matched by the
 * counts here.
 */
#include "command_grant.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace quillane {
namespace {

// The nine group counts below add up to 92, so no separate total is needed.
TEST(CommandGrant, NinetyTwoCommandsInNineGroups) {
  std::map<command_group, int> per_group;
  // Holds views, not copies, so the names in the list must outlive it.
  std::set<std::string_view> names;
  for (const auto& command : default_granted_commands()) {
    ++per_group[command.group];
    // insert reports false in second when the name is already there, and the message then names
    // the duplicate.
    EXPECT_TRUE(names.insert(command.name).second) << "duplicate " << command.name;
  }
  // Comparing whole maps also catches a group that is missing here or has no command left, not
  // just a wrong count.
  const std::map<command_group, int> expected{
      {command_group::app, 8},   {command_group::event, 4},     {command_group::image, 5},
      {command_group::menu, 22}, {command_group::path, 8},      {command_group::resources, 1},
      {command_group::tray, 12}, {command_group::webview, 4},   {command_group::window, 28},
  };
  EXPECT_EQ(per_group, expected);
}

TEST(CommandGrant, EveryEntryIsForMainAndLocalContent) {
  const command_grant grant = make_command_grant();
  // The loop alone would pass on an empty grant; the equal size rules that out.
  ASSERT_EQ(grant.entries.size(), default_granted_commands().size());
  for (const auto& entry : grant.entries) {
    EXPECT_EQ(entry.window.label(), "main") << entry.command;
    EXPECT_EQ(entry.origin, command_origin::local_content) << entry.command;
  }
}

// One question to the grant and its answer; what is printed when they disagree.
struct check_case {
  const char* what;
  std::string_view command;
  std::string_view label;
  command_origin origin;
  bool allowed;
};

TEST(CommandGrant, Check) {
  using enum command_origin;
  // Most refusals change one thing in a question that would be allowed, such as "main2" for "main"
  // or a trailing space after the command. They pin the comparison to whole, case-sensitive
  // strings, with no prefixes, no trimming and no wildcard.
  const check_case cases[] = {
      {"title query from local content in main", "window:title", "main", local_content, true},
      {"app name from local content in main", "app:name", "main", local_content, true},
      {"first and last entries are found", "app:identifier", "main", local_content, true},
      {"last entry", "window:toggle-maximize", "main", local_content, true},
      {"title query from the application host", "window:title", "main", remote, false},
      {"app name from the application host", "app:name", "main", remote, false},
      {"title setter is not granted", "window:set-title", "main", local_content, false},
      {"closing is not granted", "window:close", "main", local_content, false},
      {"creating web views is not granted", "webview:create", "main", local_content, false},
      {"notification from local content", "notification:show", "main", local_content, false},
      {"notification permission from local content", "notification:request-permission", "main", local_content,
       false},
      {"notification from the application host", "notification:show", "main", remote, false},
      {"another window label", "window:title", "settings", local_content, false},
      {"label differs in case", "window:title", "Main", local_content, false},
      {"label with a prefix", "window:title", "main2", local_content, false},
      {"empty label", "window:title", "", local_content, false},
      {"wildcard is not special", "window:title", "*", local_content, false},
      {"unknown command", "window:frobnicate", "main", local_content, false},
      {"empty command", "", "main", local_content, false},
      {"command differs in case", "Window:Title", "main", local_content, false},
      {"command with trailing space", "window:title ", "main", local_content, false},
      {"group name alone", "window", "main", local_content, false},
  };
  const command_grant grant = make_command_grant();
  for (const auto& c : cases) {
    EXPECT_EQ(command_allowed(grant, c.command, c.label, c.origin), c.allowed) << c.what;
  }
}

// Asks three questions about each listed command, changing the origin and the label one at a time,
// so neither condition can be skipped for some command that the chosen cases leave out.
TEST(CommandGrant, EveryGrantedCommandIsAllowedOnlyWhereGranted) {
  const command_grant grant = make_command_grant();
  for (const auto& command : default_granted_commands()) {
    EXPECT_TRUE(command_allowed(grant, command.name, "main", command_origin::local_content)) << command.name;
    EXPECT_FALSE(command_allowed(grant, command.name, "main", command_origin::remote)) << command.name;
    EXPECT_FALSE(command_allowed(grant, command.name, "other", command_origin::local_content)) << command.name;
  }
}

}  // namespace
}  // namespace quillane
