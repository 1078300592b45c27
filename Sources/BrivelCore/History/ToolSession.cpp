/*
 * Derives a session's identifier, freshness and short folder label from its fields, and writes
 * those fields to JSON and reads them back. The derived values are computed on each call and are
 * not written out, so they follow the fields they come from.
 */
#include "BrivelCore/History/ToolSession.hpp"

#include <string_view>

namespace brivel {

// The engine goes in front so that equal session identifiers from two engines stay apart.
std::string ToolSession::id() const { return std::string(rawValue(engine)) + ":" + session; }

// The trailing space is part of the test: a stamp starting with "r50 " does not pass.
bool ToolSession::upToDate() const { return stamp.starts_with("r5 "); }

std::string ToolSession::place() const {
    std::vector<std::string_view> pieces;
    const std::string_view path = folder;
    // Empty pieces are dropped, so "/srv//data/app/" splits into srv, data and app: the label is
    // "app", or "data/app" when remote.
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // Reached for an empty folder and for one made of slashes alone.
    if (pieces.empty()) return "未知文件夹";
    if (remote && pieces.size() >= 2) {
        return std::string(pieces[pieces.size() - 2]) + "/" + std::string(pieces.back());
    }
    return std::string(pieces.back());
}

Json toJson(const ToolSession& session) {
    return JsonObjectEncoder()
        .field("engine", session.engine)
        .field("session", session.session)
        .field("title", session.title)
        .field("folder", session.folder)
        .field("remote", session.remote)
        .field("changed", session.changed)
        .field("exchanges", session.exchanges)
        .field("topics", session.topics)
        .field("secret", session.secret)
        .field("glimpse", session.glimpse)
        .field("stamp", session.stamp)
        .field("mark", session.mark)
        .field("latestAnswerKey", session.latestAnswerKey)
        .take();
}

void fromJson(const Json& json, ToolSession& session) {
    const JsonObjectDecoder decoder(json);
    decoder.required("engine", session.engine);
    decoder.required("session", session.session);
    decoder.required("title", session.title);
    decoder.required("folder", session.folder);
    decoder.required("remote", session.remote);
    decoder.required("changed", session.changed);
    decoder.required("exchanges", session.exchanges);
    decoder.required("topics", session.topics);
    decoder.required("secret", session.secret);
    decoder.required("glimpse", session.glimpse);
    decoder.required("stamp", session.stamp);
    // Unlike the eleven keys above, these two may be absent.
    decoder.optional("mark", session.mark);
    decoder.optional("latestAnswerKey", session.latestAnswerKey);
}

}  // namespace brivel
