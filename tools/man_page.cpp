// Makes one edition's manual page from the one source of both:
//   man_page SOURCE standard|max OUT
// @PROGRAM@, @PROGRAM_UPPER@ and @OTHER@ become the edition's names (troff's \- for the
// hyphen); the lines between `.\" if standard` or `.\" if max` and `.\" else` or `.\" end`
// are kept for that edition only, those after `.\" else` for the other. Source comments
// (lines starting `.\"` before the first request) are left out of the page.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void replace_all(std::string& line, const std::string& from, const std::string& to) {
    for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
        line.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[2]) != "standard" && std::string(argv[2]) != "max")) {
        std::cerr << "usage: man_page SOURCE standard|max OUT\n";
        return 2;
    }
    const bool max = std::string(argv[2]) == "max";
    const std::string program = max ? "q\\-velmax" : "q\\-vel", other = max ? "q\\-vel" : "q\\-velmax";
    const std::string upper = max ? "Q\\-VELMAX" : "Q\\-VEL";
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "man_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string page, line;
    bool header = true, in_block = false, keep = true;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (header && line.rfind(".\\\"", 0) == 0) continue;
        header = false;
        if (line == ".\\\" if standard" || line == ".\\\" if max") {
            if (in_block) {
                std::cerr << argv[1] << ":" << number << ": a block inside a block\n";
                return 1;
            }
            in_block = true;
            keep = (line == ".\\\" if max") == max;
            continue;
        }
        if (line == ".\\\" else" || line == ".\\\" end") {
            if (!in_block) {
                std::cerr << argv[1] << ":" << number << ": \"" << line << "\" outside a block\n";
                return 1;
            }
            if (line == ".\\\" else") keep = !keep;
            else in_block = false, keep = true;
            continue;
        }
        if (!keep) continue;
        replace_all(line, "@PROGRAM_UPPER@", upper);
        replace_all(line, "@PROGRAM@", program);
        replace_all(line, "@OTHER@", other);
        page += line + "\n";
    }
    if (in_block) {
        std::cerr << argv[1] << ": a block is not ended\n";
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << page;
    return out.good() ? 0 : 1;
}
