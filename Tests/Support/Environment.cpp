#include "Support/Environment.hpp"

#include <cstdlib>

namespace brivel::testing {

namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::initializer_list<Change> changes) {
    for (const auto& [name, value] : changes) {
        const char* before = std::getenv(name.c_str());
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        apply(name, value);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Backwards, so a name changed twice ends with its first value.
    // (Reverse iterators: clang 14 cannot read libstdc++ 12's ranges.)
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) apply(entry->first, entry->second);
}

}  // namespace brivel::testing
