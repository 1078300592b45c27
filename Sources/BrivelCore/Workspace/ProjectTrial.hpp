#pragma once

#include <set>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// The offline trial round of an initiative: where it delivers and who may write there.
struct ProjectTrial {
    std::string directory;  // the delivery folder, inside `workspace`
    std::string workspace;  // the R&D lead's project folder when the round was granted
    std::string lead;       // member identifier of the round's R&D lead
    std::set<std::string> writers;
    Date started;
    std::string objective;  // trimmed, at most 2000 characters

    // A checked trial started now: the objective trimmed; throws ClientError for an objective of
    // more than 2000 characters or folders that fail `validate`. (A factory, so that the record
    // stays an aggregate for decoding.)
    static ProjectTrial make(std::string directory, std::string workspace, std::string lead,
                             std::set<std::string> writers, std::string_view objective);

    // Throws ClientError unless both folders may be granted and the delivery folder is a
    // standardised, non-hidden subfolder of the workspace.
    void validate() const;
    // The rules of the round, as every step's background carries them.
    std::string instructions() const;
    // What a kind of work may do in the round for a writer on Codex (Initiative::Work::trialRight).
    enum class Right {
        reads,   // the reviews, content, leads, acceptance and the checks
        builds,  // build: the lead, or a delegated sub-task
        writes,  // operations and package works, unless delegated
    };
    // The access of one run of `member` in the round; throws ClientError.
    EmployeeAccess access(const std::string& member, Engine engine, const std::string& workspace, Right right,
                          bool delegated) const;
    // Whether the reply ends with a question block for the user (History/ProjectTrial+Review.cpp).
    static bool needsReview(std::string_view reply);

    static const std::string resolve;
    static const std::string verdict;

    bool operator==(const ProjectTrial&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("directory", self.directory);
        field("workspace", self.workspace);
        field("lead", self.lead);
        field("writers", self.writers);
        field("started", self.started);
        field("objective", self.objective);
    }
};

}  // namespace brivel
