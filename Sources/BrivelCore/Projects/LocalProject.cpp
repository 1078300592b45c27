/*
 * Turns names and paths into comparable values: version numbers into lists of parts, queries and
 * entries into folded keys, and paths into one plain spelling. That spelling is a project's
 * identity, so the search, the backup test and preferredDirectory all compare the same form.
 * clues() supplies the names under which signals are looked up, and reconcile() later takes the
 * signals found and settles `active`, on which activityLabel() depends.
 */
#include "BrivelCore/Projects/LocalProject.hpp"

#include <algorithm>
#include <charconv>

#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr std::size_t keptSignals = 12;

bool hasASCIIDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string lowerASCII(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lowered;
}

std::string lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// --- ProjectVersion --------------------------------------------------------------------------

std::optional<ProjectVersion> ProjectVersion::read(std::string_view name, const std::filesystem::path& at) {
    // Every version holds an ASCII digit; most names hold none, and they skip the search.
    if (!hasASCIIDigit(name)) return std::nullopt;
    // The version must start the name or follow one of "-", "_", " " or ".", and must end the name
    // or be followed by a space, "_" or "-". "tool-v1.2.3" gives "v1.2.3"; "v2-beta" gives
    // nothing, because the lookahead refuses the only possible end. A dot does not end a version,
    // so "v1.2.pdf" gives nothing either.
    static const Regex pattern(
        R"((?i)(?:^|[-_ .])((?:v[0-9]{1,3}|[0-9]{1,3}\.[0-9]{1,4})(?:\.[0-9]{1,4}){0,3})(?:$|[ _-](?!alpha|beta|rc|preview)))", RegexOptions{.backtracking = true});
    const auto match = pattern.firstMatch(name);
    if (!match) return std::nullopt;
    ProjectVersion version;
    version.label = std::string(match->text(1));
    version.source = at;
    std::string lowered = lowerASCII(version.label);
    // Lower-casing came first so that one search strips "v" and "V" alike.
    const std::size_t digits = lowered.find_first_not_of('v');
    lowered.erase(0, digits == std::string::npos ? lowered.size() : digits);
    // Takes the pieces between dots: "v1.2" is now "1.2", the first pass reads 1 up to the dot,
    // the second reads 2 up to the end, and `start` then lies past the size. The pattern allows at
    // most four digits in a piece, so no number overflows.
    for (std::size_t start = 0; start <= lowered.size();) {
        std::size_t dot = lowered.find('.', start);
        if (dot == std::string::npos) dot = lowered.size();
        long long number = 0;
        const char* first = lowered.data() + start;
        const char* last = lowered.data() + dot;
        if (first != last) {
            const auto [end, error] = std::from_chars(first, last, number);
            if (error == std::errc() && end == last) version.parts.push_back(number);
        }
        start = dot + 1;
    }
    return version;
}

bool ProjectVersion::newer(const std::optional<ProjectVersion>& other) const {
    if (!other) return true;
    // Numbers are compared and not text, so 1.10 is newer than 1.9, and 1.2.1 is newer than 1.2.
    // Equal parts are not newer, so a caller that replaces its value only by a newer one keeps the
    // first it met.
    return std::lexicographical_compare(other->parts.begin(), other->parts.end(), parts.begin(), parts.end());
}

bool ProjectVersion::isDocument() const {
    const std::string extension = Text::lowercased(source.extension().string());
    return extension == ".md" || extension == ".pdf" || extension == ".docx";
}

// --- LocalProject ----------------------------------------------------------------------------

std::string LocalProject::id() const { return LocalProjectIndex::standardized(directory.string()); }

std::string LocalProject::key() const { return ProductFinding::key(name); }

std::string LocalProject::activityLabel() const {
    if (active) return std::string(activeLabel);
    return signals.empty() ? "仅本地资料" : "有相关对话";
}

// The pieces are joined by "and", each may occur anywhere in the text, and their order does not
// matter. Query and entries are folded by the same ProductFinding::key, without which a difference
// in spelling could hide a match.
bool LocalProject::matches(std::string_view query) const {
    std::vector<std::string> pieces;
    std::u32string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        std::string key = ProductFinding::key(Text::utf8(piece));
        // A piece whose key is empty is dropped, so a query made up of such pieces alone matches
        // every project.
        if (!key.empty()) pieces.push_back(std::move(key));
        piece.clear();
    };
    for (const char32_t c : Text::codePoints(query)) {
        if (Text::isWhitespaceOrLineBreak(c))
            flush();
        else
            piece.push_back(c);
    }
    flush();
    if (pieces.empty()) return true;

    std::vector<std::string> entries = {name, id(), activityLabel(), version ? version->label : std::string()};
    entries.insert(entries.end(), materials.begin(), materials.end());
    entries.insert(entries.end(), markers.begin(), markers.end());
    entries.insert(entries.end(), aliases.begin(), aliases.end());
    const std::string text = ProductFinding::key(Text::joined(entries, " "));
    return std::all_of(pieces.begin(), pieces.end(),
                       [&](const std::string& wanted) { return text.find(wanted) != std::string::npos; });
}

std::vector<std::string> LocalProject::clues() const {
    static const std::set<std::string, std::less<>> stopWords = {
        "python", "readme", "release", "desktop", "documents", "downloads", "scripts", "developer", "test",
        "tests",  "demo",   "data",    "docs",    "src",       "build",     "client",  "server",    "sdk",
        "api",    "tools",  "工作台",  "项目资料", "下载",      "打印件",    "说明",    "设计说明",  "使用说明"};
    // Rejects names that are only a number or a version, such as "2024", "60fps" or "v1.2".
    static const Regex numberLike(R"((?i)^(?:[0-9]+(?:fps|hz)?|v[0-9.]+)$)");

    std::vector<std::string> candidates = {name};
    candidates.insert(candidates.end(), aliases.begin(), aliases.end());
    const std::string folder = lastComponent(id());
    const std::size_t start = folder.find_first_not_of('_');
    // The first piece runs from the first character that is no underscore to the next underscore:
    // "_MyTool_old" gives "MyTool". Without a later underscore the length exceeds what is left,
    // and substr takes the rest.
    if (start != std::string::npos) {
        const std::string first = folder.substr(start, folder.find('_', start) - start);
        bool upper = false, lower = false, number = false;
        for (const char32_t c : Text::codePoints(first)) {
            const std::string character = Text::utf8(c);
            // A character counts as upper case when lower-casing changes it, and the other way
            // round. Characters without case set neither flag, so a piece written in Chinese alone
            // is not added here.
            upper = upper || Text::lowercased(character) != character;
            lower = lower || Text::uppercased(character) != character;
            number = number || Text::isNumber(c);
        }
        if (Text::characterCount(first) >= 4 && upper && lower && !number) candidates.push_back(first);
    }

    std::vector<std::string> kept;
    for (const std::string& candidate : candidates) {
        if (!ProductFinding::valid(candidate) || stopWords.contains(ProductFinding::key(candidate)) ||
            numberLike.matchesEntirely(candidate))
            continue;
        // The search keeps the order of the candidates, with the project's name ahead of its
        // aliases.
        if (std::find(kept.begin(), kept.end(), candidate) == kept.end()) kept.push_back(candidate);
    }
    return kept;
}

void LocalProject::reconcile(const std::vector<ProductSignal>& given, Date since, Date now) {
    // Takes the first signals as they come, so the caller must pass them sorted newest first. The
    // test for recent activity below looks at all of `given`, not only at the twelve kept.
    signals.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(std::min(given.size(), keptSignals)));
    const auto inWindow = [&](const std::optional<Date>& date) { return date && since <= *date && *date <= now; };
    const bool recent = std::any_of(given.begin(), given.end(), [&](const ProductSignal& signal) {
        // A signal that came by folder counts only when its session is among this project's
        // sessionIDs; the others need only a date in the window.
        return inWindow(signal.date) && (!signal.byFolder || (signal.session && sessionIDs.contains(*signal.session)));
    });
    // Matches a whole path component at any depth, so a project below "/backup/" or in a folder
    // such as "tool-build-12" is never active.
    static const Regex backup(R"((?i)/(参考代码|开源代码|历史版本|备份|backup|[^/]+-build-[0-9]+)(/|$))");
    // A missing modification date, or one later than `now`, keeps the project inactive whatever
    // its signals say.
    active = recent && !backup.contains(id()) && inWindow(modified);
}

// --- LocalProjectIndex -----------------------------------------------------------------------

std::string LocalProjectIndex::standardized(std::string_view path) {
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> kept;
    // "/a/./b/../c/" becomes "/a/c": empty and "." components are skipped, and ".." removes the
    // "b" kept before it.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".") continue;
        // In a relative path a ".." with nothing left to remove is kept, so "a/../../b" becomes
        // "../b".
        if (component == ".." && !kept.empty() && kept.back() != "..") {
            kept.pop_back();
            continue;
        }
        if (component == ".." && absolute) continue;  // above the root is the root
        kept.push_back(component);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (index > 0) result += '/';
        result += kept[index];
    }
    return result;
}

std::optional<LocalProject> LocalProjectIndex::preferredDirectory(const std::vector<std::filesystem::path>& folders) const {
    for (const std::filesystem::path& folder : folders) {
        const std::string path = standardized(folder.string());
        // The whole list is searched for the folder itself before any project inside it is
        // considered, so an exact match wins even when it comes later in `items`.
        for (const LocalProject& item : items)
            if (item.id() == path) return item;
        // The added slash keeps "/a/toolbox" from passing as inside "/a/tool".
        const std::string inside = path + "/";
        for (const LocalProject& item : items)
            if (item.id().starts_with(inside)) return item;
    }
    return std::nullopt;
}

}  // namespace brivel
