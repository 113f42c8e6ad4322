// The identity values and the host descriptor over an in-memory machine.

#include <gtest/gtest.h>

#include "fake_host_reads.h"
#include "huella.h"

namespace quillane {
namespace {

using testing::fake_environment;
using testing::fake_host_reads;
using testing::fake_registry;
using testing::fake_system_names;
using testing::reg_dword;
using testing::reg_dword_big_endian;
using testing::reg_multi_sz;
using testing::reg_sz;
using testing::typed;

const std::string crypto_key(cryptography_subkey);
const std::string version_key(current_version_subkey);

constexpr const char* empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* lower_guid_digest = "6eb580903dd1440bb358500930dbdb06391b4c2dab83705011d08bc2ec6c8106";
constexpr const char* upper_guid_digest = "f3ceb459095aa9eb65a4507c2cfb74bb855ad32cd0abad004cb89a765da04608";
constexpr const char* two_guids_digest = "eafb4fcc8e3b3d91499c2073c603989f67857d5a1b3147c5100378085fdb104f";

// The fields that depend on the machine; clientVersion is always "1.0.0".
struct expected_descriptor {
  std::string device_fingerprint;
  std::string device_name;
  std::string install_id;
  std::string machine_guid_hash;
  std::string os_version;
  std::string windows_user;
};

struct machine_case {
  const char* name;
  fake_environment environment;
  fake_registry registry;
  expected_descriptor expected;
};

fake_registry with_version(std::map<std::string, registry_value> values) { return {{version_key, std::move(values)}}; }
fake_registry with_guid(registry_value guid) { return {{crypto_key, {{"MachineGuid", std::move(guid)}}}}; }

TEST(HostDescriptor, EveryFallbackAndEdge) {
  const fake_environment named{{"COMPUTERNAME", u"PC-01"}, {"USERNAME", u"ana"}};
  const machine_case cases[] = {
      {"nothing_readable", {}, {},
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT", "UNKNOWN"}},
      {"whole_machine", named,
       {{crypto_key, {{"MachineGuid", reg_sz(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}")}}},
        {version_key, {{"CurrentBuild", reg_sz(u"19045")}, {"UBR", reg_dword(3803)}}}},
       {"desktop-PC-01", "PC-01", "desktop-ana", lower_guid_digest, "Microsoft Windows NT 10.0.19045.3803", "ana"}},
      {"computer_name_empty", {{"COMPUTERNAME", u""}}, {},
       {"desktop-", "", "desktop-UNKNOWN", "", "Microsoft Windows NT", "UNKNOWN"}},
      {"user_name_empty", {{"USERNAME", u""}}, {},
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-", "", "Microsoft Windows NT", ""}},
      {"names_unchanged", {{"COMPUTERNAME", u" Mixed Case "}, {"USERNAME", u"Ñandú Pérez"}}, {},
       {"desktop- Mixed Case ", " Mixed Case ", "desktop-Ñandú Pérez", "", "Microsoft Windows NT", "Ñandú Pérez"}},
      {"unpaired_surrogate_is_absent", {{"COMPUTERNAME", u"PC\xD800"}, {"USERNAME", u"\xDC00"}}, {},
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT", "UNKNOWN"}},
      {"other_variables_ignored", {{"HOSTNAME", u"box"}, {"USER", u"root"}, {"computername", u"pc"}}, {},
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT", "UNKNOWN"}},

      {"guid_upper_case_hashes_differently", {}, with_guid(reg_sz(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", upper_guid_digest, "Microsoft Windows NT", "UNKNOWN"}},
      {"guid_trailing_nuls_removed", {},
       with_guid(reg_sz(std::u16string(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}\0\0\0", 41))),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", lower_guid_digest, "Microsoft Windows NT", "UNKNOWN"}},
      {"guid_multi_sz_joined_by_line_feed", {}, with_guid(reg_multi_sz(std::u16string(u"guid-a\0guid-b\0\0", 15))),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", two_guids_digest, "Microsoft Windows NT", "UNKNOWN"}},
      {"guid_expand_sz_is_text", {}, with_guid(typed(reg_type::expand_sz, testing::utf16le_bytes(u"guid-a\nguid-b"))),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", two_guids_digest, "Microsoft Windows NT", "UNKNOWN"}},
      {"guid_empty_text_is_hashed", {}, with_guid(reg_sz(u"")),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", empty_digest, "Microsoft Windows NT", "UNKNOWN"}},
      {"guid_as_dword_is_absent", {}, with_guid(reg_dword(7)),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT", "UNKNOWN"}},
      {"guid_missing_from_its_key", {}, {{crypto_key, {{"Other", reg_sz(u"x")}}}},
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT", "UNKNOWN"}},

      {"current_build_missing_two_full_stops", {}, with_version({{"UBR", reg_dword(3803)}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0..3803", "UNKNOWN"}},
      {"key_opens_but_empty", {}, with_version({}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0..0", "UNKNOWN"}},
      {"ubr_big_endian_agrees", {}, with_version({{"CurrentBuild", reg_sz(u"19045")}, {"UBR", reg_dword_big_endian(3803)}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.19045.3803", "UNKNOWN"}},
      {"ubr_missing", {}, with_version({{"CurrentBuild", reg_sz(u"19045")}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.19045.0", "UNKNOWN"}},
      {"ubr_as_text", {}, with_version({{"CurrentBuild", reg_sz(u"19045")}, {"UBR", reg_sz(u"3803")}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.19045.0", "UNKNOWN"}},
      {"ubr_dword_of_three_bytes", {}, with_version({{"CurrentBuild", reg_sz(u"19045")}, {"UBR", typed(reg_type::dword, {1, 2, 3})}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.19045.0", "UNKNOWN"}},
      {"ubr_qword", {}, with_version({{"CurrentBuild", reg_sz(u"19045")}, {"UBR", typed(reg_type::qword, {1, 0, 0, 0, 0, 0, 0, 0})}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.19045.0", "UNKNOWN"}},
      {"ubr_largest_in_full", {}, with_version({{"CurrentBuild", reg_sz(u"22631")}, {"UBR", reg_dword(4294967295u)}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.22631.4294967295", "UNKNOWN"}},
      {"ubr_zero", {}, with_version({{"CurrentBuild", reg_sz(u"22631")}, {"UBR", reg_dword(0)}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0.22631.0", "UNKNOWN"}},
      {"current_build_as_text_unchanged", {},
       with_version({{"CurrentBuild", reg_sz(std::u16string(u" 0019045x\0", 10))}, {"UBR", reg_dword(7)}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0. 0019045x.7", "UNKNOWN"}},
      {"current_build_as_dword_is_absent", {}, with_version({{"CurrentBuild", reg_dword(19045)}, {"UBR", reg_dword(7)}}),
       {"desktop-UNKNOWN", "UNKNOWN", "desktop-UNKNOWN", "", "Microsoft Windows NT 10.0..7", "UNKNOWN"}},
  };
  for (const machine_case& c : cases) {
    fake_host_reads reads(c.environment, c.registry);
    const HostDescriptor d = collect_host_descriptor(reads);
    EXPECT_EQ(d.clientVersion, "1.0.0") << c.name;
    EXPECT_EQ(d.deviceFingerprint, c.expected.device_fingerprint) << c.name;
    EXPECT_EQ(d.deviceName, c.expected.device_name) << c.name;
    EXPECT_EQ(d.installId, c.expected.install_id) << c.name;
    EXPECT_EQ(d.machineGuidHash, c.expected.machine_guid_hash) << c.name;
    EXPECT_EQ(d.osVersion, c.expected.os_version) << c.name;
    EXPECT_EQ(d.windowsUser, c.expected.windows_user) << c.name;
  }
}

TEST(HostDescriptor, SystemNamesStandInOnlyForUnsetVariables) {
  struct row {
    const char* name;
    fake_environment environment;
    fake_system_names system;
    const char* computer_name;
    const char* user_name;
  };
  const row rows[] = {
      {"unset_variables_take_the_system_names", {}, {"equipo", "ana"}, "equipo", "ana"},
      {"set_variables_win", {{"COMPUTERNAME", u"PC-01"}, {"USERNAME", u"luis"}}, {"equipo", "ana"}, "PC-01", "luis"},
      {"empty_variables_win", {{"COMPUTERNAME", u""}, {"USERNAME", u""}}, {"equipo", "ana"}, "", ""},
      {"ill_formed_variables_are_unset", {{"COMPUTERNAME", u"PC\xD800"}, {"USERNAME", u"\xDC00"}}, {"equipo", "ana"},
       "equipo", "ana"},
      {"unreadable_system_names", {}, {}, "UNKNOWN", "UNKNOWN"},
      {"one_of_each", {{"USERNAME", u"luis"}}, {"equipo", std::nullopt}, "equipo", "luis"},
  };
  for (const row& r : rows) {
    fake_host_reads reads(r.environment, {}, r.system);
    const HostDescriptor d = collect_host_descriptor(reads);
    EXPECT_EQ(d.deviceName, r.computer_name) << r.name;
    EXPECT_EQ(d.deviceFingerprint, std::string("desktop-") + r.computer_name) << r.name;
    EXPECT_EQ(d.windowsUser, r.user_name) << r.name;
    EXPECT_EQ(d.installId, std::string("desktop-") + r.user_name) << r.name;
  }
}

TEST(HostDescriptor, ReadsInStartupOrderAndClosesEachKeyWhenDone) {
  fake_host_reads reads({}, {{crypto_key, {{"MachineGuid", reg_sz(u"g")}}},
                             {version_key, {{"CurrentBuild", reg_sz(u"1")}, {"UBR", reg_dword(2)}}}});
  collect_host_descriptor(reads);
  const std::vector<std::string> expected{
      "env COMPUTERNAME", "host name", "env USERNAME", "login name",
      "open " + crypto_key, "read MachineGuid", "close " + crypto_key,
      "open " + version_key, "read CurrentBuild", "read UBR", "close " + version_key,
  };
  EXPECT_EQ(reads.log(), expected);
}

TEST(HostDescriptorJson, FallbackTextIs196Bytes) {
  fake_host_reads reads({}, {});
  const std::string json = to_json(collect_host_descriptor(reads));
  EXPECT_EQ(json,
            R"({"clientVersion":"1.0.0","deviceFingerprint":"desktop-UNKNOWN","deviceName":"UNKNOWN",)"
            R"("installId":"desktop-UNKNOWN","machineGuidHash":"","osVersion":"Microsoft Windows NT",)"
            R"("windowsUser":"UNKNOWN"})");
  EXPECT_EQ(json.size(), 196u);
}

TEST(HostDescriptorJson, MembersInKeyOrderWhateverTheValues) {
  HostDescriptor d;
  d.clientVersion = "1.0.0";
  d.deviceFingerprint = "desktop-zz";
  d.deviceName = "zz";
  d.installId = "desktop-a";
  d.machineGuidHash = lower_guid_digest;
  d.osVersion = "Microsoft Windows NT 10.0.19045.3803";
  d.windowsUser = "a";
  EXPECT_EQ(to_json(d), std::string(R"({"clientVersion":"1.0.0","deviceFingerprint":"desktop-zz","deviceName":"zz",)"
                                    R"("installId":"desktop-a","machineGuidHash":")") +
                            lower_guid_digest +
                            R"(","osVersion":"Microsoft Windows NT 10.0.19045.3803","windowsUser":"a"})");
}

TEST(HostDescriptorJson, EscapesOnlyWhatJsonRequires) {
  struct row {
    const char* name;
    std::string value;
    std::string written;  // between the quotation marks
  };
  const row rows[] = {
      {"quotation_mark", "a\"b", R"(a\"b)"},
      {"backslash", "DOMAIN\\ana", R"(DOMAIN\\ana)"},
      {"solidus_raw", "a/b", "a/b"},
      {"short_escapes", "\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {"nul", std::string("a\0b", 3), R"(a\u0000b)"},
      {"other_controls_lowercase_hex", "\x01\x0b\x0e\x1b\x1f", R"(\u0001\u000b\u000e\u001b\u001f)"},
      {"delete_raw", "\x7f", "\x7f"},
      {"space_and_tilde_raw", " ~", " ~"},
      {"non_ascii_raw", "Ñandú 日本 \xF0\x9F\x98\x80", "Ñandú 日本 \xF0\x9F\x98\x80"},
      {"c1_control_raw", "\xC2\x85", "\xC2\x85"},
      {"line_separator_raw", "\xE2\x80\xA8", "\xE2\x80\xA8"},
      // Cannot come from the reads, which hand out well-formed UTF-8; must not throw either.
      {"ill_formed_byte_replaced", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const row& r : rows) {
    HostDescriptor d;
    d.deviceName = r.value;
    d.windowsUser = r.value;
    const std::string expected = R"({"clientVersion":"","deviceFingerprint":"","deviceName":")" + r.written +
                                 R"(","installId":"","machineGuidHash":"","osVersion":"","windowsUser":")" + r.written +
                                 R"("})";
    EXPECT_EQ(to_json(d), expected) << r.name;
  }
}

TEST(HostDescriptorJson, NamesFromTheMachineEscapedEndToEnd) {
  fake_host_reads reads({{"COMPUTERNAME", u"PC \"1\"\\\t"}, {"USERNAME", u"Jos\u00e9\x1f"}}, {});
  EXPECT_EQ(to_json(collect_host_descriptor(reads)),
            R"({"clientVersion":"1.0.0","deviceFingerprint":"desktop-PC \"1\"\\\t","deviceName":"PC \"1\"\\\t",)"
            R"("installId":"desktop-José\u001f","machineGuidHash":"","osVersion":"Microsoft Windows NT",)"
            R"("windowsUser":"José\u001f"})");
}

}  // namespace
}  // namespace quillane
