#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Studio/StudioLibrary.hpp"
#include "BrivelCore/Workspace/StudioAsset.hpp"

namespace brivel {

// Moving a whole team to another machine as one package file: a zip archive whose one top entry is
// the folder "Brivel 迁移包", holding
//     team.sqlite3                  a copy of the team database file
//     manifest.json                 a Manifest
//     conversations.json            the carried conversation turns, per project
//     projects/<folder>/…           each project folder's files (always there, maybe empty)
//     reports/<folder>/…            routine reports written outside the projects (when any shelf)
//     media/<owner>/<id>.<ext>      the studio's media files, laid out as a StudioLibrary (when any)
// Packing and restoring are static operations that keep no state.
class Migration {
public:
    Migration() = delete;

    // The file name extension of package files, without the dot.
    static constexpr std::string_view fileExtension = "brivelpack";
    // The package's one top folder.
    static constexpr std::string_view packageFolder = "Brivel 迁移包";
    // Entry names that are never packed and never reported (compared exactly).
    static inline const std::set<std::string, std::less<>> skipped = {".build", "build", "DerivedData", "node_modules",
                                                                      ".venv",  "venv",  "__pycache__", ".DS_Store"};

    struct Manifest {
        struct Project {
            std::string path;                // the project folder on the packing machine; the key of its turns
            std::string folder;              // its folder under "projects/"
            std::int64_t conversations = 0;  // turns carried for it

            bool operator==(const Project&) const = default;

            template <class Self, class Field>
            static void fields(Self& self, Field&& field) {
                field("path", self.path);
                field("folder", self.folder);
                field("conversations", self.conversations);
            }
        };
        struct Shelf {
            std::string path;    // the routine report folder on the packing machine
            std::string folder;  // its folder under "reports/"

            bool operator==(const Shelf&) const = default;

            template <class Self, class Field>
            static void fields(Self& self, Field&& field) {
                field("path", self.path);
                field("folder", self.folder);
            }
        };

        std::int64_t format = 1;  // 2 when the package holds studio media or a report shelf
        Date created;
        std::vector<Project> projects;  // in packing order
        // Always written by packing; a package without the key has no shelves.
        std::optional<std::vector<Shelf>> shelves;

        bool operator==(const Manifest&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("format", self.format);
            field("created", self.created);
            field("projects", self.projects);
            field("shelves", self.shelves);
        }
    };

    // What a pack or a restore did, for the user.
    struct Summary {
        std::int64_t projects = 0;
        std::int64_t files = 0;  // project entries: copied items when packing, entries placed when restoring
        std::int64_t conversations = 0;
        std::vector<std::string> notIncluded;   // git-ignored entries left out, "<folder>/<git path>"
        std::int64_t devices = 0;               // device cards in the projects
        std::int64_t media = 0;                 // studio files packed or placed
        std::int64_t reports = 0;               // report files on shelves
        std::vector<std::string> missingMedia;  // names of studio assets without their file
        std::vector<std::string> exposed;       // titles of device cards that seem to hold a secret

        bool operator==(const Summary&) const = default;
    };

    // Packs the team database file `team` (copied as one file, so it must be complete without
    // "-wal" or "-shm"), every project folder named by a key of `projects` with the turns given
    // for it, the files of `media` from `library`, and the reports of the `routines` whose folder
    // lies outside the projects, into the package file `to` (created, or replaced only once the
    // new package is complete; mode 0600).
    //
    // A git working tree carries ".git" whole, its tracked and its untracked-but-not-ignored
    // files, and every file of its "设备运维" folder; its other ignored entries are reported in
    // `notIncluded` (except those named in `skipped`). Any other folder carries every file and
    // link below it except the entries named in `skipped`. The work happens in a private folder
    // "brivel-pack-<UUID>" in the temporary folder, removed on every exit.
    //
    // A working tree is read in this process (see WorkingTree): no git is started and nothing the
    // repository's own configuration names runs.
    //
    // Throws file errors, ClientError "git 没有完成（128）。" for a repository that cannot be read
    // (the status git gives for it), ClientError
    // "磁盘空间不够：宣发素材有 <size>，请先腾出空间。" when the studio files would leave less than
    // 500 MB free, and the errors of writing the archive.
    static Summary pack(const std::filesystem::path& team, const std::map<std::string, std::vector<ToolTurn>>& projects,
                        const std::vector<StudioAsset>& media, const StudioLibrary& library,
                        const std::vector<Routine>& routines, const std::filesystem::path& to);

    // Brings a package onto this machine: unpacks it in a private folder "brivel-unpack-<UUID>" in
    // the temporary folder, places its project folders and report shelves in `into` (a taken name
    // gets " 2", " 3", …), rewrites the carried database for its new home (stored paths moved to
    // the new places, the carried conversations adopted, routine folders moved to their shelves,
    // the studio files moved into `library` unless there already, tool sessions reset) and writes
    // it as one complete file to `database`, which must not exist yet. The live team is never
    // touched.
    //
    // Throws ClientError "这个文件不是完整的 Brivel 迁移包。" for a file that does not unpack or lacks
    // a part, "迁移包来自更新的版本，请先更新 Brivel。" for an unknown format, "迁移包内容异常，已停止。"
    // for a folder name or path that would place something outside `into`, or a packed folder that
    // is a link or no folder; the errors of the team database and of the file system. On failure
    // everything placed is removed again; `into` and `library` are then as before, apart from
    // folders created for them.
    static Summary restore(const std::filesystem::path& package, const std::filesystem::path& into,
                           const std::filesystem::path& database, const StudioLibrary& library);

    // The restored database waiting beside the live one: "team-restored.sqlite3" in its folder.
    static std::filesystem::path pending(const std::filesystem::path& database);

    // Puts a pending restored database in place of the live one, before the live one is opened:
    // the live file and its "-wal" and "-shm" files are moved aside to "team-before-restore-
    // <yyyyMMdd-HHmmss>.sqlite3" (and the same with the suffixes), then the pending file takes its
    // place. Without a pending file nothing changes. When a move fails, every file already moved
    // is put back, so the live team stays as it was, and the error is thrown.
    static void adoptPending(const std::filesystem::path& database);

private:
    // The turns carried for one project, an entry of "conversations.json".
    struct Talk {
        std::string project;
        std::vector<ToolTurn> turns;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("project", self.project);
            field("turns", self.turns);
        }
    };

    // The entries of a project to pack, and the git-ignored ones left out, relative to the folder.
    struct Contents {
        std::vector<std::string> items;
        std::vector<std::string> ignored;
    };
    struct Shelves {
        std::vector<Manifest::Shelf> list;
        std::int64_t files = 0;
    };
    struct Media {
        std::int64_t count = 0;
        std::vector<std::string> missing;
    };
    // What unpacking leaves for the rest of a restore.
    struct Unpacked {
        Manifest manifest;
        std::vector<Talk> talks;
        std::map<std::string, std::string> paths;              // old absolute path → new, for each placed project
        std::int64_t files = 0;                                // entries below the placed project folders
        std::map<std::string, std::filesystem::path> shelves;  // old report folder → placed shelf
        std::vector<std::filesystem::path> placed;             // every project folder and shelf placed, in order
    };
    using NameRule = std::function<std::string(const std::string& path)>;

    static Contents contents(const std::filesystem::path& project);
    static Shelves pack(const std::vector<Routine>& routines, const std::vector<std::string>& outside,
                        const std::filesystem::path& into, const NameRule& name);
    static Media pack(const std::vector<StudioAsset>& media, const StudioLibrary& from,
                      const std::filesystem::path& into);
    static Unpacked unpack(const std::filesystem::path& package, const std::filesystem::path& work,
                           const std::filesystem::path& into);
    // A regular file itself: a symbolic link never is; a path that cannot be read is not.
    static bool regular(const std::filesystem::path& path);
    // Whether `bytes` more in `folder`'s volume leave the spare space free; throws when the free
    // space cannot be read.
    static bool roomFor(std::uintmax_t bytes, const std::filesystem::path& folder);
    static constexpr std::uintmax_t spareSpace = 500'000'000;
    // A byte count as the platform shows file sizes, in decimal units ("1.2 GB").
    static std::string byteCountText(std::uintmax_t bytes);
    // "磁盘空间不够：WHAT有 1.2 GB，请先腾出空间。": the refusal when `roomFor` finds no room for
    // `bytes` of `what`.
    static ClientError noRoom(std::string_view what, std::uintmax_t bytes);
};

}  // namespace brivel
