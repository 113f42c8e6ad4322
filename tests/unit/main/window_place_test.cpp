/*
 * Tests how a window's position and maximised flag last from one start to the next: as JSON text,
 * as a file on disk, and as a rectangle fitted to the monitors present. The text and monitor tests
 * compare plain values, mostly from tables, while the file tests share a fixture that gives each
 * one its own folder under the system's temporary directory. An empty optional is the common
 * answer for nothing usable, whether the text is malformed, the monitor is gone or the file cannot
 * be read. Writing reports its success separately, through ok().
 */
#include "window_place.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillane {
namespace {

// One text and what parsing it must give; an empty expected means the whole text is refused, not
// repaired or read in part.
struct parse_row {
  const char* name;
  std::string text;
  std::optional<window_place> expected;
};

TEST(window_place, reads_only_a_well_formed_place) {
  const window_place plain{{100, 50, 1280, 832}, false};
  // Several rows are built so that just one rule can refuse them. 4294967396 is 2^32 + 100, which
  // would pass as a plausible 100 if it were cut to 32 bits. The oversized row is a valid object
  // followed by spaces, which JSON allows, so its length alone rules it out. The row with a NUL
  // passes its length explicitly, since a string built from the bare literal would end at that
  // byte.
  const parse_row rows[] = {
      {"plain", R"({"x":100,"y":50,"width":1280,"height":832,"maximized":false})", plain},
      {"maximised, members in any order, spaces",
       " {\"maximized\": true, \"height\": 832, \"width\": 1280, \"y\": 50, \"x\": 100}\n",
       window_place{{100, 50, 1280, 832}, true}},
      {"negative position (a monitor left of the primary)",
       R"({"x":-1800,"y":-20,"width":1280,"height":832,"maximized":false})", window_place{{-1800, -20, 1280, 832}, false}},
      {"members of its own are ignored", R"({"x":100,"y":50,"width":1280,"height":832,"maximized":false,"z":[1]})",
       plain},
      {"empty", "", std::nullopt},
      {"not JSON", "ventana grande", std::nullopt},
      {"cut short", R"({"x":100,"y":50,"width":1280,"height":)", std::nullopt},
      {"two documents", R"({"x":100,"y":50,"width":1280,"height":832,"maximized":false}{})", std::nullopt},
      {"an array", "[100,50,1280,832,false]", std::nullopt},
      {"null", "null", std::nullopt},
      {"a member missing", R"({"x":100,"y":50,"width":1280,"maximized":false})", std::nullopt},
      {"maximized missing", R"({"x":100,"y":50,"width":1280,"height":832})", std::nullopt},
      {"a number as text", R"({"x":"100","y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"a fraction", R"({"x":100.5,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"a whole number written as a fraction", R"({"x":100.0,"y":50,"width":1280,"height":832,"maximized":false})",
       std::nullopt},
      {"a boolean for a number", R"({"x":true,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"a number for the boolean", R"({"x":100,"y":50,"width":1280,"height":832,"maximized":1})", std::nullopt},
      {"NaN", R"({"x":NaN,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"infinite", R"({"x":1e999,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"huge", R"({"x":100,"y":50,"width":99999999999999999999,"height":832,"maximized":false})", std::nullopt},
      {"beyond int", R"({"x":4294967396,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"beyond the bound", R"({"x":100001,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"far negative", R"({"x":-2147483648,"y":50,"width":1280,"height":832,"maximized":false})", std::nullopt},
      {"zero width", R"({"x":100,"y":50,"width":0,"height":832,"maximized":false})", std::nullopt},
      {"negative height", R"({"x":100,"y":50,"width":1280,"height":-832,"maximized":false})", std::nullopt},
      {"nested deep", std::string(2000, '[') + std::string(2000, ']'), std::nullopt},
      {"larger than the limit", R"({"x":100,"y":50,"width":1280,"height":832,"maximized":false})" +
                                    std::string(window_place_file_limit, ' '),
       std::nullopt},
      {"a NUL inside", std::string("{\"x\":100,\0\"y\":50}", 18), std::nullopt},
  };
  for (const auto& [name, text, expected] : rows) {
    // EXPECT rather than ASSERT, so a failing row does not hide those after it; the streamed name
    // tells which one failed.
    EXPECT_EQ(parse_window_place(text), expected) << name;
  }
}

TEST(window_place, what_is_written_reads_back) {
  // The third place sits on the limits: the bound is accepted with either sign as a position and
  // as a height, and 1 is accepted as a width. Changing those checks to exclude the bound itself
  // would break this round trip.
  for (const window_place& place : {window_place{{0, 0, 960, 600}, false}, window_place{{-1920, -8, 2000, 1200}, true},
                                    window_place{{window_place_bound, -window_place_bound, 1, window_place_bound}, false}}) {
    EXPECT_EQ(parse_window_place(window_place_json(place)), place);
  }
}

// A saved place, the monitors' usable areas at the next start, and the place to open at; an empty
// expected means the saved one is dropped altogether.
struct restore_row {
  const char* name;
  std::optional<window_place> saved;
  std::vector<screen_rect> work_areas;
  std::optional<window_place> expected;
};

TEST(window_place, opens_where_it_was_while_that_is_on_a_monitor) {
  const window_extent minimum{960, 600};
  const screen_rect primary{0, 0, 1920, 1040};     // a panel below
  // Its right edge is -1280 + 1280 = 0, so it touches the primary without overlapping it, and it
  // starts 100 lower.
  const screen_rect left{-1280, 100, 1280, 1024};  // a second monitor left of it
  // The rows fix when a place is kept, changed or dropped. At x 1900 only 1920 - 1900 = 20 columns
  // show and it is dropped; at 1800 there are 120 and it stays. At y -800 with height 832 only 32
  // rows show, too few. The window across both monitors covers 700 x 900 of the left one and 900 x
  // 900 of the primary, so it is fitted to the primary, where its size already fits and nothing
  // moves. On the 800 x 500 monitor the minimum wins over the monitor's size.
  const restore_row rows[] = {
      {"nothing saved", std::nullopt, {primary}, std::nullopt},
      {"as it was", window_place{{200, 100, 1280, 832}, false}, {primary}, window_place{{200, 100, 1280, 832}, false}},
      {"maximised keeps its restored rectangle", window_place{{200, 100, 1280, 832}, true}, {primary},
       window_place{{200, 100, 1280, 832}, true}},
      {"on the second monitor", window_place{{-1200, 150, 1000, 700}, false}, {primary, left},
       window_place{{-1200, 150, 1000, 700}, false}},
      {"the second monitor unplugged", window_place{{-1200, 150, 1000, 700}, false}, {primary}, std::nullopt},
      {"no monitor at all", window_place{{200, 100, 1280, 832}, false}, {}, std::nullopt},
      {"a monitor without area", window_place{{200, 100, 1280, 832}, false}, {{0, 0, 0, 0}}, std::nullopt},
      {"far off every monitor", window_place{{50000, 50000, 1280, 832}, false}, {primary, left}, std::nullopt},
      {"only a sliver on screen", window_place{{1900, 100, 1280, 832}, false}, {primary}, std::nullopt},
      {"enough on screen to take hold of", window_place{{1800, 100, 1280, 832}, false}, {primary},
       window_place{{1800, 100, 1280, 832}, false}},
      {"hanging above the top", window_place{{200, -800, 1280, 832}, false}, {primary}, std::nullopt},
      {"smaller than the minimum", window_place{{200, 100, 300, 200}, false}, {primary},
       window_place{{200, 100, 960, 600}, false}},
      {"larger than the monitor", window_place{{-100, -50, 2500, 1500}, false}, {primary},
       window_place{{0, 0, 1920, 1040}, false}},
      {"larger than a small monitor, never below the minimum", window_place{{0, 0, 1000, 700}, false},
       {{0, 0, 800, 500}}, window_place{{0, 0, 960, 600}, false}},
      {"across two monitors, fitted to the one with most of it", window_place{{-700, 120, 1600, 900}, false},
       {primary, left}, window_place{{-700, 120, 1600, 900}, false}},
      {"at the bound", window_place{{-1000, 0, window_place_bound, 700}, false}, {primary},
       window_place{{0, 0, 1920, 700}, false}},
  };
  for (const auto& [name, saved, work_areas, expected] : rows) {
    EXPECT_EQ(restore_window_place(saved, work_areas, minimum), expected) << name;
  }
}

class window_place_file_test : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests of this fixture do not disturb each
  // other. It is removed first in case an interrupted run left it behind, and it is not created
  // here: a test that needs it beforehand makes it itself.
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("quillane-window-place-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::filesystem::path m_folder;
};

TEST_F(window_place_file_test, written_whole_replacing_the_last_and_read_back) {
  // Neither the test's folder nor the one inside it exists yet, so the first write has two levels
  // to create.
  const auto file = m_folder / "perfil" / std::string(window_place_file);
  EXPECT_EQ(read_window_place(file.string()), std::nullopt);  // the first start
  const window_place first{{10, 20, 1000, 700}, false};
  const window_place second{{30, 40, 1100, 800}, true};
  ASSERT_TRUE(write_window_place(file.string(), first).ok());  // the folder made on the way
  EXPECT_EQ(read_window_place(file.string()), first);
  ASSERT_TRUE(write_window_place(file.string(), second).ok());  // over the last one
  EXPECT_EQ(read_window_place(file.string()), second);
  // Nothing but the file is left in the folder.
  std::vector<std::string> names;
  // Listing the folder shows a temporary file left behind by either write, which reading the place
  // back would not reveal.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{std::string(window_place_file)});
}

// Whatever the user or another program put at a name the writing could use, a link to another
// of the user's files or a pipe nobody reads, is replaced or left alone, never written through
// or waited on.
TEST_F(window_place_file_test, never_writes_through_what_stands_at_a_name) {
  const auto file = m_folder / std::string(window_place_file);
  // Stands for a file of the user's that the links lead to; its content must be the same after
  // each write.
  const auto other = m_folder / "carta.txt";
  const window_place place{{30, 40, 1100, 800}, true};
  const auto hard_link = [&](const std::filesystem::path& at) { std::filesystem::create_hard_link(other, at); };
#ifndef _WIN32
  const auto symbolic_link = [&](const std::filesystem::path& at) { std::filesystem::create_symlink(other, at); };
  // A failed ASSERT returns from this lambda only: the failure is recorded, but the loop below
  // carries on with the row.
  const auto pipe = [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
#endif
  struct row {
    const char* name;
    std::string at;  // beside the file
    std::function<void(const std::filesystem::path&)> make;
  };
  // The rows at this name test something only while the writer uses the same suffix for its
  // temporary file.
  const std::string next = std::string(window_place_file) + ".nuevo";
  const std::vector<row> rows = {
      {"a hard link at the file", std::string(window_place_file), hard_link},
      {"a hard link at the temporary name", next, hard_link},
#ifndef _WIN32
      {"a symbolic link at the file", std::string(window_place_file), symbolic_link},
      {"a symbolic link at the temporary name", next, symbolic_link},
      {"a pipe at the file", std::string(window_place_file), pipe},
      {"a pipe at the temporary name", next, pipe},
#endif
  };
  for (const row& r : rows) {
    // Each row starts from an empty folder, because the row before leaves its link and a written
    // file behind, and creating a link or pipe fails where the name is taken.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
    // The unnamed stream closes at the end of the statement, so the text is on file before a link
    // to it is made.
    std::ofstream(other, std::ios::binary) << "Querida Ana:";
    r.make(m_folder / r.at);
    // A plain thread and an atomic rather than std::async, whose call_once the Windows
    // cross-build's link-time optimisation cannot link.
    std::atomic<int> written{-1};
    // The write runs on its own thread because opening a pipe for writing blocks until someone
    // reads it; called directly, a writer that did so would hang the test. The result is -1 while
    // it runs, then 1 for success or 0 for failure.
    std::thread writer([&] { written = write_window_place(file.string(), place).ok() ? 1 : 0; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (written == -1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Taken before the writer is released below: once let go it may still finish and report
    // success, which would hide that it had waited.
    const bool in_time = written != -1;
#ifndef _WIN32
    // Opening the pipe for reading completes the writer's blocked open, and O_NONBLOCK keeps this
    // side from waiting in turn.
    if (!in_time) {
      // Let the stuck writer go, so that the test ends.
      ::close(::open((m_folder / r.at).c_str(), O_RDONLY | O_NONBLOCK));
    }
#endif
    // The thread uses locals of this loop by reference, and destroying a thread that was not
    // joined ends the program.
    writer.join();
    EXPECT_TRUE(in_time) << r.name << ": the write waited";
    EXPECT_EQ(written, 1) << r.name;
    EXPECT_EQ(read_window_place(file.string()), place) << r.name;
    std::string kept;
    // The text has no line break, so one line is the whole file; a write that went through a link
    // would show up here as JSON.
    std::getline(std::ifstream(other, std::ios::binary), kept);
    EXPECT_EQ(kept, "Querida Ana:") << r.name;
  }
}

TEST_F(window_place_file_test, a_hostile_file_is_ignored) {
  const auto file = m_folder / std::string(window_place_file);
  std::filesystem::create_directories(m_folder);
  const auto write = [&file](const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  // A valid place followed by 1 << 20 = 1048576 spaces, so only its size can be the reason to
  // refuse it.
  write(R"({"x":100,"y":50,"width":1280,"height":832,"maximized":false})" + std::string(1 << 20, ' '));
  EXPECT_EQ(read_window_place(file.string()), std::nullopt) << "a megabyte";
  write("\xff\xfe{\0\"\0");
  EXPECT_EQ(read_window_place(file.string()), std::nullopt) << "binary";
  std::filesystem::remove(file);
#ifndef _WIN32
  // A pipe in its place, with no writer: read at once as nothing rather than waited on.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(read_window_place(file.string()), std::nullopt) << "a pipe";
  // The pipe must go before the next write, whose plain open for writing would wait for a reader.
  std::filesystem::remove(file);
  // A link to somewhere else is not followed.
  write(R"({"x":100,"y":50,"width":1280,"height":832,"maximized":false})");
  // The link leads to a file holding a valid place, so an empty answer can come only from refusing
  // the link, not from what it points at.
  std::filesystem::rename(file, m_folder / "elsewhere.json");
  std::filesystem::create_symlink(m_folder / "elsewhere.json", file);
  EXPECT_EQ(read_window_place(file.string()), std::nullopt) << "a link";
  std::filesystem::remove(file);
#endif
  std::filesystem::create_directories(file);
  EXPECT_EQ(read_window_place(file.string()), std::nullopt) << "a folder in its place";
  // The folder stays where it is and the caller learns of the failure from the result.
  EXPECT_FALSE(write_window_place(file.string(), window_place{{0, 0, 960, 600}, false}).ok()) << "cannot replace a folder";
}

}  // namespace
}  // namespace quillane
