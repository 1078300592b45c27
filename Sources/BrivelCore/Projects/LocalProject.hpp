#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ProductSignal.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {

class TeamDatabase;
struct Business;
struct CatalogEntry;
struct GroupEvent;
struct ProductDiscovery;

// A version number as written in a folder or file name ("v1.2", "2.0.3").
struct ProjectVersion {
    std::string label;               // as written, case kept
    std::filesystem::path source;    // the folder or file whose name held it
    std::vector<long long> parts;    // the numbers of the label

    // The first version the name holds, or nothing. A version followed by "-beta", " rc" and the
    // like is a pre-release and none.
    static std::optional<ProjectVersion> read(std::string_view name, const std::filesystem::path& at);

    // Whether the parts come after `other`'s, compared number by number (a prefix comes first);
    // any version is newer than none.
    bool newer(const std::optional<ProjectVersion>& other) const;
    // Read from a Markdown, PDF or Word file.
    bool isDocument() const;

    bool operator==(const ProjectVersion&) const = default;
};

// One folder on this machine that the scan took for a project. It has no stored form.
struct LocalProject {
    std::filesystem::path directory;
    std::string name;
    std::vector<std::string> markers;    // ascending, repeats kept
    std::vector<std::string> materials;  // ascending
    std::vector<std::string> aliases;    // ascending, unique
    std::vector<ProductSignal> signals;  // newest first, at most 12
    bool active = false;
    std::optional<Date> modified;
    std::optional<ProjectVersion> version;
    std::set<std::string> sessionIDs;    // "Codex:<id>" and the like

    // The folder's path with "." and ".." components removed (links are not resolved).
    std::string id() const;
    std::string key() const;
    // "近期在做", "仅本地资料" or "有相关对话".
    std::string activityLabel() const;
    // The label of a project in progress; a request for projects in progress queries by it.
    static constexpr std::string_view activeLabel = Capability::activeProjectsQuery;
    // Whether every piece of the query (split at white space) occurs in the key of the project's
    // joined entries; a query without pieces matches every project.
    bool matches(std::string_view query) const;

    // The names under which the project may be mentioned: its name, its aliases and a camel-case
    // first piece of its folder name, when they can be product names and are no common words.
    std::vector<std::string> clues() const;
    // Keeps the newest 12 signals and decides whether the project is being worked on: a recent
    // signal of its own, a recent modification, and no backup copy.
    void reconcile(const std::vector<ProductSignal>& signals, Date since, Date now);

    bool operator==(const LocalProject&) const = default;
};

// The result of one folder scan: the projects found and the counts of the walk.
struct LocalProjectIndex {
    std::vector<LocalProject> items;
    long long visited = 0;     // folders listed
    long long unreadable = 0;  // rejected roots, folders that could not be listed, unreadable entries
    long long excluded = 0;    // folders and entries left out by the rules (links, volumes, names)
    std::vector<std::filesystem::path> roots;
    std::string coverage;

    // The path with "." and ".." components removed and no trailing "/"; links are not resolved.
    static std::string standardized(std::string_view path);

    // The folders the walk never enters (lower-case names).
    static const std::set<std::string, std::less<>>& ignored();

    // Walks the home folder's visible folders, the members' working folders on local volumes
    // under /media, /mnt or /run/media, and `extra`, and returns the project folders found,
    // ordered by name as a file browser orders them. Throws the file system's error when the home
    // folder cannot be listed and CancellationError when cancelled; reads and writes nothing else.
    static LocalProjectIndex scan(const std::filesystem::path& home, const std::vector<std::filesystem::path>& extra,
                                  const std::vector<std::string>& working, const std::vector<CatalogEntry>& sessions,
                                  const Business& business, const Cancellation& cancellation = {});

    // A small file's bytes: a regular file (no link, no cloud placeholder) under 128 KiB, else nothing.
    static std::optional<std::string> contents(const std::filesystem::path& file);

    // Hands each project the product signals that name it, marks the active ones and puts them
    // first, and records what the discovery read. Changes the index only when it succeeds.
    void crossCheck(TeamDatabase& database, const std::vector<CatalogEntry>& catalog,
                    const std::vector<GroupEvent>& events, const Business& business, Date now,
                    const Cancellation& cancellation = {});

    // The projects in activity order and the coverage line of the discovery's counts.
    void finishCheck(std::vector<LocalProject> projects, const ProductDiscovery& scan);

    // The project that is one of the folders, else the first project inside one; earlier folders win.
    std::optional<LocalProject> preferredDirectory(const std::vector<std::filesystem::path>& folders) const;

    bool operator==(const LocalProjectIndex&) const = default;
};

}  // namespace brivel
