/*
 * Decides whether a message asks about local projects and turns it into a query. The patterns are
 * tried from the most explicit to the loosest, and the first match settles the answer.
 */
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {

namespace {

constexpr std::size_t requestLimit = 100;

std::string trimmedOfSpacesAndTabs(std::string_view text) {
    return Text::trimming(text, std::u32string_view(U" \t"));
}

}  // namespace

bool Capability::localProjects() const { return id == "local-projects" && !version && stage == Stage::ready; }

std::optional<std::string> Capability::localProjectQuery(std::string_view text) const {
    if (!localProjects()) return std::nullopt;
    static const Regex command(R"(^\/projects(?:\s+(.+))?$)");
    static const Regex inProgress(
        "(?:请|麻烦)?(?:帮我)?(?:查找|找出|看看|盘点|列出|扫描)?(?:一下)?(?:最近|当前|现在)?(?:还有哪些|有哪些)?"
        "(?:正在做|正在开发|在做|进行中|正在推进)的?(?:本地)?(?:产品)?项目(?:有哪些|和最新版本|的最新版本)?[？?！!。]*");
    static const Regex named(
        R"(^(?:请|麻烦)?(?:帮我)?(?:搜索|查找|找一下|找找|找到|查一下|找)\s*(?:本地|本机|电脑上)的?\s*项目[：: ]+([^，。！；？,;!?]+)$)");
    static const Regex latinNamed(
        R"(^(?:请|麻烦)?(?:帮我)?(?:查找|搜索|找一下|找找|找到|查一下|找)\s*(?:本地|本机|电脑上)的?\s*([a-zA-Z][a-zA-Z0-9 ._+-]{1,60})项目[？?！!。]?$)");
    static const Regex listing(
        "(?:麻烦|请)?(?:你)?(?:帮我|给我)?(?:直接)?(?:把)?"
        "(?:查找|找出|找到|找找|找下|找|搜索|搜|扫描|扫|盘点|列出|查看|看看|查|显示|整理)?(?:一下)?(?:所有|全部)?(?:的)?"
        "(?:本地|本机|电脑上|我的电脑上|这台电脑上|我的Mac上|本地磁盘上)(?:的)?(?:所有|全部|有哪些|有什么|有多少个)?(?:的)?"
        "(?:产品|代码|开发)?项目(?:有哪些|有多少个|列表|清单|找出来|列出来|都找出来|都列出来)?[？?！!。]*");

    const std::string request = Text::trimmed(text);
    // The command is tested before the length limit, so its argument may be long; "/projects foo"
    // gives "foo".
    if (auto match = command.firstMatch(request)) return std::string(match->text(1));
    if (Text::characterCount(request) > requestLimit) return std::nullopt;
    // This pattern and the listing one carry no anchors, so they must match the whole request; a
    // sentence that only mentions projects in progress does not count.
    if (inProgress.matchesEntirely(request)) return std::string(activeProjectsQuery);
    if (auto match = named.firstMatch(request)) return trimmedOfSpacesAndTabs(match->text(1));
    // The name's character class includes the space, so "找本地 Foo 项目" captures "Foo " and needs the
    // trim.
    if (auto match = latinNamed.firstMatch(request)) return trimmedOfSpacesAndTabs(match->text(1));
    // This comes last because removing white space would run the words of a name together.
    auto compact = Text::codePoints(request);  // a list request is read without its white space
    std::erase_if(compact, Text::isWhitespaceOrLineBreak);
    if (listing.matchesEntirely(Text::utf8(compact))) return std::string();
    return std::nullopt;
}

}  // namespace brivel
