#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Initiatives/ProductDiscovery.hpp"

namespace brivel {

namespace {

// The name patterns, in the order they are tried; each captures the name in group 1. Compiled
// once, case-sensitive, "^" and "$" at the ends of the whole text.
const std::vector<Regex>& patterns() {
    static const std::vector<Regex> compiled = [] {
        static constexpr const char* sources[] = {
            R"((?:项目名(?:称)?|产品名(?:称)?|项目叫做?|产品叫做?|立项|项目|产品)\s*[：:]\s*[「“《]?([\p{L}\d.+_-]{2,28}))",
            R"((?:项目叫做?|产品叫做?|项目命名为|项目用来做|开发一款|开发一个|做一款|启动项目)\s*[「“《]?([\p{L}\d.+_-]{2,24}?)(?=\s*(?:项目|产品|[，。！、,」”》]|$| +)))",
            R"((?:开发|实现|上线|立项|推进|打样|迭代|继续做|启动|制作|设计|重做)\s*[「“《]([^」”》\n]{2,24})[」”》])",
            R"(([A-Za-z][A-Za-z0-9_-]{2,24})\s*(?:这个算一个项目|项目立项|产品立项|这个项目|(?:\s+v?\d+\.\d+\s*)?打样))",
            R"((?:^|[/\\])([A-Z][a-z]+[A-Z][A-Za-z0-9_-]{2,20})(?=[\p{Han}]))",
            R"(^([\p{L}\d.+_-]{2,24})\s*(?:这个算一个项目|算一个项目|单独立项|独立立项))",
        };
        std::vector<Regex> result;
        for (const char* source : sources) {
            // A pattern this ICU refuses only costs the names it would have found.
            try {
                result.emplace_back(source);
            } catch (const RegexError&) {
            }
        }
        return result;
    }();
    return compiled;
}

// A short name given as "简称叫 X", "简称为 X" or "简称：X": Latin words joined by blanks, "-" or "_".
const Regex& shortName() {
    static const Regex compiled(
        R"((?:简称叫|简称为|简称[：:])[ \t]*[「“\x60]?([A-Za-z][A-Za-z0-9]*(?:(?:[ \t]*[-_][ \t]*|[ \t]+)[A-Za-z0-9]+){0,4}))");
    return compiled;
}

void collectNames(const Regex& pattern, std::string_view text, std::vector<std::string>& names) {
    static const Regex joint(R"([ \t]*([-_])[ \t]*)");
    for (const RegexMatch& match : pattern.allMatches(text)) {
        const std::string name = joint.replacingAll(Text::trimming(match.text(1), U" \t"), "$1");
        if (ProductFinding::valid(name)) names.push_back(name);
    }
}

}  // namespace

std::vector<std::string> ProductDiscovery::names(std::string_view text) {
    std::vector<std::string> names;
    for (const Regex& pattern : patterns()) collectNames(pattern, text, names);
    collectNames(shortName(), text, names);
    return names;
}

}  // namespace brivel
