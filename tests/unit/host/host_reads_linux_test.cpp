// The Linux reads: the process environment and the machine id standing in for MachineGuid.

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "huella.h"
#include "host_reads.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;

// Exercises the Linux implementation of host_reads on real process state and real files. The
// environment and name tests compare it with setenv, uname and getpwuid, while the fixture fills a
// temporary directory with candidate id files and hands their paths to make_linux_host_reads. The
// id then comes back through the registry interface, as a MachineGuid value under the cryptography
// key, so the shared registry decoding and hashing apply to it.
TEST(LinuxEnvironment, PresentEmptyAbsentAndIllFormed) {
  struct row {
    const char* name;
    const char* value;  // null: unset
    std::optional<std::string> expected;
  };
  // A lone E9 byte and the encoded surrogate ED A0 80 are not valid UTF-8, and such a variable
  // reads as absent as a whole. The machine id files below are treated otherwise: there a bad byte
  // is replaced and the rest is kept.
  const row rows[] = {
      {"QUILLANE_TEST_PLAIN", "PC-01", "PC-01"},
      {"QUILLANE_TEST_EMPTY", "", ""},
      {"QUILLANE_TEST_UNSET", nullptr, std::nullopt},
      {"QUILLANE_TEST_UTF8", "Ñandú", "Ñandú"},
      {"QUILLANE_TEST_LATIN1", "Jos\xE9", std::nullopt},
      {"QUILLANE_TEST_SURROGATE", "a\xED\xA0\x80", std::nullopt},
      {"QUILLANE_TEST_CONTROLS", "\t\"\\", "\t\"\\"},
  };
  // Made before any variable is set, so the rows pass only if the environment is looked up at the
  // call and not captured here.
  const auto reads = make_system_host_reads();
  for (const row& r : rows) {
    // An unset variable must read as nullopt and an empty one as "", so null stands for unset and
    // clears whatever the process inherited.
    if (r.value != nullptr) {
      ASSERT_EQ(::setenv(r.name, r.value, 1), 0);
    } else {
      ASSERT_EQ(::unsetenv(r.name), 0);
    }
    EXPECT_EQ(reads->environment_text(r.name), r.expected) << r.name;
    ::unsetenv(r.name);
  }
}

TEST(LinuxSystemNames, TheKernelsHostNameAndTheRunningUsersLoginName) {
  const auto reads = make_system_host_reads();
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  const std::string node = system.nodename;
  EXPECT_EQ(reads->host_name(), node.empty() || node == "(none)" ? std::nullopt : std::optional<std::string>(node));
  // getpwuid gives null when the user id has no passwd entry, and the login name is then expected
  // to be absent.
  const passwd* user = ::getpwuid(::getuid());
  EXPECT_EQ(reads->login_name(), user != nullptr ? std::optional<std::string>(user->pw_name) : std::nullopt);
}

class MachineIdFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string, and the final
    // path is known only after the call.
    std::string pattern = (fs::temp_directory_path() / "quillane-machine-id-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Returns the path so that a table row can create its file inline. A table's files are all
  // written before its first row is checked, so two rows using one name would overwrite each
  // other.
  std::string write(const std::string& name, const std::string& content) {
    const fs::path path = m_dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::string missing() const { return (m_dir / "missing").string(); }

  // The MachineGuid text as the rest of the program sees it.
  static std::optional<std::string> guid_text(host_reads& reads) {
    const auto key = reads.open_machine_key(cryptography_subkey);
    // A key that does not open gets a text of its own, because nullopt already means that the key
    // opened but holds no value. The none_readable row depends on that difference.
    if (!key) return "<no key>";
    const auto value = key->read_value("MachineGuid");
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, static_cast<std::uint32_t>(reg_type::sz));
    return decode_registry_text(*value);
  }

  fs::path m_dir;
};

TEST_F(MachineIdFiles, FirstReadableFileWithoutItsFinalLineFeed) {
  struct row {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> expected;
  };
  // Exactly one line feed is taken off the end: "abc\n\n" leaves "abc\n", and "abc\r\n" leaves
  // "abc\r". An empty file counts as readable and ends the search, while a missing path or a
  // directory passes it on to the next candidate.
  const row rows[] = {
      {"final_line_feed_removed", {write("a", "3d1219c7c4c5404aaa1f6d2a48adfda4\n"), write("b", "other\n")},
       "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {"only_one_line_feed_removed", {write("c", "abc\n\n")}, "abc\n"},
      {"no_line_feed", {write("d", "abc")}, "abc"},
      {"carriage_return_kept", {write("e", "abc\r\n")}, "abc\r"},
      {"empty_file_is_empty_text", {write("f", ""), write("g", "other\n")}, ""},
      {"missing_falls_to_next", {missing(), write("h", "second\n")}, "second"},
      {"directory_falls_to_next", {m_dir.string(), write("i", "second\n")}, "second"},
      {"none_readable", {missing(), m_dir.string()}, std::nullopt},
      {"ill_formed_bytes_replaced", {write("j", "a\xFF" "b\n")}, "a\xEF\xBF\xBD" "b"},
      {"non_ascii", {write("k", "ñ\n")}, "ñ"},
  };
  for (const row& r : rows) {
    const auto reads = make_linux_host_reads(r.files);
    EXPECT_EQ(guid_text(*reads), r.expected) << r.name;
  }
}

TEST_F(MachineIdFiles, NothingElseIsRead) {
  const auto reads = make_linux_host_reads({write("a", "id\n")});
  EXPECT_EQ(reads->open_machine_key(current_version_subkey), nullptr);
  EXPECT_EQ(reads->open_machine_key("SOFTWARE\\Microsoft\\Cryptography\\Other"), nullptr);
  // Key names are matched by exact spelling here, although the Windows registry itself ignores
  // case.
  EXPECT_EQ(reads->open_machine_key("software\\microsoft\\cryptography"), nullptr);
  EXPECT_EQ(reads->open_machine_key(cryptography_subkey)->read_value("UBR"), std::nullopt);
  EXPECT_EQ(read_os_version(*reads), "Microsoft Windows NT");
}

TEST_F(MachineIdFiles, HashIsOfTheIdText) {
  const auto reads = make_linux_host_reads({write("a", "3d1219c7c4c5404aaa1f6d2a48adfda4\n")});
  EXPECT_EQ(hash_machine_guid(*reads), "0035969ec53f6e7f0fb40f08cc9ed4783aa99c2000cf1ebe4187c10dd0d8370f");
  // Without an id the result is an empty string, not the digest of empty text.
  EXPECT_EQ(hash_machine_guid(*make_linux_host_reads({missing()})), "");
}

}  // namespace
}  // namespace quillane
