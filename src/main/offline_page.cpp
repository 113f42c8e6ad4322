/*
 * Turns a failed load of the service into a page of the program's own and a schedule for trying
 * again. page_for_failed_load picks the kind of page from the load and its target, and
 * failed_load_page_html writes it out as one self-contained document. answer_deadline and
 * offline_retry hold only state and time points: the caller passes in the current time, asks when
 * something is due and does the loading itself. In offline_retry each reported event moves the
 * state, and a try can come due only in the waiting state with the window visible.
 */
#include "offline_page.h"

#include <algorithm>
#include <utility>

#include "product.h"

namespace quillane {

failed_load_page page_for_failed_load(const failed_load& load, const url& target, const navigation_settings& settings) {
  if (load.became_download) {
    return failed_load_page::none;
  }
  if (!load.top_document || load.answered || !is_web_scheme(target.scheme())) {
    return failed_load_page::none;
  }
  // A sign-in page's certificate is held to the service's: its error gets the same page, with
  // no way past it. Its other failures are the engine's to show.
  if (target.host() != settings.app_host && target.host() != settings.api_host) {
    return load.error == load_error::certificate && is_sign_in_page(target, settings) ? failed_load_page::certificate
                                                                                       : failed_load_page::none;
  }
  // Every load_error is listed and there is no default, so a compiler that checks switches over
  // enums can point here when a value is added.
  switch (load.error) {
    case load_error::no_network:
    case load_error::name_not_resolved:
    case load_error::connection_refused:
    case load_error::connection_reset:
    case load_error::timed_out:
    case load_error::failed:
    case load_error::proxy_authentication:
      return failed_load_page::offline;
    case load_error::certificate:
      return failed_load_page::certificate;
    case load_error::cancelled:
    case load_error::refused:
    case load_error::other:
      break;
  }
  return failed_load_page::none;
}

void answer_deadline::load_started(const url& target, const navigation_settings& settings, clock::time_point now) {
  const bool service = is_web_scheme(target.scheme()) &&
                       (target.host() == settings.app_host || target.host() == settings.api_host);
  // Each call replaces the earlier deadline. A redirect within the service 20 seconds into a load
  // moves the give-up time from 30 to 50 seconds after the start; a redirect to another host
  // clears it.
  m_give_up_at = service ? std::optional<clock::time_point>(now + limit) : std::nullopt;
}

namespace {

std::string_view reason(load_error error) {
  switch (error) {
    case load_error::no_network:
      return "El equipo no está conectado a ninguna red.";
    case load_error::name_not_resolved:
      return "No se encuentra la dirección del servicio; puede que falte la conexión a internet.";
    case load_error::connection_refused:
      return "El servicio no acepta conexiones en este momento.";
    case load_error::connection_reset:
      return "La conexión con el servicio se ha cortado.";
    case load_error::timed_out:
      return "El servicio no ha respondido a tiempo.";
    case load_error::certificate:
      return "El certificado del servidor no es válido, así que la conexión podría no ser segura.";
    case load_error::proxy_authentication:
      return "El proxy de la red no ha aceptado la identificación.";
    case load_error::failed:
    case load_error::cancelled:
    case load_error::refused:
    case load_error::other:
      break;
  }
  return "No se ha podido cargar el servicio.";
}

// The address goes inside a double-quoted attribute; the product's title is escaped the same way.
std::string attribute_text(std::string_view text) {
  // Each character is read once from the input, so the "&" of an entity just written is not
  // escaped again: a"&b becomes a&quot;&amp;b.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string failed_load_page_html(failed_load_page page, load_error error, const url& application_address) {
  const bool certificate = page == failed_load_page::certificate;
  // The content policy lets in inline style and script and nothing else, so an image, font file or
  // external script added to this page would not load.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
      "<title>";
  html += attribute_text(product::title);
  html +=
      "</title>\n<style>\n"
      "html, body { height: 100%; margin: 0; }\n"
      "body { display: grid; place-items: center; background: #0B1220; color: #E8EEF7; "
      "font: 15px/1.5 Inter, \"Segoe UI\", system-ui, sans-serif; text-align: center; }\n"
      "main { max-width: 32em; padding: 0 24px; }\n"
      "h1 { font-size: 18px; font-weight: 600; margin: 0 0 8px; }\n"
      "p { margin: 0 0 8px; color: #94A6BF; }\n"
      "a { display: inline-block; margin-top: 16px; padding: 8px 20px; border-radius: 6px; background: #E8EEF7; "
      "color: #0B1220; font-weight: 600; text-decoration: none; }\n"
      "a:focus { outline: 2px solid #94A6BF; outline-offset: 2px; }\n"
      "</style>\n</head>\n<body>\n<main>\n<h1>";
  html += certificate ? "La conexión con Quillane no es segura" : "No se puede conectar con Quillane";
  html += "</h1>\n<p id=\"motivo\">";
  // The certificate page gives the certificate sentence whatever error was passed; only the other
  // page words its reason from the error.
  html += reason(certificate ? load_error::certificate : error);
  html += "</p>\n<p>";
  html += certificate ? "Quillane no se ha abierto para proteger sus datos. Compruebe la fecha y la hora del equipo "
                       "o consulte con quien administra la red."
                     : "Se volverá a intentar automáticamente.";
  html += "</p>\n<a id=\"reintentar\" role=\"button\" href=\"";
  // The browser undoes the escaping when it parses the attribute, so this.href in the script below
  // gives the address itself.
  html += attribute_text(application_address.href());
  // The button takes the page's place in the history rather than adding to it.
  html += "\">Reintentar</a>\n</main>\n<script>\n"
          "document.getElementById('reintentar').addEventListener('click', function (evento) {\n"
          "  evento.preventDefault();\n  location.replace(this.href);\n});\n"
          "</script>\n</body>\n</html>\n";
  return html;
}

// Leaves the failure count and m_brought_forward as they are: unreachable needs both if this load
// fails too. It also ends the stopped state.
void offline_retry::load_started() { m_state = state::loading; }

void offline_retry::reached() {
  m_state = state::idle;
  m_failures = 0;
  m_brought_forward = false;
  m_after_early_try = false;
}

void offline_retry::unreachable(clock::time_point now) {
  // 2, 4, 8, 16, 32 seconds, then a minute each time.
  clock::duration pause = first_pause;
  // The bound on pause ends the doubling early, so a long run of failures cannot overflow it. With
  // five failures behind it, 2 seconds doubles to 64 and the minimum below makes it 60.
  for (std::size_t i = 0; i < m_failures && pause < longest_pause; ++i) {
    pause *= 2;
  }
  m_due = now + std::min(pause, longest_pause);
  ++m_failures;
  m_state = state::waiting;
  // Hands the mark from the try that just failed to the pause now starting, and clears it for the
  // next one. So one early try blocks network_changed for one pause, not for good.
  m_after_early_try = std::exchange(m_brought_forward, false);
}

// network_back, network_changed and set_visible move only a waiting try, so none of them can
// revive a stopped one.
void offline_retry::refused_certificate() { m_state = state::stopped; }

void offline_retry::network_changed(bool available, clock::time_point now) {
  // Compared before m_network is overwritten, and recorded in every state, so a loss reported
  // during a load still counts when the network returns.
  const bool back = available && !m_network;
  m_network = available;
  // A try already due is left unmarked, since it owes nothing to the network's return.
  if (back && m_state == state::waiting && !m_after_early_try && m_due > now) {
    m_due = now;
    m_brought_forward = true;
  }
}

void offline_retry::network_back(clock::time_point now) {
  if (m_state == state::waiting) {
    // The minimum keeps a due time that has already passed instead of moving it later.
    m_due = std::min(m_due, now);
  }
}

void offline_retry::set_visible(bool visible, clock::time_point now) {
  // Only the change from hidden to shown counts; repeated reports of a visible window do not cut
  // the pause short.
  if (visible && !m_visible && m_state == state::waiting) {
    m_due = std::min(m_due, now);
  }
  m_visible = visible;
}

std::optional<offline_retry::clock::time_point> offline_retry::next_try() const {
  // Hiding the window keeps m_due, so the pause goes on running unseen.
  if (m_state != state::waiting || !m_visible) {
    return std::nullopt;
  }
  return m_due;
}

bool offline_retry::due(clock::time_point now) const {
  const auto next = next_try();
  // Stays true on every call until load_started or another event changes the state, so the load
  // has to be reported for one try to be made once.
  return next && *next <= now;
}

namespace {

std::string_view name_of(load_error error) {
  switch (error) {
    case load_error::no_network:
      return "no_network";
    case load_error::name_not_resolved:
      return "name_not_resolved";
    case load_error::connection_refused:
      return "connection_refused";
    case load_error::connection_reset:
      return "connection_reset";
    case load_error::timed_out:
      return "timed_out";
    case load_error::certificate:
      return "certificate";
    case load_error::cancelled:
      return "cancelled";
    case load_error::refused:
      return "refused";
    case load_error::failed:
      return "failed";
    case load_error::proxy_authentication:
      return "proxy_authentication";
    case load_error::other:
      return "other";
  }
  return "?";
}

}  // namespace

void record_failed_load_page(const diagnostic_log& log, failed_load_page page, load_error error) {
  // Any page but the certificate one is logged as "offline", so call this only when a page is
  // really shown.
  log.record("offline_page", {{"page", page == failed_load_page::certificate ? "certificate" : "offline"},
                              {"error", name_of(error)}});
}

void record_offline_try(const diagnostic_log& log) { log.record("offline_try"); }

}  // namespace quillane
