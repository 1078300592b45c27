#pragma once

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"

namespace brivel {

// One task execution of a member; group events refer to it by `id`.
struct Run {
    UUID id;
    Assignment assignment;

    bool operator==(const Run&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("assignment", self.assignment);
    }
};

}  // namespace brivel
