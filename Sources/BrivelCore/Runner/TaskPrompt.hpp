#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"

namespace brivel {

// The one message an employee run hands its tool on standard input. It reads the run's own
// inputs where they are, is given what the run prepared, and hands out the pieces in the run's
// order: the body or a shorter opening, one line per attachment, then the ending. Nothing here
// shortens anything; the limits belong to the texts' owners and to the run's attachment checks.
struct TaskPrompt {
    // The paragraph that tells a technical member how to ask for a device check. It stands here,
    // below Devices, because the prompt is written here; DeviceRequest names it as its guidance.
    static constexpr std::string_view deviceCheck =
        "技术员工需要核对远程设备时，可申请由 Brivel 在本机用已存密码执行一次 SSH 只读检查。确认目标后，在 brivel-ask "
        "代码块只写一行“问题：设备检查 用户名@主机:端口 检查项”。检查项只能写验证登录、磁盘空间、系统负载、显卡状态之一。"
        "仅按用户当前要求申请，未知账号或地址先问清，勿索要密码。收到检查结果再继续。";

    // The framed section of the order's approved public research, at most this many bytes of row
    // JSON; the empty text for no hits. It stands here, below Search, because the prompt is
    // written here; PublicSearch names it as its prompt section.
    static constexpr std::size_t researchLimit = 40'000;
    static std::string research(const std::vector<SearchHit>& hits);

    // The background texts of the run's optional inputs, made with the prompt, empty for an
    // absent one; the hand-off and the direct talk are the run's own texts.
    struct Backgrounds {
        std::string memory;
        std::string_view handoff;
        std::string delta;
        std::string_view direct;

        explicit Backgrounds(const AgentRun& run);
        // The character count of the four texts.
        std::size_t characters() const;
    };

    // The prompt of `run`, which it reads and which must outlive it, with what the run prepared
    // for it: the project context's description, the reference sessions' block (or the discovery
    // hint, or nothing) and the narration service's instructions.
    TaskPrompt(const AgentRun& run, Engine engine, bool kiln, std::string project, std::string referenceBlock = {},
               std::optional<std::string> speech = std::nullopt);

    // The order, its access, the team's texts (handbook, company, records, capabilities, team,
    // squad), a summary's form, the origin's sync and the secretary's look-up.
    const AgentRun& run;
    Engine engine;
    bool kiln;                     // Claude Code inside the sandbox app
    std::string project;           // the project context's description
    std::string referenceBlock;    // reference sessions, discovery hint or nothing
    std::optional<std::string> speech;  // the narration service's instructions
    Backgrounds backgrounds;

    // The full task text: role, configuration, hand-over of the project, backgrounds, rules, task.
    std::string body() const;
    // The reply-block sections: delegation, squad, decision, records, memory notes; empty for a
    // summary, a staff transfer or a branch.
    std::string closing() const;
    // How the prompt starts: the secretary form for a secretary run (with its look-up hint when
    // `references` is true), the bare instruction for a summary, the body otherwise.
    std::string opening(bool secretary, bool references) const;
    // The public research block and the closing sections; nothing for a secretary run. The
    // research block's failure is passed on.
    std::string ending(bool secretary) const;

    // Before the first attachment line.
    static const std::string& attachmentHeader();
    // An image attachment, numbered among the run's images from 1.
    static std::string imageLine(std::size_t number, const ChatAttachment& attachment);
    // Any other attachment: its name and its bytes read as UTF-8, as one JSON line.
    static std::string textLine(const std::string& name, std::string_view bytes);
};

}  // namespace brivel
