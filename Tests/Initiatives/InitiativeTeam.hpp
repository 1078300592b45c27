#pragma once

// A live team that covers every duty of an initiative, working in one real temporary folder.

#include <filesystem>
#include <functional>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/WordTokenizer.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"
#include "InitiativeSupport.hpp"

namespace brivel::testing {

inline const Role owner{"P", "产品-小周", "负责产品规划", {"需求"}, 0, std::nullopt};
inline const Role developer{"W", "研发-小王", "负责 App 开发", {"App"}, 1, std::nullopt};
inline const Role buyer{"G", "采购-小高", "负责采购", {"物料"}, 2, std::nullopt};
inline const Role marketer{"M", "市场-小李", "负责市场推广", {"推广"}, 3, std::nullopt};
inline const Role seller{"S", "销售-小孙", "负责客户成交", {"客户"}, 4, std::nullopt};
inline const Role accountant{"F", "财务-小钱", "负责财务核算", {"记账"}, 5, std::nullopt};
inline const Role operator_{"O", "运维-小欧", "负责部署", {"部署"}, 6, std::nullopt};

// The sentence of the ClientError that `action` throws; empty when it throws none.
inline std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const ClientError& error) {
        return error.what();
    }
    return "";
}

inline RoleState seated(std::int64_t position, const std::string& directory) {
    RoleState state;
    state.position = position;
    state.directory = directory;
    state.cached = false;
    state.writeEnabled = false;
    return state;
}

class InitiativeTeamTest : public ::testing::Test {
protected:
    WordTokenizer::Override pinned{std::make_shared<PinnedWordTokenizer>()};
    TemporaryFolder folder{"brivel-initiative-"};
    // Resolved, so that the folder checks see no symbolic link on the way.
    std::string workspacePath = std::filesystem::canonical(folder.path()).string();
    std::string delivery = workspacePath + "/app";
    Workspace team{true};

    void SetUp() override {
        std::filesystem::create_directories(delivery);
        std::int64_t position = 0;
        for (const Role& role : {owner, developer, buyer, marketer, seller, accountant, operator_})
            team.roles.emplace(role, seated(position++, workspacePath));
        team.roles.at(developer).writeEnabled = true;
    }
};

}  // namespace brivel::testing
