// Stands in for quillane.exe until the Windows program is built here: a GUI program without a
// console that, like the real one under Wine, shows its runtime dialog and fails.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  ::MessageBoxW(nullptr,
                L"Montavel Quillane necesita Microsoft Edge WebView2 Runtime, que no está instalado.\n\n"
                L"Descárguelo de https://developer.microsoft.com/microsoft-edge/webview2/",
                L"Montavel Quillane", MB_YESNO | MB_ICONERROR);
  return 1;
}
