/*
 * Checks how a workspace finds the reply of a run: it takes the newest event with that run id, and
 * only a report gives a reply.
 */
#include "BrivelCore/Workspace/Workspace.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

const Role alice{"A", "Alice", "开发", {}, 0, std::nullopt};

TEST(TaskReplyTest, TheNewestEventOfTheRunGivesItsFullReply) {
    Workspace workspace(true);
    const UUID run;
    EXPECT_FALSE(workspace.taskReply(run));

    const std::string summary = std::string(160, 's') + "…";
    // The summary is cut after 160 characters, while the file holds all 200 below a heading. The
    // expected reply is the file's text without the heading, so it shows which source was used.
    const Artifact file{"F", alice, "r.md", "报告", "抬头\n\n" + std::string(160, 's') + std::string(40, 't')};
    GroupEvent report;
    report.kind = GroupEvent::Kind::report(alice, summary, file);
    report.run = run;
    workspace.events.push_back(report);
    EXPECT_EQ(workspace.taskReply(run), std::string(160, 's') + std::string(40, 't'));

    // Without a file, the report's own text is the reply.
    GroupEvent plain;
    plain.kind = GroupEvent::Kind::report(alice, "短回复");
    plain.run = run;
    workspace.events.push_back(plain);
    EXPECT_EQ(workspace.taskReply(run), "短回复");

    // Only the newest event of the run counts, even when an older report exists.
    GroupEvent other;
    other.kind = GroupEvent::Kind::clarify("不是报告");
    other.run = run;
    workspace.events.push_back(other);
    EXPECT_FALSE(workspace.taskReply(run));
}

}  // namespace
}  // namespace brivel
