// Inputs for timing the formatter: real code from this machine (C headers,
// the JDK's Java sources, Pro*C examples) and made-up texts that keep one
// handler busy. Shared by the benchmark, the corpus writer and the fast-path
// test.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/format.h"

namespace ondrel::bench {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Files under `root` with one of the extensions, in a fixed order.
inline std::vector<fs::path> files_under(const fs::path& root, std::vector<std::string> exts) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (std::find(exts.begin(), exts.end(), it->path().extension().string()) != exts.end())
      out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Concatenates files, each one that the formatter takes whole on its own (a
// file it stops in, for a literal too long, would end every run early), up
// to about `cap` bytes.
inline std::string gather(const std::vector<fs::path>& files, std::size_t cap) {
  std::string all;
  for (const auto& p : files) {
    if (all.size() >= cap) break;
    std::string text = slurp(p);
    if (text.empty() || text.find('\x1a') != std::string::npos) continue;
    if (text.back() != '\n') text += '\n';
    if (format(text).status != Status::ok) continue;
    all += text;
  }
  return all;
}

// Repeats `text` until it holds at least `size` bytes.
inline std::string grow_to(std::string text, std::size_t size) {
  if (text.empty()) return text;
  std::string out;
  out.reserve(size + text.size());
  while (out.size() < size) out += text;
  return out;
}

inline std::string c_corpus(std::size_t cap) {
  return gather(files_under("/usr/include", {".h"}), cap);
}

// The C++ library's headers, most of them named without an extension, and
// much of them inside namespaces.
inline std::string cxx_corpus(std::size_t cap) {
  return gather(files_under("/usr/include/c++", {".h", ".tcc", ""}), cap);
}

// The JDK's source archive: the one of Java 17 (package openjdk-17-source),
// else any other JDK's.
inline fs::path jdk_sources() {
  fs::path first = "/usr/lib/jvm/java-17-openjdk-amd64/lib/src.zip";
  if (fs::exists(first)) return first;
  std::error_code ec;
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator("/usr/lib/jvm", ec))
    if (fs::exists(e.path() / "lib/src.zip")) found.push_back(e.path() / "lib/src.zip");
  std::sort(found.begin(), found.end());
  return found.empty() ? fs::path() : found.front();
}

// Java sources of the JDK's base module, or of all its modules, unpacked
// for the moment into a temporary directory.
inline std::string java_corpus(std::size_t cap, bool all_modules = false) {
  fs::path zip = jdk_sources();
  if (zip.empty()) return {};
  fs::path dir = fs::temp_directory_path() / ("ondrel-bench-jdk-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = "unzip -qq -o '" + zip.string() + "' '" +
                    (all_modules ? "*.java" : "java.base/java/*") + "' -d '" + dir.string() +
                    "' >/dev/null 2>&1";
  std::string text;
  if (std::system(cmd.c_str()) == 0) text = gather(files_under(dir, {".java"}), cap);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return text;
}

// Made-up Pro*C: host code with declare sections, queries, cursors and
// error handling, each function a little different.
inline std::string proc_sample(int functions) {
  std::ostringstream o;
  o << "#include <stdio.h>\n#include <string.h>\n#include <sqlca.h>\n\n";
  o << "EXEC SQL BEGIN DECLARE SECTION;\n";
  o << "    VARCHAR username[20];\n    VARCHAR password[20];\n";
  o << "EXEC SQL END DECLARE SECTION;\n\n";
  for (int f = 0; f < functions; ++f) {
    o << "/* Lists the orders of one customer, with their totals. */\n";
    o << "int list_orders_" << f << "(int cust_id, FILE *out)\n{\n";
    o << "    EXEC SQL BEGIN DECLARE SECTION;\n";
    o << "        int     h_cust = cust_id;\n";
    o << "        int     h_order_" << f << ";\n";
    o << "        double  h_total;\n";
    o << "        char    h_name[41];\n";
    o << "        short   h_name_ind;\n";
    o << "    EXEC SQL END DECLARE SECTION;\n";
    o << "    int rows = 0;\n\n";
    o << "    EXEC SQL WHENEVER SQLERROR GOTO failed;\n";
    o << "    EXEC SQL SELECT name\n             INTO :h_name:h_name_ind\n"
         "             FROM customers\n            WHERE id = :h_cust;\n";
    o << "    EXEC SQL DECLARE c" << f << " CURSOR FOR\n        SELECT o.id, SUM(l.qty * l.price)\n"
      << "          FROM orders o, lines l\n         WHERE o.cust_id = :h_cust\n"
      << "           AND l.order_id = o.id\n           AND o.status IN ('OPEN', 'HELD')\n"
      << "         GROUP BY o.id\n         ORDER BY o.id;\n";
    o << "    EXEC SQL OPEN c" << f << ";\n";
    o << "    for (;;) {\n";
    o << "        EXEC SQL FETCH c" << f << " INTO :h_order_" << f << ", :h_total;\n";
    o << "        if (sqlca.sqlcode == 1403)\n            break;\n";
    o << "        if (h_name_ind < 0) strcpy(h_name, \"(none)\");\n";
    o << "        fprintf(out, \"%s %d %.2f\\n\", h_name, h_order_" << f << ", h_total);\n";
    o << "        rows++;\n    }\n";
    o << "    EXEC SQL CLOSE c" << f << ";\n";
    o << "    EXEC SQL UPDATE customers\n           SET last_listed = SYSDATE,\n"
         "               listings = listings + 1\n         WHERE id = :h_cust;\n";
    o << "    EXEC SQL COMMIT WORK;\n    return rows;\nfailed:\n";
    o << "    fprintf(stderr, \"%.70s\\n\", sqlca.sqlerrm.sqlerrmc);\n";
    o << "    EXEC SQL ROLLBACK WORK RELEASE;\n    return -1;\n}\n\n";
  }
  return o.str();
}

// The Pro*C examples of the repository, or made-up Pro*C when there are none.
inline std::string proc_corpus(const fs::path& examples, std::size_t size) {
  std::string text = gather(files_under(examples, {".pc"}), size);
  if (text.empty()) text = proc_sample(50);
  return grow_to(text, size);
}

// Texts that keep one handler busy.
inline std::string long_comments(std::size_t size) {
  std::string unit =
      "/*\n * This block comment explains at some length what the function below\n"
      " * does, why it does it that way, and which cases it leaves to its caller.\n"
      " *\n * Returns the number of entries written, or -1 on error.\n */\n"
      "int f(void); // a line comment after the declaration, as long as a line may be\n"
      "// a line comment on a line of its own, with more words than most\n";
  return grow_to(unit, size);
}

inline std::string long_literals(std::size_t size) {
  std::string s(200, 'x');
  for (std::size_t i = 0; i < s.size(); i += 9) s[i] = ' ';
  std::string unit =
      "    msg = \"" + s + "\";\n    c = '\\n';\n    p = \"a \\\"quoted\\\" word\";\n";
  return grow_to("f()\n{\n" + grow_to(unit, 4000) + "}\n", size);
}

inline std::string short_lines(std::size_t size) {
  return grow_to("f()\n{\na;\nb\n+c;\n\nx++;\n}\n", size);
}

inline std::string deep_nesting(std::size_t size) {
  std::string open, close;
  for (int d = 0; d < 12; ++d) {
    std::string pad(4 * d, ' ');
    open += pad + (d % 2 ? "if (a > " + std::to_string(d) + ")\n" + pad + "{\n" : "while (b) {\n");
    open += pad + "    n += " + std::to_string(d) + ";\n";
    close = pad + "}\n" + pad + "else\n" + pad + "    m--;\n" + close;
  }
  return grow_to("g()\n{\n" + open + close + "}\n", size);
}

inline std::string sql_statements(std::size_t size) {
  std::string unit =
      "    EXEC SQL SELECT a, b, c\n               INTO :x, :y, :z\n               FROM t\n"
      "              WHERE k = :key\n                AND d > SYSDATE - 7;\n"
      "    EXEC SQL INSERT INTO log (id, msg) VALUES (:id, :msg);\n";
  return grow_to("h()\n{\n" + grow_to(unit, 4000) + "}\n", size);
}

}  // namespace ondrel::bench
