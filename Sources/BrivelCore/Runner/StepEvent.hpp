#pragma once

#include <span>
#include <string_view>

namespace brivel {

// An event of a tool's JSON-lines output that can carry progress steps: its "type", and the
// "type" of its "item" object where the tool nests one (empty: any).
struct StepEvent {
    std::string_view type;
    std::string_view item;
};

// The part of an event that an adapter's steps read, so that a line can be read into no more than
// that: the members kept of an object, each with the shape of its value. A member without a shape
// keeps only a string; one with a shape keeps an object with the shape's members, or an array
// whose elements are each read by the shape. Whatever is not kept is still checked as JSON and
// stands as null.
struct EventShape {
    struct Member {
        std::string_view key;
        const EventShape* shape = nullptr;
    };

    std::span<const Member> members;

    const Member* find(std::string_view key) const {
        for (const Member& member : members) {
            if (member.key == key) return &member;
        }
        return nullptr;
    }
};

}  // namespace brivel
