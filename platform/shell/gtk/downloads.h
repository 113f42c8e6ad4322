#pragma once
// Downloads that the window's pages start, saved in the user's Downloads folder. The engine
// writes into a file of ours under a hidden temporary name; only a complete download is moved
// to its real name, and never over an existing file. A failed or cancelled one leaves nothing.

#include <webkit2/webkit2.h>

namespace quillane::gtk {

// Takes the downloads whose web view is this one; one that no page started is cancelled.
void attach_downloads(WebKitWebView* web_view);

}  // namespace quillane::gtk
