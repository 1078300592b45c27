#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// How one run used memory: the background the runner gave it and what the agent looked up
// through the reference tool, counted from the lookup meter file.
struct MemoryUsage {
    // The meter's events, one byte each.
    enum Event : std::uint8_t { searchHit = 1, searchMiss = 2, page = 3, error = 4 };

    // The environment variable that names the meter file.
    static constexpr std::string_view variable = "BRIVEL_LOOKUP_METER";
    // The writer stops and the reader stops reading at this size.
    static constexpr std::size_t meterLimit = 65536;

    std::int64_t characters = 0;     // characters of memory background in the task prompt
    std::optional<bool> suggested;   // only for runs that asked for history
    std::int64_t searches = 0;
    std::int64_t hits = 0;
    std::int64_t pages = 0;
    std::int64_t errors = 0;

    // Appends the event to the meter file named by the variable, when the file passes every check
    // (named "lookups" in a "brivel-" + UUID folder directly in the temporary folder, an existing
    // regular file below the size limit, no symbolic link). Silent: no failure is reported.
    static void record(std::uint8_t event);
    // Adds the events of the meter file's first 64 KiB to the counters; an unreadable file adds nothing.
    void collect(const std::filesystem::path& meter);

    bool operator==(const MemoryUsage&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("characters", self.characters);
        field("suggested", self.suggested);
        field("searches", self.searches);
        field("hits", self.hits);
        field("pages", self.pages);
        field("errors", self.errors);
    }
};

}  // namespace brivel
