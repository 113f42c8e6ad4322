// A WebView2Loader.dll without the loader's entry points, for the program's test of a damaged
// installation: it loads, and has nothing the program looks for.

extern "C" __declspec(dllexport) int quillane_not_the_loader() { return 0; }
