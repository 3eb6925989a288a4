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
  check({{"carriage returns in, carriage returns out",
          "f()\r\n{\r\nEXEC SQL SELECT a\r\n    INTO :b\r\n    FROM t;\r\n}\r\n",
          "f()\r\n{\r\n    EXEC SQL SELECT a\r\n        INTO :b\r\n            FROM t;\r\n}\r\n"}},
        crlf);
}

TEST(Sql, DeclareSections) {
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
      {"blanks after the ';' inside a section follow the next level's indentation",
       "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL COMMIT;   \nint x;\n",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL COMMIT;           \n    int x;\n"},
  });
}

// A host variable makes the difference visible: as C, its colon ends a label.
TEST(Sql, Recognition) {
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
      in_body("the line end after SQL", "EXEC SQL\nSELECT :h;\n",
              "    EXEC SQL\nSELECT :\n        h;\n"),
      in_body("after a head on the same line", "if (x) EXEC SQL SELECT :h;\n",
              "    if (x) EXEC SQL SELECT :h;\n"),
      in_body("a tab in front is not skipped", "if (x)\tEXEC SQL SELECT :h;\n",
              "    if (x)\tEXEC SQL SELECT :\n    h;\n"),
      in_body("blanks after EXEC SQL are dropped outside a section", "EXEC SQL   COMMIT;\n",
              "    EXEC SQL COMMIT;\n"),
  });
}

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
      in_body("extra blanks after EXEC SQL record a column for the first line",
              "EXEC SQL   SELECT a\n    INTO :b\n    FROM t;\n",
              "    EXEC SQL SELECT a\n            INTO :b\n                FROM t;\n"),
      in_body("an empty line gets the indentation of its level",
              "EXEC SQL SELECT a\n\n    FROM t;\n",
              "    EXEC SQL SELECT a\n        \n            FROM t;\n"),
  });
  // A tab counts as one level's width, not up to a tab stop.
  Settings two;
  two.indent = 2;
  check({{"tabs at indent 2", body("\tEXEC SQL SELECT a\n\t\tINTO :b\n    FROM t\n    WHERE x;\n"),
          body("  EXEC SQL SELECT a\n    INTO :b\n    FROM t\n      WHERE x;\n")}},
        two);
}

// The end of a statement closes pending indents and the if bookkeeping as a
// ";" does, and what follows on its line is treated as after a ";".
TEST(Sql, EndOfStatement) {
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
      in_body("a ';' in a quoted string ends it; the rest is C",
              "EXEC SQL INSERT INTO t VALUES ('a;b');\n/* it's */\nx = 1;\n",
              "    EXEC SQL INSERT INTO t VALUES ('a;\n    b');\n/* it's */\n    x = 1;\n"),
  });
}

TEST(Sql, ColonRightAfterStatement) {
  check({
      in_body("a label at the start of the next line stays at the code's level",
              "EXEC SQL COMMIT;\nerr:\nreturn;\n", "    EXEC SQL COMMIT;\n    err:\n    return;\n"),
      in_body("a blank in front makes it an ordinary label", "EXEC SQL COMMIT;\n err:\nreturn;\n",
              "    EXEC SQL COMMIT;\nerr:\n    return;\n"),
      in_body("the scope operator comes first", "EXEC SQL COMMIT;\nstd::cout << x;\n",
              "    EXEC SQL COMMIT;\n    std::cout << x;\n"),
      // Nothing stands for the end of the input in the output.
      {"the input ends right after the colon",
       "f()\n{\nEXEC SQL COMMIT;\nerr:", "f()\n{\n    EXEC SQL COMMIT;\n    err:"},
      {"the input ends in Ctrl-Z right after the colon", "f()\n{\nEXEC SQL COMMIT;\nerr:\x1a",
       "f()\n{\n    EXEC SQL COMMIT;\n    err:"},
  });
}

// A statement cut by the end of the input is finished with what it holds:
// the last line is written and the line ends, as after a ";".
TEST(Sql, InputEndsInsideStatement) {
  check({
      {"on its first line", "EXEC SQL COMMIT", "EXEC SQL COMMIT\n"},
      {"on a later line", "EXEC SQL SELECT a\n    FROM t", "EXEC SQL SELECT a\n        FROM t\n"},
      {"right after EXEC SQL", "EXEC SQL ", "EXEC SQL \n"},
      {"in the leading blanks of a line", "EXEC SQL SELECT a\n    ", "EXEC SQL SELECT a\n\n"},
      {"inside a section", "EXEC SQL BEGIN DECLARE SECTION;\nEXEC SQL VAR x IS INTEGER",
       "EXEC SQL BEGIN DECLARE SECTION;\n    EXEC SQL VAR x IS INTEGER\n"},
      {"in Ctrl-Z", "EXEC SQL COMMIT\x1a\x1a", "EXEC SQL COMMIT\n"},
      {"under an if in a body", "f()\n{\nif (x)\nEXEC SQL SELECT a\n  INTO :b",
       "f()\n{\n    if (x)\n        EXEC SQL SELECT a\n                INTO :b\n"},
  });
}

// Eighteen lines, each two columns right of the one before, open eighteen
// columns: line k is at level k. The statement after it starts afresh: its
// line of width 1 does not shift its table, so the line of width 4 is at
// level 1, not 2.
TEST(Sql, ManyDeeperColumns) {
  Settings one;
  one.indent = 1;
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
          " g\n"
          "  h;\n"}},
        one);
}

// Lines far longer than the line buffer, a quoted string among them, are
// written whole and end the run normally.
TEST(Sql, LongLines) {
  std::string first, middle, last;
  for (int i = 0; i < 400; ++i) first += "1, ";
  middle = "'" + std::string(600, 'x') + "',";
  for (int i = 0; i < 300; ++i) last += "2, ";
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
