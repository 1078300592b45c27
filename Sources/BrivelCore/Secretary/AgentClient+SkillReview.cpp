#include <chrono>
#include <charconv>
#include <random>

#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Secretary/SecretaryAgent.hpp"
#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Workspace/AgentStep.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

SkillReview::Result AgentClient::reviewSkills(const Assignment& order, const Workspace& workspace,
                                              const std::vector<SkillRun>& history, const std::vector<Initiative>& projects,
                                              const Cancellation& cancellation) const {
    const auto started = std::chrono::steady_clock::now();
    // The blind order of the two answers, so the judge cannot learn which side is the candidate.
    std::random_device device;
    const bool swap = std::bernoulli_distribution(0.5)(device);
    const std::optional<std::string> model = order.modelChoice ? order.modelChoice->id : std::nullopt;
    const SkillReview::Asker ask = [&](const std::string& prompt, const Cancellation& stop) {
        // The secretary role runs the prompt in a scratch folder that sees no project.
        return SecretaryAgent(*this).isolatedReply(Assignment(Role::secretary(), prompt), model, {}, std::nullopt, {}, stop);
    };
    SkillReview::Result result =
        SkillReview::conduct(order, workspace, swap, {}, history, projects, Date::now(), ask, cancellation);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char duration[32];
    const auto written = std::to_chars(duration, duration + sizeof duration, seconds, std::chars_format::fixed, 1);
    result.text = "HR 技能评测 · " + std::string(duration, written.ptr) + " 秒\n\n" + result.text;
    return result;
}

}  // namespace brivel
