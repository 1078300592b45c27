#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

struct Assignment;

// For whom a memory tool in discovery mode works: the employee, their duty and project folder,
// and the sessions already picked for the task.
struct ConversationScope {
    std::string employee;   // the employee's identifier
    std::string duty;       // the employee's duty word
    std::string directory;  // the employee's project folder; empty for the secretary
    std::vector<std::string> initial;   // sessions picked before the run
    std::optional<bool> selectedOnly;   // true: only the picked sessions, and no search

    // What a discovery token begins with; the rest is the Base64 of the scope's JSON.
    static constexpr std::string_view tokenPrefix = "discover:";

    // One search result; the tool writes lists of them with sorted keys.
    struct Match {
        std::string session;  // the session's identifier
        std::string project;  // its project label, at most 90 characters
        std::string title;    // its title or the replacement of a sensitive one, at most 90 characters
        std::string guide;    // its guide line, at most 190 characters
        std::string updated;  // its last activity, ISO 8601
        std::vector<std::string> matched;  // what matched the search

        bool operator==(const Match&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("session", self.session);
            field("project", self.project);
            field("title", self.title);
            field("guide", self.guide);
            field("updated", self.updated);
            field("matched", self.matched);
        }
    };

    // A catalogued session the scope's employee may read, with its project label and guide line.
    struct Readable {
        ToolSession item;
        std::string project;
        std::string guide;
    };

    ConversationScope() = default;
    ConversationScope(std::string employee, std::string duty, std::string directory)
        : employee(std::move(employee)), duty(std::move(duty)), directory(std::move(directory)) {}

    // "discover:" + the standard Base64 of the stored JSON form.
    std::string token() const;
    // The scope a reference stands for, when it is a token whose Base64 and JSON both decode.
    static std::optional<ConversationScope> fromToken(std::string_view reference);

    // The secretary's own scope: its identifier and duty, no folder.
    static const ConversationScope& secretary();

    // The store is the memory tool's (MemoryInterface::Store, whose header includes this one);
    // these are instantiated for it alone.
    //
    // The sessions the scope may read, all of them or only the one asked for, read inside one
    // snapshot of the store. Throws "员工或项目已变更。", "岗位无直接对话读取权限。", a decoder's
    // error or the store failure.
    template <class Store>
    std::vector<Readable> authorized(Store& store, const std::string& session = {}) const;

    // At most ten readable sessions for a free-text question, best first. Throws
    // "本次只读取指定会话。" for a scope of picked sessions only, and what `authorized` throws.
    template <class Store>
    std::vector<Match> search(std::string_view question, Store& store) const;

    // The search words of a question: lower-case, at most 12, without repeats, in the order found.
    static std::vector<std::string> keywords(std::string_view text);

    // The prompt hint for a work order that asks about earlier work, naming the best matching
    // session and picking it in `initial`; empty for any other order. Never throws.
    std::string hint(const Assignment& assignment, const std::filesystem::path& database);

    bool operator==(const ConversationScope&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("employee", self.employee);
        field("duty", self.duty);
        field("directory", self.directory);
        field("initial", self.initial);
        field("selectedOnly", self.selectedOnly);
    }
};

// Whether a catalogued session may be found at all: up to date, local, not run in a secretary's
// scratch folder, in an absolute folder other than "/", and with an identifier free of NUL.
bool eligibleForDiscovery(const ToolSession& session);

// The title shown in place of a sensitive one.
inline constexpr std::string_view hiddenTitle = "设备与项目记录（已隐藏敏感标题）";
// Marked secret, or a title in which the sensitive pattern finds a match.
bool needsTechnicalAccess(const ToolSession& session);
// The title, or `hiddenTitle` for a sensitive one.
std::string discoveryTitle(const ToolSession& session);
// Eligible, not secret and with a title that is not sensitive.
bool discoverable(const ToolSession& session);
// Topics, first and last quoted line, joined with " · "; a fixed text when there is nothing.
std::string contentGuide(const ToolSession& session);
// The user's project name, else the guess, else the place; "其他项目" when sensitive; 90 characters.
std::string discoveryProject(const CatalogEntry& entry);
// "人工说明 · " + the user's note on the session, else its content guide.
std::string guide(const Business& business, const ToolSession& session);
// Whether the role may find and read the catalogued session under the business settings.
bool canDiscover(const Business& business, const CatalogEntry& entry, const Role& role);

}  // namespace brivel
