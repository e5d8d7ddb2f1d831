#include "testkit.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "forms/display.h"
#include "shell/startup.h"
#include "suite/defaults.h"

namespace kxt {

ScratchDir::ScratchDir() {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd");
    old_ = cwd;
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelxfer-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path_ = buf.data();
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

ScratchDir::~ScratchDir() {
    if (::chdir(old_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) return;
}

std::unique_ptr<kx::State> newstate() {
    auto st = std::make_unique<kx::State>();
    st->set.path = "KELDORA.SET";
    int line = 0;
    std::string fault;
    if (!kx::parsesettings(kx::defaultsettings(), st->set, line, fault))
        throw std::runtime_error("default settings: " + fault);
    st->plat.clock.fake = true;
    st->plat.clock.faketime = "10:11:12";
    st->plat.clock.fakedate = "12-22-2026";
    return st;
}

std::unique_ptr<kx::State> startedstate() {
    auto st = newstate();
    kx::startup(*st);
    return st;
}

std::string rowtext(const kx::State& st, int row) { return kx::textat(st.plat.con.screen, row, 1, kx::COLS); }

std::string textat(const kx::State& st, int row, int col, int len) {
    return kx::textat(st.plat.con.screen, row, col, len);
}

uint8_t attrat(const kx::State& st, int row, int col) { return kx::attrat(st.plat.con.screen, row, col); }

bool inrole(const kx::State& st, int row, int col, int len, int role) {
    uint8_t a = kx::roleattr(st, role);
    for (int c = col; c < col + len; ++c)
        if (attrat(st, row, c) != a) return false;
    return true;
}

std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writefile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> crlflines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t e = bytes.find("\r\n", pos);
        if (e == std::string::npos) {
            lines.push_back(bytes.substr(pos));
            break;
        }
        lines.push_back(bytes.substr(pos, e - pos));
        pos = e + 2;
    }
    return lines;
}

}  // namespace kxt
