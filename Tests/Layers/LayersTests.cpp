// The areas of BrivelCore stand in layers: a file may include headers of its own area and of the
// areas below it, never of one above, and an object may call only code defined in its own area or
// below. This reads every include of Sources/ and the symbols of every object of BrivelCore, and
// holds the code to the order that docs/architecture.md lists and to each area's "Uses" line there.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

const fs::path root = BRIVEL_SOURCE_ROOT;

// The areas of Sources/BrivelCore, from the bottom up.
const std::vector<std::string> layers = {
    "Foundation", "Vault", "Workspace", "Business", "History", "Tools", "Studio",
    "Runner", "Search", "Memory", "Skills", "Initiatives", "Routines", "Secretary",
    "Dispatch", "Publishing", "Devices", "Persistence", "Projects",
};

// The BrivelCore area a path under Sources/ belongs to; none for the other libraries.
std::optional<std::string> areaOf(const fs::path& relative) {
    auto part = relative.begin();
    if (part == relative.end() || *part != "BrivelCore") return std::nullopt;
    ++part;
    if (part == relative.end()) return std::nullopt;
    return part->string();
}

std::vector<std::string> sourceFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / "Sources")) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        if (extension == ".cpp" || extension == ".hpp" || extension == ".c" || extension == ".h") {
            files.push_back(entry.path().lexically_relative(root / "Sources").generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The lines of a text, without their line feeds.
std::vector<std::string_view> lines(const std::string& text) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        found.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    return found;
}

// Every `#include "BrivelCore/<Area>/..."` of a file, as "Area/..."; with another `under`, every
// include whose path begins with it, as the rest of the path.
std::vector<std::string> includesOf(const std::string& text, std::string_view under = "BrivelCore/") {
    constexpr std::string_view directive = "#include \"";
    std::vector<std::string> found;
    for (std::string_view line : lines(text)) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (!line.starts_with(directive) || !line.substr(directive.size()).starts_with(under)) continue;
        line.remove_prefix(directive.size() + under.size());
        const std::size_t close = line.find('"');
        if (close != std::string_view::npos) found.emplace_back(line.substr(0, close));
    }
    return found;
}

std::size_t rank(const std::string& area) {
    return static_cast<std::size_t>(std::find(layers.begin(), layers.end(), area) - layers.begin());
}

TEST(Layers, EveryAreaHasItsPlaceInTheOrder) {
    std::set<std::string> folders;
    for (const auto& entry : fs::directory_iterator(root / "Sources" / "BrivelCore")) {
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    }
    const std::set<std::string> ordered(layers.begin(), layers.end());
    EXPECT_EQ(ordered.size(), layers.size()) << "an area is listed twice";
    EXPECT_EQ(folders, ordered) << "every folder of Sources/BrivelCore has one place in `layers`";
}

// The ordered list of docs/architecture.md names the same areas in the same order.
TEST(Layers, TheArchitectureMapListsTheSameOrder) {
    const std::string text = Files::readFile(root / "docs" / "architecture.md");
    std::vector<std::string> listed;
    for (const std::string_view line : lines(text)) {
        std::size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        if (digits > 0 && line.substr(digits).starts_with(". **")) {
            const std::string_view rest = line.substr(digits + 4);
            listed.emplace_back(rest.substr(0, rest.find("**")));
        }
    }
    EXPECT_EQ(listed, layers);
}

TEST(Layers, NoFileIncludesAnAreaAboveItsOwn) {
    for (const std::string& file : sourceFiles()) {
        const std::optional<std::string> area = areaOf(file);
        for (const std::string& header : includesOf(Files::readFile(root / "Sources" / file))) {
            const std::string to = header.substr(0, header.find('/'));
            if (!area) {
                // BrivelSQLite and BrivelUnzst stand below everything; the memory tool and the run
                // keeper above it.
                EXPECT_TRUE(file.starts_with("BrivelMemory/") || file.starts_with("BrivelKeeper/")) << file << " includes " << header;
                continue;
            }
            ASSERT_LT(rank(*area), layers.size()) << file << ": its area has no place in the order";
            ASSERT_LT(rank(to), layers.size()) << file << " includes " << header << ", an area with no place";
            if (rank(to) <= rank(*area)) continue;
            ADD_FAILURE() << file << " includes " << header << ": " << *area << " (layer " << rank(*area) + 1
                          << ") stands below " << to << " (layer " << rank(to) + 1 << ")";
        }
    }
}


// The symbols of BrivelCore's objects as nm lists them: what each object leaves undefined, the
// lowest area whose objects define each global symbol, and the areas that define it outright (not
// as a weak copy of inline code, which any object that uses it may hold).
struct Symbols {
    std::map<std::string, std::set<std::string>> undefined;  // object -> symbols
    std::map<std::string, std::size_t> definedFrom;  // symbol -> the lowest rank defining it
    std::map<std::string, std::set<std::size_t>> ownedBy;  // symbol -> the ranks defining it strongly
};

// The area of an object in the build tree: the folder after "Sources/BrivelCore/".
std::optional<std::string> areaOfObject(std::string_view object) {
    constexpr std::string_view marker = "/Sources/BrivelCore/";
    const std::size_t at = object.rfind(marker);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = object.substr(at + marker.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(0, slash));
}

Symbols readSymbols(const std::vector<std::string>& objects) {
    Symbols symbols;
    // A few hundred objects per call keep the command line short.
    constexpr std::size_t batch = 200;
    for (std::size_t first = 0; first < objects.size(); first += batch) {
        std::vector<std::string> arguments = {"-P", "-A"};
        const std::size_t end = std::min(objects.size(), first + batch);
        arguments.insert(arguments.end(), objects.begin() + static_cast<std::ptrdiff_t>(first),
                         objects.begin() + static_cast<std::ptrdiff_t>(end));
        const Process::Result listed = Process::run(BRIVEL_NM, arguments);
        EXPECT_EQ(listed.status, 0) << "nm failed: " << listed.error;
        // Each line: "<object>: <symbol> <type> [<value> <size>]".
        for (const std::string_view line : lines(listed.output)) {
            const std::size_t colon = line.find(": ");
            if (colon == std::string_view::npos) continue;
            const std::string object(line.substr(0, colon));
            std::string_view rest = line.substr(colon + 2);
            const std::size_t blank = rest.find(' ');
            if (blank == std::string_view::npos || blank + 1 >= rest.size()) continue;
            const std::string symbol(rest.substr(0, blank));
            const char type = rest[blank + 1];
            if (type == 'U') {
                symbols.undefined[object].insert(symbol);
            } else if (std::string_view("TDBRWVuGSCi").find(type) != std::string_view::npos) {
                const std::optional<std::string> area = areaOfObject(object);
                if (!area) continue;
                const std::size_t at = rank(*area);
                const auto [entry, added] = symbols.definedFrom.emplace(symbol, at);
                if (!added) entry->second = std::min(entry->second, at);
                if (std::string_view("TDBR").find(type) != std::string_view::npos) symbols.ownedBy[symbol].insert(at);
            }
        }
    }
    return symbols;
}

std::string demangled(const std::string& symbol) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? std::string(name.get()) : symbol;
}

std::vector<std::string> coreObjects() {
    const std::string listed = Files::readFile(BRIVEL_CORE_OBJECTS);
    std::vector<std::string> objects;
    for (const std::string_view line : lines(listed)) {
        if (!line.empty()) objects.emplace_back(line);
    }
    return objects;
}

// An include that runs downward can still hide a call upward: a function declared in a lower
// area's header and defined in a higher area's file links in one library all the same.
TEST(Layers, NoObjectCallsCodeDefinedInAnAreaAboveItsOwn) {
    const std::vector<std::string> objects = coreObjects();
    ASSERT_FALSE(objects.empty());
    const Symbols symbols = readSymbols(objects);
    ASSERT_FALSE(symbols.definedFrom.empty()) << "nm listed no symbols";
    for (const std::string& object : objects) {
        const std::optional<std::string> area = areaOfObject(object);
        ASSERT_TRUE(area) << object << " lies outside the areas";
        ASSERT_LT(rank(*area), layers.size()) << object << ": its area has no place in the order";
        const auto undefined = symbols.undefined.find(object);
        if (undefined == symbols.undefined.end()) continue;
        for (const std::string& symbol : undefined->second) {
            const auto defined = symbols.definedFrom.find(symbol);
            if (defined == symbols.definedFrom.end() || defined->second <= rank(*area)) continue;
            ADD_FAILURE() << object.substr(object.rfind("/Sources/BrivelCore/") + 20) << " calls " << demangled(symbol)
                          << ", defined only in " << layers[defined->second] << " (layer " << defined->second + 1
                          << ") above " << *area << " (layer " << rank(*area) + 1 << ")";
        }
    }
}

// What each area's "Uses" line in docs/architecture.md names: the areas (and the libraries beside
// BrivelCore) after its last "Uses ", up to the full stop; Foundation, which every area uses, is
// left out, and "Foundation only" and "no area below it" name none.
std::map<std::string, std::set<std::string>> mappedUses() {
    const std::string text = Files::readFile(root / "docs" / "architecture.md");
    const std::size_t section = text.find("\n## The areas\n");
    const std::size_t sectionEnd = text.find("\n## ", section + 1);
    std::map<std::string, std::set<std::string>> uses;
    std::string area, paragraph;
    const auto finish = [&] {
        if (area.empty()) return;
        std::set<std::string>& named = uses[area];
        const std::size_t at = paragraph.rfind("Uses ");
        if (at == std::string::npos) return;
        const std::string list = paragraph.substr(at + 5, paragraph.find('.', at) - at - 5);
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t comma = std::min(list.find(", ", from), list.size());
            const std::string name = list.substr(from, comma - from);
            if (name != "Foundation only" && name != "no area below it" && name != "Foundation") named.insert(name);
            from = comma + 2;
        }
        area.clear();
    };
    const std::string areas = text.substr(section, sectionEnd - section);
    for (const std::string_view line : lines(areas)) {
        if (line.starts_with("**") && line.find("**:") != std::string_view::npos) {
            finish();
            area = std::string(line.substr(2, line.find("**:") - 2));
            paragraph.clear();
        }
        if (line.empty()) finish();
        paragraph.append(line).push_back(' ');
    }
    finish();
    return uses;
}

// The map says what each area uses, so that a reader can trust it: the other areas whose headers
// its files include (and the libraries beside BrivelCore), or whose code its objects call, are
// exactly those its "Uses" line names.
TEST(Layers, EachAreaUsesWhatTheMapSays) {
    std::map<std::string, std::set<std::string>> used;
    for (const std::string& area : layers) used[area];
    for (const std::string& file : sourceFiles()) {
        const std::optional<std::string> area = areaOf(file);
        if (!area) continue;
        // BrivelCore's areas by name, the libraries beside it (BrivelSQLite, BrivelUnzst) whole.
        for (const std::string& include : includesOf(Files::readFile(root / "Sources" / file), "Brivel")) {
            const std::string_view path = include;
            const std::string_view library = path.substr(0, path.find('/'));
            const std::string_view rest = path.substr(std::min(path.size(), library.size() + 1));
            const std::string to = library == "Core" ? std::string(rest.substr(0, rest.find('/'))) : "Brivel" + std::string(library);
            if (to != *area && to != "Foundation") used[*area].insert(to);
        }
    }
    const std::vector<std::string> objects = coreObjects();
    ASSERT_FALSE(objects.empty());
    const Symbols symbols = readSymbols(objects);
    for (const auto& [object, undefined] : symbols.undefined) {
        const std::optional<std::string> area = areaOfObject(object);
        if (!area) continue;
        for (const std::string& symbol : undefined) {
            const auto owners = symbols.ownedBy.find(symbol);
            if (owners == symbols.ownedBy.end() || owners->second.size() != 1) continue;
            const std::string& owner = layers[*owners->second.begin()];
            if (owner != *area && owner != "Foundation") used[*area].insert(owner);
        }
    }
    const std::map<std::string, std::set<std::string>> mapped = mappedUses();
    for (const std::string& area : layers) {
        if (area == "Foundation") continue;
        const auto named = mapped.find(area);
        ASSERT_NE(named, mapped.end()) << "docs/architecture.md has no paragraph on " << area;
        const auto joined = [](const std::set<std::string>& names) {
            std::string text;
            for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
            return text.empty() ? std::string("none") : text;
        };
        EXPECT_EQ(joined(named->second), joined(used[area])) << area << "'s \"Uses\" line against what it includes and calls";
    }
}

}  // namespace
}  // namespace brivel
