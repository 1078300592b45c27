// The areas of BrivelCore stand in layers: a file may include headers of its own area and of the
// areas below it, never of one above. This reads every include of Sources/ and holds the code to
// the order that docs/architecture.md lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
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

// Includes that still run upward: from a lower area to an upper one, the headers of the upper
// area that files of the lower one may still include, and why. Aim to empty it; an entry that no
// longer matches an include fails the test, so the list only shrinks.
struct Exception {
    std::string from;
    std::string to;
    std::string_view reason;
    std::set<std::string> headers;  // "Area/Header.hpp"
};

// The reasons, named once.
constexpr std::string_view heldRecord =
    "a header of the lower area names a record that still lives in the upper area's folder; the "
    "record moves down with its header in a later change";
constexpr std::string_view agentRun =
    "the runner is still handed the areas' records (AgentRun.hpp, AgentClient) rather than plain "
    "values; left for a later change";
constexpr std::string_view laterChange =
    "the including or the included file is being changed elsewhere; left for a later change";
constexpr std::string_view operationBelow =
    "an operation of the lower area uses a service or record of the upper one; the operation moves "
    "up, or the record down, in a later change";

const std::vector<Exception> exceptions = {
    {"Workspace", "Tools", heldRecord, {"Tools/ModelChoice.hpp"}},
    {"Workspace", "Runner", heldRecord, {"Runner/CodexDelta.hpp"}},
    {"Workspace", "Search", heldRecord, {"Search/SearchHit.hpp"}},
    {"Workspace", "Memory", heldRecord, {"Memory/MemoryBrief.hpp", "Memory/MemoryNotes.hpp"}},
    {"Workspace", "Skills", heldRecord, {"Skills/Capability.hpp"}},
    {"Workspace", "Initiatives", heldRecord, {"Initiatives/Initiative.hpp"}},
    {"Workspace", "Routines", heldRecord, {"Routines/DailyAgenda.hpp", "Routines/RoutineOccurrence.hpp"}},
    {"Workspace", "Dispatch", heldRecord,
     {"Dispatch/Assignment.hpp", "Dispatch/BackupEngine.hpp", "Dispatch/ChatAttachment.hpp",
      "Dispatch/Delegation.hpp", "Dispatch/OriginHistory.hpp", "Dispatch/RouteDecision.hpp"}},
    {"Business", "History", heldRecord, {"History/CatalogEntry.hpp"}},
    {"Business", "Tools", heldRecord, {"Tools/ModelChoice.hpp"}},
    {"Business", "Memory", heldRecord, {"Memory/MemoryRun.hpp"}},
    {"Business", "Skills", heldRecord, {"Skills/SkillRun.hpp"}},
    {"Business", "Initiatives", heldRecord, {"Initiatives/Initiative.hpp", "Initiatives/ProductFile.hpp"}},
    {"Business", "Routines", heldRecord, {"Routines/ResultFeedback.hpp", "Routines/Routine.hpp"}},
    {"Business", "Publishing", heldRecord, {"Publishing/Campaign.hpp"}},
    {"History", "Dispatch", heldRecord, {"Dispatch/BranchHistory.hpp"}},
    {"Tools", "Runner", heldRecord, {"Runner/PlanQuota.hpp"}},
    {"Studio", "Runner", heldRecord, {"Runner/AgentStep.hpp"}},
    {"Runner", "Memory", agentRun, {"Memory/MemoryBrief.hpp"}},
    {"Runner", "Skills", agentRun, {"Skills/Capability.hpp"}},
    {"Runner", "Initiatives", operationBelow, {"Initiatives/ProjectTrial.hpp"}},
    {"Runner", "Dispatch", agentRun,
     {"Dispatch/Assignment.hpp"}},
    {"Runner", "Dispatch", operationBelow,
     {"Dispatch/DecisionBlock.hpp", "Dispatch/Delegation.hpp", "Dispatch/OriginHistory.hpp"}},
    {"Search", "Memory", heldRecord, {"Memory/ConversationReference.hpp"}},
    {"Memory", "Skills", heldRecord, {"Skills/CapabilityRequest.hpp"}},
    {"Memory", "Dispatch", heldRecord, {"Dispatch/DecisionBlock.hpp", "Dispatch/HireRequest.hpp"}},
    {"Memory", "Dispatch", operationBelow, {"Dispatch/Assignment.hpp"}},
    {"Skills", "Initiatives", heldRecord, {"Initiatives/Initiative.hpp"}},
    {"Skills", "Routines", operationBelow, {"Routines/Routine.hpp"}},
    {"Skills", "Dispatch", heldRecord, {"Dispatch/Assignment.hpp"}},
    {"Skills", "Dispatch", operationBelow, {"Dispatch/HireRequest.hpp"}},
    {"Routines", "Dispatch", heldRecord, {"Dispatch/Assignment.hpp"}},
    {"Routines", "Dispatch", operationBelow, {"Dispatch/HireRequest.hpp"}},
    {"Secretary", "Dispatch", heldRecord,
     {"Dispatch/Assignment.hpp", "Dispatch/ChatAttachment.hpp", "Dispatch/ChatFile.hpp",
      "Dispatch/RouteDecision.hpp"}},
    {"Secretary", "Dispatch", operationBelow, {"Dispatch/Transfer.hpp"}},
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
    std::map<std::pair<std::string, std::string>, const Exception*> excepted;  // by (from area, header)
    for (const Exception& exception : exceptions) {
        ASSERT_LT(rank(exception.from), layers.size()) << exception.from;
        ASSERT_LT(rank(exception.to), layers.size()) << exception.to;
        EXPECT_LT(rank(exception.from), rank(exception.to))
            << exception.from << " -> " << exception.to << " runs downward and needs no exception";
        for (const std::string& header : exception.headers) {
            EXPECT_TRUE(header.starts_with(exception.to + "/")) << header << " is not of " << exception.to;
            EXPECT_TRUE(excepted.emplace(std::pair(exception.from, header), &exception).second)
                << exception.from << " -> " << header << " is listed twice";
        }
    }

    std::set<std::pair<std::string, std::string>> used;  // (from area, header) of excepted includes
    for (const std::string& file : sourceFiles()) {
        const std::optional<std::string> area = areaOf(file);
        for (const std::string& header : includesOf(Files::readFile(root / "Sources" / file))) {
            const std::string to = header.substr(0, header.find('/'));
            if (!area) {
                // BrivelSQLite and BrivelUnzst stand below everything; the memory tool above it.
                EXPECT_TRUE(file.starts_with("BrivelMemory/")) << file << " includes " << header;
                continue;
            }
            ASSERT_LT(rank(*area), layers.size()) << file << ": its area has no place in the order";
            ASSERT_LT(rank(to), layers.size()) << file << " includes " << header << ", an area with no place";
            if (rank(to) <= rank(*area)) continue;
            if (excepted.contains({*area, header})) {
                used.emplace(*area, header);
                continue;
            }
            ADD_FAILURE() << file << " includes " << header << ": " << *area << " (layer " << rank(*area) + 1
                          << ") stands below " << to << " (layer " << rank(to) + 1 << ")";
        }
    }
    for (const Exception& exception : exceptions) {
        for (const std::string& header : exception.headers) {
            EXPECT_TRUE(used.contains({exception.from, header}))
                << "no file of " << exception.from << " includes " << header << " any more: drop the exception";
        }
    }
}

}  // namespace
}  // namespace brivel
