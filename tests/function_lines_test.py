#!/usr/bin/env python3
"""What function_lines.py reads as a function, and how long, on the forms of C++ a
brace matcher can miss: each case a source and the (name, first line, lines) it must
give."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import function_lines  # noqa: E402

CASES = [
    ("a plain function", "int f(int a) {\n    return a;\n}\n", [("f", 1, 3)]),
    ("a table is no function", "constexpr int T[] = {\n    1,\n};\nvoid g() {}\n", [("g", 4, 1)]),
    ("extern \"C\", a block and a function",
     'extern "C" {\nint c(int a) {\n    return a;\n}\n}\nextern "C" void s(int) {\n}\n',
     [("c", 2, 3), ("s", 6, 2)]),
    ("a macro's braces, its lines continued",
     "#define B(x) do { \\\n    x; \\\n} while (0)\n\n#include <x>\nvoid h() {\n    B(1);\n}\n",
     [("h", 6, 3)]),
    ("a directive inside a body after a blank line",
     "void k() {\n    int a = 1;\n\n#if X\n    a = 2;\n#endif\n}\n", [("k", 1, 7)]),
    ("members: a constructor's braced initializers, an operator, a trailing return type",
     "struct F {\n    F(int a) : x_(a), y_{a, 2}, z_{} {\n        x_ = 1;\n    }\n"
     "    int operator()(int b) const { return b; }\n    auto g() -> V<int> {\n        return {};\n    }\n"
     "public:\n    int x_, z_[1], y_[2];\n};\n",
     [("F", 2, 3), ("operator()", 5, 1), ("g", 6, 3)]),
    ("a function-try-block", "void t() try {\n    f();\n} catch (...) {\n}\n", [("t", 1, 3)]),
    ("lambdas and local classes count towards their function",
     "void m() {\n    auto l = [](int a) {\n        return a;\n    };\n    struct L {\n        void n() {}\n    };\n}\n",
     [("m", 1, 8)]),
    ("comments and strings hold no braces",
     'void p() {\n    // }\n    /* { */\n    const char* s = "}";\n    char c = \'{\';\n    auto r = R"(})";\n}\n',
     [("p", 1, 7)]),
]


class Reading(unittest.TestCase):
    def test_cases(self):
        for what, source, want in CASES:
            with self.subTest(what):
                self.assertEqual(list(function_lines.functions(source)), want)


if __name__ == "__main__":
    unittest.main()
