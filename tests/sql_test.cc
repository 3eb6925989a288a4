// Layout of embedded SQL, through the library: EXEC SQL statements, their
// continuation lines, declare sections, and what follows a statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"
#include "layout_cases.h"

namespace ondrel {
namespace {

using test::body;
using test::Case;
using test::check;
using test::in_body;

// Shared by the default and the tab case of the next test, so a changed blank here changes both
// expected texts. The blanks in front of each further line are the data under test: 15, 19, 18, 14
// and 15 of them. The closing "x = 1;" stands in column 0 in the input and shows that the layout
// returns to the statement's own level after the ";".
const std::string kWorkedInput = body(
    "    EXEC SQL SELECT ename, sal\n"
    "               INTO :name, :sal\n"
    "                   FROM emp\n"
    "                  WHERE deptno = :d\n"
    "              AND sal > 0\n"
    "               ORDER BY ename;\n"
    "x = 1;\n");

// Columns 15, 19, 18, 14 and 15 come out at levels 2, 3, 4, 4 and 5: a new
// column two or more to the right is one level deeper, a line one column
// left of a recorded column goes with it, a line left of the first column
// shifts the table, and the last line is one deeper than the line before.
TEST(Sql, WorkedExampleSelect) {
  // At four blanks a level, INTO at level 2 gets 8 blanks and FROM at level 3 gets 12. ORDER BY
  // has the same input column as INTO, 15, yet lands at level 5 with 20 blanks: as the last line
  // it is placed from AND, which stands at level 4, and not from its own column.
  check({{"indent 4", kWorkedInput,
          body("    EXEC SQL SELECT ename, sal\n"
               "        INTO :name, :sal\n"
               "            FROM emp\n"
               "                WHERE deptno = :d\n"
               "                AND sal > 0\n"
               "                    ORDER BY ename;\n"
               "    x = 1;\n")}});
  Settings tabs;
  tabs.use_tabs = true;
  // The levels are the same as without tabs; only the way the blanks are written differs. Each
  // full 8 columns become one tab and the rest stays blanks: level 3 is 12 columns, a tab and four
  // blanks, and level 5 is 20 columns, two tabs and four blanks. EXEC SQL at level 1 is only 4
  // columns wide and so gets no tab.
  check({{"with tabs", kWorkedInput,
          body("    EXEC SQL SELECT ename, sal\n"
               "\tINTO :name, :sal\n"
               "\t    FROM emp\n"
               "\t\tWHERE deptno = :d\n"
               "\t\tAND sal > 0\n"
               "\t\t    ORDER BY ename;\n"
               "    x = 1;\n")}},
        tabs);
  Settings crlf;
  crlf.crlf = true;
  // Both texts carry "\r\n" on every line, those of the braces included. The carriage return must
  // count neither as text of the statement nor as a column. INTO and FROM both start in column 4
  // and still come out at levels 2 and 3, because FROM is the last line.
  check({{"carriage returns in, carriage returns out",
          "f()\r\n{\r\nEXEC SQL SELECT a\r\n    INTO :b\r\n    FROM t;\r\n}\r\n",
          "f()\r\n{\r\n    EXEC SQL SELECT a\r\n        INTO :b\r\n            FROM t;\r\n}\r\n"}},
        crlf);
}

// Inside a section each output line stands one level deeper than the opening statement, and the
// closing statement goes back to the opening one's level. A statement's further lines are flat
// there: they stand at the level of its EXEC SQL, with neither column levels nor a deeper last
// line.
TEST(Sql, DeclareSections) {
  // In the case of an opening statement over two lines, "SECTION;" is laid out as ordinary SQL: it
  // is the first further line, level 1, and also the last, one deeper, which gives 8 blanks. "int
  // x;" after it stays in column 0, the sign that no section was opened. In the case with two
  // opening statements "int x;" has 4 blanks and not 8, so the section has no nesting depth and a
  // single close brings "int y;" back to column 0.
  check({
      {"outermost level",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "int x;\n"
       "    EXEC SQL VAR x IS INTEGER;\n"
       "EXEC SQL END DECLARE SECTION;\n"
       "int y;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "    int x;\n"
       "    EXEC SQL VAR x IS INTEGER;\n"
       "EXEC SQL END DECLARE SECTION;\n"
       "int y;\n"},
      in_body("inside a function body",
              "EXEC SQL BEGIN DECLARE SECTION;\n"
              "char name[20];\n"
              "EXEC SQL END DECLARE SECTION;\n"
              "EXEC SQL COMMIT;\n"
              "x = 1;\n",
              "    EXEC SQL BEGIN DECLARE SECTION;\n"
              "        char name[20];\n"
              "    EXEC SQL END DECLARE SECTION;\n"
              "    EXEC SQL COMMIT;\n"
              "    x = 1;\n"),
      {"lower case opens and closes",
       "exec sql begin declare section;\nint x;\nexec sql end declare section;\nint y;\n",
       "exec sql begin declare section;\n    int x;\nexec sql end declare section;\nint y;\n"},
      {"a second opening statement is an ordinary one; the first close ends the section",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "int x;\n"
       "EXEC SQL END DECLARE SECTION;\n"
       "int y;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "    EXEC SQL BEGIN DECLARE SECTION;\n"
       "    int x;\n"
       "EXEC SQL END DECLARE SECTION;\n"
       "int y;\n"},
      {"an opening statement over two lines opens nothing: only its last line counts",
       "EXEC SQL BEGIN DECLARE\nSECTION;\nint x;\n",
       "EXEC SQL BEGIN DECLARE\n        SECTION;\nint x;\n"},
      {"END DECLARE at the start of the last line does not close",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "EXEC SQL \n"
       "END DECLARE SECTION;\n"
       "int y;\n"
       "EXEC SQL END DECLARE SECTION;\n"
       "int z;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "    EXEC SQL \n"
       "    END DECLARE SECTION;\n"
       "    int y;\n"
       "EXEC SQL END DECLARE SECTION;\n"
       "int z;\n"},
      {"a statement over two lines inside a section: no deeper last line",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "EXEC SQL VAR buf\n"
       "    IS STRING(20);\n"
       "char buf[20];\n"
       "EXEC SQL END DECLARE SECTION;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "    EXEC SQL VAR buf\n"
       "    IS STRING(20);\n"
       "    char buf[20];\n"
       "EXEC SQL END DECLARE SECTION;\n"},
      {"blanks after EXEC SQL stay inside a section",
       "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL   VAR x IS INTEGER;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL   VAR x IS INTEGER;\n"},
      {"a comment before the statement inside a section",
       "EXEC SQL BEGIN DECLARE SECTION;\n/* c */ EXEC SQL VAR x IS STRING(20);\nint x;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n    /* c */ EXEC SQL VAR x IS STRING(20);\n    int x;\n"},
  });
}

// What follows the ";" of a statement that began its output line inside a
// section stands behind it as in the source, with no indentation in between.
TEST(Sql, AfterStatementInSection) {
  // The blanks or the tab between ";" and the line end or comment must come out unchanged, and the
  // line after must still start at the section's level. In the second case "int x =" leaves an
  // expression open: EXEC SQL below it is not pushed deeper, and "int y;" is back at 4 blanks
  // because the end of the statement also ended that expression.
  check({
      {"an SQL declare section with blanks and a line comment after a statement",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "EXEC SQL COMMIT;   \n"
       "EXEC SQL VAR x IS INTEGER;   // the count\n"
       "int x;\n"
       "EXEC SQL END DECLARE SECTION;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "    EXEC SQL COMMIT;   \n"
       "    EXEC SQL VAR x IS INTEGER;   // the count\n"
       "    int x;\n"
       "EXEC SQL END DECLARE SECTION;\n"},
      {"a continuation left open before the statement still ends with it",
       "EXEC SQL BEGIN DECLARE SECTION;\nint x =\nEXEC SQL VAR x IS INTEGER;   \nint y;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n    int x =\n    EXEC SQL VAR x IS INTEGER;   \n"
       "    int y;\n"},
      {"a tab and a line comment after a statement, and one over two lines",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "EXEC SQL VAR x IS INTEGER;\t// note\n"
       "EXEC SQL VAR y\n"
       "    IS INTEGER;  // two lines\n"
       "int x;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n"
       "    EXEC SQL VAR x IS INTEGER;\t// note\n"
       "    EXEC SQL VAR y\n"
       "    IS INTEGER;  // two lines\n"
       "    int x;\n"},
  });
}

// A host variable makes the difference visible: as C, its colon ends a label.
TEST(Sql, Recognition) {
  // Where the words are not taken as SQL, the line is broken after the colon and "h;" moves to a
  // line of its own, so a wrong decision shows in the expected text. "EXEC SQLx SELECT :h;" even
  // loses its indentation, as labels go to column 0. The last case has no colon; there the three
  // blanks cut down to one are the sign that the statement was recognized.
  check({
      in_body("upper case", "EXEC SQL SELECT 1 INTO :h FROM dual;\n",
              "    EXEC SQL SELECT 1 INTO :h FROM dual;\n"),
      in_body("lower case", "exec sql select 1 into :h from dual;\n",
              "    exec sql select 1 into :h from dual;\n"),
      in_body("mixed case", "Exec Sql Select 1 Into :h;\n", "    Exec Sql Select 1 Into :h;\n"),
      in_body("a capital after SQL still matches", "EXEC SQLX SELECT :h;\n",
              "    EXEC SQLX SELECT :h;\n"),
      in_body("a small letter after SQL does not", "EXEC SQLx SELECT :h;\n",
              "EXEC SQLx SELECT :\n    h;\n"),
      in_body("two blanks between the words", "EXEC  SQL SELECT :h;\n",
              "EXEC  SQL SELECT :\n    h;\n"),
      in_body("a tab after SQL is kept", "EXEC SQL\tSELECT :h;\n", "    EXEC SQL\tSELECT :h;\n"),
      in_body("after a head on the same line", "if (x) EXEC SQL SELECT :h;\n",
              "    if (x) EXEC SQL SELECT :h;\n"),
      in_body("a tab in front is not skipped", "if (x)\tEXEC SQL SELECT :h;\n",
              "    if (x)\tEXEC SQL SELECT :\n    h;\n"),
      in_body("blanks after EXEC SQL are dropped outside a section", "EXEC SQL   COMMIT;\n",
              "    EXEC SQL COMMIT;\n"),
  });
}

// "EXEC SQL" at the end of its line: the statement's text begins on the next
// line and is laid out as SQL. Alone there, it stands at the statement's
// level, with no line before it to go deeper than.
TEST(Sql, ExecSqlAtLineEnd) {
  // In the first case all three further lines start in column 4: AT and INTO share level 2, and
  // FROM goes to 3 as the last line. A lone COMMIT is at level 2, one deeper than its EXEC SQL;
  // had text followed EXEC SQL on the first line, a lone further line would be at level 3. The
  // last case differs from "EXEC SQLX SELECT :h;" in the test before: with the line end right
  // after the X the words are read as C, and the colon breaks the line.
  check({
      in_body("a multi-line SELECT with host variables",
              "EXEC SQL\n"
              "    AT db SELECT sysdate\n"
              "    INTO :b_sysdate\n"
              "    FROM dual;\n"
              "x = 1;\n",
              "    EXEC SQL\n"
              "        AT db SELECT sysdate\n"
              "        INTO :b_sysdate\n"
              "            FROM dual;\n"
              "    x = 1;\n"),
      in_body("a single COMMIT", "EXEC SQL\nCOMMIT;\nx = 1;\n",
              "    EXEC SQL\n        COMMIT;\n    x = 1;\n"),
      in_body("a single line with a host variable", "EXEC SQL\n  FETCH c1 INTO :name;\nx = 1;\n",
              "    EXEC SQL\n        FETCH c1 INTO :name;\n    x = 1;\n"),
      in_body("lower case, and a blank before the line end", "exec sql \n  commit work;\n",
              "    exec sql \n        commit work;\n"),
      in_body("under an if", "if (x)\nEXEC SQL\nSELECT :h;\ny;\n",
              "    if (x)\n        EXEC SQL\n            SELECT :h;\n    y;\n"),
      {"inside a declare section",
       "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL\nVAR x IS INTEGER;\nint x;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL\n    VAR x IS INTEGER;\n    int x;\n"},
      in_body("a letter after SQL is no statement", "EXEC SQLX\nSELECT :h;\n",
              "    EXEC SQLX\nSELECT :\n        h;\n"),
  });
}

// Quotes and comments are followed while a statement is collected: a ";"
// inside them is text.
TEST(Sql, QuotesAndComments) {
  // If a ";" inside quotes or a comment ended the statement, the rest of its line would be laid
  // out as C and moved to the next line. An apostrophe in a comment is the opposite danger: taken
  // as an opening quote, it would hide the real ";". In the last case the string's second line
  // keeps its 3 blanks and does not count as a further line, so ":v);" is placed like a lone one,
  // at level 3 with 12 blanks.
  check(in_body({
      {"a string ';' inside a multi-line statement",
       "EXEC SQL SELECT a||';'||b\n    INTO :c\n    FROM t;\nx = 1;\n",
       "    EXEC SQL SELECT a||';'||b\n        INTO :c\n            FROM t;\n    x = 1;\n"},
      {"a string, and a quote in a comment after the statement",
       "EXEC SQL INSERT INTO t VALUES ('a;b');\n/* it's */\nx = 1;\n",
       "    EXEC SQL INSERT INTO t VALUES ('a;b');\n    /* it's */\n    x = 1;\n"},
      {"a doubled quote inside a string", "EXEC SQL SELECT 'it''s; so' INTO :c FROM t;\n",
       "    EXEC SQL SELECT 'it''s; so' INTO :c FROM t;\n"},
      {"a quoted name", "EXEC SQL SELECT \"a;b\" INTO :c FROM t;\n",
       "    EXEC SQL SELECT \"a;b\" INTO :c FROM t;\n"},
      {"a block comment with a quote", "EXEC SQL SELECT a /* it's; x */ INTO :c FROM t;\n",
       "    EXEC SQL SELECT a /* it's; x */ INTO :c FROM t;\n"},
      {"\"/*/\" does not close a comment", "EXEC SQL SELECT a /*/ b; */ INTO :c;\n",
       "    EXEC SQL SELECT a /*/ b; */ INTO :c;\n"},
      {"a line comment with a quote",
       "EXEC SQL SELECT a -- the user's; name\n    INTO :c FROM t;\n",
       "    EXEC SQL SELECT a -- the user's; name\n            INTO :c FROM t;\n"},
      {"minus and division are text", "EXEC SQL SELECT a-b, a/b INTO :c FROM t;\nx = 1;\n",
       "    EXEC SQL SELECT a-b, a/b INTO :c FROM t;\n    x = 1;\n"},
      {"the further lines of a string stand as they are",
       "EXEC SQL INSERT INTO t VALUES ('two\n   lines;',\n    :v);\n",
       "    EXEC SQL INSERT INTO t VALUES ('two\n   lines;',\n            :v);\n"},
  }));
}

// A PL/SQL block, "EXECUTE BEGIN" or "EXECUTE DECLARE", runs over the ";" of
// its own statements to the ";" after END-EXEC; its lines are laid out as
// SQL, and END-EXEC stands under EXEC SQL.
TEST(Sql, PlsqlBlocks) {
  // In the first block the columns 2, 4, 4, 6, 4 and 2 give the levels 2, 3, 3, 4, 3 and 2.
  // END-EXEC is the last line but is exempt from going one deeper and returns to level 1. The two
  // cases with a plain EXECUTE guard the other side: they must end at their own ";", since a
  // search for END-EXEC would swallow "x = 1;" and all that follows.
  check(in_body({
      {"several statements, := and an IF",
       "EXEC SQL EXECUTE\n"
       "  BEGIN\n"
       "    :n := 0;\n"
       "    IF :a > 1 THEN\n"
       "      :n := :a;\n"
       "    END IF;\n"
       "  END;\n"
       "END-EXEC;\n"
       "x = 1;\n",
       "    EXEC SQL EXECUTE\n"
       "        BEGIN\n"
       "            :n := 0;\n"
       "            IF :a > 1 THEN\n"
       "                :n := :a;\n"
       "            END IF;\n"
       "        END;\n"
       "    END-EXEC;\n"
       "    x = 1;\n"},
      {"an AT db EXECUTE BEGIN block",
       "EXEC SQL AT db EXECUTE\n"
       "    BEGIN\n"
       "        pkg.run(:x);\n"
       "    END;\n"
       "END-EXEC;\n",
       "    EXEC SQL AT db EXECUTE\n"
       "        BEGIN\n"
       "            pkg.run(:x);\n"
       "        END;\n"
       "    END-EXEC;\n"},
      {"on one line, lower case, AT a host variable",
       "exec sql at :db execute begin pkg.run(:x); end; end-exec;\nx = 1;\n",
       "    exec sql at :db execute begin pkg.run(:x); end; end-exec;\n    x = 1;\n"},
      {"DECLARE, and a blank before the last ';'",
       "EXEC SQL EXECUTE DECLARE n NUMBER; BEGIN n := :a; END; END-EXEC ;\n",
       "    EXEC SQL EXECUTE DECLARE n NUMBER; BEGIN n := :a; END; END-EXEC ;\n"},
      {"END-EXEC in a string or a comment does not end it",
       "EXEC SQL EXECUTE BEGIN :s := 'END-EXEC;'; -- END-EXEC;\nEND; END-EXEC;\n",
       "    EXEC SQL EXECUTE BEGIN :s := 'END-EXEC;'; -- END-EXEC;\n    END; END-EXEC;\n"},
      {"EXECUTE s1 USING :a; is a prepared statement", "EXEC SQL EXECUTE s1 USING :a;\nx = 1;\n",
       "    EXEC SQL EXECUTE s1 USING :a;\n    x = 1;\n"},
      {"EXECUTE IMMEDIATE of a string with a block",
       "EXEC SQL EXECUTE IMMEDIATE 'BEGIN f; END;';\nx = 1;\n",
       "    EXEC SQL EXECUTE IMMEDIATE 'BEGIN f; END;';\n    x = 1;\n"},
  }));
  // With no END-EXEC to find, the closing brace of the function is taken as text of the block. It
  // therefore comes out with 8 blanks, like "END;", instead of in column 0. No line counts as the
  // last one here, so none is set one deeper for that reason.
  check({{"without END-EXEC it runs to the end of the input",
          "f()\n{\nEXEC SQL EXECUTE BEGIN\n  x := 1;\nEND;\n}\n",
          "f()\n{\n    EXEC SQL EXECUTE BEGIN\n        x := 1;\n        END;\n        }\n"}});
}

// In the first case the widths 4, 5, 6, 3 and 4 come out at levels 1, 1, 2, 3 and 2. FOR UPDATE,
// the last line, goes one deeper than ORDER BY, to level 3, although its own width is only 2. In
// the case with an empty line, FROM is placed as if that line were not there: it is the only
// further line and the last, hence two levels below EXEC SQL.
TEST(Sql, ContinuationColumns) {
  check({
      {"same column, one right, new column, table shift, back again",
       "EXEC SQL SELECT a\n"
       "    INTO :b\n"
       "     FROM t\n"
       "      WHERE x\n"
       "   AND y\n"
       "    ORDER BY a\n"
       "  FOR UPDATE;\n",
       "EXEC SQL SELECT a\n"
       "    INTO :b\n"
       "    FROM t\n"
       "        WHERE x\n"
       "            AND y\n"
       "        ORDER BY a\n"
       "            FOR UPDATE;\n"},
      in_body("first line after EXEC SQL alone", "EXEC SQL SELECT a\n    INTO :b\n    FROM t;\n",
              "    EXEC SQL SELECT a\n        INTO :b\n            FROM t;\n"),
      in_body("an empty line stays empty", "EXEC SQL SELECT a\n\n    FROM t;\n",
              "    EXEC SQL SELECT a\n\n            FROM t;\n"),
  });
  // Without the tab switch a tab counts as one level's width, not up to a tab
  // stop.
  Settings two;
  two.indent = 2;
  // Two tabs at indent 2 measure 4 columns, the same as the four blanks before FROM, so INTO and
  // FROM share level 2. Measured to tab stops of 8, INTO would be in column 16 and the two would
  // part. WHERE has the same width as FROM but is the last line, so it gets level 3, 6 blanks.
  check({{"tabs at indent 2", body("\tEXEC SQL SELECT a\n\t\tINTO :b\n    FROM t\n    WHERE x;\n"),
          body("  EXEC SQL SELECT a\n    INTO :b\n    FROM t\n      WHERE x;\n")}},
        two);
}

// The layout of a statement depends only on what the output shows again, so
// that formatted Pro*C formatted again is unchanged. One case for each rule.
TEST(Sql, LayoutThatHoldsOnASecondRun) {
  // Each expected text has to be a fixed point. In the first case the output has the widths 8, 8
  // and 12, which measured again give levels 2, 2 and 3, the same text. What the first run drops
  // or rewrites, such as extra blanks after EXEC SQL or the contents of a blank line, must not
  // influence the layout, because the second run no longer sees it. When a rule changes, work the
  // new output through the rules once more.
  check(in_body({
      {"a line of blanks and tabs is written empty and not measured",
       "EXEC SQL SELECT a\n    INTO :b\n            \t\n    FROM t\n    WHERE c;\n",
       "    EXEC SQL SELECT a\n        INTO :b\n\n        FROM t\n            WHERE c;\n"},
      {"a blank line inside a string is data", "EXEC SQL SELECT 'a\n   \nb' INTO :c FROM t;\n",
       "    EXEC SQL SELECT 'a\n   \nb' INTO :c FROM t;\n"},
      {"at most one step deeper than the deepest line so far",
       "EXEC SQL SELECT a\n    INTO :b\n   FROM t\n    WHERE c;\n",
       "    EXEC SQL SELECT a\n        INTO :b\n            FROM t\n                WHERE c;\n"},
      {"the blanks after EXEC SQL are not measured",
       "EXEC SQL   SELECT a\n    INTO :b\n    FROM t;\n",
       "    EXEC SQL SELECT a\n        INTO :b\n            FROM t;\n"},
      {"EXEC SQL, blanks and a tab, the line end: as EXEC SQL at the line end",
       "EXEC SQL \t \n    SELECT a\n    INTO :b\n    FROM t;\n",
       "    EXEC SQL \n        SELECT a\n        INTO :b\n            FROM t;\n"},
      {"EXEC SQL and blanks, one line of text: at the statement's level",
       "exec sql  \t\n  commit work;\n", "    exec sql \n        commit work;\n"},
      {"EXEC SQL at the line end, blank lines, one line of text: at the statement's level",
       "exec sql\n\t\n  \nE;\n", "    exec sql\n\n\n        E;\n"},
  }));
  // No closing statement comes, so the section is still open when the stray "}" takes the level
  // down to 0. The flat rule of a section still holds, which is why FROM is no deeper than INTO.
  // Without the minimum of level 1 both would be written in column 0.
  check({{"a base level of 0: the further lines stand at level 1, not in column 0",
          "EXEC SQL BEGIN DECLARE SECTION;\n}\nEXEC SQL SELECT a\n    INTO :b\n    FROM t;\n",
          "EXEC SQL BEGIN DECLARE SECTION;\n}\nEXEC SQL SELECT a\n    INTO :b\n    FROM t;\n"}});
  Settings tabs;
  tabs.use_tabs = true;
  // INTO behind a tab and FROM behind eight blanks both measure 8, so they share level 2, and
  // WHERE as the last line goes to level 3, a tab and four blanks. Counting the tab as one level's
  // width, as is done without the switch, would make it 4 columns and set the two lines apart.
  check({{"with the tab switch a leading tab counts 8 columns, as it is written",
          body("EXEC SQL SELECT a\n\tINTO :b\n        FROM t\n    WHERE c;\n"),
          body("    EXEC SQL SELECT a\n\tINTO :b\n\tFROM t\n\t    WHERE c;\n")}},
        tabs);
  Settings one;
  one.indent = 1;
  // The widths 1, 2 and 3 give levels 1, 2 and 3. At indent 4 a line one column to the right joins
  // the column before it, but here the program's own output has levels only one column apart, and
  // that tolerance would merge them on the next run. The last line has width 2 and still goes to
  // level 4, one deeper than "g".
  check({{"at indent 1 a column apart is a level apart", "EXEC SQL SELECT a\n e\n  f\n   g\n  h;\n",
          "EXEC SQL SELECT a\n e\n  f\n   g\n    h;\n"}},
        one);
}

// The end of a statement closes pending indents and the if bookkeeping as a
// ";" does, and what follows on its line is treated as after a ";".
TEST(Sql, EndOfStatement) {
  // Where an if precedes, the line after the statement is the real check: "y;" back at level 1
  // shows that the if was closed, even when the statement itself had reached level 4. In the
  // nested case the else must pair with "if (b)" at level 2, as it would after a plain C
  // statement. The comment cases differ on purpose: outside a section a block comment gets
  // indentation put in front of it, while a line comment keeps its single blank.
  check({
      in_body("closes the indent of an if", "if (x)\nEXEC SQL COMMIT;\ny;\n",
              "    if (x)\n        EXEC SQL COMMIT;\n    y;\n"),
      in_body("a statement over lines under an if",
              "if (x)\nEXEC SQL SELECT a\n    INTO :b\n    FROM t;\ny;\n",
              "    if (x)\n        EXEC SQL SELECT a\n            INTO :b\n                FROM "
              "t;\n    y;\n"),
      in_body("the else finds its inner if", "if (a)\nif (b)\nEXEC SQL COMMIT;\nelse\nx;\ny;\n",
              "    if (a)\n        if (b)\n            EXEC SQL COMMIT;\n        else\n            "
              "x;\n    y;\n"),
      in_body("if and else on their lines",
              "if (x) EXEC SQL COMMIT;\nelse EXEC SQL ROLLBACK;\ny;\n",
              "    if (x) EXEC SQL COMMIT;\n    else EXEC SQL ROLLBACK;\n    y;\n"),
      in_body("a block comment after it, behind the indentation of the statement",
              "EXEC SQL COMMIT; /* done */\nx;\n",
              "    EXEC SQL COMMIT;        /* done */\n    x;\n"),
      in_body("a line comment after it", "EXEC SQL COMMIT; // done\nx;\n",
              "    EXEC SQL COMMIT; // done\n    x;\n"),
      in_body("code after it moves to the next line", "EXEC SQL COMMIT; x = 1;\n",
              "    EXEC SQL COMMIT; \n    x = 1;\n"),
      in_body("blanks after it stay", "EXEC SQL COMMIT;   \nx;\n",
              "    EXEC SQL COMMIT;   \n    x;\n"),
  });
}

// A label right after a statement is a label like any other: in column 0,
// with or without blanks in front of it in the input.
TEST(Sql, ColonRightAfterStatement) {
  // A colon ends a label only if no second colon follows, so the character after it has to be
  // looked at first; otherwise "std::cout" would be split and moved to column 0. The last two
  // cases put the end of the input, or Ctrl-Z, exactly where that next character would be. The
  // label must still be written, a line end is added, and the Ctrl-Z does not appear in the
  // output.
  check({
      in_body("a label at the start of the next line", "EXEC SQL COMMIT;\nerr:\nreturn;\n",
              "    EXEC SQL COMMIT;\nerr:\n    return;\n"),
      in_body("the same label with a blank in front", "EXEC SQL COMMIT;\n err:\nreturn;\n",
              "    EXEC SQL COMMIT;\nerr:\n    return;\n"),
      in_body("code after it on its line", "EXEC SQL COMMIT;\nerr: x = 1;\n",
              "    EXEC SQL COMMIT;\nerr: \n    x = 1;\n"),
      in_body("the scope operator comes first", "EXEC SQL COMMIT;\nstd::cout << x;\n",
              "    EXEC SQL COMMIT;\n    std::cout << x;\n"),
      {"the input ends right after the colon",
       "f()\n{\nEXEC SQL COMMIT;\nerr:", "f()\n{\n    EXEC SQL COMMIT;\nerr:\n"},
      {"the input ends in Ctrl-Z right after the colon", "f()\n{\nEXEC SQL COMMIT;\nerr:\x1a",
       "f()\n{\n    EXEC SQL COMMIT;\nerr:\n"},
  });
}

// A statement cut by the end of the input is finished with what it holds: a
// last line with text is laid out as any complete line of the statement (not
// as a last line) and ends; after a line end, nothing more is written. So
// the output formatted again ends the same way.
TEST(Sql, InputEndsInsideStatement) {
  // "FROM t" without its ";" stands at level 1; with the ";" it would be the last line and stand
  // at level 2. Its output is the input of the case after it, which comes out unchanged. A line
  // end is added only behind a line that holds text: "EXEC SQL " gets none, and leading blanks of
  // an unfinished line are dropped. Inside a string such blanks are data, so they are written,
  // again with no line end added.
  check({
      {"on its first line", "EXEC SQL COMMIT", "EXEC SQL COMMIT\n"},
      {"on a later line", "EXEC SQL SELECT a\n    FROM t", "EXEC SQL SELECT a\n    FROM t\n"},
      {"right after a line end", "EXEC SQL SELECT a\n    FROM t\n",
       "EXEC SQL SELECT a\n    FROM t\n"},
      {"right after EXEC SQL", "EXEC SQL ", "EXEC SQL "},
      {"in the leading blanks of a line", "EXEC SQL SELECT a\n    ", "EXEC SQL SELECT a\n"},
      {"a block on the line of END-EXEC", "EXEC SQL EXECUTE BEGIN\n  x := 1;\n    END; END-EXEC",
       "EXEC SQL EXECUTE BEGIN\n    x := 1;\n        END; END-EXEC\n"},
      {"inside a string", "EXEC SQL SELECT 'a\n   b", "EXEC SQL SELECT 'a\n   b\n"},
      {"in the blanks of a string", "EXEC SQL SELECT 'a\n   ", "EXEC SQL SELECT 'a\n   "},
      {"inside a section", "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL VAR x IS INTEGER",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL VAR x IS INTEGER\n"},
      {"in Ctrl-Z", "EXEC SQL COMMIT\x1a\x1a", "EXEC SQL COMMIT\n"},
      {"under an if in a body", "f()\n{\nif (x)\nEXEC SQL SELECT a\n  INTO :b",
       "f()\n{\n    if (x)\n        EXEC SQL SELECT a\n            INTO :b\n"},
  });
}

// Eighteen lines, each two columns right of the one before, open eighteen
// columns: line k is at level k. The statement after it starts afresh: its
// line of width 1 does not shift its table, so the line of width 4 is at
// level 2, one deeper, not 19.
TEST(Sql, ManyDeeperColumns) {
  Settings one;
  one.indent = 1;
  // At indent 1 the number of blanks in the output is the level itself. Line c18 has width 36 and
  // level 18, and FROM, the last line, gets 19. In the second statement "h;" has the same width as
  // "e", 1, but as the last line it follows "g" at level 2 and goes to level 3.
  check({{"eighteen columns",
          "EXEC SQL SELECT c0\n"
          "  c1\n"
          "    c2\n"
          "      c3\n"
          "        c4\n"
          "          c5\n"
          "            c6\n"
          "              c7\n"
          "                c8\n"
          "                  c9\n"
          "                    c10\n"
          "                      c11\n"
          "                        c12\n"
          "                          c13\n"
          "                            c14\n"
          "                              c15\n"
          "                                c16\n"
          "                                  c17\n"
          "                                    c18\n"
          "                                      FROM t;\n"
          "EXEC SQL SELECT d\n"
          " e\n"
          "    g\n"
          " h;\n",
          "EXEC SQL SELECT c0\n"
          " c1\n"
          "  c2\n"
          "   c3\n"
          "    c4\n"
          "     c5\n"
          "      c6\n"
          "       c7\n"
          "        c8\n"
          "         c9\n"
          "          c10\n"
          "           c11\n"
          "            c12\n"
          "             c13\n"
          "              c14\n"
          "               c15\n"
          "                c16\n"
          "                 c17\n"
          "                  c18\n"
          "                   FROM t;\n"
          "EXEC SQL SELECT d\n"
          " e\n"
          "  g\n"
          "   h;\n"}},
        one);
}

// Lines far longer than the line buffer, a quoted string among them, are
// written whole and end the run normally.
TEST(Sql, LongLines) {
  // The three pieces are 1200, 603 and 900 characters long. The middle one is a single quoted
  // string with its comma, so the open quote has to be remembered across the whole length of it.
  std::string first, middle, last;
  for (int i = 0; i < 400; ++i) first += "1, ";
  middle = "'" + std::string(600, 'x') + "',";
  for (int i = 0; i < 300; ++i) last += "2, ";
  // Length must not affect the layout. The string has width 7 and is the first further line, level
  // 1, and the line after it is the last, level 2 with 8 blanks. The blank that ends the first
  // piece stays in front of the line end. The second case sends a long line through a section,
  // where statements are laid out by different rules.
  check({
      {"outside a section",
       "EXEC SQL INSERT INTO t VALUES (" + first + "\n       " + middle + "\n       " + last +
           "3);\n",
       "EXEC SQL INSERT INTO t VALUES (" + first + "\n    " + middle + "\n        " + last +
           "3);\n"},
      {"the first line inside a section",
       "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL VAR x IS STRING(" + first + "1);\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL VAR x IS STRING(" + first + "1);\n"},
  });
}

}  // namespace
}  // namespace ondrel
