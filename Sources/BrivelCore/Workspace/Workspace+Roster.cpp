#include "BrivelCore/Workspace/Workspace.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"

namespace brivel {

namespace {

constexpr std::size_t handbookLimit = 6000;

std::int64_t rosterKey(const Role& role, const RoleState& state) { return state.position.value_or(role.index); }

// The roles of the roster that pass `keep`, in roster order. The sort is stable over the map's
// order, which is all that decides between equal keys.
template <class Keep>
std::vector<Role> inRosterOrder(const std::map<Role, RoleState>& roles, Keep keep) {
    std::vector<std::pair<std::int64_t, const Role*>> keyed;
    keyed.reserve(roles.size());
    for (const auto& [role, state] : roles) {
        if (keep(state)) keyed.emplace_back(rosterKey(role, state), &role);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Role> ordered;
    ordered.reserve(keyed.size());
    for (const auto& entry : keyed) ordered.push_back(*entry.second);
    return ordered;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    return Text::lowercased(a) == Text::lowercased(b);
}

std::string folderText(const std::optional<std::string>& directory) { return directory.value_or("未绑定"); }

}  // namespace

std::vector<Role> Workspace::employees() const {
    return inRosterOrder(roles, [](const RoleState&) { return true; });
}

std::vector<Role> Workspace::active() const {
    return inRosterOrder(roles, [](const RoleState& state) { return !state.isCached(); });
}

std::vector<Role> Workspace::cached() const {
    return inRosterOrder(roles, [](const RoleState& state) { return state.isCached(); });
}

Role Workspace::upsert(const EmployeeForm& form) {
    // Every check comes before the first change, so a refused form leaves the workspace as it was.
    if (!live_) throw ClientError("演示名册不支持修改。");
    Role profile = form.profile();

    const bool renamed = !form.original() || form.original()->title != profile.title;
    if (renamed) {
        for (const auto& callName : secretary.callNames()) {
            if (sameNameIgnoringCase(callName, profile.title)) throw ClientError("这个名字用于团队秘书，请换一个员工名。");
        }
    }

    const auto entry = roles.find(profile);
    if ((entry != roles.end()) != form.original().has_value()) throw ClientError("员工记录已变更，请重新打开。");

    const std::vector<Role> roster = employees();
    for (const auto& other : roster) {
        if (other != profile && sameNameIgnoringCase(other.title, profile.title)) {
            throw ClientError("姓名已被占用，请检查在岗和缓存员工。");
        }
    }

    if (entry != roles.end() && (entry->second.current || !entry->second.pending.empty())) {
        throw ClientError("该员工有任务，结束后才能修改或移入缓存。");
    }

    if (form.access == EmployeeAccess::workspaceWrite && !canGrant(form.directory())) {
        throw ClientError("请先选择有效的项目文件夹，不能向根目录或用户主目录授权。");
    }

    std::optional<Role> lead;
    if (form.lead) {
        const std::string& text = *form.lead;
        const auto firstWhere = [&](auto matches) -> std::optional<Role> {
            const auto found = std::find_if(roster.begin(), roster.end(), matches);
            if (found == roster.end()) return std::nullopt;
            return *found;
        };
        lead = firstWhere([&](const Role& role) { return role.rawValue == text; });
        if (!lead) lead = firstWhere([&](const Role& role) { return role.title == text; });
        if (!lead) lead = firstWhere([&](const Role& role) { return role.shortName() == text; });
        if (!lead || *lead == profile) throw ClientError("没有找到上级「" + text + "」。");
        if (roles.at(*lead).lead) {
            throw ClientError(lead->title + " 自己也有上级。部门只有一层，请选直接向你汇报的成员。");
        }
        if (!team(profile).empty()) throw ClientError(profile.title + " 还带着下属，不能再归到别人名下。");
    }

    std::string handbook = Text::trimmed(form.handbook);
    if (Text::characterCount(handbook) > handbookLimit) {
        throw ClientError("配置文件最多 " + std::to_string(handbookLimit) + " 字。");
    }

    RoleState state = entry != roles.end() ? entry->second : RoleState();
    state.lead = lead ? std::optional(lead->rawValue) : std::nullopt;
    if (!state.position) {
        std::optional<std::int64_t> largest;
        for (const auto& [role, other] : roles) {
            if (role != profile && other.position) largest = std::max(largest.value_or(*other.position), *other.position);
        }
        state.position = largest ? *largest + 1 : 0;
    }
    state.cached = form.cached;

    const bool folderChanged = state.directory != form.directory();
    if (folderChanged || state.engine != form.engine()) {
        state.move(form.engine(), form.directory());
        state.retry.reset();
        state.history.push_back("项目设置：" + std::string(rawValue(form.engine())) + " · " +
                                folderText(form.directory()) + (state.thread() ? " · 继续原会话" : ""));
    }

    std::vector<BackupEngine> backups = form.backups;
    std::erase_if(backups, [&](const BackupEngine& backup) { return backup.engine == state.engine; });
    state.setBackups(std::move(backups));
    state.handbook = handbook.empty() ? std::nullopt : std::optional(std::move(handbook));

    const bool writeAsked = form.access == EmployeeAccess::workspaceWrite;
    if ((state.writeEnabled == true) != writeAsked) {
        state.writeEnabled = writeAsked;
        state.history.push_back("执行权限：" + std::string(label(form.access)) + " · " + folderText(form.directory()));
    }

    // The key carries the name, job, keywords, avatar and department, so it is replaced too.
    if (entry != roles.end()) roles.erase(entry);
    roles.emplace(profile, std::move(state));

    if (folderChanged) {
        completed_.erase(profile);
        restoreTopics(profile);
    }
    return profile;
}

void Workspace::nameSecretary(std::string_view name, std::int64_t avatar) {
    if (!live_) throw ClientError("演示里不能修改，请先回到我的团队。");
    Role named = Role::secretary(name, avatar);
    for (const auto& employee : employees()) {
        if (sameNameIgnoringCase(employee.title, named.title)) throw ClientError("已有员工叫这个名字，请换一个。");
    }
    secretary = std::move(named);
}

void Workspace::migrateSlots() {
    std::set<std::string> referenced;
    for (const auto& artifact : artifacts) referenced.insert(artifact.role.rawValue);
    for (const auto& event : events) {
        if (const auto* report = std::get_if<GroupEvent::Kind::Report>(&event.kind.value)) {
            referenced.insert(report->role.rawValue);
        } else if (const auto* dispatch = std::get_if<GroupEvent::Kind::Dispatch>(&event.kind.value)) {
            for (const auto& order : dispatch->orders) referenced.insert(order.role.rawValue);
        }
    }

    const std::vector<Role> order = employees();
    for (const auto& role : order) {
        const auto entry = roles.find(role);
        RoleState& state = entry->second;
        if (state.position) continue;
        const bool unused = !state.directory && !state.thread() && !state.linkedSource() && state.history.empty() &&
                            state.engine == Engine::codex && !state.retry && !referenced.contains(role.rawValue);
        if (unused) {
            roles.erase(entry);
        } else {
            state.position = role.index;
            state.cached = true;
        }
    }

    // Every member needs a place of its own, but a kept slot's index may be a place that a member
    // hired since already holds. Where places meet, the members later in the roster move up just
    // enough, so the roster keeps its order.
    std::optional<std::int64_t> previous;
    for (const auto& role : order) {
        const auto entry = roles.find(role);
        if (entry == roles.end()) continue;
        std::int64_t& position = *entry->second.position;
        if (previous && position <= *previous) position = *previous + 1;
        previous = position;
    }
}

std::optional<Role> Workspace::lead(const Role& role) const {
    const auto entry = roles.find(role);
    if (entry == roles.end() || !entry->second.lead) return std::nullopt;
    const std::vector<Role> roster = employees();
    const auto found = std::find_if(roster.begin(), roster.end(),
                                    [&](const Role& member) { return member.rawValue == *entry->second.lead; });
    if (found == roster.end()) return std::nullopt;
    return *found;
}

std::vector<Role> Workspace::team(const Role& lead) const {
    std::vector<Role> members = employees();
    std::erase_if(members, [&](const Role& member) { return roles.at(member).lead != lead.rawValue; });
    return members;
}

std::vector<Role> Workspace::hands(const Role& lead) const {
    if (!live_) return {};
    std::vector<Role> members = active();
    std::erase_if(members, [&](const Role& member) {
        const RoleState& state = roles.at(member);
        return state.lead != lead.rawValue || !state.directory;
    });
    return members;
}

}  // namespace brivel
