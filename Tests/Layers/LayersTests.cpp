// The areas of BrivelCore stand in layers: a file may include headers of its own area and of the
// areas below it, never of one above. This reads every include of Sources/ and holds the code to
// the order that docs/architecture.md lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"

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

// Every `#include "BrivelCore/<Area>/..."` of a file, as "Area/...".
std::vector<std::string> includesOf(const std::string& text) {
    constexpr std::string_view directive = "#include \"BrivelCore/";
    std::vector<std::string> found;
    for (std::string_view line : lines(text)) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        if (!line.starts_with(directive)) continue;
        line.remove_prefix(directive.size());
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

}  // namespace
}  // namespace brivel
