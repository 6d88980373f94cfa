// The reference core's YAML reader on arbitrary text: it may refuse it, never crash, and every
// node it hands out reads consistently.
#include "refcore/yaml_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using quorvane::refcore::YamlNode;

// Aliases can make a small document a huge tree: the walk stops after a fixed number of nodes.
void walk(const YamlNode &node, int &budget)
{
    if (--budget < 0)
        return;
    if (node.isScalar() && node.isNull())
        std::abort(); // a null is never a scalar
    if (!node.isScalar() && !node.scalar().empty())
        std::abort();
    if (node.isMap()) {
        for (const char *key : {"proxies", "name", "type", "<<", ""})
            walk(node[key], budget);
    }
    for (const YamlNode item : node)
        walk(item, budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace quorvane::refcore;
    try {
        const YamlDocument document(std::string(reinterpret_cast<const char *>(data), size));
        int budget = 10000;
        walk(document.root(), budget);
    } catch (const YamlError &) { }
    return 0;
}
