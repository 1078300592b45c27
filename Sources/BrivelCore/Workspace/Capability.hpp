#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

struct CapabilityRequest;

// One duty's written work method, whose guide goes into an employee's prompt when it applies.
struct Capability {
    enum class Stage { planned, ready };
    enum class Effect { analyse, draft, code, collect, contact, spend, device };
    enum class Connector { publicSearch };

    // The largest guide of a ready module, in UTF-8 bytes.
    static constexpr std::size_t guideLimit = 4000;

    std::string id;  // for a built-in module, the name of its folder
    std::string name;
    std::string duty;  // compared with a role's duty word
    std::string purpose;
    Stage stage = Stage::planned;
    std::vector<Effect> effects;
    std::vector<std::string> triggers;  // words in a task text that call for the module
    std::optional<Connector> connector;
    std::vector<std::string> needs;
    std::optional<std::string> example;
    std::string guide;                    // not part of the JSON form
    std::optional<std::int64_t> version;  // the approved shelf version; not part of the JSON form

    // The modules of a modules folder (one subfolder per module; hidden entries and plain files
    // skipped), validated and sorted by duty, then ready before planned, then id. A bad module
    // fails the whole load with ClientError "能力模块 <folder> 无法加载：<reason>"; a folder that
    // cannot be listed fails with the file system's own error.
    static std::vector<Capability> load(const std::filesystem::path& folder);
    // The module an approved request becomes: ready, no connector, the given id and version.
    static Capability approved(const CapabilityRequest& request, std::string id, std::int64_t version);
    // Checks the module against the name of the folder it came from; throws ClientError.
    void validate(std::string_view folder) const;
    // A copy whose guide has every "{key}" replaced by its value; a module with a version (an
    // approved text) comes back unchanged.
    Capability filling(const std::map<std::string, std::string>& values) const;

    // Whether the module applies to a task text: the built-in local-projects module when the text
    // asks about local projects, any other ready module when one of its triggers occurs in the
    // text ignoring case.
    bool wanted(std::string_view text) const;

    // True for the built-in local-projects module in force: id "local-projects", ready, no version.
    bool localProjects() const;
    // Whether the module may serve members of that duty: the built-in local-projects module
    // serves every duty, any other module its own (plain text comparison).
    bool available(std::string_view duty) const;
    // The local-project query a message holds: "" asks for every project, "近期在做" for those in
    // progress, any other text is a name to search for. Absent when the text asks nothing about
    // local projects, and always on any module but the built-in local-projects one.
    std::optional<std::string> localProjectQuery(std::string_view text) const;
    // The query of a request for the projects in progress, which is the local projects' label of
    // a project in progress (LocalProject::activeLabel).
    static constexpr std::string_view activeProjectsQuery = "近期在做";

    // The name with its version mark: "（内置）" for a module without a version, else " v<n>".
    std::string versionLabel() const;

    // The work-method section of a task prompt: each module's name and guide between the section
    // markers; the empty text for no modules.
    static std::string background(const std::vector<Capability>& modules);
    // The marker that closes that section; no guide or prompt text may hold it.
    static constexpr std::string_view backgroundEnd = "【工作方法结束】";

    bool operator==(const Capability&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("name", self.name);
        field("duty", self.duty);
        field("purpose", self.purpose);
        field("stage", self.stage);
        field("effects", self.effects);
        field("triggers", self.triggers);
        field("connector", self.connector);
        field("needs", self.needs);
        field("example", self.example);
    }
};

inline constexpr RawValues<Capability::Stage, 2> capabilityStageRawValues("Stage", {
    {Capability::Stage::planned, "planned"},
    {Capability::Stage::ready, "ready"},
});

inline constexpr RawValues<Capability::Effect, 7> capabilityEffectRawValues("Effect", {
    {Capability::Effect::analyse, "analyse"},
    {Capability::Effect::draft, "draft"},
    {Capability::Effect::code, "code"},
    {Capability::Effect::collect, "collect"},
    {Capability::Effect::contact, "contact"},
    {Capability::Effect::spend, "spend"},
    {Capability::Effect::device, "device"},
});

inline constexpr RawValues<Capability::Connector, 1> capabilityConnectorRawValues("Connector", {
    {Capability::Connector::publicSearch, "public-search"},
});

inline constexpr std::array<Capability::Effect, 7> allCapabilityEffects = capabilityEffectRawValues.values();

// "分析资料", "起草", "改代码", "读取外部平台", "联系外部的人", "花钱", "操作硬件".
std::string_view label(Capability::Effect effect);
// True for the effects that reach outside the team: collect, contact, spend, device.
bool external(Capability::Effect effect);

constexpr const auto& rawValues(Capability::Stage) { return capabilityStageRawValues; }
constexpr const auto& rawValues(Capability::Effect) { return capabilityEffectRawValues; }
constexpr const auto& rawValues(Capability::Connector) { return capabilityConnectorRawValues; }

void fromJson(const Json& json, Capability& capability);

}  // namespace brivel
