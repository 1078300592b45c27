// The initiative line readers on any reply: the 【评审】 estimate, the next-phase table, the goal
// of a project request and the research gap. A table read is one of rows of three cells, each of
// priority P0 to P2 with a person and a task, none repeated.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "BrivelCore/Workspace/Estimate.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/PhasePlan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    (void)brivel::Estimate::from(reply);
    (void)brivel::Initiative::requestedGoal(reply);
    (void)brivel::Initiative::researchGap(reply);
    if (const auto rows = brivel::PhasePlan::rows(reply)) {
        std::set<std::vector<std::string>> seen;
        for (const auto& row : *rows) {
            const bool priority = !row.empty() && (row[0] == "P0" || row[0] == "P1" || row[0] == "P2");
            if (row.size() != 3 || !priority || row[1].empty() || row[2].empty() || !seen.insert(row).second) {
                std::fprintf(stderr, "a row that the table grammar refuses\n");
                std::abort();
            }
        }
        if (rows->empty()) std::abort();
    }
    return 0;
}
