/*
 * Checks how notes written outside the app become numbered items of a workspace. Each received
 * note is matched by its own id against those already taken in, then its text is compared with the
 * items shown, and a repeat is kept but hidden. Credentials are masked on the way in, and a
 * workspace built with false takes nothing.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Memory/OutsideNote.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {
namespace {

OutsideNote note(std::int64_t id, const std::string& text, ProjectMemory::Kind kind = ProjectMemory::Kind::convention) {
    return OutsideNote{id, "/work/app", kind, text, Engine::cursor, Date::fromUnix(1'700'000'000)};
}

TEST(OutsideNotes, BecomeItemsOnce) {
    Workspace workspace(true);
    ProjectMemory own;
    // New items continue from the highest number here, so the first note becomes 8.
    own.seq = 7;
    own.project = "/work/app";
    own.kind = ProjectMemory::Kind::convention;
    own.text = "提交前跑测试";
    own.employeeID = "dev";
    own.employee = "小李";
    workspace.memories.push_back(own);

    // Notes 1 to 3 become items 8 to 10. Note 2 repeats the text of the workspace's own item.
    workspace.receive({note(1, "用 WAL 模式"), note(2, "提交前跑测试"), note(3, "提交前跑测试", ProjectMemory::Kind::todo)});
    // Note 1 is known by its id and skipped. Note 4 has a new id, so it becomes item 11 although
    // its text is a repeat: 1 + 3 + 1 makes five items.
    workspace.receive({note(1, "用 WAL 模式"), note(4, "用 WAL 模式")});

    ASSERT_EQ(workspace.memories.size(), 5u);
    const auto& first = workspace.memories[1];
    EXPECT_EQ(first.seq, 8);
    EXPECT_EQ(first.project, "/work/app");
    EXPECT_EQ(first.text, "用 WAL 模式");
    EXPECT_EQ(first.employeeID, "");
    EXPECT_EQ(first.employee, "直接对话");
    EXPECT_EQ(first.engine, Engine::cursor);
    EXPECT_EQ(first.created, Date::fromUnix(1'700'000'000));
    EXPECT_EQ(first.outside, 1);
    EXPECT_EQ(first.thread, std::nullopt);
    EXPECT_EQ(first.run, std::nullopt);
    EXPECT_FALSE(first.hidden);
    // Same project, kind and text as a shown item: kept, but hidden.
    EXPECT_TRUE(workspace.memories[2].hidden);
    EXPECT_FALSE(workspace.memories[3].hidden);  // another kind
    EXPECT_EQ(workspace.memories[4].seq, 11);
    EXPECT_EQ(workspace.memories[4].outside, 4);
    EXPECT_TRUE(workspace.memories[4].hidden);
}

TEST(OutsideNotes, ComeInWithTheirCredentialsMasked) {
    // Notes the memory tool stored before it refused credentials.
    Workspace workspace(true);
    workspace.receive({note(1, "登录：sshpass -p Tr0ub4dor3x ssh deploy@host"), note(2, R"(配置 {"password":"Adm1n#2024!"})")});
    ASSERT_EQ(workspace.memories.size(), 2u);
    // The command and its password go together, and the rest of the line stays readable. In the
    // JSON below the key goes with its value and the braces stay.
    EXPECT_EQ(workspace.memories[0].text, "登录：〔密码已隐去〕 ssh deploy@host");
    EXPECT_EQ(workspace.memories[1].text, "配置 {〔密码已隐去〕}");
}

TEST(OutsideNotes, NumberFromOneAndSkipTheDemoTeam) {
    Workspace live(true);
    live.receive({note(5, "x")});
    ASSERT_EQ(live.memories.size(), 1u);
    EXPECT_EQ(live.memories[0].seq, 1);

    Workspace demo(false);
    // A copy, so that the comparison afterwards covers the whole list.
    auto before = demo.memories;
    demo.receive({note(5, "x")});
    EXPECT_EQ(demo.memories, before);
}

}  // namespace
}  // namespace brivel
