// Allocation-failure tests ask for more memory than the machine has: let the
// sanitizer's allocator answer null, as malloc does, instead of stopping.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
