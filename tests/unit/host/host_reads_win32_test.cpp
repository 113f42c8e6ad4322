// The Windows reads through the real API: each test writes its own key under
// HKEY_LOCAL_MACHINE\SOFTWARE\QuillaneTests and points the reads at it.

#include <windows.h>

#include <gtest/gtest.h>

#include "host_reads.h"
#include "huella.h"
#include "sha256.h"

namespace quillane {
namespace {

// Runs the Windows implementation of host_reads against the live registry and environment. The
// fixture creates a key for each test, writes raw bytes below it, and builds reads that look under
// that root, so hashing and version decoding work on known data. Values are assembled byte by byte
// to control their terminators, lengths and types. The closing tests use the system reads instead
// and compare them with process variables and the machine's own keys.
constexpr const char* lower_guid = "{6f9619ff-8b86-d011-b42d-00c04fc964ff}";
constexpr const char* lower_guid_digest = "6eb580903dd1440bb358500930dbdb06391b4c2dab83705011d08bc2ec6c8106";
constexpr const char* two_guids_digest = "eafb4fcc8e3b3d91499c2073c603989f67857d5a1b3147c5100378085fdb104f";

// Copies each char into one wchar_t without decoding, so the argument must be ASCII.
std::wstring widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Writes the low byte of each unit first, the order in which Windows keeps UTF-16. No terminator
// is added, so a caller that wants a stored NUL has to put it in the text.
std::vector<BYTE> utf16_bytes(std::wstring_view text) {
  std::vector<BYTE> bytes;
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>((unit >> 8) & 0xFF));
  }
  return bytes;
}

// Each cast keeps the low eight bits of the shifted number. 3803 is 0x0EDB, so this gives DB 0E 00
// 00 and be32 gives 00 00 0E DB.
std::vector<BYTE> le32(DWORD n) {
  return {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 24)};
}
std::vector<BYTE> be32(DWORD n) {
  return {static_cast<BYTE>(n >> 24), static_cast<BYTE>(n >> 16), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n)};
}

// Gives each test a registry subtree of its own. The process id and the test name in the path keep
// runs that overlap from sharing values.
class WindowsRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_root = "SOFTWARE\\QuillaneTests\\" + std::to_string(::GetCurrentProcessId()) + "-" + info->name();
    HKEY key = nullptr;
    // KEY_WOW64_64KEY selects the 64-bit view of the registry, so a 32-bit build is not redirected
    // to a different SOFTWARE tree.
    const LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(m_root).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    // A skip raised in SetUp also keeps the test body from running, so a user without the rights
    // sees skipped tests and not failures.
    if (status == ERROR_ACCESS_DENIED) GTEST_SKIP() << "writing under HKEY_LOCAL_MACHINE needs an administrator";
    ASSERT_EQ(status, ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // Removes the root together with its subkeys. It runs after a skip too, when there may be no key
  // to delete, so the status is not checked.
  void TearDown() override { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, widen(m_root).c_str()); }

  // Writes one value with its raw bytes under the test's root + subkey.
  void set(std::string_view subkey, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    const std::wstring path = widen(m_root + "\\" + std::string(subkey));
    // RegCreateKeyExW opens the key if it already exists, so repeated calls can add values to one
    // subkey or replace a value of the same name.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The length is in bytes and is passed as given, so missing terminators and odd sizes reach
    // the registry as the test wrote them.
    EXPECT_EQ(::RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void set_guid(DWORD type, const std::vector<BYTE>& data) { set(cryptography_subkey, L"MachineGuid", type, data); }
  void set_version(const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    set(current_version_subkey, name, type, data);
  }

  // The root ends in a backslash because it serves as a prefix to the subkey, matching the path
  // that set() builds.
  std::unique_ptr<host_reads> reads() const { return make_windows_host_reads(m_root + "\\"); }

  std::string m_root;
};

TEST_F(WindowsRegistry, MachineGuidAsRegSz) {
  // Stored with no terminator at all. The next test stores three and expects the same digest, so
  // trailing NULs must not reach the hash.
  set_guid(REG_SZ, utf16_bytes(widen(lower_guid)));
  EXPECT_EQ(hash_machine_guid(*reads()), lower_guid_digest);
}

TEST_F(WindowsRegistry, MachineGuidWithTrailingNuls) {
  set_guid(REG_SZ, utf16_bytes(widen(lower_guid) + std::wstring(3, L'\0')));
  EXPECT_EQ(hash_machine_guid(*reads()), lower_guid_digest);
}

TEST_F(WindowsRegistry, MachineGuidAsMultiSzWithTwoStrings) {
  // The 15 units are two names of 6, one NUL between them and two at the end. The text that gets
  // hashed is the two names joined by a line feed.
  set_guid(REG_MULTI_SZ, utf16_bytes(std::wstring(L"guid-a\0guid-b\0\0", 15)));
  EXPECT_EQ(hash_machine_guid(*reads()), two_guids_digest);
}

TEST_F(WindowsRegistry, MachineGuidAsDwordIsAbsent) {
  // A number is not converted to text: the result is empty, the same as for a missing value or a
  // missing key.
  set_guid(REG_DWORD, le32(7));
  EXPECT_EQ(hash_machine_guid(*reads()), "");
}

TEST_F(WindowsRegistry, MachineGuidMissing) {
  set(cryptography_subkey, L"Other", REG_SZ, utf16_bytes(widen(lower_guid)));
  EXPECT_EQ(hash_machine_guid(*reads()), "");
}

TEST_F(WindowsRegistry, CryptographyKeyMissing) { EXPECT_EQ(hash_machine_guid(*reads()), ""); }

TEST_F(WindowsRegistry, LongValueReadWhole) {
  // 70000 units take 140000 bytes, so a read that stopped at a 64 KiB buffer would produce another
  // digest.
  const std::wstring long_guid(70000, L'g');
  set_guid(REG_SZ, utf16_bytes(long_guid));
  EXPECT_EQ(hash_machine_guid(*reads()), sha256_hex(std::string(70000, 'g')));
}

TEST_F(WindowsRegistry, OsVersionFromEveryUbrForm) {
  struct row {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    const char* expected;
  };
  // A UBR of the wrong type or length counts as 0 and does not spoil the rest of the version: the
  // text "3803" and the three-byte values all end in ".0". The largest row shows that the number
  // is unsigned, as a signed one would print -1.
  const row rows[] = {
      {"dword", REG_DWORD, le32(3803), "Microsoft Windows NT 10.0.19045.3803"},
      {"dword_big_endian", REG_DWORD_BIG_ENDIAN, be32(3803), "Microsoft Windows NT 10.0.19045.3803"},
      {"largest", REG_DWORD, le32(4294967295u), "Microsoft Windows NT 10.0.19045.4294967295"},
      {"sz", REG_SZ, utf16_bytes(std::wstring(L"3803\0", 5)), "Microsoft Windows NT 10.0.19045.0"},
      {"binary_of_three_bytes", REG_BINARY, {0xDB, 0x0E, 0x00}, "Microsoft Windows NT 10.0.19045.0"},
      {"dword_of_three_bytes", REG_DWORD, {0xDB, 0x0E, 0x00}, "Microsoft Windows NT 10.0.19045.0"},
  };
  // Written once for the whole table. Each row then replaces UBR alone, so no row depends on the
  // one before it.
  set_version(L"CurrentBuild", REG_SZ, utf16_bytes(std::wstring(L"19045\0", 6)));
  for (const row& r : rows) {
    set_version(L"UBR", r.type, r.data);
    EXPECT_EQ(read_os_version(*reads()), r.expected) << r.name;
  }
}

TEST_F(WindowsRegistry, UbrMissing) {
  set_version(L"CurrentBuild", REG_SZ, utf16_bytes(L"19045"));
  EXPECT_EQ(read_os_version(*reads()), "Microsoft Windows NT 10.0.19045.0");
}

TEST_F(WindowsRegistry, CurrentBuildMissing) {
  set_version(L"UBR", REG_DWORD, le32(3803));
  // A missing build leaves its place empty, hence the two dots, whereas a missing UBR is filled
  // with 0.
  EXPECT_EQ(read_os_version(*reads()), "Microsoft Windows NT 10.0..3803");
}

// SetUp creates only the root, so the version key itself is absent here and the text stops at the
// prefix, with no 10.0 after it.
TEST_F(WindowsRegistry, CurrentVersionKeyMissing) { EXPECT_EQ(read_os_version(*reads()), "Microsoft Windows NT"); }

TEST_F(WindowsRegistry, WholeDescriptor) {
  set_guid(REG_SZ, utf16_bytes(widen(lower_guid)));
  set_version(L"CurrentBuild", REG_SZ, utf16_bytes(L"22631"));
  set_version(L"UBR", REG_DWORD, le32(4169));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"COMPUTERNAME", L"PC-\u00d1"));
  // Null removes the variable. The user then reads as UNKNOWN, and so does the name part of
  // installId, while the computer name feeds both deviceName and deviceFingerprint.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"USERNAME", nullptr));
  EXPECT_EQ(to_json(collect_host_descriptor(*reads())),
            std::string(R"({"clientVersion":"1.0.0","deviceFingerprint":"desktop-PC-Ñ","deviceName":"PC-Ñ",)"
                        R"("installId":"desktop-UNKNOWN","machineGuidHash":")") +
                lower_guid_digest +
                R"(","osVersion":"Microsoft Windows NT 10.0.22631.4169","windowsUser":"UNKNOWN"})");
}

TEST(WindowsEnvironment, PresentEmptyAbsentLongAndUnpaired) {
  struct row {
    const wchar_t* name;
    std::wstring value;
    bool set;
    std::optional<std::string> expected;
  };
  // With its terminator the 63-unit value takes 64 units and the 64-unit value 65, which puts them
  // on either side of the buffer edge. An unpaired surrogate makes the whole value absent, whether
  // it stands first or last.
  const row rows[] = {
      {L"QUILLANE_TEST_PLAIN", L"PC-01", true, "PC-01"},
      {L"QUILLANE_TEST_EMPTY", L"", true, ""},
      {L"QUILLANE_TEST_UNSET", L"", false, std::nullopt},
      {L"QUILLANE_TEST_NON_ASCII", L"\u00d1and\u00fa \U0001F600", true, "Ñandú \xF0\x9F\x98\x80"},
      {L"QUILLANE_TEST_UNPAIRED_HIGH", std::wstring(L"PC") + wchar_t(0xD800), true, std::nullopt},
      {L"QUILLANE_TEST_UNPAIRED_LOW", std::wstring(1, wchar_t(0xDC00)) + L"x", true, std::nullopt},
      {L"QUILLANE_TEST_LONG", std::wstring(32000, L'n'), true, std::string(32000, 'n')},
      // Exactly filling the first buffer and one past it.
      {L"QUILLANE_TEST_64", std::wstring(64, L'b'), true, std::string(64, 'b')},
      {L"QUILLANE_TEST_63", std::wstring(63, L'b'), true, std::string(63, 'b')},
  };
  const auto reads = make_system_host_reads();
  for (const row& r : rows) {
    // An empty string sets an empty variable and null deletes it, so the set flag is what keeps
    // those two rows apart.
    ASSERT_TRUE(::SetEnvironmentVariableW(r.name, r.set ? r.value.c_str() : nullptr));
    const std::string name(r.name, r.name + std::wcslen(r.name));
    EXPECT_EQ(reads->environment_text(name), r.expected) << name;
    ::SetEnvironmentVariableW(r.name, nullptr);
  }
}

// The production reads open the machine's own keys: compare with what the registry holds.
TEST(WindowsSystem, ReadsTheMachineKeys) {
  const auto reads = make_system_host_reads();
  wchar_t guid[256] = {};
  DWORD size = sizeof guid;
  // RegGetValueW takes and returns the size in bytes and makes sure a string result ends in a NUL,
  // which the loop below needs in order to stop.
  const LSTATUS status = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                                        RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size);
  if (status == ERROR_SUCCESS) {
    std::string ascii;
    for (const wchar_t* p = guid; *p != L'\0'; ++p) ascii.push_back(static_cast<char>(*p));
    EXPECT_EQ(hash_machine_guid(*reads), sha256_hex(ascii));
  } else {
    EXPECT_EQ(hash_machine_guid(*reads), "");
  }
  HKEY version = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_READ | KEY_WOW64_64KEY, &version) == ERROR_SUCCESS) {
    ::RegCloseKey(version);
    // rfind from position 0 can match only at the start, so this is a prefix check. The build and
    // revision differ between machines and are left out.
    EXPECT_EQ(read_os_version(*reads).rfind("Microsoft Windows NT 10.0.", 0), 0u);
  }
}

}  // namespace
}  // namespace quillane
