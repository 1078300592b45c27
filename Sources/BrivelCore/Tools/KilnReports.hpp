#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

// The JSON documents the Kiln program answers with. Members not named here are ignored; a
// missing required member or a wrong JSON type fails the decoding.
namespace brivel::Kiln {

// The wrapper of every structured answer but that of "claude auth status".
template <class T>
struct Envelope {
    int protocol = 0;
    std::string status;
    std::string version;
    T data{};
};

template <class T>
void fromJson(const Json& json, Envelope<T>& envelope) {
    const JsonObjectDecoder decoder(json);
    decoder.required("protocol", envelope.protocol);
    decoder.required("status", envelope.status);
    decoder.required("version", envelope.version);
    decoder.required("data", envelope.data);
}

// "agent capabilities": the operation names and commands the program supports.
struct Features {
    std::vector<std::string> operations;
    std::vector<std::string> commands;
};
void fromJson(const Json& json, Features& features);

struct Check {
    std::string code;
    std::string status;  // only "ok" counts as passed
};
void fromJson(const Json& json, Check& check);

// The virtual machine as "agent doctor" reports it.
struct Guest {
    std::optional<std::vector<std::string>> projects;  // host folders shared with the machine
    std::optional<bool> vmRunning;                     // "vm_running"
    std::optional<bool> ready;
    std::optional<bool> networkOpen;     // "network_open"
    std::optional<bool> networkPaused;   // "network_paused"
    std::optional<bool> localVMStorage;  // "local_vm_storage"
    std::optional<bool> storageMissing;  // "storage_missing"
    std::optional<std::string> gateMode;  // "safety" → "gate" → "mode", required once "gate" is there
};
void fromJson(const Json& json, Guest& guest);

// "agent doctor".
struct Report {
    std::vector<Check> checks;
    std::optional<Guest> environment;
};
void fromJson(const Json& json, Report& report);

// "agent call initialization.status".
struct Setup {
    bool required = false;
    bool prepared = false;
};
void fromJson(const Json& json, Setup& setup);

// "claude auth status", not wrapped in an envelope.
struct Auth {
    bool loggedIn = false;
};
void fromJson(const Json& json, Auth& auth);

// Whether `projects` holds `path`, as text (canonically equivalent texts are equal).
bool shares(const Guest& guest, std::string_view path);

// "agent call claude-accounts.get" and "claude-accounts.change": the Claude accounts Kiln knows
// and their usage windows. Keys may come in snake case ("five_hour") or as the member names.
struct QuotaPanel {
    struct Window {
        Window() {}  // held in std::optional inside the panel: clang needs a declared constructor
        double usedPercentage = 0;
        double resetsAt = 0;                 // seconds since 1970
        std::optional<double> observedAt;    // seconds since 1970
    };
    struct Windows {
        Windows() {}
        std::optional<Window> fiveHour;
        std::optional<Window> sevenDay;
        std::optional<double> observedAt;    // for windows without their own
    };
    struct Account {
        Account() {}
        std::int64_t number = 0;
        std::string id;
        std::string status;  // only "ready" accounts count
        bool enabled = false;
        std::optional<bool> codeUnlinked;
        std::optional<bool> usageChecking;
        std::optional<std::string> usageStatus;  // "reported": fresh figures
        std::optional<Windows> quota;
    };
    std::vector<Account> accounts;
};
void fromJson(const Json& json, QuotaPanel::Window& window);
void fromJson(const Json& json, QuotaPanel::Windows& windows);
void fromJson(const Json& json, QuotaPanel::Account& account);
void fromJson(const Json& json, QuotaPanel& panel);

// The ids that "account list" marks as the account the program's Claude Code uses: the second
// word of each line of three or more words whose first word begins with "#" and whose last is
// "[CLI]".
std::vector<std::string> rosterIDs(std::string_view roster);

}  // namespace brivel::Kiln
