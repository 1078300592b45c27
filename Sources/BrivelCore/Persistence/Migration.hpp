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
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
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
        // Why entries of the projects were not packed, one sentence each: a link that leads out
        // of its project, a socket, FIFO or device. Each is named in `notIncluded` too.
        std::vector<std::string> leftOut;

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
    // What is packed is what `restore` places: folders, regular files and links that stay
    // inside their project (`staysInside`). Any other link, and sockets, FIFOs and devices, are
    // left out, named in `notIncluded` and told in `leftOut`. Entries are carried by the bytes of
    // their names (which need not be UTF-8; a name is repaired only where it is shown) and reached
    // one folder at a time without following a link, so that a folder that became a link out of
    // the project brings nothing of outside. A ".git" file naming a repository outside the
    // project (a linked worktree) is left out too: its history is not packed, and `leftOut` says so.
    //
    // A working tree is read in a bounded worker (WorkingTree::read): no git is started, nothing
    // the repository's own configuration names runs, and a repository file that blocks or swells
    // its reader stops the pack with a sentence naming the project.
    //
    // Throws file errors, ClientError "git 没有完成（128）。" for a repository that cannot be read
    // (the status git gives for it), "项目「<name>」的 git 仓库读取超出了时间或内存的限度……" at the
    // bound, "项目里的「<folder>/<path>」无法复制，已停止打包。" for an entry that cannot be copied,
    // ClientError
    // "磁盘空间不够：宣发素材有 <size>，请先腾出空间。" when the studio files would leave less than
    // 500 MB free, "迁移包里的「conversations.json」有 <size>，超出了它最多能有的 256 MB，已停止打包。"
    // (or the manifest's) for a part larger than a restore reads, and the errors of writing the
    // archive.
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
    // a part, "迁移包里的「<part>」有 <size>，超出了它最多能有的 <largest>，已停止。" before unpacking a
    // package whose manifest or conversations are larger than they may be, "迁移包来自更新的版本，请先更新 Brivel。" for an unknown format, "迁移包内容异常，已停止。"
    // for a folder name or path that would place something outside `into`, or a packed folder that
    // is a link or no folder, "迁移包里的「<folder>/<path>」是指向项目以外的链接，已停止。" for a link
    // of a project that does not stay inside it (`staysInside`) or any link on a report shelf
    // (which holds regular files only); the errors of the team database and of the file system.
    // A routine's `file` that the restore did not place (a path of this machine the package
    // named) is cleared, so that no file of this machine feeds the next run's prompt. On failure
    // everything placed is removed again; `into` and `library` are then as before, apart from
    // folders created for them.
    static Summary restore(const std::filesystem::path& package, const std::filesystem::path& into,
                           const std::filesystem::path& database, const StudioLibrary& library);

    // Whether the link at `link` (relative to `project`) stays inside the project wherever the
    // project is placed: its target is relative and, resolved one component at a time, every
    // link met on the way expanded in turn, it never climbs above the project's top. (A target
    // that climbs out and comes back in through the project's own name would lead into another
    // project once this one is placed under a new name.)
    static bool staysInside(const std::filesystem::path& project, const std::filesystem::path& link);

    // Removes the work folders of packs and restores whose process died on the way (a restore's
    // holds the whole unpacked package) from the temporary folder; the folder of a pack or restore
    // still running, in this process or another, stays. Called by `adoptPending` (at start) and
    // by every pack and restore.
    static void clearLeftovers();

    // The restored database waiting beside the live one: "team-restored.sqlite3" in its folder.
    static std::filesystem::path pending(const std::filesystem::path& database);

    // Puts a pending restored database in place of the live one, before the live one is opened:
    // the live file and its "-wal" and "-shm" files are moved aside to "team-before-restore-
    // <yyyyMMdd-HHmmss>.sqlite3" (and the same with the suffixes), then the pending file takes its
    // place. Without a pending file nothing changes. When a move fails, every file already moved
    // is put back, so the live team stays as it was, and the error is thrown.
    static void adoptPending(const std::filesystem::path& database);

private:
    // The prefixes of the work folders in the temporary folder; a UUID follows.
    static constexpr std::string_view packPrefix = "brivel-pack-";
    static constexpr std::string_view unpackPrefix = "brivel-unpack-";
    // A new work folder, locked for as long as it lives (TemporaryFolder::Hold::locked), so that
    // `clearLeftovers` knows it from one whose owner died.
    static TemporaryFolder workFolder(std::string_view prefix);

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
        // ".git" is a file naming a repository outside the project (a linked worktree, a
        // submodule's checkout): the project's history is not in it, and the pointer is left out.
        bool historyOutside = false;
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
    // The JSON parts of a package and the most bytes each may hold: a reader holds a part whole,
    // so a larger one is refused in words before it is read (and is never packed). The manifest
    // names folders only; the conversations hold the turns the tools' readers keep (each cut to
    // 18,000 characters).
    struct Part {
        std::string_view name;
        std::uintmax_t largest;
    };
    static constexpr Part manifestPart{"manifest.json", 8'000'000};
    static constexpr Part conversationsPart{"conversations.json", 256'000'000};
    // "迁移包里的「<name>」有 <size>，超出了它最多能有的 <largest>，<stopped>"
    static ClientError oversized(const Part& part, std::uintmax_t size, std::string_view stopped);
    // Writes the part's JSON into the package folder, or refuses it when it is larger than it may be.
    static void writePart(const std::filesystem::path& package, const Part& part, const std::string& json);

    static Contents contents(const std::filesystem::path& project);
    static Shelves pack(const std::vector<Routine>& routines, const std::vector<std::string>& outside,
                        const std::filesystem::path& into, const NameRule& name);
    static Media pack(const std::vector<StudioAsset>& media, const StudioLibrary& from,
                      const std::filesystem::path& into);
    static Unpacked unpack(const std::filesystem::path& package, const std::filesystem::path& work,
                           const std::filesystem::path& into);
    // A regular file itself: a symbolic link never is; a path that cannot be read is not.
    static bool regular(const std::filesystem::path& path);
    // Copies the listed entry `item` of `project` to the same place below `into` by the rule of
    // the restore: a folder with what it holds, a regular file, a link that stays inside; what
    // else it meets goes to the summary's `notIncluded` as "<folder>/<path>", with its sentence
    // in `leftOut`. Returns whether `item` itself was copied.
    static bool carry(const std::filesystem::path& project, const std::string& item, const std::filesystem::path& into,
                      const std::string& folder, Summary& summary);
};

}  // namespace brivel
