#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivel::testing {

// Sets (or, with std::nullopt, unsets) environment variables for one scope and puts the earlier
// values back when it ends:
//     ScopedEnvironment environment{{"HOME", folder.path().string()}, {"XDG_DATA_HOME", std::nullopt}};
// Not thread-safe: use it while no other thread reads the environment.
class ScopedEnvironment {
public:
    using Change = std::pair<std::string, std::optional<std::string>>;

    ScopedEnvironment(std::initializer_list<Change> changes);
    ~ScopedEnvironment();

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<Change> saved_;  // each name with the value it had before
};

}  // namespace brivel::testing
