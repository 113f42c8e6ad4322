#pragma once
// The desktop's default application for an address (a browser for a web address, the file's
// own application for a file: address), started asynchronously; its outcome is not used.

namespace quillane::gtk {

void open_with_default_application(const char* uri);

}  // namespace quillane::gtk
