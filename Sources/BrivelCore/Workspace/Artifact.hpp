#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// A named text file that a member's report filed: a report, a result table, a read-me.
// Equal when all five fields are (the roles by identifier).
struct Artifact {
    // One exchange cut out of an old-style run report.
    struct Exchange {
        std::string task;
        std::string reply;

        bool operator==(const Exchange&) const = default;
    };

    std::string id;  // a UUID text in old-style run reports, a short word in the samples
    Role role;       // the member the file belongs to
    std::string filename;
    std::string title;
    std::string body;  // the whole text of the file

    // An old-style run report: a UUID id, the file name "run-" + the id's first six characters in
    // lower case + ".md", a title ending " · 任务回报" and a body holding "\n\n任务：".
    bool isLegacyRunReport() const;
    // What stands before the task in an old-style run report, after its project folder.
    static constexpr std::string_view legacyTaskMarker = "\n\n任务：";

    // The task and the full reply of an old-style report body written for the project folder
    // `folder`; none when the body is not such a report.
    std::optional<Exchange> exchange(std::string_view folder, std::string_view reply) const;

    // The whole reply behind a summary that is the first 160 characters of a paragraph of the body
    // plus "…": that paragraph and everything after it; any other summary comes back unchanged.
    std::string fullReply(std::string_view summary) const;

    // The four sample files of the demonstration team.
    static const std::vector<Artifact>& examples();

    bool operator==(const Artifact&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("role", self.role);
        field("filename", self.filename);
        field("title", self.title);
        field("body", self.body);
    }
};

}  // namespace brivel
