// Stand-ins for a window layer that is not the program's own, for its start-up tests. Built with
// FOREIGN_STAMP: a layer of another build, with the layer's two exports; its entry, were it ever
// called, would say so. Built without: a library that is no window layer at all.

#include <cstdio>

#ifdef FOREIGN_STAMP
extern "C" const char morvelan_window_stamp[] = FOREIGN_STAMP;
extern "C" void morvelan_window_run() { std::puts("FOREIGN LAYER RAN"); }
#else
extern "C" int another_library_function() { return 0; }
#endif
