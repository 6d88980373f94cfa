/*
 * Finds a map member in place; the returned pointer is valid only while that entry exists.
 */
#include "engine/encodable_value.h"

namespace quorvane::engine {

const EncodableValue *EncodableValue::find(std::string_view key) const
{
    const auto *map = getIf<EncodableMap>();
    if (!map)
        return nullptr;
    const auto it = map->find(key);
    return it == map->end() ? nullptr : &it->second;
}

} // namespace quorvane::engine
