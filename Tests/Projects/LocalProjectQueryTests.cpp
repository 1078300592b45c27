#include <gtest/gtest.h>

#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {
namespace {

Capability localProjectsModule() {
    Capability module;
    module.id = "local-projects";
    module.duty = "研发";
    module.stage = Capability::Stage::ready;
    module.triggers = {"本地项目"};
    return module;
}

TEST(LocalProjectQuery, ReadsTheRequestForms) {
    const Capability module = localProjectsModule();
    const std::string hundred = "本地项目" + [] {
        std::string marks;
        for (int i = 0; i < 96; ++i) marks += "！";
        return marks;
    }();
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/projects", ""},
        {"  /projects  ", ""},
        {"/projects  alpha beta ", "alpha beta"},
        {"/Projects", std::nullopt},
        {"/projectsx", std::nullopt},
        {"/projects " + std::string(120, 'a'), std::string(120, 'a')},
        {"最近在做的项目有哪些？", "近期在做"},
        {"在做项目", "近期在做"},
        {"帮我看看正在开发的产品项目和最新版本", "近期在做"},
        {"最近 在做的项目", std::nullopt},
        {"帮我找本地项目：星图", "星图"},
        {"查找本机的项目: 星图 ", "星图"},
        {"找本地项目 星图", "星图"},
        {"找本地项目：星图，谢谢", std::nullopt},
        {"找本地的 Atlas Pro 项目", "Atlas Pro"},
        {"帮我找一下本机 Atlas 项目？", "Atlas"},
        {"找本地的A项目", std::nullopt},
        {"找本地的 Ab 项目", "Ab"},
        {"找本地项目：", std::nullopt},
        {"本地项目", ""},
        {"我的Mac上的项目", ""},
        {"列出 本机 所有 代码 项目", ""},
        {"帮我把电脑上的项目都找出来！", ""},
        {"项目", std::nullopt},
        {"公司项目有哪些", std::nullopt},
        {hundred, ""},
        {hundred + "！", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(module.localProjectQuery(text), expected) << text;
}

TEST(LocalProjectQuery, OnlyTheBuiltInModuleInForceAsks) {
    Capability planned = localProjectsModule();
    planned.stage = Capability::Stage::planned;
    Capability approved = localProjectsModule();
    approved.version = 2;
    Capability other = localProjectsModule();
    other.id = "weekly";
    for (const Capability& module : {planned, approved, other}) {
        EXPECT_FALSE(module.localProjects());
        EXPECT_EQ(module.localProjectQuery("本地项目"), std::nullopt);
    }
    EXPECT_TRUE(localProjectsModule().localProjects());
}

TEST(CapabilityWanted, ByQueryForLocalProjectsElseByTrigger) {
    const Capability local = localProjectsModule();
    EXPECT_TRUE(local.wanted("列出本地项目"));
    EXPECT_FALSE(local.wanted("本地项目的进度怎么样"));  // its trigger alone does not count

    Capability weekly;
    weekly.id = "weekly";
    weekly.stage = Capability::Stage::ready;
    weekly.triggers = {"周报", "Weekly"};
    EXPECT_TRUE(weekly.wanted("写 WEEKLY report"));
    EXPECT_TRUE(weekly.wanted("整理周报"));
    EXPECT_FALSE(weekly.wanted("写日报"));
    weekly.stage = Capability::Stage::planned;
    EXPECT_FALSE(weekly.wanted("整理周报"));

    Capability approvedLocal = localProjectsModule();  // an approved version is an ordinary module
    approvedLocal.version = 1;
    EXPECT_TRUE(approvedLocal.wanted("本地项目的进度怎么样"));
}

}  // namespace
}  // namespace brivel
