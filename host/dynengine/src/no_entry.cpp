// Stand-in library without the engine entry points.
extern "C" __attribute__((visibility("default"))) int DynamicEngineVersion() { return 1; }
