#include "BrivelCore/Dispatch/BackupEngine.hpp"

namespace brivel {

Json toJson(const BackupEngine& backup) {
    return JsonObjectEncoder().field("engine", backup.engine).field("write", backup.write).take();
}

void fromJson(const Json& json, BackupEngine& backup) {
    const JsonObjectDecoder decoder(json);
    decoder.required("engine", backup.engine);
    decoder.required("write", backup.write);
}

}  // namespace brivel
