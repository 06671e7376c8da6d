/*
 * Runs single text nodes on small JSON inputs and compares one output pin with the expected value,
 * so the tables fix how text is formatted, joined, measured, searched and parsed. Table cases go
 * through evaluate, which the fixture inherits, and a failure names the node and its inputs. The
 * last test needs wires and variables, so it starts a whole graph and then looks at a stored
 * variable and the captured log.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::scripttest {

namespace {

// Rows are written in this order, with the expected value before the pin it is read from; inputs
// is the JSON object of literal pin values.
struct TextCase {
    std::string type;
    std::string inputs;
    VisualScriptValue want;
    std::string output;
};

class TextNodes : public ScriptNodes {
protected:
    void expectAll(const std::vector<TextCase>& cases) {
        for (const TextCase& c : cases) {
            const VisualScriptValue got = evaluate(c.type, c.inputs, c.output);
            EXPECT_TRUE(got == c.want) << c.type << " " << c.inputs << ": got " << shown(got) << ", want "
                                       << shown(c.want);
        }
    }
};

} // namespace

TEST_F(TextNodes, FormatFillsPlaceholdersInTurn) {
    // Letters and numbers name the same pins: {0} is a and {2} is c, so 1.5 lands there. Names
    // must match exactly, which leaves {B}, {x} and { a} as written.
    expectAll({
        {"string.format", R"({})", "", "text"},
        {"string.format", R"({"format": "{0} and {a}", "a": 5})", "5 and 5", "text"},
        // "a" brings a placeholder that "b" fills next.
        {"string.format", R"({"format": "<{a}>", "a": "{b}{B}", "b": 7})", "<7{B}>", "text"},
        {"string.format", R"({"format": "{d}{2}{x}{ a}", "c": 1.5, "d": true})", "true1.5{x}{ a}", "text"},
        {"string.format", R"({"format": "plain"})", "plain", "text"},
        {"string.join", R"({"a": "up", "b": "down"})", "updown", "text"},
        {"string.join", R"({"a": "up", "b": "down", "separator": ", "})", "up, down", "text"},
        {"string.toText", R"({"value": [1, 2.5]})", VisualScriptValue(VisualScriptArray{1, 2.5}).asString(),
         "text"},
    });
}

TEST_F(TextNodes, LengthCountsUserPerceivedCharactersAndSearchRespectsThem) {
    // The raw strings leave the escapes to the JSON reader. A letter with a combining accent
    // counts as one, CR LF as one, and four regional indicators as two flags. A match must cover
    // whole characters, so a bare q isn't found inside an accented q, while the composed and
    // decomposed forms of an accented e match each other.
    expectAll({
        {"string.length", R"({"text": "e\u0301"})", 1, "length"},
        {"string.length", R"({"text": "a\r\nb"})", 3, "length"},
        {"string.length", R"({"text": "🇫🇷🇩🇪"})", 2, "length"},
        {"string.length", R"({})", 0, "length"},
        {"string.contains", R"({"text": "q\u0301", "search": "q"})", false, "result"},
        {"string.contains", R"({"text": "q\u0301q", "search": "q"})", true, "result"},
        {"string.contains", R"({"text": "caf\u00e9!", "search": "cafe\u0301"})", true, "result"},
        {"string.contains", R"({"text": "a\r\nb", "search": "\r"})", false, "result"},
        {"string.contains", R"({"text": "Hello", "search": "hello"})", false, "result"},
        {"string.contains", R"({"text": "", "search": ""})", true, "result"},
        {"string.contains", R"({"text": "abc", "search": "bc"})", true, "result"},
    });
}

TEST_F(TextNodes, ToNumberReportsWhetherTheTextWasANumber) {
    struct Case {
        std::string text;
        double value;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{" 12 ", 12, true}, {"1e3", 1000, true}, {"\\t-0.5", -0.5, true},
                                           {"abc", 0, false}, {"", 0, false}, {"12abc", 0, false},
                                           // Numbers that are not finite are no numbers: nothing puts them on a wire.
                                           {"nan", 0, false}, {" NaN ", 0, false}, {"inf", 0, false},
                                           {"-Infinity", 0, false}, {"1e999", 0, false}, {"0x1p2000", 0, false}}) {
        // The doubled backslash in the table reaches JSON as \t, so that row tests a leading tab.
        // A failed parse must give both 0 and valid false.
        const std::string inputs = R"({"text": ")" + c.text + R"("})";
        EXPECT_TRUE(evaluate("string.toNumber", inputs, "value") == c.value) << c.text;
        EXPECT_TRUE(evaluate("string.toNumber", inputs, "valid") == c.valid) << c.text;
    }
}

TEST_F(TextNodes, AFormatThatWouldGrowPastItsLimitFailsInsteadOfFillingMemory) {
    // 4,096 placeholders, each filled with the whole 12 KB format.
    std::string many;
    for (int i = 0; i < 4096; ++i) many += "{a}";
    // Set before start so that the run's error is caught; a line that quoted the text would be
    // stored as 200 characters at most.
    host->log = [this](const std::string& line) { logged.push_back(line.substr(0, 200)); };
    // The variable f feeds both the format and a, so 4,096 placeholders times 12,288 characters
    // would give 50,331,648. The error has to keep t.set from storing anything in out.
    Entity e = start(R"({"variables": [{"name": "out", "type": "any"}, {"name": "f", "type": "string", "default": ")" +
                     many + R"("}],
        "nodes": [{"id": "s", "type": "event.start"}, {"id": "g", "type": "var.get", "config": {"variable": "f"}},
                  {"id": "m", "type": "string.format"},
                  {"id": "set", "type": "t.set", "config": {"name": "out"}}],
        "links": [{"from": "s.out", "to": "set.in"}, {"from": "m.text", "to": "set.value"},
                  {"from": "g.value", "to": "m.format"}, {"from": "g.value", "to": "m.a"}]})");
    // That would be 48 MiB of text: refused, so nothing is stored.
    EXPECT_TRUE(variable(e, "out").isNone());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("formatted text too long"), std::string::npos) << logged[0];
}

} // namespace quarn::scripttest
