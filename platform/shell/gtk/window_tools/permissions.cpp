#include "permissions.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "overlay_card.h"
#include "permission_prompt.h"
#include "texts.h"
#include "web_extension_protocol.h"

namespace quillane::shell::gtk {

namespace {

enum kind : unsigned {
  camera = 1U << 0,
  microphone = 1U << 1,
  screen = 1U << 2,
  location = 1U << 3,
  clipboard = 1U << 4,
  pointer = 1U << 5,
  protected_media = 1U << 6,
};

// Browsers never keep a yes to screen sharing: each share is asked for. A no is kept.
constexpr unsigned asked_every_time = screen;

// The page's guard counts these for the whole window (media_requests.js, which numbers them
// the same): it hears when each request is settled here, since the document that asked, if it
// is gone, never does.
constexpr unsigned counted_by_the_page = camera | microphone | screen;

void tell_settled(WebKitWebView* view, unsigned kinds) {
  if ((kinds & counted_by_the_page) == 0) {
    return;
  }
  webkit_web_view_send_message_to_page(
      view,
      webkit_user_message_new(media_settled_message.data(), g_variant_new_uint32(kinds & counted_by_the_page)),
      nullptr, nullptr, nullptr);
}

unsigned kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media) != FALSE) {
      return screen;
    }
    return (webkit_user_media_permission_is_for_video_device(media) != FALSE ? camera : 0U) |
           (webkit_user_media_permission_is_for_audio_device(media) != FALSE ? microphone : 0U);
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return location;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return clipboard;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return pointer;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return protected_media;
  return 0;
}

// The Permissions API's names for the same things.
unsigned kind_named(std::string_view name) {
  if (name == "camera") return camera;
  if (name == "microphone") return microphone;
  if (name == "geolocation") return location;
  if (name == "clipboard-read") return clipboard;
  return 0;
}

// As Pango markup.
std::string what_is_asked(unsigned kinds) {
  switch (kinds) {
    case camera:
      return texts::use_camera;
    case microphone:
      return texts::use_microphone;
    case camera | microphone:
      return texts::use_camera_and_microphone;
    case screen:
      return texts::share_screen;
    case location:
      return texts::know_location;
    case clipboard:
      return texts::read_clipboard;
    case pointer:
      return texts::hold_pointer;
    case protected_media:
      return texts::play_protected_media;
    default:
      return texts::use_other_devices;
  }
}

// The site as the prompt names it and as answers are kept: the origin of the page the window
// shows, which is the one the user sees and answers for.
struct site {
  std::string key;
  std::string name;
};

site site_of(const char* uri) {
  if (uri == nullptr) {
    return {};
  }
  const std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)> origin(
      webkit_security_origin_new_for_uri(uri), &webkit_security_origin_unref);
  const gchar_ptr key(webkit_security_origin_to_string(origin.get()));
  const char* host = webkit_security_origin_get_host(origin.get());
  const guint16 port = webkit_security_origin_get_port(origin.get());
  std::string name = host != nullptr && *host != '\0' ? host : texts::this_page;
  if (port != 0) {
    // Appended piece by piece: GCC 12 at -O3 takes a literal + temporary string for an
    // overlapping copy.
    name += ':';
    name += std::to_string(port);
  }
  return {key ? key.get() : "", std::move(name)};
}

GtkWidget* prompt_button(const char* label) {
  GtkWidget* button = gtk_button_new_with_mnemonic(label);
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  return button;
}

prompt_input_gate::clock::time_point now() { return prompt_input_gate::clock::now(); }

}  // namespace

permission_prompts::permission_prompts(GtkWindow* window, WebKitWebView* web_view)
    : m_window(window), m_web_view(web_view), m_text(gtk_label_new(nullptr)) {
  gtk_label_set_line_wrap(GTK_LABEL(m_text), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(m_text), 60);
  gtk_label_set_xalign(GTK_LABEL(m_text), 0.0F);
  GtkWidget* refuse = prompt_button(texts::block_button);
  GtkWidget* allow = prompt_button(texts::allow_button);
  gtk_style_context_add_class(gtk_widget_get_style_context(allow), "suggested-action");
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-question-symbolic", GTK_ICON_SIZE_DIALOG);
  m_revealer = overlay_card({icon, m_text, refuse, allow}, GTK_ALIGN_CENTER, GTK_ALIGN_START);

  g_signal_connect_swapped(allow, "clicked", G_CALLBACK(+[](permission_prompts* self) { self->answer(true); }), this);
  g_signal_connect_swapped(refuse, "clicked", G_CALLBACK(+[](permission_prompts* self) { self->answer(false); }),
                           this);
  // A press, touch or mnemonic the prompt is not ready for never becomes a click, even if the
  // button would click only later (on release, or a moment after the mnemonic).
  for (GtkWidget* button : {allow, refuse}) {
    for (const char* signal : {"button-press-event", "touch-event", "mnemonic-activate"}) {
      g_signal_connect_swapped(button, signal, G_CALLBACK(+[](permission_prompts* self) -> gboolean {
                                 return self->m_gate.accepts(now()) ? FALSE : TRUE;
                               }),
                               this);
    }
  }
  g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  m_focus = g_signal_connect_swapped(m_window, "notify::is-active", G_CALLBACK(+[](permission_prompts* self) {
                                       self->m_gate.focused(gtk_window_is_active(self->m_window) != FALSE, now());
                                     }),
                                     this);
  g_signal_connect_swapped(web_view, "permission-request",
                           G_CALLBACK(+[](permission_prompts* self, WebKitPermissionRequest* request) -> gboolean {
                             return self->on_request(request) ? TRUE : FALSE;
                           }),
                           this);
  g_signal_connect_swapped(web_view, "query-permission-state",
                           G_CALLBACK(+[](permission_prompts* self, WebKitPermissionStateQuery* query) -> gboolean {
                             return self->on_query(query) ? TRUE : FALSE;
                           }),
                           this);
  // Questions belong to the document that asked: a new document, a closed window or a lost web
  // process takes them away.
  g_signal_connect_swapped(web_view, "load-changed", G_CALLBACK(+[](permission_prompts* self, WebKitLoadEvent event) {
                             if (event == WEBKIT_LOAD_COMMITTED) self->forget_questions();
                           }),
                           this);
  g_signal_connect_swapped(web_view, "web-process-terminated",
                           G_CALLBACK(+[](permission_prompts* self) { self->forget_questions(); }), this);
  // The prompt may already be gone with the window.
  g_signal_connect_swapped(web_view, "destroy", G_CALLBACK(+[](permission_prompts* self) { self->refuse_all(false); }),
                           this);
}

permission_prompts::~permission_prompts() {
  if (m_window != nullptr) {
    g_signal_handler_disconnect(m_window, m_focus);
    g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
  }
}

bool permission_prompts::on_request(WebKitPermissionRequest* request) {
  const site asking = site_of(webkit_web_view_get_uri(m_web_view));
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    // The names of the cameras and microphones, as browsers give them: once one was allowed.
    const auto allowed = m_allowed.find(asking.key);
    if (allowed != m_allowed.end() && (allowed->second & (camera | microphone)) != 0) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return true;
  }
  const unsigned kinds = kinds_of(request);
  if (kinds == 0) {
    return false;  // the engine's own answer
  }
  // What the user has answered for is answered at once, and a request for a kind that already
  // waits is refused: a page asking in a loop holds one request, not one per call.
  const auto known = remembered(asking.key, kinds);
  if (known.value_or(false)) {
    webkit_permission_request_allow(request);
    tell_settled(m_web_view, kinds);
    return true;
  }
  if (known || !m_pending.admit(kinds)) {
    webkit_permission_request_deny(request);
    tell_settled(m_web_view, kinds);
    return true;
  }
  m_questions.push_back({gobject_ptr<WebKitPermissionRequest>::ref(request), kinds, asking.key});
  if (m_questions.size() == 1) {
    next();
  }
  return true;
}

bool permission_prompts::on_query(WebKitPermissionStateQuery* query) {
  const unsigned kinds = kind_named(webkit_permission_state_query_get_name(query));
  if (kinds == 0) {
    return false;
  }
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  const gchar_ptr key(webkit_security_origin_to_string(origin));
  const auto known = remembered(key ? key.get() : "", kinds);
  webkit_permission_state_query_finish(query, !known    ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *known ? WEBKIT_PERMISSION_STATE_GRANTED
                                                       : WEBKIT_PERMISSION_STATE_DENIED);
  return true;
}

std::optional<bool> permission_prompts::remembered(const std::string& site, unsigned kinds) const {
  const auto refused = m_refused.find(site);
  if (refused != m_refused.end() && (refused->second & kinds) != 0) {
    return false;
  }
  const auto allowed = m_allowed.find(site);
  if (allowed != m_allowed.end() && (allowed->second & kinds) == kinds) {
    return true;
  }
  return std::nullopt;
}

void permission_prompts::ask(std::string text, std::function<void(std::optional<bool>)> answered) {
  m_questions.push_back({{}, 0, {}, std::move(text), std::move(answered)});
  if (m_questions.size() == 1) {
    next();
  }
}

void permission_prompts::answer(bool allow) {
  // A click or mnemonic that may have been aimed at the page.
  if (m_questions.empty() || !m_gate.accepts(now())) {
    return;
  }
  question asked = std::move(m_questions.front());
  m_questions.pop_front();
  m_pending.settled(asked.kinds);
  if (asked.answered) {
    asked.answered(allow);
  } else if (allow) {
    m_allowed[asked.site] |= asked.kinds & ~asked_every_time;
    webkit_permission_request_allow(asked.request.get());
    tell_settled(m_web_view, asked.kinds);
  } else {
    m_refused[asked.site] |= asked.kinds;
    webkit_permission_request_deny(asked.request.get());
    tell_settled(m_web_view, asked.kinds);
  }
  next();
}

void permission_prompts::next() {
  while (!m_questions.empty()) {
    const question& first = m_questions.front();
    // The window's own questions are never answered from memory here: their asker keeps that.
    const auto known = first.answered ? std::nullopt : remembered(first.site, first.kinds);
    if (!known) {
      const site shown = site_of(webkit_web_view_get_uri(m_web_view));
      // What is asked is the program's own markup; the site's name is escaped.
      const gchar_ptr site_name(g_markup_printf_escaped("<b>%s</b>", shown.name.c_str()));
      const std::string text = texts::site_wants(site_name.get(), what_is_asked(first.kinds));
      gtk_label_set_markup(GTK_LABEL(m_text), first.answered ? first.text.c_str() : text.c_str());
      reveal(m_revealer, true);
      // Each question is seen before it takes an answer.
      m_gate.focused(m_window != nullptr && gtk_window_is_active(m_window) != FALSE, now());
      m_gate.shown(now());
      return;
    }
    if (*known) {
      webkit_permission_request_allow(first.request.get());
    } else {
      webkit_permission_request_deny(first.request.get());
    }
    tell_settled(m_web_view, first.kinds);
    m_pending.settled(first.kinds);
    m_questions.pop_front();
  }
  reveal(m_revealer, false);
  m_gate.hidden();
}

void permission_prompts::forget_questions() {
  refuse_all();
  reveal(m_revealer, false);
  m_gate.hidden();
}

void permission_prompts::refuse_all(bool tell_page) {
  for (const question& q : std::exchange(m_questions, {})) {
    if (q.answered) {
      q.answered(std::nullopt);
    } else {
      webkit_permission_request_deny(q.request.get());
      if (tell_page) {
        tell_settled(m_web_view, q.kinds);
      }
    }
  }
  m_pending.clear();
}

}  // namespace quillane::shell::gtk
