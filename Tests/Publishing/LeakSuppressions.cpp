// GIO keeps a few bytes of its own for each Secret Service connection given up while the process
// goes on, which these tests do once per test (each has a keyring of its own). The allocation is
// seen only as far as GLib's allocator, so GLib's frames are what can name it; this project
// allocates nothing through GLib itself.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgio-2.0.so\nleak:libglib-2.0.so\n"; }
