// Layout of code and comments, through the library: bytes in, bytes out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "c_tokens.h"
#include "engine/format.h"
#include "layout_cases.h"

namespace ondrel {
namespace {

using test::body;
using test::Case;
using test::check;
using test::in_body;

// Both cases go through in_body, which wraps input and expected text in "f()", "{" and "}", so the
// code stands at level 1 and its expected lines begin with four blanks. The source's own
// indentation is thrown away: the body of the if arrives behind two tabs and leaves at column 8.
TEST(Layout, WorkedExamples) {
  check(in_body({
      {"if on one line", "if (x) y = 1;\n", "    if (x) y = 1;\n"},
      {"if, else block and for, indented any way",
       "  if (x)\n\t\ty = 1;\n  else {\n z = 2;\n\t}\n   for (i = 0; i < n; i++)\nsum += i;\n",
       "    if (x)\n        y = 1;\n    else {\n        z = 2;\n    }\n"
       "    for (i = 0; i < n; i++)\n        sum += i;\n"},
  }));
}

TEST(Layout, StatementsAndBlocks) {
  // A ";" or a brace ends the output line, but the blank that followed it in the source stays
  // behind it: "x = 1; y = 2;" becomes "x = 1; " and "y = 2;". Many expected strings here
  // therefore end in a blank before the line end, and an editor or a cleanup that strips it breaks
  // the test.
  check(in_body({
      {"two statements on a line", "x = 1; y = 2;\n", "    x = 1; \n    y = 2;\n"},
      {"blank lines carry no indentation", "a;\n   \t \n\nb;\n", "    a;\n\n\n    b;\n"},
      {"inner tab kept", "int\tx;\n", "    int\tx;\n"},
      {"if and else blocks on one line", "if (a) { b(); } else { c(); }\n",
       "    if (a) { \n        b(); \n    } \n    else { \n        c(); \n    }\n"},
      {"else{ takes the level of its if", "if (a)\nx;\nelse{\ny;\n}\n",
       "    if (a)\n        x;\n    else{\n        y;\n    }\n"},
      {"else{ after two ifs takes back the outer indent", "if (a)\nif (b)\nx;\nelse{\ny;\n}\nz;\n",
       "    if (a)\n        if (b)\n            x;\n    else{\n        y;\n    }\n    z;\n"},
      {"else { after two ifs holds the outer indent in its block",
       "if (a)\nif (b)\nx;\nelse {\ny;\n}\nz;\n",
       "    if (a)\n        if (b)\n            x;\n        else {\n            y;\n        }\n"
       "    z;\n"},
      {"do block closed by while", "do {\nx;\n} while (c);\n",
       "    do {\n        x;\n    } \n    while (c);\n"},
      {"initialiser braces", "int a[] = { 1, 2 };\n", "    int a[] = { \n        1, 2 };\n"},
      {"brace alone under its head", "if (x)\n{\ny;\n}\n",
       "    if (x)\n    {\n        y;\n    }\n"},
      {"do { under an unbraced if", "if (a)\ndo {\nx;\n}\n",
       "    if (a)\n    do {\n        x;\n    }\n"},
      {"bare else indents its body", "if (a)\nx;\nelse\ny;\nz;\n",
       "    if (a)\n        x;\n    else\n        y;\n    z;\n"},
      {"else and a blank, then an if on the next line", "if (a)\nx;\nelse \nif (b)\ny;\nz;\n",
       "    if (a)\n        x;\n    else \n        if (b)\n        y;\n    z;\n"},
      {"operator at the line end continues", "x = a +\nb;\nc;\n",
       "    x = a +\n        b;\n    c;\n"},
      {"comma at the line end does not", "foo(a,\nb);\nc;\n", "    foo(a,\n    b);\n    c;\n"},
      {"line comment ends the continuation check", "x = a + // sum\nb;\n",
       "    x = a + // sum\n    b;\n"},
  }));
  // These stand outside in_body because the wrapper would hide what they test. It appends "}" and
  // a line end, so an input without a final line end could not be shown, and the "};" of a struct
  // is wanted at column 0.
  check({
      {"}; stays together", "struct s {\nint a;\n};\n", "struct s {\n    int a;\n};\n"},
      {"the last line keeps its missing line end", "int x", "int x"},
  });
}

TEST(Layout, ControlStatements) {
  // A line that ends in ")" without ";" counts as a head whatever word it starts with, and the
  // next line goes one level deeper: after "c = (d)" the e stands at column 8 and the f is back at
  // 4. The lines of a for header are copied, not indented again, and a header broken over two
  // lines puts its body at column 12 where a header on one line puts it at 8.
  check(in_body({
      {"condition broken after an operator", "if (a &&\nb)\nc;\n",
       "    if (a &&\n        b)\n        c;\n"},
      {"condition broken inside a call", "if (f(x)\n&& y)\nz();\n",
       "    if (f(x)\n        && y)\n        z();\n"},
      {"a call without ; is taken as a head", "foo(x)\nbar();\n", "    foo(x)\n        bar();\n"},
      {"blanks after the head are kept", "if (x)   \ny;\n", "    if (x)   \n        y;\n"},
      {"comment after the head", "if (x) /* test */\ny;\n",
       "    if (x)    /* test */\n        y;\n"},
      {"assignment ending in ) is a head", "c = (d)\ne;\nf;\n",
       "    c = (d)\n        e;\n    f;\n"},
      {"only the last ) counts", "x = f(a) + g(b)\n;\n", "    x = f(a) + g(b)\n        ;\n"},
      {"for (;;) body", "for (;;)\nx;\ny;\n", "    for (;;)\n        x;\n    y;\n"},
      {"header over two lines", "for (i = 0;\n    i < n; i++)\nx;\ny;\n",
       "    for (i = 0;\n    i < n; i++)\n            x;\n    y;\n"},
      {"header over three lines, body on its last line", "for (i = 0;\ni < n;\ni++) x++;\ny;\nz;\n",
       "    for (i = 0;\ni < n;\ni++) x++;\n        y;\n    z;\n"},
      {"header literals and calls", "for (p = \";)\"; *p; p = g(p, 1))\nx;\n",
       "    for (p = \";)\"; *p; p = g(p, 1))\n        x;\n"},
      {"else if", "if (a)\nx;\nelse if (b)\ny;\nz;\n",
       "    if (a)\n        x;\n    else if (b)\n        y;\n    z;\n"},
      {"nested unbraced ifs", "if (a)\nif (b)\nx;\ny;\n",
       "    if (a)\n        if (b)\n            x;\n    y;\n"},
      {"iffy is no if but still a head", "iffy(x)\ny;\n", "    iffy(x)\n        y;\n"},
      {"if and else on one line", "if (a) b(); else c();\n", "    if (a) b(); \n    else c();\n"},
      {"an unbalanced ) makes continuations of heads", "foo(a))\nb;\nif (x)\nif (y)\nz;\n",
       "    foo(a))\n        b;\n    if (x)\n        if (y)\n        z;\n"},
  }));
  // Level 0 needs cases of its own because a line ending in ")" may be a function head there. The
  // "{" after "int main()" stays at column 0, and so does the line after "while (1)", while "for
  // (;;)" still moves its body to column 4.
  check({
      {"function head at the outermost level", "int main()\n{\nreturn 0;\n}\n",
       "int main()\n{\n    return 0;\n}\n"},
      {"for at the outermost level indents", "for (;;)\nx;\n", "for (;;)\n    x;\n"},
      {"while at the outermost level does not", "while (1)\nx;\n", "while (1)\nx;\n"},
  });
}

// A for header ends at its own ")", with or without semicolons in it.
TEST(Layout, RangeForHeaders) {
  // The end of the header is found by counting parentheses, so the inner ")" of "m.get(k, f(a))"
  // must not end it. The statement after the body proves the count: end() returns to column 4 only
  // if the header was closed at the right place and the body was taken as one statement.
  check(in_body({
      {"range header with calls", "for (String s : m.get(k, f(a)))\nout(s);\nend();\n",
       "    for (String s : m.get(k, f(a)))\n        out(s);\n    end();\n"},
      {"range header and a block", "for (auto& x : v) {\ng(x);\n}\nh();\n",
       "    for (auto& x : v) {\n        g(x);\n    }\n    h();\n"},
      {"range header, body on its line", "for (x : v) g(x); h();\n",
       "    for (x : v) g(x); \n    h();\n"},
      {"three clauses, parentheses in the first", "for (i = f(a); i < g(b); i++)\nx;\ny;\n",
       "    for (i = f(a); i < g(b); i++)\n        x;\n    y;\n"},
  }));
}

// A comment in a for header is copied as it stands; its ")", ";" and quotes
// neither end the header nor a clause of it.
TEST(Layout, CommentsInForHeaders) {
  // The cases are kept in a table because they are used twice, once for the exact text and once in
  // the loop below. A header that runs over a line end outside a literal gives its body column 12,
  // so the column of x tells whether the comment's line end was seen.
  const std::vector<Case> cases = in_body({
      {"line comment holding ) and ;", "for (i = 0; i < n; // a) b; c\ni++)\nx;\ny;\n",
       "    for (i = 0; i < n; // a) b; c\ni++)\n            x;\n    y;\n"},
      {"line comment holding a quote and (", "for (i = 0; i < n; // don't (\ni++)\nx;\ny;\n",
       "    for (i = 0; i < n; // don't (\ni++)\n            x;\n    y;\n"},
      {"line comment going on over a backslash",
       "for (i = 0; i < n; // a \\\n) b; c\ni++)\nx;\ny;\n",
       "    for (i = 0; i < n; // a \\\n) b; c\ni++)\n            x;\n    y;\n"},
      {"block comment holding ) and ;", "for (i = 0; /* ) ; */ i < n; i++)\nx;\ny;\n",
       "    for (i = 0; /* ) ; */ i < n; i++)\n        x;\n    y;\n"},
      {"block comment over two lines", "for (i = 0; /* a\n   ) ; */ i < n; i++)\nx;\ny;\n",
       "    for (i = 0; /* a\n   ) ; */ i < n; i++)\n            x;\n    y;\n"},
      {"block comment holding ) in a range header",
       "for (auto& x : v /* ) */)\nif (x)\nif (y)\nz;\nw;\n",
       "    for (auto& x : v /* ) */)\n        if (x)\n            if (y)\n                z;\n"
       "    w;\n"},
  });
  check(cases);
  // The strings in the table already carry the function around them, so each pass of this loop
  // works on the same complete text that check compared.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Compares tokens, which the exact text alone does not explain: if a part of a line comment
    // landed on a line of its own, it would turn into code although no visible character had
    // changed. An empty result means that no difference was found.
    EXPECT_EQ(test::first_token_difference(k.in, format(k.in).text), "");
    // The expected text must be a fixed point: formatted once more it comes back byte for byte. A
    // new case whose output would still move on a second run fails here even if its first run is
    // as written.
    EXPECT_EQ(format(k.out).text, k.out);
  }
}

TEST(Layout, LabelsLiteralsAndPreprocessor) {
  // What a ":" does depends on what stands before it. After "case 1" it ends the line and moves it
  // one level out, from column 8 to 4; after another word at the start of a line it sends the
  // label to column 0; within "a ? b : c" it is plain text. One "?" pairs with one ":" only, so in
  // "a ? b ? c : d : e" the second colon ends the line like a label.
  check(in_body({
      {"scope operator", "std::cout << x;\n", "    std::cout << x;\n"},
      {"case label one level out", "switch (x) {\ncase 1:\ny;\ndefault: z;\n}\n",
       "    switch (x) {\n    case 1:\n        y;\n    default: \n        z;\n    }\n"},
      {"case with a scope operator is not moved out", "switch (x) {\ncase A::B:\ny;\n}\n",
       "    switch (x) {\n        case A::B:\n        y;\n    }\n"},
      {"other labels in column 0", "again:\npublic:\nx;\n", "again:\npublic:\n    x;\n"},
      {"label with ; directly after", "end:;\nend: ;\n", "end:;\nend: \n    ;\n"},
      {"bit-field width splits the line", "int f : 3;\n", "int f : \n    3;\n"},
      {"conditional expression", "x = a ? b : c;\n", "    x = a ? b : c;\n"},
      {"nested conditional ends a label", "x = a ? b ? c : d : e;\n",
       "x = a ? b ? c : d : \n    e;\n"},
      {"literals copied untouched", "s = \"a;b{c}\"; c = '\"'; t = \"a\\\"b\";\n",
       "    s = \"a;b{c}\"; \n    c = '\"'; \n    t = \"a\\\"b\";\n"},
      {"literal at the line end continues", "printf(\"a\"\n, b);\n",
       "    printf(\"a\"\n        , b);\n"},
      {"directive in column 0, continuation kept", "x = a +\n    #define Y\nb;\n",
       "    x = a +\n#define Y\n        b;\n"},
      {"division", "a = b / c;\n", "    a = b / c;\n"},
      {"backslash keeps the next character", "a = '\\'' + \\\n  b;\n",
       "    a = '\\'' + \\\n  b;\n"},
  }));
}

// The line end after a literal and a comment: the continuation test looks
// at the literal's closing quote, not at the comment's last character.
TEST(Layout, LiteralThenCommentAtTheLineEnd) {
  // In the first case the ";" stands at column 8 as a continued line. In the second the empty line
  // comes where the continued one would be, and f() is back at column 4. In the third the block
  // comment stands between the string and the line end, so "def" stays at 4, unlike the line after
  // the bare string in "literal at the line end continues".
  check(in_body({
      {"comment ending in the same quote continues", "c = 'a' // not 'b'\n;\n",
       "    c = 'a' // not 'b'\n        ;\n"},
      {"a blank line after it does not", "x = 'a' // note\n\nf();\n",
       "    x = 'a' // note\n\n    f();\n"},
      {"block comment after a string does not", "s = \"abc\" /* part */\n\"def\";\n",
       "    s = \"abc\" /* part */\n    \"def\";\n"},
  }));
}

// A raw literal is copied untouched up to its own delimiter.
TEST(Layout, RawLiterals) {
  // Where a literal ended can be read from the line breaks: a ";" inside it makes none, the first
  // ";" after it does. In R"x(a)"; b)x" the first )" is not followed by the delimiter x, so only
  // the t moves to a new line. With 17 characters, or a blank, in the delimiter the literal ends
  // at the next quote, and the code behind it is split as usual.
  check(in_body({
      {"a )\" inside, closed by its delimiter", "s = R\"x(a)\"; b)x\"; t;\n",
       "    s = R\"x(a)\"; b)x\"; \n    t;\n"},
      {"over lines, with quotes and braces", "s = R\"({ \"a\": 1 }\n  \"b\" )\";\nt;\n",
       "    s = R\"({ \"a\": 1 }\n  \"b\" )\";\n    t;\n"},
      {"an odd quote inside, over lines", "s = R\"(say \"hi {\n  x;\n})\";\nt;\n",
       "    s = R\"(say \"hi {\n  x;\n})\";\n    t;\n"},
      {"generated code", "s = R\"cc(\nint f() { return g(\")\"); }\n)cc\";\n",
       "    s = R\"cc(\nint f() { return g(\")\"); }\n)cc\";\n"},
      {"prefixes", "a(u8R\"(\\\")\", LR\"(;)\", uR\"(\"\\)\", UR\"(x)\");\n",
       "    a(u8R\"(\\\")\", LR\"(;)\", uR\"(\"\\)\", UR\"(x)\");\n"},
      {"delimiter of 16", "s = R\"abcdefghijklmnop(a\"; t;)abcdefghijklmnop\"; u;\n",
       "    s = R\"abcdefghijklmnop(a\"; t;)abcdefghijklmnop\"; \n    u;\n"},
      {"delimiter of 17 is an ordinary literal", "s = R\"abcdefghijklmnopq(a\"; t;\n",
       "    s = R\"abcdefghijklmnopq(a\"; \n    t;\n"},
      {"a blank in the delimiter", "s = R\"a b(c\"; d;\n", "    s = R\"a b(c\"; \n    d;\n"},
      {"behind an identifier it is no raw literal", "y = xR\"(a\"; b; \")\";\n",
       "    y = xR\"(a\"; \n    b; \n    \")\";\n"},
      {"in a for header", "for (auto s : {R\"x(a)\")x\", R\"(b)\"})\nx;\ny;\n",
       "    for (auto s : {R\"x(a)\")x\", R\"(b)\"})\n        x;\n    y;\n"},
  }));
}

// A "'" inside a number separates digits; in front of one it opens a literal.
TEST(Layout, DigitSeparators) {
  // The numbers with a single separator are the telling ones. Taken as an opening quote, the one
  // in 0xFF'FF would carry a literal past the ";" and over the line end, and k would lose its
  // indentation. In x';' the letter before the quote is no number, so the ";" stays inside the
  // literal and breaks no line.
  check(in_body({
      {"in numbers", "n = 1'000'000; m = 0xFF'FF;\nk = 1.5e1'0;\n",
       "    n = 1'000'000; \n    m = 0xFF'FF;\n    k = 1.5e1'0;\n"},
      {"in a for header", "for (i = 0; i < 1'000; i++)\nx;\ny;\n",
       "    for (i = 0; i < 1'000; i++)\n        x;\n    y;\n"},
      {"literals stay literals", "a = u8'a'; b = L';'; c = ';'; d = x';';\n",
       "    a = u8'a'; \n    b = L';'; \n    c = ';'; \n    d = x';';\n"},
  }));
}

// The further lines of a literal are content: they stand as they are.
TEST(Layout, LiteralLinesStandAsTheyAre) {
  // Three quotes open a text block only when the line ends after them; then the quotes and the
  // colon of "13:20" are content and the lines keep their eight blanks. In """a;b" the first two
  // quotes are an empty literal and the third opens "a;b", which is why the ";" there splits
  // nothing.
  check(in_body({
      {"continued with a backslash", "s = \"abc\\\n  def\\\n\tg\";\nt;\n",
       "    s = \"abc\\\n  def\\\n\tg\";\n    t;\n"},
      {"bare line break", "s = 'a\n b';\n", "    s = 'a\n b';\n"},
      {"text block with a colon and quotes",
       "return \"\"\"\n        at \"13:20\" now\n        \"\"\";\n",
       "    return \"\"\"\n        at \"13:20\" now\n        \"\"\";\n"},
      {"three quotes within a line are two literals", "x = \"\"\"a;b\";\n",
       "    x = \"\"\"a;b\";\n"},
  }));
}

// A directive goes on over a backslash at a line end and over the lines of
// a block comment opened in it; its further lines stand as they are.
TEST(Layout, DirectivesOverSeveralLines) {
  check(in_body({
      {"macro over lines", "#define F(a) \\\n  do { g(a); } while (0)\nx;\n",
       "#define F(a) \\\n  do { g(a); } while (0)\n    x;\n"},
      {"blanks after the backslash", "#define G \\ \t\n{ a; }\ny;\n",
       "#define G \\ \t\n{ a; }\n    y;\n"},
      {"string continued", "# error \"Never;\\\n include it.\"\nx;\n",
       "# error \"Never;\\\n include it.\"\n    x;\n"},
      {"block comment over lines", "#define F(a) /* first line\n   end */ g(a)\nx;\n",
       "#define F(a) /* first line\n   end */ g(a)\n    x;\n"},
      {"a comment opener in a literal opens none", "#define S \"/*\" '/*'\nx;\n",
       "#define S \"/*\" '/*'\n    x;\n"},
      {"line comment continued", "#define A 1 // note \\\n  { still; }\nx;\n",
       "#define A 1 // note \\\n  { still; }\n    x;\n"},
      {"digit separator", "#if N > 1'000 /* big\n */\nx;\n#endif\n",
       "#if N > 1'000 /* big\n */\n    x;\n#endif\n"},
      // The comment closes as the spliced text reads: "*" and "/" apart
      // close it only with a backslash at the line end between them.
      {"a star at a line end and a slash on the next close nothing", "#a /* b *\n/ c\nx; */\ny;\n",
       "#a /* b *\n/ c\nx; */\n    y;\n"},
      {"a star, a backslash and blanks at a line end, a slash on the next: closed",
       "#a /* b *\\ \n/ c\nx;\n", "#a /* b *\\ \n/ c\n    x;\n"},
      {"a star, a backslash and a slash on one line close nothing", "#a /* b *\\/ c\nx; */\ny;\n",
       "#a /* b *\\/ c\nx; */\n    y;\n"},
      {"a backslash inside the line continues nothing", "#define B '\\\\' x\n{ y; }\n",
       "#define B '\\\\' x\n    { \n        y; \n    }\n"},
  }));
}

// A line comment goes on over a backslash at a line end (blanks after it
// allowed), as a compiler splices the lines: its further lines stand as they
// are, and a brace or ";" there makes no line break that would bring code
// out of the comment. The output keeps the tokens and formats again the same.
TEST(Layout, LineCommentsOverSeveralLines) {
  // in_body is called case by case because the last two cases must stay bare: they end inside a
  // comment, and the wrapper's "}" would become the continued line. They also show that a comment
  // cut in its continued line gets a line end, while one cut right after the backslash's line end
  // gets no second one.
  const std::vector<Case> cases = {
      in_body("a block on the continued line", "// note \\\n{ f(); }\nx;\n",
              "    // note \\\n{ f(); }\n    x;\n"),
      in_body("blanks after the backslash", "// note \\ \t\n  a; b;\nx;\n",
              "    // note \\ \t\n  a; b;\n    x;\n"),
      in_body("two continued lines", "// one \\\n two; \\\n{ three: }\nx;\n",
              "    // one \\\n two; \\\n{ three: }\n    x;\n"),
      in_body("after a statement", "y = 1; // note \\\n  { still; }\nx;\n",
              "    y = 1; // note \\\n  { still; }\n    x;\n"),
      in_body("after code in the middle of a line", "a = b // note \\\n; c;\nx;\n",
              "    a = b // note \\\n; c;\n    x;\n"),
      in_body("a doubled backslash splices too", "// C:\\\\\n{ y; }\nx;\n",
              "    // C:\\\\\n{ y; }\n    x;\n"),
      in_body("an empty continued line ends the comment", "// a \\\n\n{ y; }\n",
              "    // a \\\n\n    { \n        y; \n    }\n"),
      in_body("a backslash inside the line continues nothing", "// a \\ b\n{ y; }\n",
              "    // a \\ b\n    { \n        y; \n    }\n"),
      {"cut after the backslash's line end", "// a \\\n", "// a \\\n"},
      {"cut in the continued line", "// a \\\nb", "// a \\\nb\n"},
  };
  check(cases);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // This is the check that a continued comment line has not become code. The comparison in
    // OnlyWhiteSpaceChanges cannot tell, because it drops the line ends that decide where a line
    // comment stops.
    EXPECT_EQ(test::first_token_difference(k.in, format(k.in).text), "");
    EXPECT_EQ(format(k.out).text, k.out);
  }
}

TEST(Layout, Lookahead) {
  // After a ";" or ")" the line can only be ended once the next characters are known. Blanks and a
  // line comment stay on the line with their own gap; a block comment stays too, but behind a gap
  // as wide as the indentation, and code after it moves to a new line. A "/" after ")" may be a
  // division, and one at the line end continues the line, so y stands at column 8.
  check(in_body({
      {"blanks before the line end", "x = 1;   \n", "    x = 1;   \n"},
      {"slash after ) is division", "c = (d)/e;\n", "    c = (d)/e;\n"},
      {"line comment after ;", "f(g); // tail\n", "    f(g); // tail\n"},
      {"tab before a line comment", "x = 1;\t// note\n", "    x = 1;\t// note\n"},
      {"code after a comment moves on", "a; /* c */ b;\n", "    a;    /* c */\n    b;\n"},
      {"comment at the line end", "a; /* c */\n", "    a;    /* c */\n"},
      {"slash and line end after )", "f(x)/\ny;\n", "    f(x)/\n        y;\n"},
  }));
  // At level 0 the indentation is zero wide, so the gap before the block comment vanishes. The
  // second case differs from "int x" in StatementsAndBlocks: text that ends in ";" gets a line end
  // at the end of input, other text does not.
  check({{"comment after ; at level 0", "a; /* c */\n", "a;/* c */\n"},
         {"the ; handler ends its line at the end of input", "x;", "x;\n"}});
}

TEST(Layout, BlockComments) {
  check(in_body({
      {"one line", "  /* one */\n", "    /* one */\n"},
      {"boxed", "/*\n * two\n */\n", "    /*\n     * two\n     */\n"},
      {"star lines keep one blank", "/* a\n      * deep\n*flush\n\t * x\n */\n",
       "    /* a\n     * deep\n     *flush\n     * x\n     */\n"},
      {"text lines get a star", "/* a\n   text\n\nend */\n",
       "    /* a\n     *    text\n     * \n     * end */\n"},
      {"in the middle of a line", "f(a /* x */);\n", "    f(a /* x */);\n"},
      {"closers", "/**/\n/*/ x */\n/* a **/\n", "    /**/\n    /*/ x */\n    /* a **/\n"},
      {"no nesting", "/* a /* b */ c;\n", "    /* a /* b */ c;\n"},
      {"after a literal the code comes first", "s = \"abc\"  /* note */\n",
       "    s = \"abc\"  /* note */\n"},
  }));
  // The same input as inside the function gives the same text here: a comment in the middle of a
  // line gets no indentation before it, whatever the level, unlike a comment after ";".
  check({{"in the middle of a line at level 0", "f(a /* x */);\n", "f(a /* x */);\n"}});
}

// Indentation is written only where an output line begins: behind code the
// source's own gap stays, so a second run changes nothing.
TEST(Layout, NoIndentationBehindCode) {
  const std::string table =
      "int t[] = {\n"
      "    A,      /* first */\n"
      "    BB,     /* second */\n"
      "    \"c\",    /* third */\n"
      "    D,\t/* fourth */\n"
      "};\n";
  // One string serves as input and as expected text, so the gaps of six, five and four blanks and
  // the tab must all survive, both after a comma and after a literal.
  check({{"aligned comments of an initialiser table", table, table}});
  // These mix both situations on one line. The second line of the comment "x, y" begins an output
  // line, so it gets indentation and a star, while the "b" behind the comment keeps its single
  // blank. After a ";" the source's gap does not count: eight blanks become the four of level 1.
  check(in_body({
      {"brace behind code", "int a[] = { 1, 2 }; g({ x });\n",
       "    int a[] = { \n        1, 2 }; \n    g({ \n        x }\n    );\n"},
      {"comment behind a literal, tab kept", "s = \"a\"\t/* x */ t;\n",
       "    s = \"a\"\t/* x */ t;\n"},
      {"comment of two lines behind code", "f(a, /* x\ny */ b);\n",
       "    f(a, /* x\n     * y */ b);\n"},
      {"comment after a token: the gap is the indentation width", "a;        /* c */\n",
       "    a;    /* c */\n"},
  }));
}

TEST(Layout, LineComments) {
  // In the fourth case the "+" at the end of the first line asks for a deeper line, but x, whose
  // own line ends in a comment, stays at column 4 and the step shows on y at column 8. Carriage
  // returns are dropped from comments and from code, so input with CR LF leaves with plain line
  // ends.
  check(in_body({
      {"alone", "    // note\n", "    // note\n"},
      {"after a call", "foo(a,   // first\nb);\n", "    foo(a,   // first\n    b);\n"},
      {"empty", "//\n", "    //\n"},
      {"continuation waits for the next line", "a = b +\nx + // sum\ny;\n",
       "    a = b +\n    x + // sum\n        y;\n"},
      {"carriage returns dropped", "// a\r\nb;\r\n", "    // a\n    b;\n"},
  }));
}

TEST(Layout, IndentWidthAndTabs) {
  Settings tabs;
  tabs.use_tabs = true;
  // A tab stands for eight columns, and only full groups of eight become tabs. At four columns a
  // level, level 1 is four blanks, level 2 one tab, and level 3 a tab and four blanks.
  check({{"levels 1 to 3", "{\n{\n{\nx;\n}\n}\n}\n", "{\n    {\n\t{\n\t    x;\n\t}\n    }\n}\n"}},
        tabs);
  Settings three;
  three.indent = 3;
  three.use_tabs = true;
  // Levels 1 and 2 end at columns 3 and 6, both short of eight, so no tab is written although tabs
  // are switched on.
  check({{"indent 3 with tabs", "{\n{\nx;\n}\n}\n", "{\n   {\n      x;\n   }\n}\n"}}, three);
}

// Input that ends in the middle of a construct: nothing hangs, nothing read
// is lost, and the end of input is never written.
TEST(Layout, CutByTheEndOfInput) {
  // None of these is wrapped, since the wrapper's closing lines would be read as the rest of the
  // construct. The expected ends differ by construct: a line comment, a label's colon and a brace
  // get a line end, while a for header, a block comment, a directive and a lone backslash stop at
  // the last byte read.
  check({
      {"for header", "for (i = 0", "for (i = 0"},
      {"for header after its first ;", "for (i = 0; i < n", "for (i = 0; i < n"},
      {"literal in a for header", "for (s = \"ab", "for (s = \"ab"},
      {"block comment", "/* abc\n def", "/* abc\n *  def"},
      {"line comment after ;", "x; // tail", "x; // tail\n"},
      {"line comment", "// tail", "// tail\n"},
      {"preprocessor line", "#define X", "#define X"},
      {"backslash", "a\\", "a\\"},
      {"after a colon", "a:", "a:\n"},
      {"after a brace", "}", "}\n"},
  });
  // A literal still open at the end of input is reported with the same status and message as one
  // that is too long, even with three letters in it. The report repeats the text from the start of
  // the line, then an empty line and the message.
  Result r = format("x = \"abc");
  EXPECT_EQ(r.status, Status::too_long);
  EXPECT_EQ(r.report, "x = \"abc\n\nString exceeding MAXLEN=256\n");
}

TEST(Layout, LiteralTooLong) {
  std::string lit(300, 'a');
  Result r = format("x = \"" + lit + "\";\n");
  EXPECT_EQ(r.status, Status::too_long);
  // The check fires when the fill reaches 247: "x = \"" and 242 letters.
  EXPECT_EQ(r.report, "x = \"" + lit.substr(0, 242) + "\n\nString exceeding MAXLEN=256\n");
  std::string fits(240, 'a');
  // The longest fill here is 246: five characters of "x = " with its quote, 240 letters and the
  // closing quote. That is one below the 247 at which the check fires.
  EXPECT_EQ(format("x = \"" + fits + "\";\n").text, "x = \"" + fits + "\";\n");
}

// Long for headers, line comments and directives are written before their
// end, to keep memory bounded; the text is the same.
TEST(Layout, LongPiecesWholeAndUnchanged) {
  // 30,000 lines of four bytes make 120,000 bytes, and the word below has 100,000. Both are far
  // beyond the limit for an ordinary literal, which must not apply to raw literals or to literals
  // in a for header.
  std::string lines;
  for (int k = 0; k < 30000; ++k) lines += "abc\n";
  std::string word(100000, 'w');
  // The x after each long piece shows that the state was kept across the early writes: it stands
  // at column 8 after a for header and at 4 after the others. The line ends inside the header's
  // literal do not count as header lines, or the body would stand at column 12.
  check(in_body({
      {"literal over many lines in a for header", "for (p = \"" + lines + "\"; *p; p++)\nx;\n",
       "    for (p = \"" + lines + "\"; *p; p++)\n        x;\n"},
      {"long for header line", "for (i = " + word + "; i; i++)\nx;\n",
       "    for (i = " + word + "; i; i++)\n        x;\n"},
      {"long line comment", "  // " + word + "\nx;\n", "    // " + word + "\n    x;\n"},
      {"long comment after a statement", "a; // " + word + "\n", "    a; // " + word + "\n"},
      {"long raw literal", "s = R\"(" + lines + ")\";\nx;\n",
       "    s = R\"(" + lines + ")\";\n    x;\n"},
      {"long directive", "  #define X " + word + "\nx;\n", "#define X " + word + "\n    x;\n"},
  }));
}

TEST(Layout, DeepNesting) {
  // At depth 200 the innermost line carries 800 blanks of indentation, so neither the nesting nor
  // the width of a line may run into a small fixed limit.
  for (int n : {40, 200}) {
    SCOPED_TRACE(n);
    std::string in, out;
    for (int k = 0; k < n; ++k) in += "{\n";
    in += "x;\n";
    for (int k = 0; k < n; ++k) in += "}\n";
    for (int k = 0; k < n; ++k) out += std::string(4 * k, ' ') + "{\n";
    out += std::string(4 * n, ' ') + "x;\n";
    // Counts down because the first "}" closes the deepest block: at depth 40 the x stands at
    // column 160, the first "}" at 156 and the last at 0. Each brace ends up under its own "{".
    for (int k = n - 1; k >= 0; --k) out += std::string(4 * k, ' ') + "}\n";
    EXPECT_EQ(format(in).text, out);
  }
}

TEST(Layout, TwelveOpenIfs) {
  std::string in, out;
  for (int k = 0; k < 12; ++k) {
    in += "if (a)\n";
    // The added 1 is the level of the function body put around the text at the end. The first if
    // stands at column 4 and the twelfth at 48, so the x below it stands at 52, and z must drop
    // from there to 4 in one step.
    out += std::string(4 * (1 + k), ' ') + "if (a)\n";
  }
  in += "x;\nelse\ny;\nz;\n";
  // The else pairs with the innermost if; the level drops back after its body.
  out += std::string(52, ' ') + "x;\n" + std::string(48, ' ') + "else\n" + std::string(52, ' ') +
         "y;\n    z;\n";
  EXPECT_EQ(format(body(in)).text, body(out));
}

TEST(Layout, ClosingBraceWithoutOpening) {
  // A "}" without a block leaves the level at zero. If it went below, the two stray braces of the
  // second case would have to be made up for first, and b would not stand at column 4.
  check({
      {"at the start", "}\nx;\n", "}\nx;\n"},
      {"then a block", "}\n}\nif (a) {\nb;\n}\n", "}\n}\nif (a) {\n    b;\n}\n"},
  });
}

TEST(Layout, FormatsAgainTheSame) {
  // Nothing of one run leaks into the next.
  std::string in = body("if (a)\nif (b)\nx;\n{\n");
  // The text leaves a block open, since the wrapper's "}" closes the inner "{" and not the
  // function. The first run thus ends at a level above zero, and a level kept outside the run
  // would shift the second. The same input is given twice here, not the output of the first run.
  EXPECT_EQ(format(in).text, format(in).text);
}

// The formatter only moves and adds white space (and " * " in block
// comments): with those removed, output and input are the same.
std::string strip(const std::string& s) {
  // The order of the characters is kept, so a lost, doubled or moved one is seen, while "a; b;"
  // and the same two statements on lines of their own both become "a;b;". The star goes as well
  // because block comment lines may gain one.
  std::string out;
  for (char ch : s)
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '*') out += ch;
  return out;
}

TEST(Layout, OnlyWhiteSpaceChanges) {
  // The pieces are joined with nothing between them, so neighbours can form constructs that no
  // single piece holds: "/" and "*" open a comment, and a backslash before a line end splices two
  // lines. The line end is listed twice to be drawn twice as often.
  static const char* pieces[] = {
      "if (a)",
      "else",
      "{",
      "}",
      ";",
      "x = 1",
      "for (i = 0; i < n; i++)",
      "for (x : y)",
      "/* c\n * d */",
      "// c",
      "\"s;{\"",
      "'c'",
      "#define X",
      "case 1:",
      "a ? b : c",
      "std::x",
      "\\",
      " ",
      "\t",
      "\n",
      "\n",
      "  ",
      "(",
      ")",
      "f(a,",
      "b)",
      "/",
      "*",
      "x:",
      "EXEC SQL SELECT a\n   INTO :b\n FROM c;",
      "\xff",
      "\x80",
      "do",
      "while (x)",
  };
  // The fixed seed makes a failing round come back on the next run. The standard fixes the numbers
  // of mt19937 but not how uniform_int_distribution uses them, so another standard library may
  // build other texts from the same seed.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    // Gives 0 to 59 pieces. With 0 the input is empty, which must also end with status ok and an
    // empty result.
    int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) in += pieces[pick(rng)];
    Settings s;
    // Widths run from 1 to 8, with tabs on or off, so the rule must hold for every indentation
    // tried and not just for the default one.
    s.indent = 1 + static_cast<int>(rng() % 8);
    s.use_tabs = rng() % 2;
    Result r = format(in, s);
    // Some texts leave a literal open: a backslash before a quoted piece takes away its opening
    // quote, and the closing one then opens a literal that runs on. Such a run stops early by
    // design, so there is no complete output to compare.
    if (r.status == Status::too_long) continue;
    // ASSERT ends the test at the first bad round, and the message prints the generated input,
    // which can then be cut down to a case for one of the tables above.
    ASSERT_EQ(r.status, Status::ok) << in;
    ASSERT_EQ(strip(r.text), strip(in)) << in;
  }
}

}  // namespace
}  // namespace ondrel
