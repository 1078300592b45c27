/*
 * Derives a catalogued session's identity, freshness and display place from its stored fields.
 */
#include "BrivelCore/Business/ToolSession.hpp"

#include <string_view>

namespace brivel {

std::string ToolSession::id() const { return std::string(rawValue(engine)) + ":" + session; }

bool ToolSession::upToDate() const { return stamp.starts_with("r5 "); }

std::string ToolSession::place() const {
    std::vector<std::string_view> pieces;
    const std::string_view path = folder;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        // Empty pieces are dropped, so leading, doubled and trailing slashes do not matter:
        // "/a//b/" yields "a" and "b", shown as "b", or as "a/b" for a remote session.
        if (slash > start) pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.empty()) return "未知文件夹";
    if (remote && pieces.size() >= 2) {
        return std::string(pieces[pieces.size() - 2]) + "/" + std::string(pieces.back());
    }
    return std::string(pieces.back());
}

}  // namespace brivel
