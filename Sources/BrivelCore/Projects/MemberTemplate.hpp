#pragma once

#include <array>
#include <string_view>

#include "BrivelCore/Workspace/EmployeeForm.hpp"

namespace brivel {

// A job text offered when hiring a member for a common duty.
struct MemberTemplate {
    std::string_view duty;
    std::string_view job;
};

inline constexpr std::array<MemberTemplate, 7> memberTemplates = {{
    {"运维", "负责环境配置、部署验证、监控、备份与回滚"},
    {"产品", "挖掘客户需求，分析竞品和付费意愿，决定先做什么"},
    {"研发", "技术开发，交付客户需求，修复缺陷"},
    {"采购", "找供应商，询价比价，跟进交期和成本"},
    {"市场", "市场推广，准备各平台的内容，获取流量和线索"},
    {"销售", "寻找潜在客户，了解需求，跟进报价和回款"},
    {"财务", "记录账单，核算成本、收入和利润"},
}};

// The form for hiring a member with the duty `duty`, in a fresh state: named after the duty
// ("产品经理" for "产品") and given the duty's template job, or the duty word itself as both when
// there is no template.
EmployeeForm newMember(std::string_view duty);

}  // namespace brivel
