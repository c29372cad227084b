// parse_yaml_value (declared in yaml_value.h) on libyaml's event parser. The tree is built from
// the events with explicit stacks, so neither nesting nor aliases can recurse, and every node it
// makes is charged to one budget, so that no document, however small, grows a huge tree.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <yaml.h>

#include "engine/compose/yaml_value.h"

namespace kv::engine {
namespace {

// Far above any compose file; they bound the work and the memory a hostile document can take.
constexpr size_t max_document_bytes = size_t(4) << 20;
// Limits how many collections stack_ may hold open at once; open checks it before pushing a level.
constexpr size_t max_depth = 512;
// Ceiling for tree_bytes_, the running sum of node_cost over every node made, including anchored
// copies and every alias expansion.
constexpr size_t max_tree_bytes = size_t(16) << 20;

std::string position(const yaml_mark_t& mark)
{
    return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

// libyaml reports a fault of the input bytes by offset only.
std::string position_of_offset(std::string_view text, size_t offset)
{
    std::string_view before = text.substr(0, std::min(offset, text.size()));
    size_t line_start = before.rfind('\n');
    size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
    return fmt::format(" at line {} column {}", line + 1, column + 1);
}

// Reader errors (bad input bytes) are located by offset, while scanner and parser errors use
// problem_mark and get libyaml's context text in front when there is one.
std::string parser_message(const yaml_parser_t& parser, std::string_view text)
{
    const char* problem = parser.problem ? parser.problem : "invalid YAML";
    switch (parser.error) {
    case YAML_MEMORY_ERROR:
        return "out of memory while reading YAML";
    case YAML_READER_ERROR:
        return problem + position_of_offset(text, parser.problem_offset);
    default:
        if (parser.context)
            return fmt::format("{}: {}{}", parser.context, problem, position(parser.problem_mark));
        return problem + position(parser.problem_mark);
    }
}

bool is_null_text(std::string_view text)
{
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

std::string tag_text(const yaml_char_t* tag)
{
    return tag ? std::string(reinterpret_cast<const char*>(tag)) : std::string();
}

// What makes two mapping keys the same key: the scalar's meaning and its text.
std::pair<YamlScalarType, std::string> key_identity(const YamlValue& key)
{
    YamlScalarType type = yaml_scalar_type(key);
    // All null keys share one identity whatever their text, so "~" and "null" clash. Plain 1
    // (Number) and quoted "1" (String) are different keys, and so are 01 and 1, since the text
    // still counts.
    return {type, type == YamlScalarType::Null ? std::string() : key.text};
}

YamlValue scalar_value(const yaml_event_t& event)
{
    const auto& scalar = event.data.scalar;
    YamlValue value;
    value.text.assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
    value.tag = tag_text(scalar.tag);
    // YAML_ANY_SCALAR_STYLE counts as plain. Only an untagged plain null word becomes a Null node
    // with its text cleared; anything tagged or quoted stays a Scalar.
    bool plain = scalar.style == YAML_PLAIN_SCALAR_STYLE || scalar.style == YAML_ANY_SCALAR_STYLE;
    // The non-specific tag "!" makes a plain scalar a string, as quotes do.
    if (value.tag == "!") {
        value.tag.clear();
        plain = false;
    }
    if (plain && value.tag.empty() && is_null_text(value.text)) {
        value.text.clear();
        return value;
    }
    value.kind = YamlValue::Kind::Scalar;
    value.style = plain ? YamlValue::Style::Plain : YamlValue::Style::Quoted;
    return value;
}

size_t node_cost(const YamlValue& value)
{
    // Counts the node struct plus its text and tag lengths, so the plain scalar web costs
    // sizeof(YamlValue) + 3. The capacity of child vectors is not counted.
    return sizeof(YamlValue) + value.text.size() + value.tag.size();
}

class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view text)
        : text_(text)
    {
    }

    Result<YamlValue> build(yaml_parser_t& parser)
    {
        // Each event is deleted before any error is returned. Stream end still passes through
        // handle before done is checked, and a stream with no document gives a Null root.
        for (;;) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event))
                return fail(parser_message(parser, text_));
            bool done = event.type == YAML_STREAM_END_EVENT;
            auto handled = handle(event);
            yaml_event_delete(&event);
            if (!handled)
                return fail(std::move(handled.error()));
            if (done)
                return root_ ? std::move(*root_) : YamlValue{};
        }
    }

private:
    // A collection still being built. cost_before is tree_bytes_ before the collection's own node,
    // so the difference at close covers its whole subtree. key holds a mapping key waiting for its
    // value, and keys collects the identities already seen.
    struct Open {
        YamlValue value;
        std::string anchor;
        size_t cost_before = 0;
        std::optional<YamlValue> key;
        yaml_mark_t key_mark{};
        std::set<std::pair<YamlScalarType, std::string>> keys;
    };
    // A copy of an anchored node, with the subtree cost that every alias to it is charged again.
    struct Anchored {
        YamlValue value;
        size_t cost = 0;
    };

    Status handle(const yaml_event_t& event)
    {
        switch (event.type) {
        case YAML_DOCUMENT_START_EVENT:
            // Counting at the document start refuses a second document before any of its content
            // is read.
            if (++documents_ > 1)
                return fail("more than one YAML document" + position(event.start_mark));
            return {};
        case YAML_SCALAR_EVENT: {
            YamlValue value = scalar_value(event);
            size_t cost = node_cost(value);
            if (!charge(cost))
                return fail(budget_message(event.start_mark));
            // The anchored copy is charged after the node itself, so an anchored scalar costs
            // twice.
            if (event.data.scalar.anchor && !remember(tag_text(event.data.scalar.anchor), value, cost))
                return fail(alias_message(event.start_mark));
            return add(std::move(value), event.start_mark);
        }
        case YAML_SEQUENCE_START_EVENT:
            return open(YamlValue::Kind::Sequence, event.data.sequence_start.tag, event.data.sequence_start.anchor,
                event.start_mark);
        case YAML_MAPPING_START_EVENT:
            return open(YamlValue::Kind::Mapping, event.data.mapping_start.tag, event.data.mapping_start.anchor,
                event.start_mark);
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
            return close(event.start_mark);
        case YAML_ALIAS_EVENT:
            return alias(tag_text(event.data.alias.anchor), event.start_mark);
        default:
            return {};
        }
    }

    bool charge(size_t cost)
    {
        // The cost is added before the comparison, so once the total passes the budget every later
        // charge fails as well.
        tree_bytes_ += cost;
        return tree_bytes_ <= max_tree_bytes;
    }

    std::string budget_message(const yaml_mark_t& mark) const
    {
        return fmt::format("document tree larger than {} bytes{}", max_tree_bytes, position(mark));
    }

    std::string alias_message(const yaml_mark_t& mark) const
    {
        return fmt::format("alias expansion gives more than {} bytes{}", max_tree_bytes, position(mark));
    }

    // The copy an alias will be expanded from counts as part of the expansion.
    bool remember(std::string anchor, const YamlValue& value, size_t cost)
    {
        if (!charge(cost))
            return false;
        // A later anchor with the same name replaces the earlier one, so an alias takes the most
        // recent one, as YAML defines.
        anchors_[std::move(anchor)] = Anchored{value, cost};
        return true;
    }

    Status open(YamlValue::Kind kind, const yaml_char_t* tag, const yaml_char_t* anchor,
        const yaml_mark_t& mark)
    {
        if (stack_.size() >= max_depth)
            return fail(fmt::format("nesting deeper than {} levels{}", max_depth, position(mark)));
        Open level;
        level.value.kind = kind;
        level.value.tag = tag_text(tag);
        // The non-specific tag "!" on a collection carries no meaning and is dropped, as for
        // scalars.
        if (level.value.tag == "!")
            level.value.tag.clear();
        level.anchor = tag_text(anchor);
        // Taken before the collection's own charge, so that charge belongs to the subtree cost.
        level.cost_before = tree_bytes_;
        if (!charge(node_cost(level.value)))
            return fail(budget_message(mark));
        stack_.push_back(std::move(level));
        return {};
    }

    Status close(const yaml_mark_t& mark)
    {
        // Relies on libyaml giving each end event only after its matching start, so stack_ is not
        // empty here.
        Open level = std::move(stack_.back());
        stack_.pop_back();
        // The anchored cost is the whole subtree, including nested alias expansions. For a mapping
        // of two plain entries, that is the mapping node plus four scalar nodes.
        if (!level.anchor.empty() && !remember(level.anchor, level.value, tree_bytes_ - level.cost_before))
            return fail(alias_message(mark));
        return add(std::move(level.value), mark);
    }

    Status alias(const std::string& anchor, const yaml_mark_t& mark)
    {
        // An anchor on an open level is not in anchors_ yet; the check refuses the alias even when
        // an older anchor with the same name exists.
        for (const Open& level : stack_) {
            if (level.anchor == anchor)
                return fail("alias refers to its own ancestor" + position(mark));
        }
        auto found = anchors_.find(anchor);
        if (found == anchors_.end())
            return fail(fmt::format("unknown anchor `{}`{}", anchor, position(mark)));
        // Each expansion pays the full subtree cost again, so layers that each alias the layer
        // below several times multiply the charge and soon pass the budget.
        if (!charge(found->second.cost))
            return fail(alias_message(mark));
        return add(YamlValue(found->second.value), mark);
    }

    Status add(YamlValue value, const yaml_mark_t& mark)
    {
        // With no open collection, the value is the document's root.
        if (stack_.empty()) {
            root_ = std::move(value);
            return {};
        }
        Open& parent = stack_.back();
        if (parent.value.kind == YamlValue::Kind::Sequence) {
            parent.value.items.push_back(std::move(value));
            return {};
        }
        // In a mapping, values alternate between key and value. Only scalar and null keys are
        // checked for duplicates; a collection key is never compared. A null key shows as empty
        // text in the message.
        if (!parent.key) {
            if (value.kind == YamlValue::Kind::Null || value.kind == YamlValue::Kind::Scalar) {
                if (!parent.keys.insert(key_identity(value)).second)
                    return fail(fmt::format("duplicate key `{}`{}", value.text, position(mark)));
            }
            parent.key = std::move(value);
            return {};
        }
        // The pending key and this value form the entry, and clearing key makes the next value a
        // key again.
        parent.value.entries.push_back({std::move(*parent.key), std::move(value)});
        parent.key.reset();
        return {};
    }

    std::string_view text_;
    std::vector<Open> stack_;
    std::map<std::string, Anchored> anchors_;
    std::optional<YamlValue> root_;
    size_t tree_bytes_ = 0;
    int documents_ = 0;
};

struct ParserDeleter {
    // Releases libyaml's internal buffers first, then the heap-allocated struct.
    void operator()(yaml_parser_t* parser) const
    {
        yaml_parser_delete(parser);
        delete parser;
    }
};

}

Result<YamlValue> parse_yaml_value(std::string_view text)
{
    // Checked before any parsing work is done.
    if (text.size() > max_document_bytes)
        return fail(fmt::format("document larger than {} bytes", max_document_bytes));
    std::unique_ptr<yaml_parser_t, ParserDeleter> parser(new yaml_parser_t);
    if (!yaml_parser_initialize(parser.get())) {
        // Initialization failed, so the deleter, which would also call yaml_parser_delete, is
        // bypassed and only the struct is freed.
        delete parser.release();
        return fail("out of memory while reading YAML");
    }
    yaml_parser_set_input_string(parser.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Fixes the encoding instead of leaving libyaml to detect it from the first bytes.
    yaml_parser_set_encoding(parser.get(), YAML_UTF8_ENCODING);
    // The builder keeps the text so that reader errors, which come with an offset only, can be
    // given a line and column.
    return TreeBuilder(text).build(*parser);
}

}
