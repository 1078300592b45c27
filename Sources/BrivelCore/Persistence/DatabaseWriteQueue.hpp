#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "BrivelCore/Persistence/TeamDatabase.hpp"

namespace brivel {

// Hands saves from concurrent tasks to one team database, one save at a time.
class DatabaseWriteQueue {
public:
    explicit DatabaseWriteQueue(std::shared_ptr<TeamDatabase> database) : database_(std::move(database)) {}

    // TeamDatabase::save, after every save handed in before it has finished.
    void save(const Archive& archive, const std::vector<ChatFile>& adding);

private:
    const std::shared_ptr<TeamDatabase> database_;
    std::mutex turn_;
};

}  // namespace brivel
