#include <algorithm>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProjectKey.hpp"

namespace brivel {

namespace {

// The product files are still held as their JSON values; these read the two keys linking needs.
std::optional<UUID> uuidMember(const Json& file, std::string_view key) {
    if (!file.isObject()) return std::nullopt;
    const Json* value = file.objectValue().find(key);
    if (!value || !value->isString()) return std::nullopt;
    return UUID::parse(value->stringValue());
}

}  // namespace

const Product* Business::product(const UUID& fileID, std::string_view fileName) const {
    for (const Product& product : products)
        if (product.fileID == fileID) return &product;
    const auto claimed = [&](const UUID& id) {
        if (!projectFiles) return false;
        return std::any_of(projectFiles->begin(), projectFiles->end(),
                           [&](const Json& file) { return uuidMember(file, "id") == id; });
    };
    const std::string key = projectKey(fileName);
    for (const Product& product : products)
        if (projectKey(product.name) == key && (!product.fileID || !claimed(*product.fileID))) return &product;
    return nullptr;
}

void Business::registerProduct(const UUID& initiative, std::string_view title) {
    std::optional<UUID> fileID;
    std::string fileName;
    for (const Json& file : projectFiles.value_or(std::vector<Json>())) {
        // A value that is not an object yields no identifier and is skipped here, which is what
        // permits objectValue() below.
        if (uuidMember(file, "initiative") != initiative) continue;
        fileID = uuidMember(file, "id");
        const Json* name = file.objectValue().find("name");
        if (name && name->isString()) fileName = name->stringValue();
        break;
    }
    if (fileID) {
        if (const Product* found = product(*fileID, fileName)) {
            // product() returns a pointer to const; its offset from the start of `products` gives
            // the writable element.
            Product& linked = products[static_cast<std::size_t>(found - products.data())];
            linked.fileID = fileID;
            // Only an idea moves on, so a product in a later stage is not set back.
            if (linked.stage == Product::Stage::idea) linked.stage = Product::Stage::building;
            return;
        }
    }
    Product created;
    created.name = std::string(title);
    created.stage = Product::Stage::building;
    created.fileID = fileID;
    products.push_back(std::move(created));
}

std::vector<Todo> Business::userTodos() const {
    std::vector<Todo> result;
    for (const Todo& todo : todos.value_or(std::vector<Todo>()))
        if (!todo.routine) result.push_back(todo);
    return result;
}

void Business::removeRoutineTodos() {
    if (!todos) return;
    std::erase_if(*todos, [](const Todo& todo) { return todo.routine.has_value(); });
}

void Business::migrateRoutineTodos(Date) {
    if (!todos || std::none_of(todos->begin(), todos->end(), [](const Todo& todo) { return todo.routine; })) return;
    std::vector<RoutineNotice> notices = routineNotices.value_or(std::vector<RoutineNotice>());
    for (const Todo& todo : *todos) {
        if (!todo.routine || !routines) continue;
        const auto routine = std::find_if(routines->begin(), routines->end(),
                                          [&](const Routine& candidate) { return candidate.id == *todo.routine; });
        if (routine == routines->end() || !routine->problem) continue;
        const bool open = std::any_of(notices.begin(), notices.end(), [&](const RoutineNotice& notice) {
            return notice.routine == routine->id && !notice.handled;
        });
        if (open) continue;
        // An absent count or 0 becomes 1, while 3 stays 3.
        const std::int64_t tries = routine->tries && *routine->tries >= 1 ? *routine->tries : 1;
        notices.insert(notices.begin(), RoutineNotice(routine->id, routine->title, *routine->problem, tries, todo.created));
    }
    removeRoutineTodos();
    routineNotices = std::move(notices);
}

}  // namespace brivel
