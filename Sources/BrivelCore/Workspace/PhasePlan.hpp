#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A next-phase plan read from the product reviewer's report.
struct PhasePlan {
    struct Job {
        std::string priority;  // "P0", "P1" or "P2"
        std::string person;    // the matched member's title
        std::string task;      // 1 to 500 characters
        std::string member;    // the matched member's identifier
        bool writes = false;   // may write in the delivery folder during the round

        bool operator==(const Job&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("priority", self.priority);
            field("person", self.person);
            field("task", self.task);
            field("member", self.member);
            field("writes", self.writes);
        }
    };

    UUID source;   // the reviewer's report run
    UUID project;  // the initiative
    std::string reviewer;
    std::string reviewerName;
    std::string directory;  // the trial's delivery folder
    std::vector<Job> jobs;
    bool hasUpdate = false;  // a newer report of the reviewer carries no next-phase table

    // The (priority, person, task) rows of the first next-phase table under a heading naming
    // 下一阶段 or 下一轮; absent when there is none or one of its rows is not valid.
    static std::optional<std::vector<std::vector<std::string>>> rows(std::string_view text);
    // The P0 jobs, in plan order.
    std::vector<Job> urgent() const;
    // One sentence for the user about what to do first.
    std::string recommendation() const;

    bool operator==(const PhasePlan&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("source", self.source);
        field("project", self.project);
        field("reviewer", self.reviewer);
        field("reviewerName", self.reviewerName);
        field("directory", self.directory);
        field("jobs", self.jobs);
        field("hasUpdate", self.hasUpdate);
    }
};

}  // namespace brivel
