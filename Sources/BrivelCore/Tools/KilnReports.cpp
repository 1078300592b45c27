/*
 * Decodes the Kiln program's answers into plain structs, and picks account ids out of its plain
 * text roster. The fromJson overloads nest through the decoder: a panel leads to its accounts, an
 * account to its windows, and those to the single window. Private structs serve for nested objects
 * of which one value is wanted; that value is then copied or moved into the public struct.
 */
#include "BrivelCore/Tools/KilnReports.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::Kiln {

namespace {

// Needed only while decoding: the operations come as objects, and Features keeps just their names.
struct Operation {
    std::string name;
};

void fromJson(const Json& json, Operation& operation) { JsonObjectDecoder(json).required("name", operation.name); }

struct Gate {
    std::string mode;
};

void fromJson(const Json& json, Gate& gate) { JsonObjectDecoder(json).required("mode", gate.mode); }

// A step on the way to the gate's mode. An absent gate is fine, but a gate without a mode fails
// the decoding.
struct Safety {
    std::optional<Gate> gate;
};

void fromJson(const Json& json, Safety& safety) { JsonObjectDecoder(json).optional("gate", safety.gate); }

// The key under which `member` (camel case) comes: as written, else in lower snake case.
std::string wireKey(const JsonObjectDecoder& decoder, std::string_view member) {
    // The camel case key wins when both spellings are present. When neither is, the snake case key
    // goes back to the decoder, which then finds it missing.
    if (decoder.find(member) != nullptr) return std::string(member);
    std::string snake;
    for (const char c : member) {
        // "usedPercentage" becomes "used_percentage": each ASCII capital turns into an underscore
        // and its small letter.
        if (c >= 'A' && c <= 'Z') {
            snake += '_';
            snake += static_cast<char>(c - 'A' + 'a');
        } else {
            snake += c;
        }
    }
    return snake;
}

}  // namespace

void fromJson(const Json& json, Features& features) {
    const JsonObjectDecoder decoder(json);
    std::vector<Operation> operations;
    decoder.required("operations", operations);
    // Emptied first, so that decoding into an object already in use does not append to its old
    // names.
    features.operations.clear();
    for (Operation& operation : operations) features.operations.push_back(std::move(operation.name));
    decoder.required("commands", features.commands);
}

void fromJson(const Json& json, Check& check) {
    const JsonObjectDecoder decoder(json);
    decoder.required("code", check.code);
    decoder.required("status", check.status);
}

void fromJson(const Json& json, Guest& guest) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("projects", guest.projects);
    decoder.optional("vm_running", guest.vmRunning);
    decoder.optional("ready", guest.ready);
    decoder.optional("network_open", guest.networkOpen);
    decoder.optional("network_paused", guest.networkPaused);
    decoder.optional("local_vm_storage", guest.localVMStorage);
    decoder.optional("storage_missing", guest.storageMissing);
    std::optional<Safety> safety;
    decoder.optional("safety", safety);
    // Reset so that no mode from an earlier decoding survives when this answer has no gate.
    guest.gateMode.reset();
    if (safety && safety->gate) guest.gateMode = safety->gate->mode;
}

void fromJson(const Json& json, Report& report) {
    const JsonObjectDecoder decoder(json);
    decoder.required("checks", report.checks);
    decoder.optional("environment", report.environment);
}

void fromJson(const Json& json, Setup& setup) {
    const JsonObjectDecoder decoder(json);
    decoder.required("required", setup.required);
    decoder.required("prepared", setup.prepared);
}

void fromJson(const Json& json, Auth& auth) { JsonObjectDecoder(json).required("loggedIn", auth.loggedIn); }

// Compares whole paths in NFC, so an "é" written as one code point equals "e" with a combining
// accent. Nothing else is evened out: a trailing "/" or a subfolder of a shared folder does not
// match, so the caller must trim the path first. Without a project list nothing counts as shared.
bool shares(const Guest& guest, std::string_view path) {
    if (!guest.projects) return false;
    const std::string wanted = Text::nfc(path);
    return std::any_of(guest.projects->begin(), guest.projects->end(),
                       [&](const std::string& shared) { return Text::nfc(shared) == wanted; });
}

// Each key is looked up on its own, so one object may mix both spellings.
void fromJson(const Json& json, QuotaPanel::Window& window) {
    const JsonObjectDecoder decoder(json);
    decoder.required(wireKey(decoder, "usedPercentage"), window.usedPercentage);
    decoder.required(wireKey(decoder, "resetsAt"), window.resetsAt);
    decoder.optional(wireKey(decoder, "observedAt"), window.observedAt);
}

void fromJson(const Json& json, QuotaPanel::Windows& windows) {
    const JsonObjectDecoder decoder(json);
    decoder.optional(wireKey(decoder, "fiveHour"), windows.fiveHour);
    decoder.optional(wireKey(decoder, "sevenDay"), windows.sevenDay);
    decoder.optional(wireKey(decoder, "observedAt"), windows.observedAt);
}

void fromJson(const Json& json, QuotaPanel::Account& account) {
    const JsonObjectDecoder decoder(json);
    // Single-word keys read the same in both spellings and need no wireKey().
    decoder.required("number", account.number);
    decoder.required("id", account.id);
    decoder.required("status", account.status);
    decoder.required("enabled", account.enabled);
    decoder.optional(wireKey(decoder, "codeUnlinked"), account.codeUnlinked);
    decoder.optional(wireKey(decoder, "usageChecking"), account.usageChecking);
    decoder.optional(wireKey(decoder, "usageStatus"), account.usageStatus);
    decoder.optional("quota", account.quota);
}

void fromJson(const Json& json, QuotaPanel& panel) { JsonObjectDecoder(json).required("accounts", panel.accounts); }

std::vector<std::string> rosterIDs(std::string_view roster) {
    static const Regex word(R"(\S+)");
    // The lines and words below are views into this copy, so it must live until the ids have been
    // copied out.
    const std::string text = Text::repairedUTF8(roster);
    std::vector<std::string> ids;
    for (const std::string_view line : Text::lines(text, Text::EmptyLines::omit)) {
        const std::vector<RegexMatch> words = word.allMatches(line);
        // The count comes first: it makes front(), back() and words[1] valid and three different
        // words. "#2 ab12 ready [CLI]" gives "ab12"; "#2 [CLI]" gives nothing.
        if (words.size() >= 3 && words.front().text().substr(0, 1) == "#" && words.back().text() == "[CLI]")
            ids.emplace_back(words[1].text());
    }
    return ids;
}

}  // namespace brivel::Kiln
