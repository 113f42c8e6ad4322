#pragma once
// What the window shows when the service cannot be loaded, and when it tries again. Both shells
// read their engine's error into a load_error and ask here; the page and the schedule are the
// same on every system.
//
// Only a load of the top document that got no answer at all shows a page of the program's own:
// whatever the service answers, an error status included, is the service's to show. A frame's
// failure, a load that was cancelled or refused, and any other error keep the engine's own way.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostic_log.h"
#include "navigation.h"
#include "url.h"

namespace quillane {

// Why a load failed, as a shell reads its engine's error.
enum class load_error {
  no_network,          // the machine has no network to reach the host on
  name_not_resolved,   // the host name found no address
  connection_refused,  // nothing listens at the address
  connection_reset,    // the connection broke before an answer came
  timed_out,           // no answer in time
  certificate,         // the server's certificate was not accepted
  cancelled,           // stopped: by the user, a newer navigation, the program itself
  refused,             // refused by the policy or by the engine (a download, say)
  // The engine failed the load before any answer, naming no cause the program knows (an
  // unknown or unexpected error, a redirect it could not follow): without the program's page
  // the engine's would stay, with no way back but a restart.
  failed,
  proxy_authentication,  // the network's proxy refused the user's identification
  other,
};

enum class failed_load_page {
  none,         // the engine's own way
  offline,      // the service cannot be reached: tried again by itself
  certificate,  // the connection is not safe: never tried again by itself, never passed
};

struct failed_load {
  bool top_document = true;
  bool answered = false;  // the service's answer had begun (the document had committed)
  load_error error = load_error::other;
  // The engine made the navigation a download: the page it left is still shown and nothing
  // failed, whatever error the engine reports with it.
  bool became_download = false;
};

// Which page a failed load of target shows. Only the service's own addresses (a web address on
// one of the allowed hosts) are the program's to explain.
failed_load_page page_for_failed_load(const failed_load& load, const url& target, const navigation_settings& settings);

// The page itself: Spanish, in the application's colours, one plain sentence for the error, and
// a button "Reintentar" that loads the application address in the page's place. It holds no
// address but that one, which is the program's own, never one a page supplied, and its one
// script is that button's.
std::string failed_load_page_html(failed_load_page page, load_error error, const url& application_address);

// The diagnostic log's lines, the same from both shells: the page shown in place of a failed
// load of the service, with why; and each try the window makes while it is shown.
void record_failed_load_page(const diagnostic_log& log, failed_load_page page, load_error error);
void record_offline_try(const diagnostic_log& log);

// How long the window's own loads of the application address (the first, and each try) wait for
// the service to begin its answer: a service that takes the connection and never answers would
// otherwise leave the window blank for minutes or for good, as the engine waits that long, with
// nothing for the user to press. A load that gets no answer in time is stopped and counts as
// timed out (load_error::timed_out).
class answer_deadline {
 public:
  using clock = std::chrono::steady_clock;

  static constexpr clock::duration limit = std::chrono::seconds(30);

  // A load of the top document starts, or is redirected; only one of the service's own
  // addresses (a web address on an allowed host) waits under the limit.
  void load_started(const url& target, const navigation_settings& settings, clock::time_point now);
  // The answer has begun, or the load ended some other way.
  void load_ended() { m_give_up_at.reset(); }

  // When the load is to be given up; nothing while none waits.
  std::optional<clock::time_point> give_up_at() const { return m_give_up_at; }
  bool expired(clock::time_point now) const { return m_give_up_at && *m_give_up_at <= now; }

 private:
  std::optional<clock::time_point> m_give_up_at;
};

// When the window tries the application address again after it could not be reached: after
// pauses that grow from a few seconds to a minute, at once when the system says the network is
// back or the user presses "Reintentar", and never while the window is hidden. After a
// certificate error nothing is tried until the user asks. The shell reports what happens and
// keeps one timer at next_try().
class offline_retry {
 public:
  using clock = std::chrono::steady_clock;

  static constexpr clock::duration first_pause = std::chrono::seconds(2);
  static constexpr clock::duration longest_pause = std::chrono::minutes(1);

  // A load of the top document starts (the program's try, the user's, or the page's own).
  void load_started();
  // The service answered: the pauses start again from the first.
  void reached();
  // The service could not be reached: the next try waits the next pause.
  void unreachable(clock::time_point now);
  // The certificate was refused: nothing is tried until the user asks.
  void refused_certificate();
  // The system reports that the network is back: a try waiting for its pause is due at once.
  void network_back(clock::time_point now);
  // The system's news of the network, whether the machine has one: only a change from none to
  // some is the network coming back. While it stays up, routes and addresses coming and going
  // (a VPN, containers) change nothing. And a try that the network's return brought forward is
  // the pause's one try: should it fail, the next one keeps to its pause, so a network that
  // keeps coming and going is tried no more often than the pauses say.
  void network_changed(bool available, clock::time_point now);
  // The window is hidden or shown again; shown again, a waiting try is due at once.
  void set_visible(bool visible, clock::time_point now);

  // When the next try is due; nothing while no try waits or the window is hidden.
  std::optional<clock::time_point> next_try() const;
  // Whether a try is due at now; the shell then loads the application address, which reports
  // load_started.
  bool due(clock::time_point now) const;

 private:
  enum class state { idle, waiting, loading, stopped };
  state m_state = state::idle;
  bool m_visible = true;
  std::size_t m_failures = 0;  // in a row, since the service last answered
  clock::time_point m_due{};
  bool m_network = true;        // as the system last said
  bool m_brought_forward = false;  // the waiting try was made due by the network's return
  bool m_after_early_try = false;  // the try that failed last was such a one
};

}  // namespace quillane
