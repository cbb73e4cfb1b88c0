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

#include "platform/dos/dos_fs.h"
#include "support/host_folder.h"
#include "platform/machine/machine.h"
#include "platform/host/script.h"

namespace test_support {

// A host folder that lives as long as the object, written byte by byte.
class TempFolder : public host_folder::Folder {
public:
    void write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        Folder::write(name, bytes);
    }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
    void make_folder(const std::string& name) const { make_dir(name); }
};

// Every test starts from a machine at power-on, headless and silent, with C: at a new
// temporary folder. Scripts given to run_script are carried out in virtual time.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc::settings() = pc::Settings{};
        // QVEL_FORMATS=dos runs every test with only the DOS program's names as modules.
        if (const char* formats = std::getenv("QVEL_FORMATS"); formats && std::string(formats) == "dos")
            pc::settings().formats = pc::Formats::dos;
        pc::reset_machine();
        dosfs::init(folder.path());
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
