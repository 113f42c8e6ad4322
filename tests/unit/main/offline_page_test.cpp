/*
 * Pins down how the shells behave when the service cannot be loaded: which page replaces the
 * failed load and what it says, how long an answer is waited for, and when the next try is made. A
 * try on the retry schedule is reported as a load started and then as its outcome (unreachable,
 * reached or refused certificate), and the schedule answers with the next due time. The visibility
 * of the window and news of the network move or suspend that time. The tests pass in every time
 * point themselves, counted from fixed starts, so no result depends on the real clock.
 */
#include "offline_page.h"
#include "timer_wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillane {
namespace {

using std::chrono::seconds;

// The shells' timers wait for the due time rounded up to a whole millisecond, and not at all
// for one that has passed.
TEST(timer_wait, whole_milliseconds_until_the_time_never_early) {
  using namespace std::chrono;
  const steady_clock::time_point now{seconds(1000)};
  EXPECT_EQ(milliseconds_until(now + milliseconds(250), now), 250u);
  // Cutting to whole milliseconds would give 0 here, and the timer would fire before the due time.
  // Rounding up gives 1, just as 1500 µs gives 2.
  EXPECT_EQ(milliseconds_until(now + microseconds(1), now), 1u);
  EXPECT_EQ(milliseconds_until(now + microseconds(1500), now), 2u);
  EXPECT_EQ(milliseconds_until(now, now), 0u);
  // The time passed five seconds ago. The result is compared as unsigned, where a negative
  // difference would turn into a very long wait, so it has to stop at 0.
  EXPECT_EQ(milliseconds_until(now - seconds(5), now), 0u);
}

// The two service hosts are separate names and no sign-in hosts are set, so only these two count
// as places whose failures get a page.
navigation_settings settings() {
  navigation_settings s;
  s.app_host = "app.quillane.example";
  s.api_host = "api.quillane.example";
  return s;
}

// The result is dereferenced unchecked, so the text has to be an address that parses.
url parsed(const char* text) { return *parse_url(text); }

TEST(failed_load_page, only_an_unanswered_load_of_the_services_top_document_gets_a_page_of_its_own) {
  // The query shows that a load is recognised by its host and scheme, not by comparing whole
  // addresses.
  const char* app = "https://app.quillane.example/?qx_client=desktop";
  struct row {
    const char* name;
    // The braces fill this in order: whether the load is the top document, whether an answer had
    // begun, the error, and whether it became a download. Rows that leave out the last value get
    // its default. That flag alone separates "reset", which gives the offline page, from "a
    // download", which gives none.
    failed_load load;
    const char* target;
    failed_load_page page;
  };
  const row rows[] = {
      {"no network", {true, false, load_error::no_network}, app, failed_load_page::offline},
      {"name not resolved", {true, false, load_error::name_not_resolved}, app, failed_load_page::offline},
      {"refused", {true, false, load_error::connection_refused}, app, failed_load_page::offline},
      {"reset", {true, false, load_error::connection_reset}, app, failed_load_page::offline},
      {"timeout", {true, false, load_error::timed_out}, app, failed_load_page::offline},
      {"another path of the application", {true, false, load_error::connection_reset},
       "https://app.quillane.example/informes/3", failed_load_page::offline},
      {"the API host", {true, false, load_error::timed_out}, "https://api.quillane.example/", failed_load_page::offline},
      {"certificate", {true, false, load_error::certificate}, app, failed_load_page::certificate},
      // The service answered: its page, whatever it says.
      {"reset after the answer began", {true, true, load_error::connection_reset}, app, failed_load_page::none},
      {"certificate after the answer began", {true, true, load_error::certificate}, app, failed_load_page::none},
      // A frame's failure is the page's business.
      {"a frame without network", {false, false, load_error::no_network}, app, failed_load_page::none},
      {"a frame's certificate", {false, false, load_error::certificate}, app, failed_load_page::none},
      // Stopped or refused loads are no sign of a network.
      {"cancelled", {true, false, load_error::cancelled}, app, failed_load_page::none},
      {"refused by the policy", {true, false, load_error::refused}, app, failed_load_page::none},
      {"an error of another kind", {true, false, load_error::other}, app, failed_load_page::none},
      // A failure the engine names no cause for, or the proxy's refusal, before any answer: the
      // program's page, or the engine's would stay with no way back.
      {"a failure of no known cause", {true, false, load_error::failed}, app, failed_load_page::offline},
      {"the proxy's refusal", {true, false, load_error::proxy_authentication}, app, failed_load_page::offline},
      {"a failure of no known cause after the answer began", {true, true, load_error::failed}, app,
       failed_load_page::none},
      {"a frame's failure of no known cause", {false, false, load_error::failed}, app, failed_load_page::none},
      // A navigation that became a download ends as a cut connection on Windows: the page stays.
      {"a download", {true, false, load_error::connection_reset, true}, app, failed_load_page::none},
      // Other places are not the program's to explain.
      {"another site", {true, false, load_error::no_network}, "https://example.org/", failed_load_page::none},
      {"a host that only ends like the application's", {true, false, load_error::connection_refused},
       "https://evilapp.quillane.example/", failed_load_page::none},
      {"the application host on another scheme", {true, false, load_error::connection_refused},
       "ftp://app.quillane.example/", failed_load_page::none},
      {"local content", {true, false, load_error::connection_refused}, "quillane://localhost/",
       failed_load_page::none},
  };
  for (const auto& [name, load, target, page] : rows) {
    // All rows fail on this same line, so the name is what tells them apart.
    EXPECT_EQ(page_for_failed_load(load, parsed(target), settings()), page) << name;
  }
}

TEST(failed_load_page, says_why_in_one_plain_spanish_sentence_and_offers_only_the_application_address) {
  const url app = parsed("https://app.quillane.example/?qx_client=desktop");
  const struct {
    load_error error;
    const char* sentence;
  } rows[] = {
      {load_error::no_network, "El equipo no está conectado a ninguna red."},
      {load_error::name_not_resolved, "No se encuentra la dirección del servicio; puede que falte la conexión a internet."},
      {load_error::connection_refused, "El servicio no acepta conexiones en este momento."},
      {load_error::connection_reset, "La conexión con el servicio se ha cortado."},
      {load_error::timed_out, "El servicio no ha respondido a tiempo."},
      {load_error::proxy_authentication, "El proxy de la red no ha aceptado la identificación."},
      {load_error::failed, "No se ha podido cargar el servicio."},
  };
  std::vector<std::string> seen;
  for (const auto& [error, sentence] : rows) {
    const std::string html = failed_load_page_html(failed_load_page::offline, error, app);
    // The sentence is matched together with its opening and closing tags, so extra words before or
    // after it inside the paragraph would fail too.
    EXPECT_NE(html.find(std::string("<p id=\"motivo\">") + sentence + "</p>"), std::string::npos) << sentence;
    EXPECT_NE(html.find("No se puede conectar con Quillane"), std::string::npos);
    EXPECT_NE(html.find("Se volverá a intentar automáticamente."), std::string::npos);
    EXPECT_NE(html.find(">Reintentar</a>"), std::string::npos);
    // This address holds nothing that HTML must escape, so it appears exactly as parsed. The test
    // on odd addresses covers the escaped case.
    EXPECT_NE(html.find("href=\"https://app.quillane.example/?qx_client=desktop\""), std::string::npos);
    EXPECT_NE(html.find("background: #0B1220"), std::string::npos);
    // Replacing the location, unlike following the link, leaves no history entry for the failure
    // page, so going back does not land on it.
    EXPECT_NE(html.find("location.replace(this.href)"), std::string::npos);
    // Under this content policy, whatever is not expressly allowed is blocked. Only this part is
    // matched; the exceptions the page needs for its own style and script are not checked here.
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    seen.push_back(sentence);
  }
  const std::string certificate = failed_load_page_html(failed_load_page::certificate, load_error::certificate, app);
  EXPECT_NE(certificate.find("La conexión con Quillane no es segura"), std::string::npos);
  EXPECT_NE(certificate.find("El certificado del servidor no es válido"), std::string::npos);
  // The wording has to agree with the schedule: a refused certificate leaves no next try, so
  // promising an automatic one would be untrue.
  EXPECT_EQ(certificate.find("automáticamente"), std::string::npos) << "a certificate error is never retried alone";
}

TEST(failed_load_page, writes_the_address_as_text_inside_its_attribute) {
  // The application address is the program's own, but a quote or an angle in it must still stay
  // inside the attribute.
  const url odd = parsed("https://app.quillane.example/?a=\"><script>x</script>&b=1");
  const std::string html = failed_load_page_html(failed_load_page::offline, load_error::timed_out, odd);
  // Only the raw tag is looked for, so the check holds whether the address reaches the page
  // percent-encoded or with its angles written as entities.
  EXPECT_EQ(html.find("<script>x"), std::string::npos);
  // A bare ampersand could start an entity inside an attribute, so it is written as one itself;
  // the browser turns it back when it reads the link.
  EXPECT_NE(html.find("&amp;b=1"), std::string::npos);
}

TEST(answer_deadline, only_a_load_of_the_service_waits_under_the_limit) {
  navigation_settings settings;
  // The application host is the parent of the API host here. This shows that the API is limited
  // because it is listed, while another subdomain, sub.quillane.example, is not.
  settings.app_host = "quillane.example";
  settings.api_host = "api.quillane.example";
  const auto now = answer_deadline::clock::time_point() + std::chrono::seconds(100);
  const struct {
    const char* address;
    bool limited;
  } rows[] = {
      {"https://quillane.example/?qx_client=desktop", true},
      {"http://quillane.example:8080/x", true},
      {"https://api.quillane.example/y", true},
      {"https://elsewhere.example/", false},
      {"https://sub.quillane.example/", false},
      {"quillane://localhost/sin-conexion", false},
      {"about:blank", false},
  };
  for (const auto& row : rows) {
    // A new object for each row keeps one address's deadline from carrying over into the next.
    answer_deadline deadline;
    deadline.load_started(*parse_url(row.address), settings, now);
    EXPECT_EQ(deadline.give_up_at().has_value(), row.limited) << row.address;
    if (row.limited) {
      EXPECT_EQ(*deadline.give_up_at(), now + answer_deadline::limit) << row.address;
      // The limit itself counts as expired: one millisecond earlier the load may still be
      // answered, and at the exact time it may not.
      EXPECT_FALSE(deadline.expired(now + answer_deadline::limit - std::chrono::milliseconds(1))) << row.address;
      EXPECT_TRUE(deadline.expired(now + answer_deadline::limit)) << row.address;
    }
    // Ending the load removes the deadline, so an hour later nothing has expired. For the rows
    // without a limit, this shows that having no deadline never reads as an expired one.
    deadline.load_ended();
    EXPECT_FALSE(deadline.expired(now + std::chrono::hours(1))) << row.address;
  }
  // A redirect to another host of the service starts the wait again; one elsewhere ends it.
  answer_deadline deadline;
  deadline.load_started(*parse_url("https://quillane.example/"), settings, now);
  // No load_ended comes between the two starts, so the second has to replace the first. Counted
  // from the first start, the deadline would be 20 s too early.
  deadline.load_started(*parse_url("https://api.quillane.example/"), settings, now + std::chrono::seconds(20));
  EXPECT_EQ(*deadline.give_up_at(), now + std::chrono::seconds(20) + answer_deadline::limit);
  deadline.load_started(*parse_url("https://elsewhere.example/"), settings, now + std::chrono::seconds(25));
  EXPECT_EQ(deadline.give_up_at(), std::nullopt);
}

// Lets the tests speak in whole seconds from a fixed start. GoogleTest builds a new fixture for
// each test, so every test begins with a schedule on which nothing has failed.
class retry_schedule : public ::testing::Test {
 protected:
  offline_retry::clock::time_point at(int s) const { return m_start + seconds(s); }
  // Seconds from now to the next try, or nothing when none is planned. A due time already passed
  // would come out negative, not as zero.
  std::optional<seconds> wait(int now) const {
    const auto next = retry.next_try();
    if (!next) return std::nullopt;
    return std::chrono::duration_cast<seconds>(*next - at(now));
  }
  // One try that fails at now.
  void fail_at(int now) {
    // The order matters: the start takes away the planned try, and the failure then plans the next
    // one with a longer pause.
    retry.load_started();
    retry.unreachable(at(now));
  }

  offline_retry retry;
  offline_retry::clock::time_point m_start = offline_retry::clock::time_point() + seconds(1000);
};

TEST_F(retry_schedule, pauses_grow_from_a_few_seconds_to_a_minute_and_start_again_once_reached) {
  EXPECT_EQ(retry.next_try(), std::nullopt) << "nothing to try before anything failed";
  std::vector<long> pauses;
  int now = 0;
  // Each failure happens exactly when the previous pause runs out: at 0, 2, 6, 14, 30 and so on.
  // The pause doubles up to 32; the next would be 64 and is held at 60, where it stays.
  for (int i = 0; i < 9; ++i) {
    fail_at(now);
    pauses.push_back(static_cast<long>(wait(now)->count()));
    EXPECT_FALSE(retry.due(at(now) + *wait(now) - seconds(1)));
    now += static_cast<int>(pauses.back());
    EXPECT_TRUE(retry.due(at(now)));
  }
  EXPECT_EQ(pauses, (std::vector<long>{2, 4, 8, 16, 32, 60, 60, 60, 60}));

  retry.load_started();
  EXPECT_EQ(retry.next_try(), std::nullopt) << "no second try while one is loading";
  // Reaching the service both clears the planned try and resets the pause. Without the reset, the
  // failure that follows would wait 60 s, not 2.
  retry.reached();
  EXPECT_EQ(retry.next_try(), std::nullopt);
  fail_at(now);
  EXPECT_EQ(wait(now), seconds(2)) << "a later loss starts again from the first pause";
}

TEST_F(retry_schedule, the_network_coming_back_makes_a_waiting_try_due_at_once) {
  fail_at(0);
  fail_at(2);
  fail_at(6);  // now waits 8 s
  // The third failure, at 6, planned a try for 14; the news at 7 moves it to 7.
  retry.network_back(at(7));
  EXPECT_EQ(wait(7), seconds(0));
  EXPECT_TRUE(retry.due(at(7)));

  // While a try loads, or with nothing failed, the news changes nothing.
  retry.load_started();
  retry.network_back(at(8));
  EXPECT_EQ(retry.next_try(), std::nullopt);
  retry.reached();
  retry.network_back(at(9));
  EXPECT_EQ(retry.next_try(), std::nullopt);
}

TEST_F(retry_schedule, only_a_network_after_none_is_a_reason_to_try_at_once) {
  fail_at(0);
  fail_at(2);  // now waits 4 s
  // The schedule takes the network to be up until told otherwise, so this first report is no
  // return and the try planned for 6 stays there.
  retry.network_changed(true, at(3));
  EXPECT_EQ(wait(3), seconds(3)) << "a change while the network stays up: a route of a VPN, say";
  retry.network_changed(false, at(3));
  EXPECT_EQ(wait(3), seconds(3)) << "the network gone";
  retry.network_changed(true, at(4));
  EXPECT_EQ(wait(4), seconds(0)) << "and back";
  // Gone and back within the same second, with the try already due: the repeated news must not
  // push it later.
  retry.network_changed(false, at(4));
  retry.network_changed(true, at(4));
  EXPECT_TRUE(retry.due(at(4)));
}

// Tries over five minutes of network news every 3 s, against the plain schedule's.
TEST_F(retry_schedule, news_of_the_network_never_makes_tries_more_often_than_one_per_pause) {
  // Simulates one schedule of its own, apart from the fixture's, second by second. News is
  // delivered before the due check, so a return can cause a try in that same second, and each try
  // fails at once.
  const auto tries_with = [this](const std::function<bool(int)>& available_at) {
    offline_retry r;
    r.load_started();
    r.unreachable(at(0));
    std::vector<int> tries;
    for (int now = 0; now <= 300; ++now) {
      if (now % 3 == 0) {
        r.network_changed(available_at(now), at(now));
      }
      if (r.due(at(now))) {
        tries.push_back(now);
        r.load_started();
        r.unreachable(at(now));  // the service is still out of reach
      }
    }
    return tries;
  };
  const std::vector<int> schedule = tries_with([](int) { return true; });
  // These are the running sums of the pauses 2, 4, 8, 16, 32, 60, 60 and 60. The next would fall
  // at 302, past the end of the run.
  EXPECT_EQ(schedule, (std::vector<int>{2, 6, 14, 30, 62, 122, 182, 242}));
  EXPECT_EQ(tries_with([](int) { return true; }), schedule) << "routes coming and going";
  // Gone and back every 3 s: a try at its return, then one that keeps to its whole pause (8,
  // 32, 60 s), and so on: the pauses still grow.
  EXPECT_EQ(tries_with([](int now) { return now % 6 != 0; }),
            (std::vector<int>{2, 3, 11, 15, 47, 51, 111, 117, 177, 183, 243, 249}));
}

TEST_F(retry_schedule, a_hidden_window_tries_nothing_and_tries_at_once_when_shown) {
  fail_at(0);
  retry.set_visible(false, at(1));
  EXPECT_EQ(retry.next_try(), std::nullopt);
  EXPECT_FALSE(retry.due(at(100)));
  retry.network_back(at(50));
  EXPECT_FALSE(retry.due(at(100))) << "not even when the network comes back";
  // The try planned for 2 was held back, not forgotten: showing the window makes it due straight
  // away.
  retry.set_visible(true, at(100));
  EXPECT_TRUE(retry.due(at(100)));

  // Shown before the pause ran out: at once all the same, the user is looking.
  fail_at(200);
  // The shortest pause is 2 s, so the planned try lies at 202 or later; being due at 201 can only
  // come from showing the window.
  retry.set_visible(false, at(200));
  retry.set_visible(true, at(201));
  EXPECT_EQ(wait(201), seconds(0));

  // Hidden and shown with nothing failed: nothing.
  retry.reached();
  retry.set_visible(false, at(300));
  retry.set_visible(true, at(301));
  EXPECT_EQ(retry.next_try(), std::nullopt);
}

TEST_F(retry_schedule, a_refused_certificate_is_tried_again_only_when_the_user_asks) {
  retry.load_started();
  // This outcome ends the try without planning another, so neither the network coming back nor the
  // window being shown has anything to bring forward.
  retry.refused_certificate();
  EXPECT_EQ(retry.next_try(), std::nullopt);
  retry.network_back(at(5));
  retry.set_visible(false, at(6));
  retry.set_visible(true, at(7));
  EXPECT_FALSE(retry.due(at(3600)));
  // The button: a load starts, and what it meets decides what follows.
  retry.load_started();
  retry.reached();
  EXPECT_EQ(retry.next_try(), std::nullopt);
}

}  // namespace
}  // namespace quillane
