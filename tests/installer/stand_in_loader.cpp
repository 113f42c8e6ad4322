// Stands in for WebView2Loader.dll until the Windows program is built here.
extern "C" __declspec(dllexport) int quillane_stand_in() { return 0; }
