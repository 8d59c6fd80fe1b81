// A shared library that is no channel module: it exports neither GetType nor InitDLL.
extern "C" __attribute__((visibility("default"))) int HostTestNoEntry() { return 42; }
