/*
 * Feeds lists of crash times to a fresh crash_recovery per row and compares its reload answers, in
 * order, with the expected ones. Time is passed in rather than read from a clock, so nothing here
 * waits.
 */
#include "crash_recovery.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillane {
namespace {

using std::chrono::seconds;

struct row {
  const char* name;
  std::vector<seconds> crashes;  // since an arbitrary start
  // One answer per crash, so both vectors have the same length.
  std::vector<bool> reloads;
};

TEST(crash_recovery, reloads_until_three_crashes_fall_within_a_minute) {
  // The minute includes its end: crashes at 0, 30 and 60 s refuse the third reload, while 0, 30
  // and 61 s still allow it.
  const row rows[] = {
      {"one crash", {seconds(0)}, {true}},
      {"two quick crashes", {seconds(0), seconds(1)}, {true, true}},
      {"three within a minute", {seconds(0), seconds(10), seconds(20)}, {true, true, false}},
      {"three in exactly a minute", {seconds(0), seconds(30), seconds(60)}, {true, true, false}},
      {"three in just over a minute", {seconds(0), seconds(30), seconds(61)}, {true, true, true}},
      {"a crash every half minute and a bit", {seconds(0), seconds(31), seconds(62), seconds(93), seconds(124)},
       {true, true, true, true, true}},
      {"a loop after a long quiet time", {seconds(0), seconds(600), seconds(601), seconds(602)},
       {true, true, true, false}},
  };
  const auto start = crash_recovery::clock::time_point() + seconds(1000);
  for (const auto& [name, crashes, reloads] : rows) {
    crash_recovery recovery;
    std::vector<bool> got;
    for (const auto at : crashes) got.push_back(recovery.reload_after_crash(start + at));
    EXPECT_EQ(got, reloads) << name;
  }
}

}  // namespace
}  // namespace quillane
