#pragma once

#include <cstdint>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// The failure notice of a daily routine, shown until the user deals with it.
struct RoutineNotice {
    UUID id;
    UUID routine;  // the failing routine's id
    std::string title;
    Date created;
    std::string problem;
    std::int64_t tries = 1;  // never less than 1
    bool handled = false;

    RoutineNotice() = default;
    RoutineNotice(UUID routine, std::string title, std::string problem, std::int64_t tries, Date created)
        : routine(routine), title(std::move(title)), created(created), problem(std::move(problem)), tries(tries) {}

    bool operator==(const RoutineNotice&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("routine", self.routine);
        field("title", self.title);
        field("created", self.created);
        field("problem", self.problem);
        field("tries", self.tries);
        field("handled", self.handled);
    }
};

}  // namespace brivel
