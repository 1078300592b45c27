#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// The vault's record of one secret. It never holds the secret: that is sealed beside it in the
// vault, and the record carries only the secret's keyed fingerprint (`mark`).
struct Credential {
    // Kinds and states are stored as their labels and read back only from their exact labels.
    enum class Kind { password, key, token, link };
    static constexpr RawValues<Kind, 4> kindLabels{"Kind",
                                                   {{Kind::password, "密码"},
                                                    {Kind::key, "钥匙文件"},
                                                    {Kind::token, "接口密钥"},
                                                    {Kind::link, "代理链接"}}};
    friend constexpr const auto& rawValues(Kind) { return kindLabels; }
    static constexpr std::array<Kind, 4> allKinds = kindLabels.values();

    enum class State { found, kept, old, ignored };
    static constexpr RawValues<State, 4> stateLabels{"State",
                                                     {{State::found, "待确认"},
                                                      {State::kept, "在用"},
                                                      {State::old, "已停用"},
                                                      {State::ignored, "不是密码"}}};
    friend constexpr const auto& rawValues(State) { return stateLabels; }

    // Where a secret was seen.
    struct Source {
        std::optional<std::string> talk;  // the tool's stored name, ":" and its session id; none for a key file
        std::string title;                // the conversation's title, or a key file's path
        std::optional<Date> date;

        bool operator==(const Source&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("talk", self.talk);
            field("title", self.title);
            field("date", self.date);
        }
    };

    UUID id;  // also the associated data of the sealed secret, so it never changes
    Kind kind = Kind::password;
    State state = State::found;
    std::string host;  // empty when none was found
    std::string port;  // decimal digits, empty when none was found
    std::string user;  // empty when none was found
    std::string note;
    std::vector<Source> sources;  // at most one for each talk and title
    std::string mark;             // 24 lower-case hexadecimal digits (VaultKey::mark)
    std::string origin;           // the login as first found: user, "@", host

    // The host, with ":" and the port unless the port is empty or "22".
    std::string place() const;
    // The latest date among the sources; absent when none has one.
    std::optional<Date> seen() const;

    bool operator==(const Credential&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("kind", self.kind);
        field("state", self.state);
        field("host", self.host);
        field("port", self.port);
        field("user", self.user);
        field("note", self.note);
        field("sources", self.sources);
        field("mark", self.mark);
        field("origin", self.origin);
    }
};

}  // namespace brivel
