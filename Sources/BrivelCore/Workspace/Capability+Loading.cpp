/*
 * Reads capability modules from disk, checks them and fills the placeholders in their guides. Each
 * subfolder goes through JSON decoding, guide reading and validation in that order, because
 * validation judges the guide as well. One failure ends the whole load, so callers get either a
 * complete sorted list or an exception.
 */
#include <algorithm>
#include <system_error>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {

namespace {

std::string guideFile(const std::string& id) {
    return id == "team-resources" || id == "local-projects" ? "SKILL.md" : "GUIDE.md";
}

Capability loadModule(const std::filesystem::path& folder, const std::string& name) {
    Capability module = decodeJson<Capability>(Files::readFile(folder / "capability.json"));
    const std::filesystem::path guide = folder / guideFile(module.id);
    // Trimming comes before validation, so outer white space does not count towards the size
    // limit. A missing file leaves the guide empty, which passes for a planned module and fails
    // for a ready one.
    if (std::filesystem::exists(guide)) module.guide = Text::trimmed(Files::readFile(guide));
    module.validate(name);
    return module;
}

}  // namespace

std::vector<Capability> Capability::load(const std::filesystem::path& folder) {
    std::vector<Capability> modules;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) continue;
        std::error_code error;
        if (!entry.is_directory(error) || error) continue;  // an unreadable entry is no module folder
        try {
            modules.push_back(loadModule(entry.path(), name));
        } catch (const std::exception& failure) {
            throw ClientError("能力模块 " + name + " 无法加载：" + failure.what());
        }
    }
    // Directory order is unspecified. Validation has tied each id to its folder name, so no two
    // modules tie here and the result is the same on every load.
    std::sort(modules.begin(), modules.end(), [](const Capability& a, const Capability& b) {
        if (a.duty != b.duty) return a.duty < b.duty;  // byte order of UTF-8 is scalar-value order
        if (a.stage != b.stage) return a.stage == Stage::ready;
        return a.id < b.id;
    });
    return modules;
}

void Capability::validate(std::string_view folder) const {
    if (folder != id || name.empty() || duty.empty() || purpose.empty() || effects.empty()) {
        throw ClientError("名称、岗位、用途或作用范围不完整。");
    }
    // A planned module needs only its descriptive fields; it may have external effects, no
    // triggers and no guide.
    if (stage == Stage::planned) return;
    for (const Effect effect : effects) {
        if (!external(effect)) continue;
        // Collecting through the public search connector is the one external effect a ready module
        // may have.
        if (effect == Effect::collect && connector == Connector::publicSearch) continue;
        throw ClientError("「" + std::string(label(effect)) + "」还没有审批和执行程序，不能标为可用。");
    }
    // Counted in characters, not bytes: one Chinese character takes three bytes of UTF-8 but is
    // still too short.
    const bool shortTrigger = std::any_of(triggers.begin(), triggers.end(),
                                          [](const std::string& trigger) { return Text::characterCount(trigger) < 2; });
    if (guide.empty() || guide.size() > guideLimit || triggers.empty() || shortTrigger) {
        throw ClientError("可用的模块需要触发词和不超过 " + std::to_string(guideLimit) + " 字节的 GUIDE.md。");
    }
}

Capability Capability::filling(const std::map<std::string, std::string>& values) const {
    Capability filled = *this;
    if (version) return filled;
    for (const auto& [key, value] : values) {
        const std::string placeholder = "{" + key + "}";
        std::string result;
        std::size_t from = 0;
        // The search resumes behind each placeholder, so a value that contains its own placeholder
        // cannot loop. With x = "1", "a{x}b" copies "a" and "1", goes on from offset 4 and ends as
        // "a1b".
        for (std::size_t at; (at = filled.guide.find(placeholder, from)) != std::string::npos; from = at + placeholder.size()) {
            result.append(filled.guide, from, at - from).append(value);
        }
        filled.guide = result.append(filled.guide, from);
    }
    return filled;
}

}  // namespace brivel
