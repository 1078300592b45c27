/*
 * Sorts free text into departments by searching its lower-cased form for fixed words. The first
 * group that matches wins, so the order of the tests is part of the result. A role description
 * without a match becomes `other`, while a chat request without one yields nothing.
 */
#include "BrivelCore/Workspace/Department.hpp"

#include "BrivelCore/Foundation/Text.hpp"

#include <initializer_list>
#include <string>

namespace brivel {

namespace {

// Matches plain substrings with regard to case, so Latin words in the lists must be lower case.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (const auto word : words) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::string_view goals(Department department) {
    switch (department) {
        case Department::hr: return "按需要创建能独立交付的 AI 员工，找能真正节省工时的 Skill";
        case Department::engineering: return "交付客户需求，修复故障，让客户用上新版功能";
        case Department::marketing: return "通过宣发获得付费客户，控制获客成本";
        case Department::other: return "按员工职责执行";
    }
    return {};
}

Department inferDepartment(std::string_view text) {
    const std::string s = Text::lowercased(text);
    const std::string_view view = s;
    // "hr " counts only at the start, since it could also end a longer word; "招聘研发人员" has words of
    // two groups and gives `hr`.
    if (containsAny(view, {"hr-", "招聘", "招人", "人事", "人力资源"}) || view.starts_with("hr ")) {
        return Department::hr;
    }
    if (containsAny(view, {"市场营销", "市场推广", "宣发", "新媒体", "品牌推广", "营销策划", "市场部"}) ||
        view.starts_with("市场")) {
        // Bare "市场" counts only as the opening word: "负责开拓市场" falls through to `other`.
        return Department::marketing;
    }
    if (containsAny(view, {"技术", "研发", "架构师", "编程", "开发", "debug", "软件工程", "修复缺陷"})) {
        return Department::engineering;
    }
    return Department::other;
}

std::optional<Department> departmentIntent(std::string_view text) {
    const std::string s = Text::lowercased(text);
    const std::string_view view = s;
    // Tested first, so "开发公众号" is marketing although "开发" is an engineering word below.
    if (containsAny(view, {"宣发", "推广文案", "宣传", "推文", "发帖", "营销", "公众号", "小红书", "视频脚本", "样片",
                           "视频剪辑", "剪辑视频", "多平台发布", "一键发布", "发视频"})) {
        return Department::marketing;
    }
    // "skill" needs a search word beside it, and precedes the engineering test: "推荐修复 bug 的 skill"
    // gives `hr`.
    if (view.find("skill") != std::string_view::npos && containsAny(view, {"找", "推荐", "评估", "搜"})) {
        return Department::hr;
    }
    if (containsAny(view, {"debug", "bug", "排错", "修复", "修 bug", "调试", "开发", "功能", "需求实现", "版本迭代",
                           "版本升级", "发版", "群聊", "对话框", "输入框", "对话窗口", "自动指派", "路由逻辑", "渲染",
                           "编译", "闪退", "报错", "卡顿", "没生效", "不生效", "没显示", "不显示", "软件上"})) {
        return Department::engineering;
    }
    if (view.find("技能推荐") != std::string_view::npos) return Department::hr;
    return std::nullopt;
}

}  // namespace brivel
