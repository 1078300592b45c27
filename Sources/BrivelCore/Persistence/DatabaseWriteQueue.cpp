/*
 * Saves block their calling thread until the mutex is free.
 */
#include "BrivelCore/Persistence/DatabaseWriteQueue.hpp"

namespace brivel {

void DatabaseWriteQueue::save(const Archive& archive, const std::vector<ChatFile>& adding) {
    // Also unlocks when the save throws.
    const std::lock_guard turn(turn_);
    database_->save(archive, adding);
}

}  // namespace brivel
