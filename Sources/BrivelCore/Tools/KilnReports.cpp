#include "BrivelCore/Tools/KilnReports.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::Kiln {

namespace {

struct Operation {
    std::string name;
};

void fromJson(const Json& json, Operation& operation) { JsonObjectDecoder(json).required("name", operation.name); }

struct Gate {
    std::string mode;
};

void fromJson(const Json& json, Gate& gate) { JsonObjectDecoder(json).required("mode", gate.mode); }

struct Safety {
    std::optional<Gate> gate;
};

void fromJson(const Json& json, Safety& safety) { JsonObjectDecoder(json).optional("gate", safety.gate); }

}  // namespace

void fromJson(const Json& json, Features& features) {
    const JsonObjectDecoder decoder(json);
    std::vector<Operation> operations;
    decoder.required("operations", operations);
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

bool shares(const Guest& guest, std::string_view path) {
    if (!guest.projects) return false;
    const std::string wanted = Text::nfc(path);
    return std::any_of(guest.projects->begin(), guest.projects->end(),
                       [&](const std::string& shared) { return Text::nfc(shared) == wanted; });
}

}  // namespace brivel::Kiln
