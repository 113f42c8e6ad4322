#include "sign_in_text.h"

namespace quillane {

std::optional<std::string> sign_in_bar_text(const url& document, const navigation_settings& settings) {
  if (!is_sign_in_page(document, settings)) {
    return std::nullopt;
  }
  // A sign-in page over https was shown only with a certificate the system trusts: there is no
  // way past a certificate error. Plain http is allowed only on this machine's own addresses.
  std::string text = "Inicio de sesión en ";
  text += document.host();
  text += document.scheme() == "https" ? " · Conexión segura" : " · Conexión dentro de este equipo, sin cifrar";
  return text;
}

std::string integrated_sign_in_hosts(const navigation_settings& settings) {
  if (settings.sign_in_hosts.empty()) {
    return {};
  }
  std::string hosts;
  const auto add = [&hosts](const std::string& host) {
    if (host.empty()) return;
    if (!hosts.empty()) hosts += ',';
    hosts += host;
  };
  add(settings.app_host);
  add(settings.api_host);
  for (const std::string& host : settings.sign_in_hosts) add(host);
  return hosts;
}

}  // namespace quillane
