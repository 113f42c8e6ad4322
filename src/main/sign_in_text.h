#pragma once
// The window has no address bar. While its top document is a sign-in page (is_sign_in_page), a
// thin bar of the program's own says which site it is and how the connection goes, so that the
// user knows where they type their password; with the service back it goes. Both shells show
// this text as it is.

#include <optional>
#include <string>

#include "navigation.h"
#include "url.h"

namespace quillane {

// The bar's text for the document the window shows, or nothing when it shows no sign-in page.
std::optional<std::string> sign_in_bar_text(const url& document, const navigation_settings& settings);

// The hosts that may sign the user in with their Windows account without asking (Kerberos,
// NTLM): the service's two and the sign-in hosts, commas apart, "*." entries as they are (the
// runtime's list takes the same wildcard). Empty without sign-in hosts: then no host may.
std::string integrated_sign_in_hosts(const navigation_settings& settings);

}  // namespace quillane
