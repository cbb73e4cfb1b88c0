// Test support: a fresh emulated PC per test, a temporary host folder as drive C:, and
// an input script carried out in virtual time.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_fs.h"
#include "platform/machine.h"
#include "platform/script.h"

namespace test_support {

// A host folder that lives as long as the object.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/qvel-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "/tmp";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        std::ofstream out(*this / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write(const std::string& name, const std::string& text) const {
        write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    void make_folder(const std::string& name) const { std::filesystem::create_directories(*this / name); }

private:
    std::string path_;
};

// Every test starts from a machine at power-on, headless and silent, with C: at a new
// temporary folder. Scripts given to run_script are carried out in virtual time.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        pc::reset_machine();
        dosfs::init(folder.path());
        script::clear();
        pc::start_clock();
    }
    void TearDown() override {
        pc::run_shutdown_hooks();
        script::clear();
    }

    void run_script(const std::string& text) {
        std::string error;
        ASSERT_TRUE(script::load(text, error)) << error;
        pc::start_clock();
    }

    TempFolder folder;
};

}  // namespace test_support
