/*
 * Packs teams into migration packages and restores them, with real git repositories, zip archives
 * and SQLite files below one temporary folder. Round trips go through pack and restore and compare
 * both ends. Refusals start from a package that craft puts together by hand, often damaged
 * afterwards with declaring, adding or store, and require that restore places nothing. The rest
 * cover leftover work folders and adoptPending, which puts a restored database in place of the
 * live one. TMPDIR points into the test's folder, so forgotten work folders can be seen.
 */
#include <zip.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "BrivelCore/Devices/DeviceCard.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/FreeSpace.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Foundation/ZipArchive.hpp"
#include "BrivelCore/Persistence/Migration.hpp"
#include "Persistence/TeamFiles.hpp"
#include "Support/Child.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::clientError;
using testing::runChecked;
using testing::runShell;
using testing::shellQuoted;

// These sentences are compared whole, so a changed word in Migration has to be changed here as
// well.
constexpr const char* incomplete = "这个文件不是完整的 Brivel 迁移包。";
constexpr const char* tooNew = "迁移包来自更新的版本，请先更新 Brivel。";
constexpr const char* abnormal = "迁移包内容异常，已停止。";

// Returns the folder so that it can be made inside an expression or a member initialiser. A folder
// that exists already is no error.
fs::path made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}

// Makes the parent folders first, so tests can write deep paths directly. The mode is given as
// 0644, so the later checks for privateFileMode are about what packing or restoring set, not about
// the source.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    Files::writeFileAtomically(file, text, fs::perms(0644));
}

// Every entry below the folder by relative path, links not followed.
std::set<std::string> tree(const fs::path& folder) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(entry.path().lexically_relative(folder).string());
    return entries;
}

// The text with every occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. With "/" replaced by "\/", a/b is changed at
    // position 1 and the search resumes at 3; resuming at 1 would find the new slash again and not
    // end. `from` must not be empty, since an empty string is found at each position.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The JSON writer puts a slash down as \/, so a path inside written JSON has to be looked for in
// this form.
std::string escaped(const fs::path& path) { return replaced(path.string(), "/", "\\/"); }

// Archives as no zip writer makes them, edited in place.
std::string bytesOf(const fs::path& file) { return Files::readFile(file); }
void store(const fs::path& file, const std::string& bytes) { Files::writeFileAtomically(file, bytes, fs::perms(0644)); }
// Overwrites four bytes with the lowest first, the byte order of zip headers: 1 becomes 01 00 00
// 00. The length does not change, so the offsets recorded in the archive stay right. The caller
// makes sure that at + 3 is inside the string.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}
// char may be signed, so each byte goes through uint8_t first; a byte above 127 would otherwise
// fill the upper bits with ones. The bytes 05 01 give 5 + 256 = 261.
std::uint16_t get16(const std::string& bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

// Makes the entries named `name` declare `size` content bytes, in their local headers and in the
// central directory, whatever they hold.
void declaring(const fs::path& package, const std::string& name, std::uint32_t size) {
    std::string bytes = bytesOf(package);
    int changed = 0;
    // 46 is the length of a central directory header without its name, and a local header has 30.
    // Stopping 46 bytes before the end keeps the reads of the fixed fields, and the start of the
    // name, inside the string for both.
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        // In a local header the name's length is at offset 26, the name at 30 and the uncompressed
        // size at 22. In the central directory they are at 28, 46 and 24. Comparing the length as
        // well keeps "app/1" from matching "app/10".
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, get16(bytes, at + 26), name) == 0 &&
            get16(bytes, at + 26) == name.size()) {
            put32(bytes, at + 22, size);
            ++changed;
        } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && get16(bytes, at + 28) == name.size() &&
                   bytes.compare(at + 46, name.size(), name) == 0) {
            put32(bytes, at + 24, size);
            ++changed;
        }
    }
    // An entry counts twice, once for its local header and once for the central directory. An odd
    // number would mean that the two copies now disagree. The file is written only after both
    // checks.
    ASSERT_EQ(changed % 2, 0);
    ASSERT_GT(changed, 0);
    store(package, bytes);
}

// Adds one entry holding `text` to an archive.
void adding(const fs::path& package, const std::string& name, const std::string& text) {
    int error = 0;
    zip_t* archive = zip_open(package.c_str(), 0, &error);
    ASSERT_NE(archive, nullptr);
    // With a last argument of 0 the source does not own the buffer, and libzip reads it when the
    // archive is closed. text therefore has to live until zip_close, which it does as the caller's
    // string.
    ASSERT_GE(zip_file_add(archive, name.c_str(), zip_source_buffer(archive, text.data(), text.size(), 0), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
}

// The free space of the folder's volume.
std::uintmax_t freeSpace(const fs::path& folder) { return fs::space(folder).available; }

// Gives each test its own temporary folder and a git that ignores the settings of the machine.
// craft builds a package from raw JSON and a folder, unpacked opens one for inspection, and count_
// numbers the folders of both, so a test can call them repeatedly without one call meeting the
// files of another.
class MigrationTest : public testing::TeamFileTest {
protected:
    // The work folders of packing and restoring go here, so that a test sees what is left behind.
    fs::path temporary = made(folder.path() / "tmp");
    // Declared after temporary, whose path it uses. The two git variables shut out the user's and
    // the system's configuration, where an ignore file or a signing rule could change what the
    // tests see.
    testing::ScopedEnvironment environment{
        {"TMPDIR", temporary.string()}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};

    // The streamed part is evaluated only when the check fails. The folder then has at least one
    // entry, so the iterator can be dereferenced, and the message names what was left.
    void expectNothingLeftBehind() const { EXPECT_TRUE(fs::is_empty(temporary)) << *fs::directory_iterator(temporary); }

    // Throws when the command fails, which ends the test (see runChecked).
    static void sh(const std::string& command) { runChecked(command + " 2>&1"); }
    // The author is passed with each call, because the configuration that would supply one is
    // switched off and a commit needs it.
    static void git(const fs::path& project, const std::string& arguments) {
        sh("git -C " + shellQuoted(project.string()) + " -c user.name=t -c user.email=t@example.com " + arguments);
    }

    // The package's folder as it unpacks.
    fs::path unpacked(const fs::path& package) {
        // Extraction gets a new folder each time, and the path returned is the package's single
        // top folder inside it.
        const fs::path destination = made(folder.path() / ("unpacked-" + std::to_string(++count_)));
        ZipArchive::extract(package, destination);
        return destination / Migration::packageFolder;
    }

    static StudioAsset asset(const std::string& name) {
        StudioAsset asset;
        asset.name = name;
        return asset;
    }

    // A package put together by hand: an empty team (or `team`), the two JSON files as given, and
    // whatever `arrange` adds to (or takes from) the package folder before it is zipped.
    fs::path craft(const std::string& manifest, const std::string& conversations,
                   const std::function<void(const fs::path&)>& arrange = {}, const std::optional<Archive>& team = {}) {
        // The staging folder already carries the name of the package's top folder, since the
        // archive is made from it under that name.
        const fs::path staging = made(folder.path() / ("craft-" + std::to_string(++count_)) / Migration::packageFolder);
        made(staging / "projects");
        {
            // The block closes the database before arrange can replace the file and before the
            // folder is zipped.
            TeamDatabase database(staging / "team.sqlite3");
            database.load(std::nullopt);
            if (team) database.save(*team, {});
        }
        write(staging / "manifest.json", manifest);
        write(staging / "conversations.json", conversations);
        // Runs after the standard parts are written, so it can remove or replace them as well as
        // add to them.
        if (arrange) arrange(staging);
        // The archive is put beside the numbered folder and not inside it: craft-1 gives
        // craft-1.brivelpack.
        const fs::path package = staging.parent_path().string() + ".brivelpack";
        ZipArchive::create(staging, package);
        return package;
    }

private:
    int count_ = 0;
};

// Follows one team the whole way: pack it in home A, look into the archive with unzip, restore it
// in home B as a pending database, adopt that, then load both databases and compare. The paths
// differ between the homes, so each stored path has to be rewritten on the way, including one in
// the middle of a saved turn's text.
TEST_F(MigrationTest, AMadeTeamTravelsToAnotherHome) {
    const fs::path homeA = folder.path() / "home-a";
    const fs::path project = homeA / "work/app";
    const fs::path reports = homeA / "周报";
    const fs::path teamA = homeA / ".local/share/Brivel/team.sqlite3";

    // A project under git, with what it tracks, what it does not yet, what it ignores and its cards.
    write(project / ".gitignore", "node_modules/\ndist/\n设备运维/\nbuild/\n");
    write(project / "src/main.c", "int main(void) { return 0; }\n");
    write(project / "build/tracked.txt", "kept although below build\n");
    write(project / "build/cache.o", "ignored\n");
    write(project / "日报/2024-05-01 日报.md", "# 日报\n");
    write(project / "dist/out.js", "ignored\n");
    write(project / "node_modules/pkg/index.js", "ignored\n");
    // The card lies in a folder that git ignores, yet it must travel. Its password line is what
    // puts the device's title into the list of exposed devices.
    write(project / "设备运维/gpu.md", "# GPU 节点\n- 地址：10.0.0.5\n密码: abc12345\n");
    write(project / "设备运维/说明.md", "# 设备运维\n");
    git(project, "init -q");
    git(project, "add .gitignore src 日报");
    // build/ is ignored, so this file gets tracked only by force. It must be packed for being
    // tracked, while build/cache.o beside it is left behind.
    git(project, "add -f build/tracked.txt");
    git(project, "commit -q -m first");
    write(project / "notes.txt", "not yet tracked\n");

    write(reports / "2024-05-01 周报.md", "第一周");
    write(reports / "2024-05-02 周报.md", "第二周");
    write(reports / "2024-05-03 周报 2.md", "同日第二份");
    write(reports / "随手记.txt", "not a report");
    // Named like a report, but a link. Together with 随手记.txt it explains why three reports are
    // counted among five entries.
    fs::create_symlink("2024-05-01 周报.md", reports / "2024-05-04 周报.md");

    const StudioLibrary libraryA{homeA / "media"};
    const StudioAsset clip = asset("Clip.MOV");
    // No file is written for this asset, so the pack has to name it as missing media and carry on.
    const StudioAsset gone = asset("gone.png");
    write(libraryA.url(clip), "movie bytes");

    // make-team refuses a file whose folder does not exist.
    made(teamA.parent_path());
    sh(std::string(BRIVEL_TOOLS) + "/make-team " + shellQuoted(teamA.string()) +
       " --members 3 --events 30 --artifacts 2 --memories 4 --project " + shellQuoted(project.string()));
    std::vector<Routine> routines(2);
    {
        TeamDatabase database(teamA);
        Archive archive = database.load(std::nullopt);
        const Role first = archive.projects.employees().front();
        routines[0].title = "周报";
        // This folder lies outside the project, so its reports need a shelf of their own in the
        // package. The folder of the second routine lies inside the project and travels with it.
        routines[0].folder = reports.string();
        routines[0].file = (reports / "2024-05-02 周报.md").string();
        routines[1].title = "日报";
        routines[1].folder = (project / "日报").string();
        for (Routine& routine : routines) {
            routine.task = "写" + routine.title;
            routine.member = first.rawValue;
        }
        TeamResource resource;
        resource.project = project.string();
        resource.source = first.title + " · Codex · 回复";
        resource.topics = {TeamResource::Topic::data};
        resource.text = "训练集放在共享盘";
        resource.duty = "研发";
        Business business;
        business.routines = routines;
        business.resources = std::vector<TeamResource>{resource};
        Campaign campaign;
        campaign.title = "春季";
        // The clip is named twice here and twice again in the call to pack, but it is one file and
        // counts once.
        campaign.assets = std::vector<StudioAsset>{clip, gone, clip};
        business.campaigns = std::vector<Campaign>{campaign};
        archive.business = business;
        database.save(archive, {});

        ToolSession session;
        session.session = "s1";
        session.folder = project.string();
        session.stamp = "r5 1-2.0";
        // The project's path stands in the middle of the user's text. After the restore it must
        // read as the new path there too.
        database.keep(
            session, {SavedTurn{"k1", false, false, false, "改一下 " + project.string() + "/src", "好", std::nullopt}});
    }
    const std::vector<ToolTurn> turns = {ToolTurn{Engine::codex, "s1", "问一", "答一", Date{1000.5}},
                                         ToolTurn{Engine::cursor, "c2", "问二", "答二", Date{2000}}};

    const fs::path package = folder.path() / "团队.brivelpack";
    const Migration::Summary packed =
        Migration::pack(teamA, {{project.string(), turns}}, {clip, clip, gone}, libraryA, routines, package);
    EXPECT_EQ(packed.projects, 1);
    // The five are .gitignore, src/main.c, build/tracked.txt, the daily report and notes.txt. The
    // repository counts as one here, whatever its number of files.
    EXPECT_EQ(packed.files, 8);  // .git, five tracked or untracked files and the two cards
    EXPECT_EQ(packed.conversations, 2);
    // Only dist is named. node_modules and build/cache.o stay behind as well, without an entry.
    EXPECT_EQ(packed.notIncluded, std::vector<std::string>{"app/dist/"});
    EXPECT_EQ(packed.devices, 1);
    EXPECT_EQ(packed.exposed, std::vector<std::string>{"GPU 节点"});
    EXPECT_EQ(packed.media, 1);
    EXPECT_EQ(packed.missingMedia, std::vector<std::string>{"gone.png"});
    EXPECT_EQ(packed.reports, 3);
    EXPECT_EQ(Files::mode(package), Files::privateFileMode);
    expectNothingLeftBehind();

    // The standard tool sees one top folder.
    const auto listing = runShell("unzip -Z1 " + shellQuoted(package.string()));
    ASSERT_EQ(listing.status, 0);
    std::set<std::string> names;
    for (const std::string_view line : Text::lines(listing.output, Text::EmptyLines::omit)) {
        EXPECT_TRUE(line.starts_with("Brivel 迁移包/")) << line;
        names.emplace(line);
    }
    for (const char* name :
         {"Brivel 迁移包/team.sqlite3", "Brivel 迁移包/manifest.json", "Brivel 迁移包/conversations.json",
          "Brivel 迁移包/projects/app/.git/HEAD", "Brivel 迁移包/projects/app/设备运维/gpu.md",
          "Brivel 迁移包/reports/周报/2024-05-03 周报 2.md"})
        EXPECT_TRUE(names.contains(name)) << name;

    // Another home: the projects folder, a live team waiting to be replaced and an empty library.
    const fs::path homeB = folder.path() / "home-b";
    const fs::path into = made(homeB / "Projects");
    const fs::path live = homeB / ".local/share/Brivel/team.sqlite3";
    // Puts a team at the live path, so that adopting the restored one has something to set aside.
    TeamDatabase(live).load(std::nullopt);
    const StudioLibrary libraryB{homeB / "media"};
    // The restore writes to the pending path and not to the live one; the live team is replaced
    // only by adoptPending below.
    const Migration::Summary restored = Migration::restore(package, into, Migration::pending(live), libraryB);
    // The restored paths are stored with links resolved, so the expected ones are built from the
    // canonical form of the folder.
    const fs::path newProject = fs::weakly_canonical(into) / "app";
    const fs::path shelf = fs::weakly_canonical(into) / "周报";
    EXPECT_EQ(restored.projects, 1);
    // Unlike the pack's count, this one takes in each entry below the project, folders and the
    // contents of .git included.
    EXPECT_EQ(restored.files, static_cast<std::int64_t>(tree(newProject).size()));
    EXPECT_EQ(restored.conversations, 2);
    EXPECT_EQ(restored.reports, 3);
    EXPECT_EQ(restored.media, 1);
    EXPECT_EQ(restored.devices, 1);
    EXPECT_TRUE(restored.notIncluded.empty());
    expectNothingLeftBehind();

    const std::set<std::string> placed = tree(newProject);
    for (const char* entry : {".git/HEAD", ".gitignore", "src/main.c", "build/tracked.txt", "notes.txt",
                              "日报/2024-05-01 日报.md", "设备运维/gpu.md", "设备运维/说明.md"})
        EXPECT_TRUE(placed.contains(entry)) << entry;
    for (const char* entry : {"dist", "node_modules", "build/cache.o"}) EXPECT_FALSE(placed.contains(entry)) << entry;
    EXPECT_EQ(tree(shelf), (std::set<std::string>{"2024-05-01 周报.md", "2024-05-02 周报.md", "2024-05-03 周报 2.md"}));
    EXPECT_EQ(Files::readFile(libraryB.url(clip)), "movie bytes");
    EXPECT_EQ(Files::mode(libraryB.url(clip)), Files::privateFileMode);

    Migration::adoptPending(live);
    EXPECT_FALSE(fs::exists(Migration::pending(live)));

    // The team loads as it was, with every stored path moved to the new places and the members'
    // tool sessions started afresh.
    Archive expected = TeamDatabase(teamA).load(std::nullopt);
    // The stored team still names the tool sessions of home A. Reconnecting the expected copy
    // brings it to the state a restored team has.
    expected.projects.reconnect(true);
    TeamDatabase database(live);
    const Archive loaded = database.load(std::nullopt);
    // The comparison is made on JSON text, so old and new paths are both escaped before one is
    // exchanged for the other. A path left unchanged by the restore shows up as a difference.
    const auto moved = [&](const std::string& text) {
        return replaced(replaced(text, escaped(project), escaped(newProject)), escaped(reports), escaped(shelf));
    };
    EXPECT_EQ(toJson(loaded).write(), moved(toJson(expected).write()));
    ASSERT_EQ(loaded.projects.runs.size(), expected.projects.runs.size());
    for (std::size_t i = 0; i < loaded.projects.runs.size(); ++i) {
        RunRecord run = expected.projects.runs[i];
        // Apart from the folder, a run must come back unchanged.
        run.directory = newProject.string();
        EXPECT_EQ(loaded.projects.runs[i], run);
    }
    for (const ProjectMemory& memory : loaded.projects.memories) EXPECT_EQ(memory.project, newProject.string());
    EXPECT_EQ(loaded.business->routines->at(0).folder, shelf.string());
    EXPECT_EQ(loaded.business->routines->at(0).file, (shelf / "2024-05-02 周报.md").string());
    EXPECT_EQ(loaded.business->routines->at(1).folder, (newProject / "日报").string());
    EXPECT_EQ(loaded.business->resources->at(0).project, newProject.string());

    // Conversations are filed under the project's folder, so they have to be found by the new
    // path.
    EXPECT_EQ(database.movedTurns(newProject.string()), turns);
    const std::vector<CatalogEntry> catalog = database.catalog();
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_EQ(catalog[0].session.folder, newProject.string());
    EXPECT_EQ(database.savedTurns("Codex:s1").at(0).user, "改一下 " + newProject.string() + "/src");
}

// Covers how folders are named in a package and what is taken from a folder without git. The two
// projects and one report folder are called app, App and app, so the later ones need a number; the
// other report folder has its name to itself.
TEST_F(MigrationTest, PackNamesFoldersOnceAndCarriesPlainFoldersWhole) {
    const fs::path first = folder.path() / "a/app";
    write(first / ".env", "hidden\n");
    write(first / "src/x.c", "x\n");
    write(first / "node_modules/m.js", "skipped\n");
    write(first / "sub/build/out.o", "skipped\n");
    write(first / "sub/keep.txt", "kept\n");
    made(first / "empty");
    fs::create_symlink("src", first / "link");
    // Differs from the first project's name only in case. It must still get a number, App 2, since
    // some file systems treat the two names as one.
    const fs::path second = made(folder.path() / "b/App");

    const fs::path shared = folder.path() / "c/app";
    // A title with a slash cannot be a file name: the reports of the routine "a/b" are the files
    // that say a-b.
    write(shared / "2024-05-01 a-b.md", "a/b");
    write(shared / "2024-05-01 周报 2.md", "周报");
    write(shared / "2024-05-01 其他.md", "nobody's");
    const fs::path weekly = folder.path() / "d/weekly";
    // In this folder 周报 2 is the title of the routine itself, while in the shared folder the same
    // file name is the second 周报 of that day. 周报.md belongs to no routine that uses this folder
    // and is left out.
    write(weekly / "2024-05-01 周报 2.md", "周报 2");
    write(weekly / "2024-05-01 周报.md", "another routine's");
    const auto routine = [](const std::string& title, const fs::path& where) {
        Routine routine;
        routine.title = title;
        routine.folder = where.string();
        return routine;
    };
    // The first two routines share a folder and get one shelf between them. 日报 lies inside the
    // first project and 相对 has a relative folder; neither gets a shelf.
    const std::vector<Routine> routines = {routine("a/b", shared), routine("周报", shared), routine("周报 2", weekly),
                                           routine("日报", first / "out"), routine("相对", "reports")};

    TeamDatabase(path).load(std::nullopt);
    const fs::path package = folder.path() / "out.brivelpack";
    const Migration::Summary summary = Migration::pack(path, {{first.string(), {}}, {second.string(), {}}}, {},
                                                       StudioLibrary{folder.path() / "media"}, routines, package);
    // .env, src/x.c, link and sub/keep.txt. The folders with generated content are skipped at any
    // depth tried here, and the empty folder is not carried.
    EXPECT_EQ(summary.files, 4);
    EXPECT_EQ(summary.reports, 3);
    EXPECT_TRUE(summary.notIncluded.empty());

    const fs::path contents = unpacked(package);
    EXPECT_EQ(tree(contents / "projects"), (std::set<std::string>{"app", "app/.env", "app/src", "app/src/x.c",
                                                                  "app/link", "app/sub", "app/sub/keep.txt", "App 2"}));
    EXPECT_TRUE(fs::is_symlink(contents / "projects/app/link"));
    EXPECT_EQ(tree(contents / "reports"),
              (std::set<std::string>{"app 3", "app 3/2024-05-01 a-b.md", "app 3/2024-05-01 周报 2.md", "weekly",
                                     "weekly/2024-05-01 周报 2.md"}));
    // Without assets the package gets no media folder.
    EXPECT_FALSE(fs::exists(contents / "media"));
    const auto manifest = decodeJson<Migration::Manifest>(Files::readFile(contents / "manifest.json"));
    // A package with shelves is written as format 2, while the empty package of a later test,
    // which has none, says 1.
    EXPECT_EQ(manifest.format, 2);
    EXPECT_EQ(manifest.projects,
              (std::vector<Migration::Manifest::Project>{{first.string(), "app", 0}, {second.string(), "App 2", 0}}));
    EXPECT_EQ(manifest.shelves,
              (std::vector<Migration::Manifest::Shelf>{{shared.string(), "app 3"}, {weekly.string(), "weekly"}}));
}

// The repository's own settings name commands that git would run while it looks for changed files.
// Each of them would create the marker file, so its absence shows that the pack ran none. The
// listing must still come out right, ignored files included.
TEST_F(MigrationTest, PackingRunsNothingTheProjectsRepositoryNames) {
    const fs::path project = folder.path() / "app";
    write(project / "notes.txt", "same\n");
    write(project / "ignored.log", "left out\n");
    write(project / ".gitignore", "*.log\n");
    git(project, "init -q");
    git(project, "add notes.txt .gitignore");
    git(project, "commit -q -m first");
    write(project / "new.txt", "untracked\n");
    const fs::path marker = folder.path() / "marker";
    const std::string touch = "touch " + shellQuoted(marker.string());
    // These settings come after the last git add and commit, so the preparation does not run them
    // itself. The monitor would be asked when git refreshes its index, the clean filter when it
    // reads a file's content.
    git(project, "config core.fsmonitor " + shellQuoted(touch + "; false"));
    // The filter's name contains an equals sign, which a setting passed as `git -c name=value`
    // would take for the end of the name.
    git(project, "config 'filter.a=b.clean' " + shellQuoted(touch + "; cat"));
    git(project, "config 'filter.a=b.required' true");
    // Assigns the filter to the text files through the repository's private attributes, which no
    // tracked file shows.
    write(project / ".git/info/attributes", "*.txt filter=a=b\n");
    // Tells git that the working tree is the folder above the project. A pack that followed this
    // would list other files under other paths.
    git(project, "config core.worktree " + shellQuoted(folder.path().string()));
    // The new time no longer agrees with what the index recorded, so git would have to read the
    // file again to compare it, and would send it through the filter.
    sh("touch -d '2001-02-03 04:05:06' " + shellQuoted((project / "notes.txt").string()));

    TeamDatabase(path).load(std::nullopt);
    const fs::path package = folder.path() / "out.brivelpack";
    const Migration::Summary summary =
        Migration::pack(path, {{project.string(), {}}}, {}, StudioLibrary{folder.path() / "media"}, {}, package);
    EXPECT_FALSE(fs::exists(marker));
    // The ignore rules still apply although the commands do not run.
    EXPECT_EQ(summary.notIncluded, std::vector<std::string>{"app/ignored.log"});
    const std::set<std::string> packed = tree(unpacked(package) / "projects");
    for (const char* file : {"app/notes.txt", "app/new.txt", "app/.gitignore"}) EXPECT_TRUE(packed.contains(file)) << file;
    EXPECT_FALSE(packed.contains("app/ignored.log"));
}

// Every entry below the folder with its kind and content (a link's target, a file's bytes), links
// not followed.
std::map<std::string, std::string> entriesOf(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path relative = entry.path().lexically_relative(folder);
        // Links are tested first, because is_directory and is_regular_file follow them: a link to
        // a folder would be recorded as a folder and its target lost.
        if (entry.is_symlink()) entries[relative.string()] = "-> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) entries[relative.string()] = "folder";
        else entries[relative.string()] = entry.is_regular_file() ? "file " + bytesOf(entry.path()) : "special";
    }
    return entries;
}

// What packing reports as packed is what restoring places, whatever shape a project takes: a
// package that packs always restores.
TEST_F(MigrationTest, WhatPackCarriesRestorePlaces) {
    // One hundred folders inside each other: the first d and ninety-nine more from the loop.
    std::string deep = "d";
    for (int level = 1; level < 100; ++level) deep += "/d";
    // Each case builds a project with shell commands and says what stays out and what arrives. In
    // the third one, other.md reaches its target through the project's own name, which may be
    // another after a restore. sneaky does the same in a roundabout way: x/up is the project
    // itself, so x/up/../app climbs to its parent first. The file name in GBK has the bytes 0xD6
    // and 0xD0, which are not valid UTF-8.
    const struct {
        const char* name;
        bool git;           // committed under git (what git can hold), else a plain folder
        std::string setup;  // shell in the project folder "app"
        std::set<std::string> left;    // named in notIncluded, below "app/"
        std::set<std::string> placed;  // some of what must be there after the restore
        bool told;                     // whether each left entry has its sentence
        std::string untracked = "";    // shell after the commit
    } cases[] = {
        {"links that stay inside", false,
         "mkdir docs && printf r > README.md && ln -s ../README.md docs/readme && ln -s docs manual &&"
         " ln -s missing dangling && mkdir x && ln -s .. x/up",
         {}, {"docs/readme", "manual", "dangling", "x/up"}, true},
        {"links that lead out, tracked", true,
         "printf s > ../shared.yml && ln -s ../shared.yml config.yml && ln -s /etc/hosts hosts && printf k > kept.txt",
         {"config.yml", "hosts"}, {"kept.txt", ".git/HEAD"}, true},
        {"a link that climbs out and comes back in", false,
         "printf s > secret.txt && ln -s ../app/secret.txt other.md && mkdir x && ln -s .. x/up &&"
         " ln -s x/up/../app/secret.txt sneaky",
         {"other.md", "sneaky"}, {"secret.txt", "x/up"}, true},
        {"sockets and FIFOs", false,
         "mkdir tmp && mkfifo tmp/pipe && printf k > tmp/kept &&"
         " python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"tmp/dev.sock\")'",
         {"tmp/pipe", "tmp/dev.sock"}, {"tmp/kept"}, true},
        // git lists neither: they are not packed, and there is nothing to tell.
        {"sockets and FIFOs beside a repository", true,
         "printf k > kept && mkfifo pipe && python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"dev.sock\")'",
         {}, {"kept"}, true},
        {"empty folders, names with line feeds and names in GBK", false,
         "mkdir -p empty/inner && printf n > \"$(printf 'a\\nb.txt')\" && printf g > \"$(printf '\\326\\320.txt')\"",
         {}, {"a\nb.txt", "\xd6\xd0.txt"}, true},
        {"a deep untracked tree", true, "printf t > top.txt", {}, {"top.txt", deep + "/f"}, true,
         "mkdir -p " + deep + " && printf f > " + deep + "/f"},
        {"ignored files", true, "printf '*.log\\n' > .gitignore && printf l > debug.log && printf k > kept.txt",
         {"debug.log"}, {".gitignore", "kept.txt"}, false},
        // The tracked file is behind a link that stays inside: it travels where the link leads.
        {"a tracked folder that became a link inside", true, "mkdir conf && printf a > conf/a", {}, {"conf", "real/a"},
         true, "mv conf real && ln -s real conf"},
        // Carried as git lists them: nothing there, and nothing to tell.
        {"tracked files deleted since", true, "mkdir gone && printf g > gone/g && printf d > deleted && printf k > kept",
         {}, {"kept"}, true, "rm -r gone deleted"},
    };
    TeamDatabase(path).load(std::nullopt);
    int number = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const fs::path base = made(folder.path() / ("case-" + std::to_string(++number)));
        const fs::path project = made(base / "app");
        // The repository exists before the setup runs, and the commit comes after it, so what the
        // setup makes is tracked unless it is ignored or of a kind git cannot hold. What
        // `untracked` does afterwards is unknown to the commit.
        if (each.git) git(project, "init -q");
        sh("cd " + shellQuoted(project.string()) + " && " + each.setup);
        if (each.git) {
            git(project, "add -A");
            git(project, "commit -q --allow-empty -m first");
        }
        if (!each.untracked.empty()) sh("cd " + shellQuoted(project.string()) + " && " + each.untracked);
        const fs::path package = base / "out.brivelpack";
        const Migration::Summary packed =
            Migration::pack(path, {{project.string(), {}}}, {}, StudioLibrary{base / "media"}, {}, package);
        std::set<std::string> left;
        for (const std::string& entry : each.left) left.insert("app/" + entry);
        // Compared as sets, because the table does not fix an order.
        EXPECT_EQ(std::set<std::string>(packed.notIncluded.begin(), packed.notIncluded.end()), left);
        // A link that leads out, a socket or a FIFO gets a sentence. An ignored file is only
        // listed in notIncluded, so that case expects none.
        EXPECT_EQ(packed.leftOut.size(), each.told ? left.size() : 0u);
        for (const std::string& sentence : packed.leftOut)
            EXPECT_TRUE(sentence.ends_with("，没有打包。")) << sentence;
        // What the archive holds is recorded independently of restore, so the comparison below can
        // tell a loss on unpacking from one on packing.
        const std::map<std::string, std::string> carried = entriesOf(unpacked(package) / "projects/app");

        const fs::path into = made(base / "into");
        const Migration::Summary restored =
            Migration::restore(package, into, base / "restored.sqlite3", StudioLibrary{base / "library"});
        const std::map<std::string, std::string> placed = entriesOf(into / "app");
        EXPECT_EQ(placed, carried);
        // Links and folders count as well, not only regular files.
        EXPECT_EQ(restored.files, static_cast<std::int64_t>(placed.size()));
        for (const std::string& entry : each.placed) EXPECT_TRUE(placed.contains(entry)) << entry;
        for (const std::string& entry : each.left) EXPECT_FALSE(placed.contains(entry)) << entry;
    }
    expectNothingLeftBehind();
}

// Every file of a project travels under the name it has, whatever its bytes; nothing it reaches
// through a folder that became a link out of it travels with it; a linked worktree says that its
// history stays behind. Restored, each project is what it was, byte for byte.
TEST_F(MigrationTest, APackedProjectComesBackByteForByteUnderItsOwnNames) {
    const std::string gbkTracked = "\xd6\xd0\xce\xc4.txt";    // 中文.txt in GBK
    const std::string gbkUntracked = "\xb1\xa8\xb8\xe6.md";   // 报告.md in GBK
    const std::string gbkFolder = "\xce\xc4\xbc\xfe";         // 文件
    const fs::path outside = folder.path() / "outside";
    write(outside / "app.yml", "outside: secret\n");
    const fs::path project = folder.path() / "via";
    write(project / gbkTracked, "committed\n");
    write(project / gbkFolder / "a.txt", "in a folder\n");
    write(project / "conf/app.yml", "inside: yes\n");
    write(project / "kept.txt", "kept\n");
    git(project, "init -q");
    git(project, "add -A");
    git(project, "commit -q -m first");
    write(project / gbkTracked, "edited, not committed\n");
    write(project / gbkUntracked, "untracked\n");
    // git still tracks conf/app.yml, and through the new link that path now opens the file
    // outside. Packing by the tracked path would carry its content, so the link has to be
    // recognised above the file.
    fs::remove_all(project / "conf");
    fs::create_symlink(outside, project / "conf");
    // A branch checked out beside the repository, with a commit of its own.
    const fs::path worktree = folder.path() / "feature";
    // In a linked worktree .git is a file that points into the first repository, so the folder
    // does not contain its own history. The branch has five files to carry, the four of the first
    // commit and feature.txt; its .git file is reported as left out.
    git(project, "worktree add -q -b feature " + shellQuoted(worktree.string()));
    write(worktree / "feature.txt", "on the branch\n");
    git(worktree, "add feature.txt");
    git(worktree, "commit -q -m branch");

    TeamDatabase(path).load(std::nullopt);
    const fs::path package = folder.path() / "out.brivelpack";
    const Migration::Summary packed = Migration::pack(path, {{project.string(), {}}, {worktree.string(), {}}}, {},
                                                      StudioLibrary{folder.path() / "media"}, {}, package);
    EXPECT_EQ(packed.notIncluded, (std::vector<std::string>{"feature/.git", "via/conf"}));
    EXPECT_EQ(packed.leftOut,
              (std::vector<std::string>{
                  "「feature/.git」指向项目以外的 git 仓库（git worktree 或子模块），这个项目的提交历史没有打包。",
                  "「via/conf」是指向项目以外的链接，没有打包。"}));
    // .git, the three tracked files left and the untracked one; the branch's five files
    EXPECT_EQ(packed.files, 5 + 5);
    const auto listing = runShell("unzip -Z1 " + shellQuoted(package.string()));
    ASSERT_EQ(listing.status, 0);
    // Searched in the whole listing, so neither the link nor anything below it may appear.
    EXPECT_EQ(listing.output.find("via/conf"), std::string::npos) << listing.output;

    const fs::path into = made(folder.path() / "into");
    Migration::restore(package, into, folder.path() / "restored.sqlite3", StudioLibrary{folder.path() / "library"});
    for (const auto& [name, left] : {std::pair{std::string("via"), "conf"}, std::pair{std::string("feature"), ".git"}}) {
        SCOPED_TRACE(name);
        std::map<std::string, std::string> expected = entriesOf(folder.path() / name);
        // The one entry that the pack reported for this project is taken out, and all the others
        // must match.
        expected.erase(left);
        const std::map<std::string, std::string> placed = entriesOf(into / name);
        std::vector<std::string> differing;  // named, since a whole repository is too long to show
        // The first loop finds entries that were lost or changed, the second those that were
        // added. Neither would notice the other's.
        for (const auto& [entry, content] : expected) {
            if (!placed.contains(entry) || placed.at(entry) != content) differing.push_back(entry);
        }
        for (const auto& [entry, content] : placed) {
            if (!expected.contains(entry)) differing.push_back(entry);
        }
        EXPECT_EQ(differing, std::vector<std::string>{});
    }
    // The content on disk counts, not the committed one.
    EXPECT_EQ(bytesOf(into / "via" / gbkTracked), "edited, not committed\n");
    EXPECT_EQ(bytesOf(into / "via" / gbkUntracked), "untracked\n");
    expectNothingLeftBehind();
}

// A FIFO where the repository's configuration should be would keep a reader waiting for ever:
// the pack stops at the bound with a sentence of its own, and an earlier package stays.
TEST_F(MigrationTest, PackingStopsAtARepositoryFileThatBlocksItsReader) {
    const fs::path project = folder.path() / "app";
    write(project / "notes.txt", "notes\n");
    git(project, "init -q");
    // Opening a FIFO for reading waits until something opens it for writing, and nothing here
    // does. git would wait at its own configuration file before it lists anything.
    sh("cd " + shellQuoted(project.string()) + " && rm .git/config && mkfifo .git/config");
    TeamDatabase(path).load(std::nullopt);
    const fs::path package = folder.path() / "out.brivelpack";
    write(package, "an older package");
    EXPECT_EQ(clientError([&] {
                  Migration::pack(path, {{project.string(), {}}}, {}, StudioLibrary{folder.path() / "media"}, {}, package);
              }),
              "项目「app」的 git 仓库读取超出了时间或内存的限度（仓库里可能有管道文件或异常大的文件），已停止打包。");
    // The new package may take the place of the old one only when it is complete.
    EXPECT_EQ(Files::readFile(package), "an older package");
    expectNothingLeftBehind();
}

TEST_F(MigrationTest, AnEmptyPackAndAFailedPack) {
    TeamDatabase(path).load(std::nullopt);
    const fs::path package = folder.path() / "out.brivelpack";
    write(package, "an older package");
    // Succeeds although the package file exists: a finished pack replaces an older one.
    Migration::pack(path, {}, {}, StudioLibrary{folder.path() / "media"}, {}, package);
    const fs::path contents = unpacked(package);
    EXPECT_EQ(tree(contents),
              (std::set<std::string>{"team.sqlite3", "manifest.json", "conversations.json", "projects"}));
    // The parts are written even when there is nothing to put into them, since a restore treats a
    // package without conversations.json as incomplete.
    EXPECT_EQ(Files::readFile(contents / "conversations.json"), "[]");
    const std::string manifest = Files::readFile(contents / "manifest.json");
    EXPECT_NE(manifest.find("\"format\":1"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"shelves\":[]"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"projects\":[]"), std::string::npos) << manifest;

    // A git that fails ends the pack before the earlier package is touched.
    const fs::path broken = folder.path() / "broken";
    // A .git file that points to no repository. git gives up on it with status 128, the number in
    // the expected message.
    write(broken / ".git", "gitdir: /nonexistent\n");
    const std::string before = Files::readFile(package);
    EXPECT_EQ(
        clientError([&] {
            Migration::pack(path, {{broken.string(), {}}}, {}, StudioLibrary{folder.path() / "media"}, {}, package);
        }),
        "git 没有完成（128）。");
    EXPECT_EQ(Files::readFile(package), before);
    expectNothingLeftBehind();
}

// A package's JSON parts are read whole, so each is bounded by what it can hold: one of a
// gigabyte (of blanks, a package of a megabyte) is refused in words before it is read or even
// unpacked, and the restore stays small. Measured in a child of its own.
TEST_F(MigrationTest, RestoreRefusesAPartLargerThanItCanHold) {
    const std::string manifest = R"({"format":1,"created":0,"projects":[],"shelves":[]})";
    const fs::path plain = craft(manifest, "[]");
    const fs::path package = folder.path() / "swollen.brivelpack";
    // Copies the package entry by entry and streams conversations.json as [] followed by 1024
    // blocks of one MiB of blanks. Blanks after a value are valid JSON, so size is the only ground
    // for refusing it. The closing `true` is needed because sh appends " 2>&1" to the command: on
    // the line with PY, that would keep the here-document from ending there.
    sh("python3 - " + shellQuoted(plain.string()) + " " + shellQuoted(package.string()) + R"( <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as source, zipfile.ZipFile(sys.argv[2], 'w') as target:
    for entry in source.infolist():
        if not entry.filename.endswith('/conversations.json'):
            target.writestr(entry, source.read(entry), zipfile.ZIP_DEFLATED)
            continue
        entry.compress_type = zipfile.ZIP_DEFLATED
        with target.open(entry, 'w', force_zip64=True) as part:
            part.write(b'[]')
            blanks = b' ' * (1 << 20)
            for _ in range(1024):
                part.write(blanks)
PY
true)");
    // The blanks compress so well that the size of the package gives no hint of what it unpacks
    // to.
    ASSERT_LT(fs::file_size(package), std::uintmax_t{16} << 20);
    // The two brackets and 1024 times 1048576 blanks make 2^30 + 2 bytes.
    const std::string refusal = "迁移包里的「conversations.json」有 " + FreeSpace::byteCountText((std::uintmax_t{1} << 30) + 2) +
                                "，超出了它最多能有的 256 MB，已停止。";

    // A process of its own has its own memory peak, which what this test did before cannot raise.
    // inChild hands back the exception's text behind "threw: ".
    const testing::ChildRun restored = testing::inChild([&] {
        Migration::restore(package, made(folder.path() / "into"), folder.path() / "restored.sqlite3",
                           StudioLibrary{folder.path() / "library"});
        return std::string("no refusal");
    });
    EXPECT_EQ(restored.answer, "threw: " + refusal);
    // A quarter of the part's size, so a restore that read it whole could not stay below.
    EXPECT_LT(restored.peakGrowth, std::size_t{256} << 20) << "bytes more at the restore's peak than at its start";
    expectNothingLeftBehind();

    // The manifest is bounded alike, by what its entry declares.
    const fs::path claiming = craft(manifest, "[]");
    // The manifest is still short; only its headers claim a gigabyte. The refusal has to come from
    // the declared size.
    declaring(claiming, std::string(Migration::packageFolder) + "/manifest.json", std::uint32_t{1} << 30);
    EXPECT_EQ(clientError([&] {
                  Migration::restore(claiming, made(folder.path() / "into-2"), folder.path() / "restored-2.sqlite3",
                                     StudioLibrary{folder.path() / "library"});
              }),
              "迁移包里的「manifest.json」有 " + FreeSpace::byteCountText(std::uintmax_t{1} << 30) +
                  "，超出了它最多能有的 8 MB，已停止。");
    expectNothingLeftBehind();
}

// Each case makes one package that must be refused with a fixed message. The folder outside stands
// for files of this machine that a link in a package may point at, and its contents are compared
// after each case. The target folders are shared by all cases, so anything that one of them placed
// would also trip the next.
TEST_F(MigrationTest, RestoreRefusesBrokenOrForeignPackagesBeforePlacingAnything) {
    const fs::path outside = made(folder.path() / "outside");
    write(outside / "mine.txt", "mine");
    {
        TeamDatabase database(outside / "team.sqlite3");
        database.load(std::nullopt);
    }
    const std::string outsideTeam = Files::readFile(outside / "team.sqlite3");
    const auto project = [](const std::string& path, const std::string& folder) {
        return R"({"format":1,"created":0,"projects":[{"path":")" + path + R"(","folder":")" + folder +
               R"(","conversations":0}]})";
    };
    // The manifest `fine` names the folder app. Cases that should fail for another reason create
    // it, or the refusal could come from its absence.
    const auto projectFolder = [](const fs::path& staging) { made(staging / "projects/app"); };
    // A zip archive of one entry named as given, which no folder on disk could produce.
    const auto zipHolding = [&](const std::string& name) {
        // Both forged names share one file; ZIP_TRUNCATE empties it for the second.
        const fs::path package = folder.path() / "forged.brivelpack";
        int error = 0;
        zip_t* archive = zip_open(package.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        static const char text[] = "evil";
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, text, 4, 0), ZIP_FL_OVERWRITE);
        zip_close(archive);
        return package;
    };

    const std::string fine = project("/old/app", "app");

    struct Case {
        std::string name;
        // A function, so the package is made just before its restore and not when the table is
        // built. The case about free space depends on that, as it measures the volume when it
        // runs.
        std::function<fs::path()> package;
        std::string message;
    };
    std::vector<Case> cases = {
        {"not a zip archive",
         [&] {
             write(folder.path() / "garbage.brivelpack", "garbage");
             return folder.path() / "garbage.brivelpack";
         },
         incomplete},
        {"no conversations",
         [&] { return craft(fine, "[]", [](const fs::path& s) { fs::remove(s / "conversations.json"); }); },
         incomplete},
        {"a manifest that does not decode", [&] { return craft(R"({"format":1})", "[]"); }, incomplete},
        {"a newer format", [&] { return craft(R"({"format":3,"created":0,"projects":[]})", "[]"); }, tooNew},
        {"format 0", [&] { return craft(R"({"format":0,"created":0,"projects":[]})", "[]"); }, tooNew},
        {"a folder that climbs out", [&] { return craft(project("/old/app", "../x"), "[]"); }, abnormal},
        {"a folder with a slash", [&] { return craft(project("/old/app", "a/b"), "[]", projectFolder); }, abnormal},
        {"a relative project path", [&] { return craft(project("app", "app"), "[]", projectFolder); }, abnormal},
        {"a shelf without its folder",
         [&] {
             return craft(R"({"format":2,"created":0,"projects":[],"shelves":[{"path":"/r","folder":"r"}]})", "[]");
         },
         abnormal},
        {"a project folder that is a link",
         [&] { return craft(fine, "[]", [&](const fs::path& s) { fs::create_symlink(outside, s / "projects/app"); }); },
         abnormal},
        {"a shelf folder that is a link",
         [&] {
             return craft(R"({"format":2,"created":0,"projects":[],"shelves":[{"path":"/r","folder":"r"}]})", "[]",
                          [&](const fs::path& s) {
                              made(s / "reports");
                              fs::create_symlink(outside, s / "reports/r");
                          });
         },
         abnormal},
        {"a database that is a link",
         [&] {
             return craft(fine, "[]", [&](const fs::path& s) {
                 projectFolder(s);
                 fs::remove(s / "team.sqlite3");
                 fs::create_symlink(outside / "team.sqlite3", s / "team.sqlite3");
             });
         },
         incomplete},
        {"a log beside the database that is a link",
         [&] {
             return craft(fine, "[]", [&](const fs::path& s) {
                 projectFolder(s);
                 fs::create_symlink(outside / "mine.txt", s / "team.sqlite3-wal");
             });
         },
         abnormal},
        {"an entry that climbs out of the package", [&] { return zipHolding("Brivel 迁移包/../../evil.txt"); },
         incomplete},
        {"an entry with an absolute name", [&] { return zipHolding((folder.path() / "evil.txt").string()); },
         incomplete},

        // What an archive declares is what it may write.
        {"an entry that holds more than it declares",
         [&] {
             // The entry holds a MiB of zeros and then declares a single byte, so unpacking has to
             // stop when the content runs past the declared size.
             const fs::path package =
                 craft(fine, "[]", [&](const fs::path& s) { write(s / "projects/app/big.bin", std::string(1 << 20, '\0')); });
             declaring(package, std::string(Migration::packageFolder) + "/projects/app/big.bin", 1);
             return package;
         },
         incomplete},
        {"entries that declare more than the free space",
         [&] {
             // One below 0xFFFFFFFF, the value that tells a zip reader to look for a 64-bit size
             // elsewhere. Dividing the free space by it and adding one gives just enough entries:
             // 100 GB free makes 23 + 1 = 24, which together declare about 103 GB.
             const std::uint32_t each = 0xFFFFFFFE;
             const std::uintmax_t count = freeSpace(temporary) / each + 1;
             // The files hold one byte each, so the test itself takes next to no room.
             const fs::path package = craft(fine, "[]", [&](const fs::path& s) {
                 for (std::uintmax_t i = 0; i < count; ++i) write(s / "projects/app" / std::to_string(i), "x");
             });
             for (std::uintmax_t i = 0; i < count; ++i)
                 declaring(package, std::string(Migration::packageFolder) + "/projects/app/" + std::to_string(i), each);
             return package;
         },
         "磁盘空间不够：迁移包解开后有 "},
        {"a device-card folder that is a link",
         [&] {
             return craft(fine, "[]", [&](const fs::path& s) {
                 projectFolder(s);
                 fs::create_symlink(outside, s / "projects/app" / DeviceCard::folder);
             });
         },
         abnormal},
        {"a device card that is a link to a file of this machine",
         [&] {
             return craft(fine, "[]", [&](const fs::path& s) {
                 const fs::path cards = made(s / "projects/app" / DeviceCard::folder);
                 write(cards / "gpu.md", "# gpu\n- 地址：10.0.0.5\n");
                 write(cards / "cpu.md", "# cpu\n- 地址：10.0.0.6\n");
                 fs::create_symlink("/etc/passwd", cards / "passwd.md");
             });
         },
         "迁移包里的设备卡片「app/设备运维/passwd.md」是指向项目以外的链接，已停止。"},
        {"a link that climbs out of its project",
         [&] {
             // Three steps up from projects/app/src is the top of the package, so the link leads
             // to the package's own database.
             return craft(fine, "[]", [&](const fs::path& s) {
                 made(s / "projects/app/src");
                 fs::create_symlink("../../../team.sqlite3", s / "projects/app/src/team");
             });
         },
         "迁移包里的「app/src/team」是指向项目以外的链接，已停止。"},
        {"a link out through a link to the project itself",
         [&] {
             // Shortened as text, top/../app 2 is app 2 inside the project. Followed step by step,
             // top is the project itself, and its parent holds the projects beside it. The check
             // must follow the links and not just shorten the path.
             return craft(fine, "[]", [&](const fs::path& s) {
                 projectFolder(s);
                 fs::create_symlink(".", s / "projects/app/top");
                 fs::create_symlink("top/../app 2", s / "projects/app/sibling");
             });
         },
         "迁移包里的「app/sibling」是指向项目以外的链接，已停止。"},
        {"a link that climbs out and comes back in through the project's own name",
         [&] {
             return craft(fine, "[]", [&](const fs::path& s) {
                 write(s / "projects/app/secret.txt", "placed as app 2, this would be another project's");
                 fs::create_symlink("../app/secret.txt", s / "projects/app/other.md");
             });
         },
         "迁移包里的「app/other.md」是指向项目以外的链接，已停止。"},
        {"a report on a shelf that is a link",
         [&] {
             return craft(R"({"format":2,"created":0,"projects":[],"shelves":[{"path":"/r","folder":"r"}]})", "[]",
                          [&](const fs::path& s) {
                              made(s / "reports/r");
                              fs::create_symlink(outside / "mine.txt", s / "reports/r/2024-05-01 周报.md");
                          });
         },
         "迁移包里的「r/2024-05-01 周报.md」是指向项目以外的链接，已停止。"},
        {"a link with an absolute target",
         [&] {
             return craft(fine, "[]", [&](const fs::path& s) {
                 projectFolder(s);
                 fs::create_symlink(outside / "mine.txt", s / "projects/app/mine.txt");
             });
         },
         "迁移包里的「app/mine.txt」是指向项目以外的链接，已停止。"},
        {"a folder entry given twice",
         [&] {
             // A zip writer would hardly add a name twice, so two folders are packed and one is
             // then renamed in the bytes. apq and app are equally long, which keeps the offsets in
             // the archive right.
             const fs::path package = craft(fine, "[]", [&](const fs::path& s) {
                 projectFolder(s);
                 made(s / "projects/apq");
             });
             store(package, replaced(bytesOf(package), "projects/apq/", "projects/app/"));
             return package;
         },
         incomplete},
        {"a manifest naming one folder twice",
         [&] {
             return craft(R"({"format":1,"created":0,"projects":[{"path":"/old/a","folder":"app","conversations":0},)"
                          R"({"path":"/old/b","folder":"app","conversations":0}]})",
                          "[]", projectFolder);
         },
         abnormal},
    };
    // Names that other unpackers may read as other paths, added to a package that is fine.
    for (const std::string name : {"projects/app/..\\..\\evil.txt", "projects/app/./evil.txt"}) {
        // name is captured by value, because the loop variable is gone when the case runs further
        // below. The rest is captured by reference and lives as long as the test.
        cases.push_back({"an entry named " + name,
                         [&, name] {
                             const fs::path package = craft(fine, "[]", projectFolder);
                             adding(package, std::string(Migration::packageFolder) + "/" + name, "evil");
                             return package;
                         },
                         incomplete});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made again in each round, which changes nothing for a folder that is still there.
        const fs::path into = made(folder.path() / "into");
        const fs::path database = folder.path() / "restored.sqlite3";
        const fs::path package = c.package();
        const std::string message =
            clientError([&] { Migration::restore(package, into, database, StudioLibrary{folder.path() / "media"}); });
        // The room refusal names the size: only its start is fixed.
        if (c.message.ends_with("有 "))
            EXPECT_TRUE(message.starts_with(c.message) && message.ends_with("，请先腾出空间。")) << message;
        else
            EXPECT_EQ(message, c.message);
        // Nothing may be placed, no database written and no file dropped where a climbing or
        // absolute name would lead.
        EXPECT_TRUE(fs::is_empty(into));
        EXPECT_FALSE(fs::exists(database));
        EXPECT_FALSE(fs::exists(folder.path() / "evil.txt"));
        // Checks names as well as the team file's bytes: opening a linked database could leave a
        // log beside the original even without changing it.
        EXPECT_EQ(tree(outside), (std::set<std::string>{"mine.txt", "team.sqlite3"}));
        EXPECT_EQ(Files::readFile(outside / "team.sqlite3"), outsideTeam);
        expectNothingLeftBehind();
    }
}

// The counterpart of the refusals: relative links whose targets stay below the project are
// allowed. docs/dangling points to ../missing, which is still inside app, so a target that does
// not exist is no reason to refuse.
TEST_F(MigrationTest, LinksThatStayInsideTheirProjectAreRestored) {
    const std::string manifest =
        R"({"format":1,"created":0,"projects":[{"path":"/old/app","folder":"app","conversations":0}]})";
    const fs::path package = craft(manifest, "[]", [&](const fs::path& s) {
        const fs::path cards = made(s / "projects/app" / DeviceCard::folder);
        write(cards / "gpu.md", "# gpu\n");
        write(s / "projects/app/docs/cpu.md", "# cpu\n");
        fs::create_symlink("../docs/cpu.md", cards / "cpu.md");
        fs::create_symlink("docs", s / "projects/app/manual");
        fs::create_symlink("../missing", s / "projects/app/docs/dangling");
    });
    const fs::path into = made(folder.path() / "into");
    const Migration::Summary summary =
        Migration::restore(package, into, folder.path() / "restored.sqlite3", StudioLibrary{folder.path() / "media"});
    EXPECT_EQ(summary.devices, 1);  // a card that is a link is not followed
    EXPECT_TRUE(fs::is_symlink(into / "app/manual"));
}

// The team refers to an asset, and the package seems to bring it. The media folder is a link,
// though, so the file found behind it belongs to this machine and must not be copied into the
// library.
TEST_F(MigrationTest, StudioFilesAreTakenOnlyFromThePackagesOwnFolders) {
    // The package's media folder is a link to a folder of this machine that holds the asset.
    const StudioAsset clip = asset("clip.mov");
    const StudioLibrary elsewhere{folder.path() / "elsewhere"};
    write(elsewhere.url(clip), "not the package's");
    Archive team;
    team.live = true;
    Business business;
    Campaign campaign;
    campaign.assets = std::vector<StudioAsset>{clip};
    business.campaigns = std::vector<Campaign>{campaign};
    team.business = business;
    const fs::path package =
        craft(R"({"format":2,"created":0,"projects":[]})", "[]",
              [&](const fs::path& staging) { fs::create_symlink(elsewhere.folder, staging / "media"); }, team);
    const StudioLibrary library{folder.path() / "media"};
    const Migration::Summary summary =
        Migration::restore(package, made(folder.path() / "into"), folder.path() / "restored.sqlite3", library);
    // The restore itself succeeds; the asset is merely not counted and not placed.
    EXPECT_EQ(summary.media, 0);
    EXPECT_FALSE(fs::exists(library.url(clip)));
    EXPECT_EQ(Files::readFile(elsewhere.url(clip)), "not the package's");
}

// Restores one package onto a machine where things are in the way. SetUp occupies the folder name
// app and one of the two studio files before each test, so the project and its shelf need other
// names and one picture must survive.
class RestorePlacementTest : public MigrationTest {
protected:
    const StudioAsset fresh = asset("new.mov");
    const StudioAsset known = asset("known.png");
    const StudioLibrary library{folder.path() / "media"};
    const fs::path into = made(folder.path() / "into");
    // mine belongs to the packed project and has to move with it. foreign is filed under a folder
    // that the package does not bring and keeps its old path.
    const ToolTurn mine{Engine::codex, "s1", "问一", "答一", Date{10}};
    const ToolTurn foreign{Engine::claude, "s2", "问二", "答二", Date{20}};

    // A team at /old/app with its report folder /old/reports carried as a shelf named like the
    // project, and two studio files of which this machine already has one.
    fs::path package() {
        // The role, the routines and the conversations carry paths of the old machine below /old.
        // The tests then look at what became of each path.
        Archive team;
        team.live = true;
        const Role role = member("A1", "小王", 1);
        RoleState state = seated(0);
        state.directory = "/old/app";
        team.projects.roles.emplace(role, state);
        Routine routine;
        routine.title = "周报";
        routine.task = "写周报";
        routine.member = role.rawValue;
        routine.folder = "/old/reports";
        routine.file = "/old/reports/2024-05-01 周报.md";
        // A result inside the project travels with it; one the package did not bring names a
        // file of this machine, which must never reach the next run's prompt.
        Routine daily = routine;
        daily.title = "日报";
        daily.folder = "/old/app";
        // readme.md is among the project's files, so this path has a new place and can be
        // rewritten.
        daily.file = "/old/app/readme.md";
        Routine stray = routine;
        stray.title = "私钥";
        stray.file = "/home/someone/.ssh/id_ed25519";
        Routine climbing = routine;
        climbing.title = "绕路";
        // Begins like a path of the project but resolves to /etc/hostname. A comparison of
        // beginnings alone would let it through.
        climbing.file = "/old/app/../../etc/hostname";
        Business business;
        business.routines = std::vector<Routine>{routine, daily, stray, climbing};
        Campaign campaign;
        // The new clip is listed twice and must be placed and counted once.
        campaign.assets = std::vector<StudioAsset>{fresh, known, fresh};
        business.campaigns = std::vector<Campaign>{campaign};
        team.business = business;
        const std::string talks =
            "[" +
            encodeJson(JsonObjectEncoder().field("project", "/old/app").field("turns", std::vector{mine}).take()) +
            "," +
            encodeJson(JsonObjectEncoder().field("project", "/elsewhere").field("turns", std::vector{foreign}).take()) +
            "]";
        return craft(R"({"format":2,"created":0,"projects":[{"path":"\/old\/app","folder":"app","conversations":1}],)"
                     R"("shelves":[{"path":"\/old\/reports","folder":"app"}]})",
                     talks,
                     [&](const fs::path& staging) {
                         write(staging / "projects/app/readme.md", "# app\n");
                         write(staging / "projects/app/.hidden", "");
                         write(staging / "reports/app/2024-05-01 周报.md", "周报");
                         const StudioLibrary packed{staging / "media"};
                         write(packed.url(fresh), "new movie");
                         write(packed.url(known), "their picture");
                     },
                     team);
    }

    void SetUp() override {
        write(into / "app/mine.txt", "already here");
        write(library.url(known), "my picture");
    }
};

// app is taken by a folder of the user's, so the project becomes app 2. The shelf also asks for
// app and, finding both names in use, becomes app 3.
TEST_F(RestorePlacementTest, PlacesBesideWhatIsThereAndKeepsExistingMedia) {
    const fs::path database = folder.path() / "restored.sqlite3";
    const Migration::Summary summary = Migration::restore(package(), into, database, library);
    EXPECT_EQ(summary.projects, 1);
    EXPECT_EQ(summary.files, 2);
    EXPECT_EQ(summary.conversations, 2);
    EXPECT_EQ(summary.reports, 1);
    // Only the new clip counts. The picture that was there already is kept, with its own content.
    EXPECT_EQ(summary.media, 1);
    EXPECT_EQ(tree(into), (std::set<std::string>{"app", "app/mine.txt", "app 2", "app 2/readme.md", "app 2/.hidden",
                                                 "app 3", "app 3/2024-05-01 周报.md"}));
    EXPECT_EQ(Files::readFile(library.url(fresh)), "new movie");
    EXPECT_EQ(Files::readFile(library.url(known)), "my picture");
    expectNothingLeftBehind();

    const fs::path base = fs::weakly_canonical(into);
    TeamDatabase restored(database);
    const Archive team = restored.load(std::nullopt);
    EXPECT_EQ(team.projects.roles.begin()->second.directory, (base / "app 2").string());
    EXPECT_EQ(team.business->routines->at(0).folder, (base / "app 3").string());
    EXPECT_EQ(team.business->routines->at(0).file, (base / "app 3/2024-05-01 周报.md").string());
    // The result inside the project follows it to app 2, while the two files that the package did
    // not bring lose their path altogether.
    EXPECT_EQ(team.business->routines->at(1).file, (base / "app 2/readme.md").string());
    EXPECT_EQ(team.business->routines->at(2).file, std::nullopt);
    EXPECT_EQ(team.business->routines->at(2).fileDay, std::nullopt);
    EXPECT_EQ(team.business->routines->at(3).file, std::nullopt);
    // Found under the new folder, while the conversation of the other folder is still found under
    // its old one.
    EXPECT_EQ(restored.movedTurns((base / "app 2").string()), std::vector<ToolTurn>{mine});
    EXPECT_EQ(restored.movedTurns("/elsewhere"), std::vector<ToolTurn>{foreign});

    // A package of the first format has no shelves.
    const fs::path plain = craft(R"({"format":1,"created":0,"projects":[]})", "[]");
    // The manifest has no shelves key at all, which must read as an empty list.
    EXPECT_EQ(Migration::restore(plain, into, folder.path() / "plain.sqlite3", library).reports, 0);
}

TEST_F(RestorePlacementTest, RestoresWhereTheFileSystemMakesNoHardLinks) {
    // The object needs a name: an unnamed one would be destroyed at the end of this statement,
    // before the restore runs.
    const testing::NoHardLinks noHardLinks;
    const fs::path database = folder.path() / "restored.sqlite3";
    EXPECT_EQ(Migration::restore(package(), into, database, library).projects, 1);
    expectNothingLeftBehind();
    const Archive team = TeamDatabase(database).load(std::nullopt);
    EXPECT_EQ(team.projects.roles.begin()->second.directory, (fs::weakly_canonical(into) / "app 2").string());
}

TEST_F(RestorePlacementTest, AFailedRestoreTakesBackWhatItPlaced) {
    const fs::path database = folder.path() / "restored.sqlite3";
    // The database file is what gets in the way here. By the expected message the restore refuses
    // to write over it, and whatever was placed before that has to go again.
    write(database, "already there");
    const std::set<std::string> before = tree(folder.path() / "into");
    EXPECT_EQ(clientError([&] { Migration::restore(package(), into, database, library); }),
              "请选择一个新的备份文件名，避免覆盖已有数据。");
    EXPECT_EQ(tree(into), before);
    // The clip that the restore brought must be gone, while the user's own picture beside it has
    // to stay.
    EXPECT_FALSE(fs::exists(library.url(fresh)));
    EXPECT_EQ(Files::readFile(library.url(known)), "my picture");
    EXPECT_EQ(Files::readFile(database), "already there");
    expectNothingLeftBehind();
}

// What a pack or a restore killed on the way left in the temporary folder goes at the next start;
// the folder of one still running stays.
TEST_F(MigrationTest, LeftoversOfDeadPacksAndRestoresAreCleared) {
    const fs::path unpacked = temporary / ("brivel-unpack-" + UUID().text());
    const fs::path packing = temporary / ("brivel-pack-" + UUID().text());
    write(unpacked / "Brivel 迁移包/projects/app/big.bin", "unpacked");
    write(packing / "Brivel 迁移包/team.sqlite3", "packed");
    // Shares its beginning with the unpack folders up to the dash, so clearing by a prefix without
    // the dash would take it too.
    const fs::path other = made(temporary / ("brivel-unpacked-" + UUID().text()));  // not ours
    // Held with a lock for the rest of the test, which is how the folder of a running restore is
    // told from one whose process died.
    const TemporaryFolder running("brivel-unpack-", temporary, TemporaryFolder::Hold::locked);
    write(running.path() / "Brivel 迁移包/manifest.json", "{}");

    Migration::clearLeftovers();
    EXPECT_FALSE(fs::exists(unpacked));
    EXPECT_FALSE(fs::exists(packing));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(running.path() / "Brivel 迁移包/manifest.json"));
    // Taken away by hand, since clearLeftovers must leave it alone.
    fs::remove_all(other);

    // So do a pack as it starts, and the workbench's own start.
    write(unpacked / "left", "again");
    TeamDatabase(path).load(std::nullopt);
    Migration::pack(path, {}, {}, StudioLibrary{folder.path() / "media"}, {}, folder.path() / "out.brivelpack");
    EXPECT_FALSE(fs::exists(unpacked));
    write(unpacked / "left", "once more");
    // No database is pending here, and the leftovers must be cleared all the same.
    Migration::adoptPending(path);
    EXPECT_FALSE(fs::exists(unpacked));
}

// Goes through adoptPending with nothing waiting, with a swap that fails half-way, with one that
// succeeds, and once more afterwards. The database, its log and its shared memory file belong
// together, so they must move as a group: a log beside the wrong database would not fit its
// contents.
TEST_F(MigrationTest, AdoptPendingSwapsTheFilesOrPutsThemBack) {
    const fs::path live = folder.path() / "team.sqlite3";
    const fs::path pending = Migration::pending(live);
    EXPECT_EQ(pending, folder.path() / "team-restored.sqlite3");
    write(live, "live");
    write(folder.path() / "team.sqlite3-wal", "log");
    write(folder.path() / "team.sqlite3-shm", "shared");
    // Limited to names that begin with team, because the fixture's temporary folder lies in the
    // same place.
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("team")) names.insert(entry.path().filename().string());
        return names;
    };

    Migration::adoptPending(live);  // nothing waits
    EXPECT_EQ(files(), (std::set<std::string>{"team.sqlite3", "team.sqlite3-wal", "team.sqlite3-shm"}));

    // When the database cannot be set aside (its set-aside name is taken), its log and shared
    // memory come back and the pending file keeps waiting.
    write(pending, "restored");
    std::vector<fs::path> blockers;
    // The name to set aside contains the time to the second, and the clock moves on while the test
    // runs. Eight names, from two seconds ago to five ahead, make it likely that the one chosen is
    // taken.
    for (int second = -2; second <= 5; ++second) {
        const std::string stamp = Calendar::current().format(Date::now().adding(second), "yyyyMMdd-HHmmss");
        blockers.push_back(folder.path() / ("team-before-restore-" + stamp + ".sqlite3"));
        write(blockers.back(), "blocker");
    }
    EXPECT_THROW(Migration::adoptPending(live), fs::filesystem_error);
    EXPECT_EQ(Files::readFile(live), "live");
    EXPECT_EQ(Files::readFile(folder.path() / "team.sqlite3-wal"), "log");
    EXPECT_EQ(Files::readFile(folder.path() / "team.sqlite3-shm"), "shared");
    EXPECT_EQ(Files::readFile(pending), "restored");
    // Frees the names, so that the same pending file can be adopted on the second attempt.
    for (const fs::path& blocker : blockers) fs::remove(blocker);

    Migration::adoptPending(live);
    EXPECT_EQ(Files::readFile(live), "restored");
    std::set<std::string> names = files();
    // The adopted database, and the old one with its log and shared memory file under the new
    // name.
    ASSERT_EQ(names.size(), 4u);
    names.erase("team.sqlite3");
    const std::string aside = *names.begin();  // "team-before-restore-<stamp>.sqlite3" sorts first
    EXPECT_TRUE(aside.starts_with("team-before-restore-") && aside.ends_with(".sqlite3")) << aside;
    // Compares the length with a sample name, which checks the form of the stamp without knowing
    // the time.
    EXPECT_EQ(aside.size(), std::string("team-before-restore-20260101-120000.sqlite3").size());
    EXPECT_EQ(Files::readFile(folder.path() / aside), "live");
    EXPECT_EQ(Files::readFile(folder.path() / (aside + "-wal")), "log");
    EXPECT_EQ(Files::readFile(folder.path() / (aside + "-shm")), "shared");
    // With nothing pending any more, a further call must not set the new database aside.
    Migration::adoptPending(live);
    EXPECT_EQ(files().size(), 4u);
}

}  // namespace
}  // namespace brivel
