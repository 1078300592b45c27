#include <gtest/gtest.h>

#include "BrivelCore/Devices/DeviceCard.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;

TEST(DeviceCardTest, NamesComeFromTheTitleLineElseTheFileName) {
    EXPECT_EQ((DeviceCard{"/p/设备运维/gpu-01.md", "- 地址：10.0.0.5\n## 运维记录\n"}).name(), "gpu-01");
    EXPECT_EQ((DeviceCard{"/p/设备运维/a.md", "\n## 记录\n#  训练机 A \t\n# 第二个"}).name(), "训练机 A");
    EXPECT_FALSE((DeviceCard{"/p/a.md", "# 训练机\n- 登录名：root"}).exposed());
    EXPECT_TRUE((DeviceCard{"/p/a.md", "# 训练机\n密码: Abc12345"}).exposed());
}

TEST(DeviceCardTest, LoadsTheProjectsCardsInFileBrowserOrder) {
    const TemporaryFolder project("brivel-test-");
    const fs::path cards = project.path() / "设备运维";
    fs::create_directory(cards);
    const auto write = [&](const std::string& name, const std::string& text) {
        Files::writeFileAtomically(cards / name, text);
    };
    write("b.md", "# node10\n");
    write("a.md", "# node9\n");
    write("c.md", std::string("# 大\n") + std::string(199'993, 'x'));  // 199,999 bytes
    write("d.md", std::string(200'000, 'x'));
    write("说明.md", "# 说明\n");
    write(".hidden.md", "# 隐藏\n");
    write("e.MD", "# 大写\n");
    write("f.txt", "# 文本\n");
    write("g.md", "\xff\xfe not text");
    fs::create_directory(cards / "h.md");

    std::vector<std::string> names;
    for (const DeviceCard& card : DeviceCard::load(project.path())) names.push_back(card.name());
    EXPECT_EQ(names, (std::vector<std::string>{"node9", "node10", "大"}));
    EXPECT_TRUE(DeviceCard::load(project.path() / "missing").empty());
    EXPECT_TRUE(DeviceCard::load(cards / "a.md").empty());
}

}  // namespace
}  // namespace brivel
