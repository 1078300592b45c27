#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brivel {

// The command palette's keyboard state, apart from its view: the selected row, which projects are
// unfolded and whether the palette was dismissed.
struct CommandPaletteNavigation {
    // One visible row of the palette.
    struct Row {
        struct Command {
            std::string id;
            bool operator==(const Command&) const = default;
        };
        struct Project {
            std::string id;
            bool operator==(const Project&) const = default;
        };
        struct Session {
            std::string project;
            std::string id;
            bool operator==(const Session&) const = default;
        };

        std::variant<Command, Project, Session> value;

        static Row command(std::string id) { return {Command{std::move(id)}}; }
        static Row project(std::string id) { return {Project{std::move(id)}}; }
        static Row session(std::string project, std::string id) { return {Session{std::move(project), std::move(id)}}; }

        bool operator==(const Row&) const = default;
    };

    // A project with its sessions in display order.
    struct Project {
        std::string id;
        std::vector<std::string> sessions;
        bool operator==(const Project&) const = default;
    };

    enum class Key { up, down, left, right, confirm };

    std::optional<Row> selection;
    bool dismissed = false;
    std::map<std::string, bool> expansion;  // a project without an entry follows `defaultOpen`

    bool isExpanded(std::string_view id, bool defaultOpen) const;

    // Each project's row, followed by its session rows when it is unfolded. Command rows are the
    // caller's to place.
    std::vector<Row> visibleRows(const std::vector<Project>& projects, bool defaultOpen) const;

    // The selection when it is still among the rows, else the first row; none without rows.
    std::optional<Row> highlighted(const std::vector<Row>& rows) const;

    void dismiss() { dismissed = true; }

    // Folds or unfolds the project and selects its row.
    void toggle(const std::string& id, bool defaultOpen);

    // Applies one key to the visible rows. Returns a row only when a command or a session was
    // confirmed.
    std::optional<Row> handle(Key key, const std::vector<Row>& rows, const std::vector<Project>& projects,
                              bool defaultOpen);

    bool operator==(const CommandPaletteNavigation&) const = default;
};

}  // namespace brivel

template <>
struct std::hash<brivel::CommandPaletteNavigation::Row> {
    std::size_t operator()(const brivel::CommandPaletteNavigation::Row& row) const noexcept;
};
