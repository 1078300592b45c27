/*
 * Turns key presses into a selection and a fold state over a flat list of rows. The caller builds
 * the rows with `visibleRows`, adds its own command rows and passes the list to `handle`. That
 * list is a snapshot: after a key has changed `expansion`, it must be built again before the next
 * key.
 */
#include "BrivelCore/Dispatch/CommandPaletteNavigation.hpp"

#include <algorithm>

namespace brivel {

bool CommandPaletteNavigation::isExpanded(std::string_view id, bool defaultOpen) const {
    const auto entry = expansion.find(std::string(id));
    return entry != expansion.end() ? entry->second : defaultOpen;
}

std::vector<CommandPaletteNavigation::Row> CommandPaletteNavigation::visibleRows(const std::vector<Project>& projects,
                                                                                 bool defaultOpen) const {
    std::vector<Row> rows;
    for (const Project& project : projects) {
        rows.push_back(Row::project(project.id));
        if (!isExpanded(project.id, defaultOpen)) continue;
        for (const std::string& session : project.sessions) rows.push_back(Row::session(project.id, session));
    }
    return rows;
}

std::optional<CommandPaletteNavigation::Row> CommandPaletteNavigation::highlighted(const std::vector<Row>& rows) const {
    // The selected row may have gone from the list, for instance when its project was folded. The
    // fallback is only returned here; `handle` is what stores it.
    if (selection && std::ranges::find(rows, *selection) != rows.end()) return selection;
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

void CommandPaletteNavigation::toggle(const std::string& id, bool defaultOpen) {
    // The right side of an assignment is evaluated first, so `isExpanded` still sees a missing
    // entry as missing. With no entry and `defaultOpen` true, it reads true and stores false.
    expansion[id] = !isExpanded(id, defaultOpen);
    selection = Row::project(id);
}

std::optional<CommandPaletteNavigation::Row> CommandPaletteNavigation::handle(Key key, const std::vector<Row>& rows,
                                                                              const std::vector<Project>& projects,
                                                                              bool defaultOpen) {
    const std::optional<Row> current = highlighted(rows);
    if (!current) return std::nullopt;
    selection = current;
    // `highlighted` returned a row found in `rows`, so `at` is a valid index. The two pointers
    // below point into `current`, a copy, and stay valid when `selection` is reassigned.
    const auto at = static_cast<std::size_t>(std::ranges::find(rows, *current) - rows.begin());
    const auto* project = std::get_if<Row::Project>(&current->value);
    const auto* session = std::get_if<Row::Session>(&current->value);

    switch (key) {
    case Key::up:
        // The selection stops at both ends and does not wrap round.
        if (at > 0) selection = rows[at - 1];
        return std::nullopt;
    case Key::down:
        if (at + 1 < rows.size()) selection = rows[at + 1];
        return std::nullopt;
    case Key::left:
        if (project) expansion[project->id] = false;
        else if (session) selection = Row::project(session->project);
        return std::nullopt;
    case Key::right:
        if (project) {
            if (!isExpanded(project->id, defaultOpen)) {
                expansion[project->id] = true;
            } else {
                // Right on an unfolded project steps into its first session. Without one, the open
                // state is stored explicitly, so the project no longer follows `defaultOpen`.
                const auto found = std::ranges::find(projects, project->id, &Project::id);
                if (found != projects.end() && !found->sessions.empty()) {
                    selection = Row::session(project->id, found->sessions.front());
                } else {
                    expansion[project->id] = true;
                }
            }
        }
        return std::nullopt;
    case Key::confirm:
        if (project) {
            toggle(project->id, defaultOpen);
            return std::nullopt;
        }
        return current;
    }
    return std::nullopt;
}

}  // namespace brivel

std::size_t std::hash<brivel::CommandPaletteNavigation::Row>::operator()(
    const brivel::CommandPaletteNavigation::Row& row) const noexcept {
    using Row = brivel::CommandPaletteNavigation::Row;
    const std::hash<std::string> text;
    // Starting from the variant's index gives a command and a project with the same id different
    // seeds, 0 and 1. A session mixes in its project first, because session rows are equal only
    // when both parts are.
    std::size_t seed = row.value.index();
    const auto mix = [&](const std::string& part) { seed = seed * 1'000'003 ^ text(part); };
    std::visit(
        [&](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, Row::Session>) mix(payload.project);
            mix(payload.id);
        },
        row.value);
    return seed;
}
