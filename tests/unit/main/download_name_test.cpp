// The names downloads are saved under: what a page suggests, made safe, and numbered until free.

#include "download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillane {
namespace {

// The count is of pieces, not bytes: 98 of a two-byte letter make 196 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(download_name, suggestions_become_one_plain_name) {
  struct row {
    const char* name;
    std::string suggested;
    std::string expected;
  };
  // In "../../.bashrc" each slash becomes an underscore and the leading dots go, which leaves
  // "_.._.bashrc". A suggestion with nothing left is saved as descarga. A replaced character gives
  // one underscore however many bytes it took, while ill-formed UTF-8 gives U+FFFD. Device names
  // are matched in either case of letters on the part before the first dot, ignoring spaces at its
  // end, so "aux .tar.gz" gets a leading underscore and "console.txt" does not.
  const std::vector<row> rows = {
      {"plain", "informe.pdf", "informe.pdf"},
      {"spaces_and_accents_kept", "Informe de año 2024.pdf", "Informe de año 2024.pdf"},
      {"parent_folders", "../../.bashrc", "_.._.bashrc"},
      {"absolute_path", "/etc/passwd", "_etc_passwd"},
      {"windows_path", "C:\\Windows\\win.ini", "C__Windows_win.ini"},
      {"only_dots", "..", "descarga"},
      {"dots_and_spaces", " . . ", "descarga"},
      {"empty", "", "descarga"},
      {"hidden_file", ".bashrc", "bashrc"},
      {"leading_dots_and_spaces", " ..  .profile", "profile"},
      {"trailing_dot_hides_nothing", "factura.exe.", "factura.exe"},
      {"trailing_spaces", "factura.pdf   ", "factura.pdf"},
      {"control_characters", "a\tb\nc\rd\x1b[31m", "a_b_c_d_[31m"},
      {"nul_and_del", std::string("a\0b\x7f", 4), "a_b_"},
      {"c1_control", "a\u0085b", "a_b"},
      {"right_to_left_override", "factura\u202Efdp.exe", "factura_fdp.exe"},
      {"isolates_and_marks", "a\u2066b\u2069c\u200Fd\u061Ce", "a_b_c_d_e"},
      {"windows_refused", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"ill_formed_utf8", "caf\xE9.txt", "caf\uFFFD.txt"},
      {"device_name", "CON", "_CON"},
      {"device_name_with_extension", "nul.txt", "_nul.txt"},
      {"device_name_with_space", "aux .tar.gz", "_aux .tar.gz"},
      {"numbered_device", "com1.log", "_com1.log"},
      {"superscript_device", "LPT\u00B9", "_LPT\u00B9"},
      {"device_prefix_is_not_a_device", "console.txt", "console.txt"},
      {"com_without_digit", "COMA.txt", "COMA.txt"},
  };
  for (const row& r : rows) EXPECT_EQ(safe_download_name(r.suggested), r.expected) << r.name;
}

TEST(download_name, long_names_are_cut_between_characters_keeping_the_extension) {
  struct row {
    const char* name;
    std::string suggested;
    std::string expected;
  };
  // The limit of 200 bytes includes the extension. With four-byte letters, 200 less 4 for .txt and
  // 1 for x leaves 195, room for 48 letters with 3 bytes unused. The pair .tar.gz is kept as one
  // extension of 7 bytes, so 193 remain. In the last row the 196 bytes before .pdf would end in a
  // dot, which is dropped, giving 199 in all.
  const std::vector<row> rows = {
      {"fits", repeat("a", 196) + ".pdf", repeat("a", 196) + ".pdf"},
      {"ascii", repeat("a", 300) + ".pdf", repeat("a", 196) + ".pdf"},
      {"two_byte_letters", repeat("ñ", 150) + ".pdf", repeat("ñ", 98) + ".pdf"},
      {"four_byte_letters_odd_room", std::string("x") + repeat("\U0001F600", 100) + ".txt",
       std::string("x") + repeat("\U0001F600", 48) + ".txt"},
      {"double_extension", repeat("b", 300) + ".tar.gz", repeat("b", 193) + ".tar.gz"},
      {"no_extension", repeat("c", 300), repeat("c", 200)},
      {"huge_extension_is_cut_too", std::string("a.") + repeat("d", 300), std::string("a.") + repeat("d", 198)},
      {"cut_leaves_no_trailing_dot", repeat("e", 195) + ". .pdf" + repeat(" ", 20) + "x.pdf",
       repeat("e", 195) + ".pdf"},
  };
  for (const row& r : rows) {
    const std::string name = safe_download_name(r.suggested);
    EXPECT_EQ(name, r.expected) << r.name;
    EXPECT_LE(name.size(), max_download_name_bytes) << r.name;
  }
}

TEST(download_name, numbers_go_before_the_extension) {
  struct row {
    const char* name;
    unsigned n;
    std::string expected;
  };
  // Number 0 leaves the name as it is. Others go before the last dot, or before a pair such as
  // .tar.gz in either case of letters; "tar.gz" has no dot in front of tar, so only .gz counts as
  // its extension. A dot followed by a space starts no extension, hence "v. final (1)".
  const std::vector<row> rows = {
      {"informe.pdf", 0, "informe.pdf"},
      {"informe.pdf", 1, "informe (1).pdf"},
      {"informe.pdf", 12, "informe (12).pdf"},
      {"informe", 2, "informe (2)"},
      {"copia.tar.gz", 1, "copia (1).tar.gz"},
      {"COPIA.TAR.XZ", 1, "COPIA (1).TAR.XZ"},
      {"a.b.c", 3, "a.b (3).c"},
      {"tar.gz", 1, "tar (1).gz"},
      {"v. final", 1, "v. final (1)"},
      {"año.txt", 1, "año (1).txt"},
  };
  for (const row& r : rows) EXPECT_EQ(numbered_download_name(r.name, r.n), r.expected) << r.name << " " << r.n;
}

TEST(download_name, placed_under_the_first_free_name) {
  // Number 3 is taken as well but must not be tried, since the search stops at the free 2.
  std::set<std::string> taken = {"informe.pdf", "informe (1).pdf", "informe (3).pdf"};
  std::vector<std::string> tried;
  const auto placed = place_under_free_name("informe.pdf", [&](const std::string& candidate) {
    tried.push_back(candidate);
    // insert both tests and claims the name, so the answer comes from the attempt itself and not
    // from an earlier look.
    return taken.insert(candidate).second ? placement::placed : placement::name_taken;
  });
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, "informe (2).pdf");
  EXPECT_EQ(tried, (std::vector<std::string>{"informe.pdf", "informe (1).pdf", "informe (2).pdf"}));
}

TEST(download_name, a_failed_move_or_no_free_number_is_a_failure) {
  unsigned calls = 0;
  // The first name is taken and the second attempt fails; the search must end there instead of
  // trying a third.
  const auto failed = place_under_free_name("a.txt", [&](const std::string&) {
    ++calls;
    return calls == 2 ? placement::failed : placement::name_taken;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, error_code::io_failure);
  EXPECT_EQ(calls, 2u);

  calls = 0;
  const auto full = place_under_free_name("a.txt", [&](const std::string&) {
    ++calls;
    return placement::name_taken;
  });
  ASSERT_FALSE(full);
  // The plain name counts as number 0, so going from 0 to the maximum makes one call more than the
  // maximum.
  EXPECT_EQ(calls, max_download_name_number + 1);
}

TEST(download_name, downloads_that_end_together_are_told_in_one_notice) {
  struct row {
    std::vector<std::string> names;
    std::string saved_title, saved_body, failed_title, failed_body;
  };
  // Up to three names are written out, the last joined with "y"; five become the first three and a
  // count of the other two.
  const std::vector<row> rows = {
      {{"informe.pdf"}, "Descarga completada", "informe.pdf", "Descarga fallida", "No se pudo descargar informe.pdf."},
      {{"a", "b"}, "2 descargas completadas", "a y b", "2 descargas fallidas", "No se pudieron descargar a y b."},
      {{"a", "b", "c"}, "3 descargas completadas", "a, b y c", "3 descargas fallidas",
       "No se pudieron descargar a, b y c."},
      {{"a", "b", "c", "d", "e"}, "5 descargas completadas", "a, b, c y 2 más", "5 descargas fallidas",
       "No se pudieron descargar a, b, c y 2 más."},
  };
  for (const row& r : rows) {
    const notification_request saved = saved_downloads_notice(r.names);
    EXPECT_EQ(saved.title, r.saved_title);
    EXPECT_EQ(saved.body, r.saved_body);
    const notification_request failed = failed_downloads_notice(r.names);
    EXPECT_EQ(failed.title, r.failed_title);
    EXPECT_EQ(failed.body, r.failed_body);
  }
}

}  // namespace
}  // namespace quillane
