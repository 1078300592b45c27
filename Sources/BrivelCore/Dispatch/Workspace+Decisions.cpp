/*
 * Closes open decisions, either by dismissing them or by sending the user's answer to the employee
 * who asked, as a new instruction. answer runs its checks first, then submits, and marks the
 * decision last, so an exception on the way leaves it open.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

// Works on the stored entry with the same id, not on the caller's copy; a decision that is no
// longer open is left as it is.
void Workspace::dismiss(const Decision& decision) {
    for (auto& stored : decisions) {
        if (stored.id == decision.id && stored.status == Decision::Status::open) {
            stored.status = Decision::Status::dismissed;
            return;
        }
    }
}

std::vector<Run> Workspace::answer(const Decision& decision, std::string_view text, const std::vector<SearchHit>& material,
                                   const std::optional<std::string>& context, const std::optional<ModelChoice>& choice) {
    const std::string reply = Text::trimmed(text);
    const auto stored = std::find_if(decisions.begin(), decisions.end(), [&](const Decision& d) {
        return d.id == decision.id && d.status == Decision::Status::open;
    });
    if (reply.empty() || stored == decisions.end()) throw ClientError("这个问题已处理，或回答为空。");
    // A copy, so that nothing after submit depends on an iterator into decisions.
    const Decision asked = *stored;

    const std::vector<Role> roster = employees();
    const auto member = std::find_if(roster.begin(), roster.end(), [&](const Role& r) { return r.rawValue == asked.employeeID; });
    if (member == roster.end() || roles.at(*member).isCached()) throw ClientError(asked.employee + " 不在岗，请先调回再回答。");
    const RoleState& state = roles.at(*member);
    if (state.directory != asked.project) {
        throw ClientError(member->title + " 已换到其他项目，请换回后再回答，或忽略这个问题。");
    }

    // Drafts are kept as question text, so parsing that text tells a skill draft or a hire from a
    // plain question and picks the wording.
    const auto hire = HireRequest::fromQuestion(asked.question);
    const auto capability = CapabilityRequest::fromQuestion(asked.question);
    std::string message;
    if (capability) {
        message = "关于「" + capability->name + "」能力草案：" + reply + "\n请据此修改，重新给出完整草案。";
    } else if (hire) {
        message = "关于" + hire->notice() + "：" + reply + "\n请据此修改，重新给出完整档案。";
    } else {
        message = "你之前提出的问题：" + asked.question + "\n我的决定：" + reply + "\n请据此继续。";
    }
    // The caller's context wins. Otherwise the whole draft goes along as background; proposeHires
    // and proposeSkills compare that context with open questions to find the draft a revision
    // replaces.
    std::optional<std::string> background = context;
    if (!background && hire) background = hire->question();
    if (!background && capability) background = capability->question();

    // Checked before the material note is added, so a refused message leaves no note in the chat.
    const Preview preview = this->preview(message, {}, *member, std::nullopt);
    if (!std::holds_alternative<Preview::Ready>(preview.value)) throw ClientError("暂时无法发送给 " + member->title + "。");

    const Role recipient = *member;
    if (!material.empty()) {
        GroupEvent note;
        note.kind = GroupEvent::Kind::clarify("按你的批准查了公开资料，共 " + std::to_string(material.size()) +
                                              " 条，已交给 " + recipient.title + " 分析。");
        note.hits = material;
        events.push_back(std::move(note));
    }
    Submission submission;
    submission.to = recipient;
    submission.material = material;
    submission.context = background;
    submission.choice = choice;
    std::vector<Run> started = submit(message, submission);

    // A draft stays open after feedback, since the employee is asked for a revised one and hire
    // accepts nothing but an open decision. A plain question is settled here.
    if (!hire && !capability) {
        for (auto& entry : decisions) {
            if (entry.id == asked.id && entry.status == Decision::Status::open) {
                entry.status = Decision::Status::answered;
                entry.answer = reply;
                break;
            }
        }
    }
    return started;
}

}  // namespace brivel
