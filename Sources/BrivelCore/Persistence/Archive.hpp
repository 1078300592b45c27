#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Skills/CapabilityShelf.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"
#include "BrivelCore/Workspace/Operations.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

// One team's whole state as a plain value: callers copy it, change the copy and hand it back to
// the team database to be saved. An absent optional field is a state of its own, never written
// as an empty list or map.
struct Archive {
    Workspace demo{false};                          // the demonstration team with the sample roster
    Workspace projects{true};                       // the live team
    bool live = false;                              // the user works in the live team
    std::string demoDraft;                          // unsent text of the demonstration chat
    std::string projectDraft;                       // unsent text of the live chat
    std::optional<std::string> projectRecipientID;  // the member the live chat's input is addressed to
    std::optional<std::vector<ChatAttachment>> projectAttachments;
    std::optional<std::vector<ConversationReference>> projectReferences;
    std::optional<std::map<std::string, OperatingMonth>> operations;  // by month key
    std::optional<UUID> selectedHistory;
    std::optional<std::vector<Customer>> customers;  // in display order
    std::optional<Business> business;
    std::optional<CapabilityShelf> shelf;
    std::optional<std::map<std::string, std::string>> briefChoices;  // brief item key → chosen option

    // Capability approvals, each among the loaded modules (before any version is laid over them);
    // each throws ClientError and changes nothing on a failure. `approve` applies the user's
    // approval of an open capability decision, `adopt` takes a request without a decision, and
    // `use` makes a stored version active or clears it (nothing without a shelf).
    void approve(const Decision& decision, const std::vector<Capability>& loaded);
    void adopt(const CapabilityRequest& request, const std::vector<Capability>& loaded);
    void use(std::optional<std::int64_t> number, const std::string& module, const std::vector<Capability>& loaded);

    // Fails the initiative steps whose run or question the live team lost; rewrites the list
    // only when a step changed (Projects/ProjectWorkflow.cpp).
    void refreshInitiatives();

    // The format version; 1 for every archive this system makes or accepts.
    std::int64_t version() const { return version_; }

    // Reads the legacy archive file, the team state kept as one JSON document before the team
    // database: the default archive when no file is there; otherwise the file's archive with the
    // runs left in flight stopped and the old fixed-slot roster turned into the present one.
    // Throws the read or decoding error unchanged, and CorruptFileError for a version other than
    // 1, a live team that is not live, a live demonstration team, or demonstration roles other
    // than the sample roster.
    static Archive load(const std::filesystem::path& url);

    // Whether `demo` can be the demonstration team: not live, with exactly the sample roster
    // (roles compared by identifier). Loading refuses any other as damaged.
    static bool isDemonstration(const Workspace& demo);

    // Writes this archive as a legacy archive file: folders it creates get mode 0700, the file is
    // replaced whole and gets mode 0600. Throws the file error unchanged.
    void save(const std::filesystem::path& url) const;

private:
    friend FieldAccess;
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("demo", self.demo);
        field("projects", self.projects);
        field("live", self.live);
        field("demoDraft", self.demoDraft);
        field("projectDraft", self.projectDraft);
        field("projectRecipientID", self.projectRecipientID);
        field("projectAttachments", self.projectAttachments);
        field("projectReferences", self.projectReferences);
        field("operations", self.operations);
        field("selectedHistory", self.selectedHistory);
        field("customers", self.customers);
        field("business", self.business);
        field("shelf", self.shelf);
        field("briefChoices", self.briefChoices);
        field("version", self.version_);
    }

    std::int64_t version_ = 1;
};

}  // namespace brivel
