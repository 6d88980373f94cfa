// The reference core's YAML tree: what it reads back, how aliases share nodes, and the faults it
// refuses with their place in the text.
#include "refcore/yaml_reader.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvane::refcore;

namespace {

// A compact rendering: maps as {k: v, ...} with scalar keys only, sequences as [...], scalars
// quoted, nulls as ~. Aliases are rendered again in full; the depth bound keeps cycles finite.
std::string render(const YamlNode &node, int depth = 0)
{
    if (!node)
        return "missing";
    if (depth > 8)
        return "...";
    if (node.isNull())
        return "~";
    if (node.isScalar())
        return "'" + std::string(node.scalar()) + "'";
    if (node.isSequence()) {
        std::string out = "[";
        for (const YamlNode item : node)
            out += (out.size() > 1 ? ", " : "") + render(item, depth + 1);
        return out + "]";
    }
    // Keys are probed from a fixed list: the tree offers lookups, not pair iteration.
    std::string out = "{";
    for (const char *key : {"a", "b", "c", "d", "e", "f", "g", "h", "<<"}) {
        if (const YamlNode value = node[key])
            out += (out.size() > 1 ? ", " : "") + std::string(key) + ": " + render(value, depth + 1);
    }
    return out + "}";
}

// Collections close at different depths between items of their parents, and scalars come both
// straight from the text and rewritten by the parser (escapes, folding, block scalars).
TEST(CoreYamlReader, TreeReadsBackAsWritten)
{
    const YamlDocument document(R"(a: [[1, [2, {}]], [], {b: [3]}, 4]
b: {c: {d: {e: x}}, f: y}
c:
  - - plain scalar
      folded
    - 'it''s'
    - "tab\there \u00e9 \x41"
  - |
    line one
    line two
  - >-
    folded
    text
d: [~, null, Null, NULL, '~', "null", !!str null, nULL, ""]
e:
f: 节点 | HK
)");
    EXPECT_EQ(render(document.root()),
        "{a: [['1', ['2', {}]], [], {b: ['3']}, '4'], b: {c: {d: {e: 'x'}}, f: 'y'}, "
        "c: [['plain scalar folded', 'it's', 'tab\there é A'], 'line one\nline two\n', 'folded text'], "
        "d: [~, ~, ~, ~, '~', 'null', 'null', 'nULL', ''], e: ~, f: '节点 | HK'}");
    // Block scalars that end the text without a line break.
    EXPECT_EQ(render(YamlDocument("a: |+\n  x").root()), "{a: 'x'}");
    EXPECT_EQ(render(YamlDocument("a: |\n").root()), "{a: ''}");
}

TEST(CoreYamlReader, AliasesShareTheirAnchoredNode)
{
    const YamlDocument document(R"(a: &outer {b: [1, &inner {c: deep}], c: &word text}
b: [*outer, *inner, *word]
c: &self [x, *self]
d: &word other
e: *word
)");
    const YamlNode root = document.root();
    const YamlNode outer = root["a"];
    const YamlNode inner = *++outer["b"].begin();
    const YamlNode aliases = root["b"];
    auto item = aliases.begin();
    EXPECT_EQ((*item).identity(), outer.identity());
    EXPECT_EQ((*++item).identity(), inner.identity());
    EXPECT_EQ((*++item).identity(), outer["c"].identity());
    EXPECT_EQ((*aliases.begin())["b"].identity(), outer["b"].identity());
    EXPECT_TRUE(outer.anchored());
    EXPECT_TRUE(inner.anchored());
    EXPECT_FALSE(outer["b"].anchored());
    EXPECT_FALSE(root.anchored());
    EXPECT_EQ(render(aliases), "[{b: ['1', {c: 'deep'}], c: 'text'}, {c: 'deep'}, 'text']");

    // An alias inside its own anchored collection is that collection.
    const YamlNode self = root["c"];
    EXPECT_EQ((*++self.begin()).identity(), self.identity());
    // A later anchor of the same name counts for the aliases after it only.
    EXPECT_EQ(root["e"].scalar(), "other");
    EXPECT_NE(root["e"].identity(), outer["c"].identity());
}

TEST(CoreYamlReader, FaultsNameTheirPlace)
{
    const std::string deep63 = std::string(63, '[') + std::string(63, ']');
    const std::string deep64 = std::string(64, '[') + std::string(64, ']');
    // Multi-byte characters run across the 64 KiB pieces the text is checked for UTF-8 in.
    std::string wide = "a: ";
    while (wide.size() < 3 * 64 * 1024)
        wide += "节节 ";
    const std::string cut = "\xe8\x8a"; // the first two of the three bytes of 节
    const struct {
        std::string input;
        std::string error; // "" when the text is read
    } cases[] = {
        {"a: [1, 2}\n", "line 1, column 9: mismatched flow mapping end"},
        {"a: 1\nb: *missing\n", "line 2, column 5: alias of an anchor not defined before it"},
        {"a: *later\nb: &later 1\n", "line 1, column 5: alias of an anchor not defined before it"},
        {deep63, ""},
        {deep64, "line 1, column 64: Max depth (64) exceeded"},
        {"a: {b: " + deep63 + "}", "line 1, column 69: Max depth (64) exceeded"},
        // Only the first document is read.
        {"a: 1\n---\n[2\n", ""},
        {wide + "\n", ""},
        {wide + "\xff\n", "the text is not valid UTF-8"},
        {wide + cut, "the text is not valid UTF-8"},
        {wide.substr(0, 80 * 1024) + cut + wide.substr(80 * 1024) + "\n", "the text is not valid UTF-8"},
    };
    for (const auto &[input, error] : cases) {
        SCOPED_TRACE(input.substr(0, 40));
        try {
            const YamlDocument document(input);
            EXPECT_EQ(error, "");
            EXPECT_TRUE(document.root());
        } catch (const YamlError &e) {
            EXPECT_EQ(e.what(), error);
        }
    }
}

} // namespace
