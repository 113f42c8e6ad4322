// The WebView2 SDK's header includes "EventToken.h"; mingw-w64 ships it as eventtoken.h.
#pragma once
#include <eventtoken.h>
