/*
 * Answers the workspace's questions about its capabilities: which duties exist, whether a
 * requested capability may be stored, which of its triggers are taken, and what text describes the
 * present methods. These queries leave the workspace unchanged; settle alone writes, closing a
 * decision and logging an event. check and clashes cover different ground, the first names within
 * the request's duty and the second triggers of other duties, so passing one says nothing about
 * the other.
 */
#include <algorithm>
#include <set>

#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : std::string(separator)) + word;
    return text;
}

bool readyMethod(const Capability& module) { return module.stage == Capability::Stage::ready && !module.guide.empty(); }

}  // namespace

// The built-in duties keep their own order and come first; the remaining duties held by roles
// follow, sorted and without repeats.
std::vector<std::string> Workspace::duties() const {
    std::vector<std::string> words(DataSet::duties.begin(), DataSet::duties.end());
    std::set<std::string> others;  // UTF-8 byte order is scalar-value order
    for (const auto& [role, state] : roles) {
        std::string duty = role.duty();
        if (std::find(words.begin(), words.end(), duty) == words.end()) others.insert(std::move(duty));
    }
    words.insert(words.end(), others.begin(), others.end());
    return words;
}

// A name not yet used in the duty passes. For a name already there, ignoring case, the first such
// module decides through replaceable, whose result is not read, so it can refuse only by throwing.
void Workspace::check(const CapabilityRequest& request) const {
    const std::vector<std::string> known = duties();
    if (std::find(known.begin(), known.end(), request.duty) == known.end()) {
        throw ClientError("没有「" + request.duty + "」这个岗位。可选：" + joined(known, "、") + "。");
    }
    for (const Capability& module : capabilities) {
        if (module.duty != request.duty || !Text::equalsIgnoringCase(module.name, request.name)) continue;
        CapabilityShelf::replaceable(module);
        return;
    }
}

// An index out of range throws before anything is changed. The capability itself is not added
// here; only the decision and the event list are touched.
void Workspace::settle(std::size_t index, const std::string& answer) {
    Decision& decision = decisions.at(index);
    decision.status = Decision::Status::answered;
    decision.answer = answer;
    const auto request = CapabilityRequest::fromQuestion(decision.question);
    GroupEvent event;
    event.kind = GroupEvent::Kind::clarify(
        request ? "「" + request->name + "」已启用，" + request->duty + "岗位从下一个任务开始使用。" : answer);
    events.push_back(std::move(event));
}

std::map<std::string, std::string> Workspace::methodFacts(const std::string& request) const {
    std::vector<std::string> lines;
    std::optional<std::string> wording;
    for (const Capability& module : capabilities) {
        if (!readyMethod(module)) continue;
        lines.push_back("- " + module.name + "（" + module.duty + "）：" + joined(module.triggers, "、"));
        // The first ready method that is not fixed and whose exact name occurs in the request
        // supplies the wording. The test stands after the line is added, so methods skipped here
        // are still listed.
        if (wording || CapabilityShelf::fixed().contains(module.id) || request.find(module.name) == std::string::npos) continue;
        std::vector<std::string> labels;
        for (const Capability::Effect effect : module.effects) labels.emplace_back(label(effect));
        wording = "「" + module.name + "」现在的写法：\n作用：" + joined(labels, "、") + "\n" + module.guide;
    }
    return {{"岗位", joined(duties(), "、")},
            {"能力", joined(lines, "\n")},
            {"原文", wording.value_or("没有指定要改进的能力")}};
}

// Triggers are compared in lower case, and each match yields a sentence, so one module can appear
// several times. Modules of the same duty are ignored, as are those not ready; an empty result
// means no clash.
std::vector<std::string> Workspace::clashes(const CapabilityRequest& request) const {
    std::set<std::string> wanted;
    for (const std::string& trigger : request.triggers) wanted.insert(Text::lowercased(trigger));
    std::vector<std::string> sentences;
    for (const Capability& module : capabilities) {
        if (module.stage != Capability::Stage::ready || module.duty == request.duty) continue;
        for (const std::string& trigger : module.triggers) {
            if (wanted.contains(Text::lowercased(trigger))) {
                sentences.push_back("「" + trigger + "」已用于" + module.duty + "的「" + module.name + "」");
            }
        }
    }
    return sentences;
}

}  // namespace brivel
