#pragma once

#include <string>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The mark on the dispatch event of a routine's run: which routine, for which day.
struct RoutineOccurrence {
    UUID id;          // the routine's identifier
    std::string day;  // the day key ("2025-03-07") of the routine day

    bool operator==(const RoutineOccurrence&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("day", self.day);
    }
};

}  // namespace brivel
