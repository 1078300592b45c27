#pragma once

#include <cstdint>
#include <string>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// Where the reading of a session log resumes; kept inside the session's catalogue record.
struct ReadMark {
    std::string file;          // last path component of the session file that holds the mark
    std::int64_t offset = 0;   // first byte of the line that began the reading's last turn
    std::int64_t earlier = 0;  // total size of the session's files before that file
    std::string check;         // fingerprint of the bytes around `offset`
    std::string key;           // the saved key of the reading's last turn

    bool operator==(const ReadMark&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("file", self.file);
        field("offset", self.offset);
        field("earlier", self.earlier);
        field("check", self.check);
        field("key", self.key);
    }
};

}  // namespace brivel
