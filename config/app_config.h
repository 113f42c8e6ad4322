#pragma once
// The application's configuration record, compiled into the program.

namespace quillane {

struct ApplicationConfig;

}  // namespace quillane
