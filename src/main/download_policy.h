#pragma once
// What the window lets a page download, and when a download counts as complete. The shells
// gather the facts (the answer's headers, the bytes that arrived, who started a download and
// whether the user's press was behind it); the decisions are these.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

// Whether a download that the engine reports as finished holds everything its answer announced.
// A connection closed early can look like a normal end (HTTP/1.0, or "Connection: close"): fewer
// bytes than the Content-Length announced make it a failed download, as in a browser. An answer
// with a content encoding announces the length of the encoded bytes, not of those saved, so
// only the decoder's own error tells that one; so does an answer that announced no length.
// content_length and content_encoding are the header values as received, absent when missing.
bool download_arrived_whole(std::optional<std::string_view> content_length,
                            std::optional<std::string_view> content_encoding, std::uint64_t saved_bytes);

enum class download_verdict {
  allow,
  refuse,
  ask,   // hold it and ask the user about the site, once
  hold,  // the user is being asked about the site: hold it for the answer
};

// Who started a download, as far as the shell can tell.
struct download_start {
  // The origin of the document that started it; empty when it cannot be told (no referrer).
  std::string initiator;
  // The origin of the window's top document: the site the user sees and is asked about.
  std::string top;
  // What the engine said of the user's activation behind it, when it said anything.
  std::optional<bool> engine_gesture;
};

// Downloads without a click, as browsers hold them back: a frame of another origin downloads
// only in the user's gesture (a press on the page that no other download used, which the
// engine does not deny); the top document's site gets one download without a gesture, and one
// more after each press, and for the next the user is asked once per site and session. While
// the question is up, up to max_held downloads wait for the answer; the rest are refused.
class download_gate {
 public:
  static constexpr std::size_t max_held = 100;

  // A real press on the page (a button, a key), not a page's event.
  void user_gesture() { ++m_presses; }

  download_verdict decide(const download_start& start);

  // The user's answer about a site: it holds for the rest of the session.
  void answer(const std::string& site, bool allowed);
  // The question went unanswered (its document is gone): the next download asks again.
  void withdraw(const std::string& site);

 private:
  struct site_state {
    std::optional<std::uint64_t> press_used;  // the press count at its last download
    std::optional<bool> answered;
    std::size_t held = 0;
    bool asking = false;
  };

  std::uint64_t m_presses = 0;
  std::uint64_t m_used = 0;
  std::map<std::string, site_state> m_sites;
};

}  // namespace quillane
