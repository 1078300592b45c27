/*
 * Exercises how `relocate` rewrites folder paths inside the text of a team's SQLite file, given a
 * map from old folders to new ones. A test fills the file at `path` through a TeamDatabase or raw
 * SQL, relocates, then reads rows or a loaded Archive back. The cases fix where a path begins and
 * ends in free text and JSON, which columns stay as they are, and when a relocation counts as a
 * change for a window that loaded earlier.
 */
#include <string>
#include <vector>

#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "Persistence/StoredTeam.hpp"

namespace brivel {
namespace {

class RelocationTest : public testing::StoredTeamTest {
protected:
    // Stores each text in a TEXT column of a table of its own and relocates them together.
    std::vector<std::string> relocated(const std::map<std::string, std::string>& paths,
                                       const std::vector<std::string>& texts) {
        // A test may call this twice on one file, so the table is created only if absent and then
        // emptied; rows of the earlier call would otherwise come back in the result.
        TeamDatabase database(path);
        database.connection().sql("CREATE TABLE IF NOT EXISTS notes(id INTEGER PRIMARY KEY, body TEXT)");
        database.connection().sql("DELETE FROM notes");
        for (const std::string& text : texts) database.connection().sql("INSERT INTO notes(body) VALUES(?)", {text});
        database.relocate(paths);
        std::vector<std::string> result;
        // Ids rise in insert order, so result i belongs to text i, which the callers rely on. Each
        // body was bound from a string, so the column is not null here.
        database.connection().sql("SELECT body FROM notes ORDER BY id", {},
                                  [&](SQLiteConnection::Row&& row) { result.push_back(*row.at(0)); });
        return result;
    }
};

TEST_F(RelocationTest, RewritesPathsThatStartWithTheOldFolder) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/p/old/src", "/p/new/src"},
        {"/p/old", "/p/new"},
        {"/p/older", "/p/older"},
        {"/p/old src", "/p/old src"},
        {"/p/old,x", "/p/old,x"},
        {"(/p/old)", "(/p/old)"},
        {"cd /p/old\nls", "cd /p/new\nls"},
        {"项目设置：/p/old", "项目设置：/p/new"},
        {R"({"directory":"\/p\/old"})", R"({"directory":"\/p\/new"})"},
        {R"({"file":"\/p\/old\/a.swift"})", R"({"file":"\/p\/new\/a.swift"})"},
        {R"({"text":"看看\n\/p\/old\/a"})", R"({"text":"看看\n\/p\/new\/a"})"},
        {"/p/old/a and /p/old/b", "/p/new/a and /p/new/b"},
        // A backup that holds the old folder's path inside its own is another folder.
        {"/Volumes/bak/p/old/x", "/Volumes/bak/p/old/x"},
        {R"("\/Volumes\/bak\/p\/old\/x")", R"("\/Volumes\/bak\/p\/old\/x")"},
        {"/work/2p/old", "/work/2p/old"},
        {"~/p/old", "~/p/old"},
        {"file:///p/old/a", "file:///p/new/a"},
        {R"("file:\/\/\/p\/old\/a")", R"("file:\/\/\/p\/new\/a")"},
        // Chinese messages write paths without blanks around them; only a path's own characters
        // before it make it part of another path.
        {"在/p/old/src里", "在/p/new/src里"},
        {"改了「/p/old」和/p/old", "改了「/p/old」和/p/new"},
        {R"({"text":"在\/p\/old\/src里"})", R"({"text":"在\/p\/new\/src里"})"},
        {"/srv//p/old", "/srv//p/old"},
        {"x.-_~/p/old", "x.-_~/p/old"},
    };
    std::vector<std::string> texts;
    for (const Case& c : cases) texts.push_back(c.text);
    const std::vector<std::string> result = relocated({{"/p/old", "/p/new"}}, texts);
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(result.at(i), cases[i].expected) << cases[i].text;
}

TEST_F(RelocationTest, TheMostSpecificFolderWinsInOnePass) {
    // `/a/b/c` lies in both folders. The longer `/a/b` wins and gives `/y/c`; applying `/a` first
    // would give `/x/b/c`.
    EXPECT_EQ(relocated({{"/a", "/x"}, {"/a/b", "/y"}}, {"/a/b/c", "/a/c", "/a/b"}),
              (std::vector<std::string>{"/y/c", "/x/c", "/y"}));
    // A new path holding an old one is not rewritten again.
    EXPECT_EQ(relocated({{"/a", "/a/a"}}, {"/a/x"}), (std::vector<std::string>{"/a/a/x"}));
}

TEST_F(RelocationTest, IdentityMapsTouchNothing) {
    TeamDatabase database(path);
    database.save(Archive(), {});
    // Another writer holds the file: relocating would wait for it and fail.
    SQLiteConnection other(path);
    // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would hold no lock yet, and the
    // calls below would pass even if they wrote.
    other.sql("BEGIN IMMEDIATE");
    database.relocate({{"/p/old", "/p/old"}});
    database.relocate({});
    other.sql("ROLLBACK");
}

TEST_F(RelocationTest, LeavesFilesLogsAndNumbersAlone) {
    {
        TeamDatabase database(path);
        database.save(Archive(), {});
    }
    // SQLite keeps `/p/old` as text in the INTEGER and REAL columns too, since it does not convert
    // to a number. So the column's declared type decides, not the value's: of the four, `label`
    // alone is rewritten.
    shell(
        "CREATE TABLE figures(id INTEGER PRIMARY KEY, label TEXT, amount INTEGER, share REAL, loose);"
        "INSERT INTO figures VALUES(1,'/p/old','/p/old','/p/old','/p/old');"
        "INSERT INTO chat_files VALUES('F1','/p/old',0);"
        "INSERT INTO moved_conversations(project,data) VALUES('/p/old','/p/old');");
    TeamDatabase(path).relocate({{"/p/old", "/p/new"}});
    EXPECT_EQ(query("SELECT label,amount,share,loose FROM figures"), "/p/new|/p/old|/p/old|/p/old\n");
    EXPECT_EQ(query("SELECT payload FROM chat_files"), "/p/old\n");
    EXPECT_EQ(query("SELECT project,data FROM moved_conversations"), "/p/old|/p/old\n");
}

TEST_F(RelocationTest, NamesFromTheFileAreQuoted) {
    {
        TeamDatabase database(path);
        database.save(Archive(), {});
    }
    // Names that break a statement, or change what it does, when pasted into it as they stand.
    shell(R"(CREATE TABLE "odd ""table""; x" ("my col" TEXT, "where" TEXT);)"
          R"(INSERT INTO "odd ""table""; x" VALUES('/p/old/a','/p/old');)"
          R"(CREATE TABLE "t WHERE 0 UNION SELECT 1,2" (body TEXT);)"
          R"(INSERT INTO "t WHERE 0 UNION SELECT 1,2" VALUES('/p/old');)");
    TeamDatabase(path).relocate({{"/p/old", "/p/new"}});
    EXPECT_EQ(query(R"(SELECT * FROM "odd ""table""; x")"), "/p/new/a|/p/new\n");
    EXPECT_EQ(query(R"(SELECT * FROM "t WHERE 0 UNION SELECT 1,2")"), "/p/new\n");
}

TEST_F(RelocationTest, AWindowThatLoadedBeforeARelocationCannotSaveTheOldFolders) {
    std::vector<ChatFile> files;
    {
        TeamDatabase database(path);
        database.save(fullTeam(files), files);
    }
    TeamDatabase window(path);
    Archive seen = window.load(std::nullopt);
    TeamDatabase(path).relocate({{"/work/app", "/srv/app"}});

    seen.projectDraft = "改过的草稿";
    // The relocation went through another TeamDatabase on the same file, so what this window
    // loaded is out of date. Its save is refused; otherwise it would put `/work/app` back.
    EXPECT_EQ(testing::clientError([&] { window.save(seen, {}); }), "另一窗口已更新数据，请重新打开工作台。");
    const Archive reloaded = TeamDatabase(path).load(std::nullopt);
    EXPECT_EQ(reloaded.projects.roles.at(lead).directory, "/srv/app");
    EXPECT_EQ(reloaded.projects.runs.at(0).directory, "/srv/app");
    // The draft is the stored one, so the refused save left nothing behind.
    EXPECT_EQ(reloaded.projectDraft, "请看一下 / 登录页");

    // A relocation that finds nothing to rewrite is no change.
    const std::string revision = query("SELECT revision FROM settings");
    TeamDatabase(path).relocate({{"/elsewhere", "/srv/elsewhere"}});
    EXPECT_EQ(query("SELECT revision FROM settings"), revision);
}

TEST_F(RelocationTest, AStoredTeamLoadsWithItsFoldersMoved) {
    std::vector<ChatFile> files;
    Archive archive;
    {
        TeamDatabase database(path);
        archive = fullTeam(files);
        database.save(archive, files);
    }
    {
        TeamDatabase database(path);
        database.relocate({{"/work/app", "/srv/新 app"}});
    }
    TeamDatabase database(path);
    const Archive loaded = database.load(std::nullopt);

    // Every field of the team that named the folder, and nothing else, now names the new one.
    const auto moved = [](std::string text) {
        // Works on written JSON, where `\/work\/app` is 11 characters long. Each search starts
        // again from the beginning, which ends because the new text does not contain the old. It
        // replaces plain substrings without the boundary rules of `relocate`, so the team must not
        // hold a longer name such as `/work/apple`.
        for (std::size_t at; (at = text.find("\\/work\\/app")) != std::string::npos;)
            text.replace(at, 11, "\\/srv\\/新 app");
        return text;
    };
    EXPECT_EQ(toJson(loaded.projects).write(), moved(toJson(asStored(archive).projects).write()));
    EXPECT_EQ(toJson(loaded).write(), moved(toJson(asStored(archive)).write()));
    EXPECT_EQ(loaded.projects.runs.at(0).directory, "/srv/新 app");
    EXPECT_EQ(loaded.projects.decisions.at(0).project, "/srv/新 app");
    EXPECT_EQ(loaded.projects.memories.at(2).project, "/srv/新 app");
    // `/work/old` is not in the map and shares just its parent with the moved folder, so it stays.
    EXPECT_EQ(loaded.projects.roles.at(lead).parked->at(0).directory, "/work/old");
}

}  // namespace
}  // namespace brivel
