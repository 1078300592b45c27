/*
 * Drives TeamDatabase from the caller's side and checks much of the outcome from outside it,
 * through the sqlite3 shell and file modes. The queue test needs no file: it turns a RoleState
 * into JSON and back. The other tests take a new folder and path from the shared fixture and
 * provoke backup, attachment lookup and opening, comparing each ClientError by its exact sentence.
 */
#include "BrivelCore/Persistence/TeamDatabase.hpp"

#include "BrivelCore/Foundation/Files.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::clientError;

using TeamDatabaseTest = testing::TeamFileTest;

TEST(TeamDatabaseQueueTest, StoredFormKeepsOnlyWhatIsThere) {
    EXPECT_EQ(TeamDatabase::json(TeamDatabase::Queue(RoleState())), "{\"pending\":[]}");

    const auto bare = TeamDatabase::decode<TeamDatabase::Queue>(std::string("{\"pending\":[]}"));
    EXPECT_EQ(bare, TeamDatabase::Queue());
    // "pending" is the key a stored queue cannot lack: without it even a well-formed object
    // throws, and absent text is not read as an empty queue.
    EXPECT_THROW(TeamDatabase::decode<TeamDatabase::Queue>(std::string("{\"readMemory\":3}")), DecodingError);
    EXPECT_THROW(TeamDatabase::decode<TeamDatabase::Queue>(std::nullopt), DecodingError);

    // Marks written after the session fields win over what setting those fields cleared.
    const Role role{"A1", "小王", "写代码", {}, 1, std::nullopt};
    RoleState state;
    state.setThread(UUID());
    state.current = brivel::Run{UUID(), Assignment(role, "写/测试")};
    state.pending = {brivel::Run{UUID(), Assignment(role, "下一项")}};
    state.retry = Assignment(role, "重试");
    state.syncedTurn = "turn-9";
    state.readMemory = 7;
    state.owedMemory = std::vector<std::int64_t>{2, 5};
    state.freshStart = std::map<std::string, std::int64_t>{{"/work/app", 12}};
    const std::string text = TeamDatabase::json(TeamDatabase::Queue(state));
    // The writer escapes "/" as "\/", so searching for the plain instruction would find nothing.
    EXPECT_NE(text.find("写\\/测试"), std::string::npos);

    RoleState loaded;
    // The thread goes in before apply, as it did in state; set afterwards, it could clear marks
    // that apply had just restored.
    loaded.setThread(state.thread());
    TeamDatabase::decode<TeamDatabase::Queue>(text).apply(loaded);
    EXPECT_EQ(loaded, state);
}

TEST_F(TeamDatabaseTest, BackupIsAConsistentPrivateCopy) {
    TeamDatabase database(path);
    const fs::path target = folder.path() / "copy.sqlite3";
    EXPECT_EQ(clientError([&] { database.backup(target); }), "请选择一个新的备份文件名，避免覆盖已有数据。")
        << "nothing loaded or saved yet";
    // A refused backup must not leave a target behind, or the next try under that name would meet
    // an existing file.
    EXPECT_FALSE(fs::exists(target));

    database.save(Archive(), {});
    database.backup(target);
    EXPECT_EQ(Files::mode(target), Files::privateFileMode);
    EXPECT_EQ(query(target, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(query(target, "SELECT revision FROM settings"), "0\n");
    EXPECT_EQ(clientError([&] { database.backup(target); }), "请选择一个新的备份文件名，避免覆盖已有数据。");

    // A target folder that is not there fails before any copy, and leaves no work folder.
    EXPECT_THROW(database.backup(folder.path() / "missing" / "copy.sqlite3"), fs::filesystem_error);
    // rfind with position 0 matches only at the start of a name: ".brivel-x" gives 0,
    // "copy.sqlite3" gives npos.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".brivel-", 0), 0u) << entry.path();
}

TEST_F(TeamDatabaseTest, BackupNeedsNoHardLinks) {
    const testing::NoHardLinks noHardLinks;
    TeamDatabase database(path);
    Archive archive;
    archive.live = true;
    const Role wang = member("A1", "小王", 1);
    archive.projects.roles.emplace(wang, seated(0));
    database.save(archive, {});

    const fs::path target = folder.path() / "copy.sqlite3";
    database.backup(target);
    EXPECT_EQ(Files::mode(target), Files::privateFileMode);
    // Without links the refusal to overwrite still has to hold.
    EXPECT_EQ(clientError([&] { database.backup(target); }), "请选择一个新的备份文件名，避免覆盖已有数据。");
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".brivel-", 0), 0u) << entry.path();
    // The copy is opened as a team of its own, which shows it is complete without the source file.
    const Archive copied = TeamDatabase(target).load(std::nullopt);
    EXPECT_EQ(copied.projects.employees(), std::vector<Role>{wang});
}

TEST_F(TeamDatabaseTest, UnknownAttachmentIsNotFound) {
    TeamDatabase database(path);
    ChatAttachment ref;
    ref.name = "a.txt";
    ref.size = 1;
    EXPECT_EQ(clientError([&] { database.file(ref); }), "找不到附件，请重新添加。");
    // The row now exists but its content does not decode, and the caller gets the same sentence as
    // for no row.
    shell("INSERT INTO chat_files VALUES('" + ref.id.text() + "','not base64!',0)");
    EXPECT_EQ(clientError([&] { database.file(ref); }), "找不到附件，请重新添加。");
}

TEST_F(TeamDatabaseTest, OpeningMakesAPrivateFolderAndFile) {
    const fs::path nested = folder.path() / "Brivel" / "team.sqlite3";
    TeamDatabase database(nested);
    EXPECT_EQ(database.file(), nested);
    EXPECT_EQ(Files::mode(nested.parent_path()), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(nested), Files::privateFileMode);
    EXPECT_EQ(query(nested, "PRAGMA user_version"), "4\n");
}

TEST_F(TeamDatabaseTest, OpeningRefusesAFileOfALaterRelease) {
    // The shell creates the file here, so it holds nothing but a version one above the current 4.
    shell("PRAGMA user_version=5");
    EXPECT_EQ(clientError([&] { TeamDatabase database(path); }), "数据库版本不兼容，请使用更新的 Brivel。");
}

}  // namespace
}  // namespace brivel
