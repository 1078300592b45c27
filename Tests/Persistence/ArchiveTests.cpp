/*
 * Checks that the team's state survives a save and a load, and that load refuses a file whose
 * content breaks the rules. Each test has its own temporary folder and one file path in it. Some
 * save an Archive and compare what comes back; others save a valid one, alter its JSON text
 * through written() and write(), and load the result. Loading is more than reading: a missing file
 * gives a fresh state, a run left in flight is stopped, and an unused old slot is dropped.
 */
#include "BrivelCore/Persistence/Archive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

class ArchiveTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"brivel-archive-"};
    // Must stay below folder, because members are initialised in the order they are declared and
    // this one reads folder.path(). The "state" folder does not exist yet; save has to create it.
    fs::path file = folder.path() / "state" / "archive.json";

    // A member with a run still in flight and one that the old fixed-slot roster left unused.
    static Archive editedArchive() {
        Archive archive;
        archive.live = true;
        archive.demoDraft = "演示草稿";
        archive.projectDraft = "项目/草稿";
        archive.projectRecipientID = "A1";
        archive.projectReferences = std::vector<ConversationReference>{{"Codex:1", "标题", "/work/app", Engine::codex}};
        // Present but empty, unlike operations, which is left unset. The saved text and the loaded
        // value must keep the two apart.
        archive.projectAttachments = std::vector<ChatAttachment>{};
        archive.selectedHistory = UUID();
        archive.briefChoices = std::map<std::string, std::string>{{"focus-1", "稍后"}};
        archive.customers = std::vector<Customer>{Customer(Date{1000})};
        archive.customers->front().name = "客户甲";

        const Role busy{"A1", "小王", "写代码", {}, 3, std::nullopt};
        RoleState state;
        state.position = 0;
        // A current run is what load has to repair: nothing can still be working on it after a
        // restart.
        state.current = brivel::Run{UUID(), Assignment(busy, "修复登录")};
        archive.projects.roles.emplace(busy, state);
        // A default state with no work or history marks this role as the unused slot that load
        // removes.
        archive.projects.roles.emplace(Role{"A2", "小李", "测试", {}, 4, std::nullopt}, RoleState());
        return archive;
    }

    std::string written() const { return Files::readFile(file); }
    void write(const std::string& text) const {
        Files::createFolder(file.parent_path());
        Files::writeFileAtomically(file, text);
    }
};

TEST_F(ArchiveTest, MissingFileGivesTheEmptyTeamState) {
    // Nothing has been saved, so neither the file nor its folder exists. That is a normal first
    // start and not an error.
    const Archive archive = Archive::load(file);
    EXPECT_EQ(archive.demo.roles.size(), Role::allCases().size());
    EXPECT_FALSE(archive.demo.live());
    EXPECT_TRUE(archive.projects.live());
    EXPECT_TRUE(archive.projects.roles.empty());
    EXPECT_EQ(archive.projects.secretary.title, Role::secretary().title);
    EXPECT_FALSE(archive.live);
    EXPECT_EQ(archive.demoDraft, "");
    EXPECT_EQ(archive.projectDraft, "");
    EXPECT_FALSE(archive.projectRecipientID || archive.projectAttachments || archive.projectReferences ||
                 archive.operations || archive.selectedHistory || archive.customers || archive.business ||
                 archive.shelf || archive.briefChoices);
    EXPECT_EQ(archive.version(), 1);
}

TEST_F(ArchiveTest, SavedFileLoadsBackRepaired) {
    const Archive edited = editedArchive();
    edited.save(file);
    EXPECT_EQ(Files::mode(file.parent_path()), Files::privateFolderMode);
    EXPECT_EQ(Files::mode(file), Files::privateFileMode);
    // The slash is expected in its escaped form, \/, so this pins the written bytes and not merely
    // a value that parses back the same.
    EXPECT_NE(written().find("\"projectDraft\":\"项目\\/草稿\""), std::string::npos);
    EXPECT_EQ(written().find("operations"), std::string::npos) << "an absent field writes no key";
    EXPECT_NE(written().find("\"projectAttachments\":[]"), std::string::npos) << "an empty list stays a list";

    const Archive loaded = Archive::load(file);
    EXPECT_TRUE(loaded.live);
    EXPECT_EQ(loaded.demoDraft, edited.demoDraft);
    EXPECT_EQ(loaded.projectDraft, edited.projectDraft);
    EXPECT_EQ(loaded.projectRecipientID, edited.projectRecipientID);
    EXPECT_EQ(loaded.projectReferences, edited.projectReferences);
    EXPECT_EQ(loaded.projectAttachments, edited.projectAttachments);
    EXPECT_EQ(loaded.selectedHistory, edited.selectedHistory);
    EXPECT_EQ(loaded.briefChoices, edited.briefChoices);
    EXPECT_EQ(loaded.customers, edited.customers);
    EXPECT_FALSE(loaded.operations);

    // The run left in flight is stopped, and the unused old slot is gone.
    ASSERT_EQ(loaded.projects.roles.size(), 1u);
    const RoleState& state = loaded.projects.roles.begin()->second;
    EXPECT_FALSE(state.current);
    // The assignment moves from current to retry, so the work is kept for the user to start again,
    // and the history says that it was not resent.
    EXPECT_EQ(state.retry, edited.projects.roles.begin()->second.current->assignment);
    EXPECT_EQ(state.history.back(), "上次退出时未收到结果，未自动重发");

    // Saving again replaces the file whole.
    Archive().save(file);
    // The first file had live set to true and a default Archive has it false, so reading false
    // shows the old content is gone.
    EXPECT_FALSE(Archive::load(file).live);
}

TEST_F(ArchiveTest, NullOptionalKeysReadAsAbsent) {
    Archive().save(file);
    std::string json = written();
    // size() - 1 is the position of the closing brace, so the keys land inside the outermost
    // object. This needs the saved text to end with that brace and no newline.
    json.insert(json.size() - 1,
                ",\"projectRecipientID\":null,\"projectAttachments\":null,\"projectReferences\":null,"
                "\"operations\":null,\"selectedHistory\":null,\"customers\":null,\"business\":null,\"shelf\":null,"
                "\"briefChoices\":null");
    write(json);
    const Archive archive = Archive::load(file);
    EXPECT_FALSE(archive.projectRecipientID || archive.projectAttachments || archive.projectReferences ||
                 archive.operations || archive.selectedHistory || archive.customers || archive.business ||
                 archive.shelf || archive.briefChoices);
}

TEST_F(ArchiveTest, RefusesFilesThatBreakTheTeamInvariants) {
    Archive().save(file);
    const std::string base = written();
    // Changes the first match in a fresh copy of base, so each case carries one fault and none
    // leaks into the next. If the text is not found, the check names it and replace then throws
    // out_of_range, as the position is npos.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = base;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };

    // A missing key is a decoding error, while a key with a value that is not allowed, as in the
    // cases below, is a corrupt file.
    write(replaced(",\"version\":1", ""));
    EXPECT_THROW(Archive::load(file), DecodingError);

    struct Case {
        std::string name, from, to;
    };
    // The matches depend on key order. In a default archive only the projects team is live, so the
    // first "live":true is its own; the demo team's false is picked out by the "projects" key
    // after it. Roles are a flat list in which each role is followed by its state, so the extra
    // role adds two objects.
    const Case corrupt[] = {
        {"version 2", "\"version\":1", "\"version\":2"},
        {"live team not live", "\"live\":true", "\"live\":false"},
        {"demo team live", "\"live\":false},\"projects\"", "\"live\":true},\"projects\""},
        {"extra demo role", "\"roles\":[",
         "\"roles\":[{\"rawValue\":\"X\",\"title\":\"外人\",\"responsibility\":\"\","
         "\"keywords\":[],\"index\":0},{\"engine\":\"Codex\",\"pending\":[],"
         "\"history\":[]},"},
    };
    for (const Case& item : corrupt) {
        write(replaced(item.from, item.to));
        EXPECT_THROW(Archive::load(file), CorruptFileError) << item.name;
    }

    // The demonstration team without its first sample role.
    Archive missing;
    missing.demo.roles.erase(Role::allCases().front());
    // save writes the incomplete team without complaint; the roster is checked on load.
    missing.save(file);
    EXPECT_THROW(Archive::load(file), CorruptFileError);
}

}  // namespace
}  // namespace brivel
