// Libraries that keep memory of their own on purpose or lose it in their own code; the stacks
// end in them, as the sanitizer's fast unwinding sees it, and this project allocates nothing
// through them itself. One list for every test program, since a program may reach all of them.
//  - GIO keeps a few bytes for each Secret Service connection given up while the process goes on
//    (the keyring tests give up one per test).
//  - Fontconfig, Pango and HarfBuzz keep process-wide font caches that are never freed by design.
//  - libgit2 1.5 loses a regular expression's match data (PCRE2, which only libgit2 uses here) for
//    every configuration key that does not match when it checks the extensions of a repository of
//    format 1, such as a partial clone.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgio-2.0.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libpcre2-8.so\n";
}
